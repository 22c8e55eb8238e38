/*
 * Checks the byte stream object and the text decoding beneath it, through the same named
 * invocations a script host would use. One group of cases feeds raw bytes straight to decode_text;
 * the others drive a stream through its type, open state and position, which together decide which
 * operations are accepted. Bytes go in while the stream is binary, the position is rewound to 0,
 * the type is switched to text, and the charset then governs how the bytes are read back. A
 * separate reading path that yields GBK directly is held to the result, status and final position
 * of ReadText.
 */
#include "platform/stream/stream.h"

#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "platform/stream/code_page_reading.h"
#include "tests/support/class_override.h"

namespace sorvane::platform::stream {
namespace {

using com::Bytes;
using com::InvokeKind;
using com::ObjectRef;
using com::Status;
using com::Value;

// An expected value of nullopt means that the charset name is not recognised at all, which differs
// from an empty string: a lone byte order mark decodes well, to no text.
struct DecodeCase {
    const char16_t* charset;
    Bytes bytes;
    std::optional<std::u16string> expected;
};

TEST(DecodeText, ResolvesNamesAsThePlatformDoes) {
    // Damaged input is not counted byte by byte. In the fifth case 0xFF gives one U+FFFD and the
    // cut-off pair 0xE7 0x83 also gives just one, so five bytes become four units.
    const DecodeCase cases[] = {
        {u"utf-8", {0xE7, 0x83, 0xAD, 0xE6, 0x90, 0x9C}, u"热搜"},
        {u"UTF-8", {0xEF, 0xBB, 0xBF, 0xE7, 0x83, 0xAD}, u"热"},      // BOM dropped, any case
        {u"utf-8", {0xEF, 0xBB, 0xBF}, u""},                          // only a BOM
        {u"utf-8", {'a', 0xEF, 0xBB, 0xBF}, u"a\uFEFF"},              // kept when not first
        {u"utf-8", {'a', 0xFF, 'b', 0xE7, 0x83}, u"a\uFFFDb\uFFFD"},  // invalid, truncated
        {u"utf-8", {'a', 0x00, 'b'}, std::u16string(u"a\0b", 3)},     // zero bytes kept
        {u"gb2312", {0xC8, 0xC8, 0xCB, 0xD1}, u"热搜"},               // as code page 936
        {u"GBK", {0x80}, u"€"},                                       // 936, not GB 2312
        {u"gbk", {0xC8, ' '}, u"\uFFFD "},                            // bad trail byte
        {u"big5", {0xBC, 0xF6, 0xB7, 0x6A}, u"熱搜"},
        {u"Big5", {0xA4, 0xA4, 0x81}, u"中\uFFFD"},  // cut-off lead byte
        {u"big5", {0xFF, 'x'}, u"\uFFFDx"},          // invalid, then goes on
        {u"shift_jis", {0x93, 0xFA, 0x96, 0x7B}, u"日本"},
        {u"euc-kr", {0xC7, 0xD1, 0xB1, 0xB9}, u"한국"},
        {u"gb18030", {0x94, 0x39, 0xFC, 0x36}, u"😀"},
        {u"iso-8859-1", {0xE9, 0x80}, u"é€"},  // read as 1252
        {u"windows-1252", {0x93, 'x', 0x94}, u"“x”"},
        {u"Unicode", {0xFF, 0xFE, 'A', 0x00, 0x2D, 0x4E}, u"A中"},  // UTF-16LE with BOM
        {u"unicodeFFFE", {0x4E, 0x2D}, u"中"},
        {u"unicode", {'A', 0x00, 'B'}, u"A\uFFFD"},  // odd byte at the end
        {u"us-ascii", {'o', 'k'}, u"ok"},
        {u"klingon", {'a'}, std::nullopt},  // unknown name
        {u"", {'a'}, std::nullopt},
        {u"utf-8 ", {'a'}, std::nullopt},  // names are exact
        {u"热", {'a'}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The index comes from the distance between addresses, so the loop variable must stay a
        // reference into the array; a copy would make the subtraction meaningless.
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        const auto got = decode_text(c.charset, c.bytes);
        // Stops the test on a mismatch, so that below a result in hand guarantees an expected text
        // to dereference.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

// Each test gets its own fixture and thus a new, closed stream; nothing carries over from one test
// to another.
class StreamTest : public ::testing::Test {
public:
    Status put(const char* name, Value v) {
        Value r;
        const Value args[] = {std::move(v)};
        return stream->invoke(name, InvokeKind::property_put, args, r);
    }
    Status call(const char* name, std::vector<Value> args, Value& r) {
        return stream->invoke(name, InvokeKind::method, args, r);
    }
    // For calls whose result is of no interest; the value is dropped and just the status comes
    // back.
    Status call(const char* name, std::vector<Value> args = {}) {
        Value r;
        return call(name, std::move(args), r);
    }
    // The status is ignored here, so a refused read can be noticed only through the value
    // returned.
    Value get(const char* name) {
        Value r;
        stream->invoke(name, InvokeKind::property_get, {}, r);
        return r;
    }

    ObjectRef stream = make_stream();
};

// The conversion a page body goes through: bytes written in binary mode, read back as text.
TEST_F(StreamTest, BinaryInTextOut) {
    EXPECT_EQ(*get("State").as_int32(), 0);
    // Type and Mode go before Open; Mode in particular is refused once the stream is open.
    ASSERT_EQ(put("Type", Value(1)), Status::ok);
    ASSERT_EQ(put("Mode", Value(3)), Status::ok);
    ASSERT_EQ(call("Open"), Status::ok);
    EXPECT_EQ(*get("State").as_int32(), 1);
    ASSERT_EQ(call("Write", {Value(Bytes{0xEF, 0xBB, 0xBF, 'h', 0xE7, 0x83, 0xAD})}), Status::ok);
    // Three bytes of mark, one for the letter and three for the Chinese character make 7, and
    // writing leaves the position just behind them.
    EXPECT_EQ(*get("Size").as_int32(), 7);
    EXPECT_EQ(*get("Position").as_int32(), 7);
    EXPECT_EQ(put("Type", Value(2)), Status::failed);  // not at the start
    ASSERT_EQ(put("Position", Value(0)), Status::ok);
    ASSERT_EQ(put("Type", Value(2)), Status::ok);
    ASSERT_EQ(put("Charset", Value(u"utf-8")), Status::ok);
    Value text;
    ASSERT_EQ(call("ReadText", {}, text), Status::ok);
    EXPECT_EQ(*text.as_string(), u"h热");
    // The position counts bytes, not characters: two characters were returned, yet all 7 bytes,
    // mark included, are consumed.
    EXPECT_EQ(*get("Position").as_int32(), 7);
    ASSERT_EQ(call("Close"), Status::ok);
    EXPECT_EQ(call("Close"), Status::failed);
}

struct CodePageReadCase {
    const char16_t* charset;
    Bytes bytes;
    std::size_t position;  // where the text is read from
};

// Read straight into GBK, a stream gives what ReadText's text reads back as, up to its first
// zero, with the same outcome and the same position after; a failed read leaves the text.
TEST(StreamCodePageReading, ReadsAsReadTextThenGbkWould) {
    const CodePageReadCase cases[] = {
        {u"utf-8", {0xEF, 0xBB, 0xBF, 'h', 0xE7, 0x83, 0xAD, 0xF0, 0x9F, 0x98, 0x80}, 0},
        {u"UTF8", {'a', 0xE7, 0x83, 0x00, 'b'}, 0},   // cut by a zero that ends the text
        {u"utf-8", {'x', 0xEF, 0xBB, 0xBF, 'a'}, 1},  // a mark where the read starts is dropped
        {u"utf-8", {0xEF, 0xBB}, 0},                  // a mark cut short is no mark
        {u"gbk", {0xC8, 0xC8, 0xC8, ' ', 0x80, 0xFF}, 0},
        {u"cp936", {'a', 0x00, 0xC8, 0xC8}, 0},
        {u"big5", {0xBC, 0xF6, 0xB7, 0x6A, 0xA4}, 0},
        {u"unicode", {0xFF, 0xFE, 'A', 0x00, 0x00, 0x00, 'B', 0x00}, 0},
        {u"x-nonesuch", {'a'}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
        // Builds an open text stream over the case's bytes. The order matters: writing needs
        // binary mode, and the type changes only at position 0, so the stream is rewound and
        // switched before it moves to the place where the case starts reading.
        const auto ready = [&c]() {
            ObjectRef s = make_stream();
            Value r;
            const Value binary[] = {Value(1)}, text[] = {Value(2)}, data[] = {Value(c.bytes)},
                        start[] = {Value(0)},
                        position[] = {Value(static_cast<std::int32_t>(c.position))},
                        charset[] = {Value(c.charset)};
            s->invoke("Type", InvokeKind::property_put, binary, r);
            s->invoke("Open", InvokeKind::method, {}, r);
            s->invoke("Write", InvokeKind::method, data, r);
            s->invoke("Position", InvokeKind::property_put, start, r);
            s->invoke("Type", InvokeKind::property_put, text, r);
            s->invoke("Position", InvokeKind::property_put, position, r);
            s->invoke("Charset", InvokeKind::property_put, charset, r);
            return s;
        };
        // Two equal streams are needed because reading moves the position, and each path must
        // begin from the same one.
        const ObjectRef by_member = ready();
        const ObjectRef in_code_page = ready();
        Value units;
        const Status read = by_member->invoke("ReadText", InvokeKind::method, {}, units);
        std::string gbk = "untouched";
        // The direct reading path is not among the named members; it is reached through a second
        // interface of the same object, and the cast gives null if the object lacks it.
        auto* reading = dynamic_cast<CodePageReading*>(in_code_page.get());
        ASSERT_NE(reading, nullptr);
        EXPECT_EQ(reading->read_text_in_code_page(gbk), read);
        // The units are converted only after a successful ReadText. For the unknown charset both
        // paths fail and the marker text must still be there.
        EXPECT_EQ(gbk, read == Status::ok
                           ? codepage::from_utf16_up_to_zero(codepage::kGbk, *units.as_string())
                           : "untouched");
        Value after, expected_after;
        in_code_page->invoke("Position", InvokeKind::property_get, {}, after);
        by_member->invoke("Position", InvokeKind::property_get, {}, expected_after);
        EXPECT_EQ(*after.as_int32(), *expected_after.as_int32());
    }
    // Only an open stream in text mode is read.
    std::string gbk = "untouched";
    const ObjectRef closed = make_stream();
    EXPECT_EQ(dynamic_cast<CodePageReading*>(closed.get())->read_text_in_code_page(gbk),
              Status::failed);
    EXPECT_EQ(gbk, "untouched");
}

TEST_F(StreamTest, ReadTextFailsForAnUnknownCharset) {
    put("Type", Value(1));
    call("Open");
    call("Write", {Value(Bytes{'a'})});
    put("Position", Value(0));
    put("Type", Value(2));
    // Any charset name is accepted when set; an unknown one is refused only when text is read.
    EXPECT_EQ(put("Charset", Value(u"x-nonesuch")), Status::ok);
    // Starts with a value so that the check below proves that a failed call clears the result
    // instead of leaving old text in it.
    Value text(u"stale");
    EXPECT_EQ(call("ReadText", {}, text), Status::failed);
    EXPECT_TRUE(text.is_empty());
    EXPECT_EQ(*get("Position").as_int32(), 0);  // nothing was consumed
}

TEST_F(StreamTest, RefusesOperationsOutOfState) {
    struct Step {
        const char* what;
        std::function<Status(StreamTest&)> run;
        Status expected;
    };
    // The steps share one stream and run in order, each relying on the state left by those before
    // it. No type is set before opening, so the refused byte write shows that a new stream is in
    // text mode. Passing a string to Write there gives type_mismatch, not failed, so the
    // argument's kind is judged before the mode.
    const Step steps[] = {
        {"write while closed", [](StreamTest& t) { return t.call("Write", {Value(Bytes{1})}); },
         Status::failed},
        {"position while closed", [](StreamTest& t) { return t.put("Position", Value(0)); },
         Status::failed},
        {"bad type", [](StreamTest& t) { return t.put("Type", Value(3)); }, Status::failed},
        {"open", [](StreamTest& t) { return t.call("Open"); }, Status::ok},
        {"open twice", [](StreamTest& t) { return t.call("Open"); }, Status::failed},
        {"mode while open", [](StreamTest& t) { return t.put("Mode", Value(3)); }, Status::failed},
        {"write in text mode", [](StreamTest& t) { return t.call("Write", {Value(Bytes{1})}); },
         Status::failed},
        {"write text as bytes", [](StreamTest& t) { return t.call("Write", {Value(u"x")}); },
         Status::type_mismatch},
        {"binary at start", [](StreamTest& t) { return t.put("Type", Value(1)); }, Status::ok},
        {"write",
         [](StreamTest& t) {
             // Leaves size and position at 3, which makes 4 the first position beyond the end in a
             // later step.
             return t.call("Write", {Value(Bytes{1, 2, 3})});
         },
         Status::ok},
        {"readtext in binary", [](StreamTest& t) { return t.call("ReadText"); }, Status::failed},
        {"position past end", [](StreamTest& t) { return t.put("Position", Value(4)); },
         Status::failed},
        {"partial read text",
         [](StreamTest& t) {
             // Rewinding and switching to text first leaves the character count of 2 as the reason
             // for the refusal, not the mode.
             t.put("Position", Value(0));
             t.put("Type", Value(2));
             return t.call("ReadText", {Value(2)});
         },
         Status::failed},
    };
    for (const auto& step : steps) EXPECT_EQ(step.run(*this), step.expected) << step.what;
}

TEST_F(StreamTest, WriteOverwritesAtThePosition) {
    // The first write shares the value's bytes; changing the stream after must not change
    // the value, which the caller still holds.
    const Value first(Bytes{1, 2, 3, 4});
    put("Type", Value(1));
    call("Open");
    call("Write", {first});
    put("Position", Value(1));
    // Replaces the single byte at position 1 and keeps what follows, so 1, 2, 3, 4 becomes 1, 9,
    // 3, 4.
    call("Write", {Value(Bytes{9})});
    put("Position", Value(0));
    Value r;
    ASSERT_EQ(call("Read", {}, r), Status::ok);
    EXPECT_EQ(*r.as_bytes(), (Bytes{1, 9, 3, 4}));
    put("Position", Value(2));
    // Cuts the stream at the current position, so the size falls from 4 to 2.
    call("SetEOS");
    EXPECT_EQ(*get("Size").as_int32(), 2);
    EXPECT_EQ(*first.as_bytes(), (Bytes{1, 2, 3, 4}));

    // Cut short and appended to straight after a first write, and emptied by a reopen.
    call("Close");
    call("Open");
    // The type is not set again after reopening: binary mode outlasts Close, while the contents do
    // not.
    call("Write", {first});
    put("Position", Value(3));
    // Cutting at 3 leaves 1, 2, 3 with the position at the new end, so the next write appends 7
    // and 8.
    call("SetEOS");
    call("Write", {Value(Bytes{7, 8})});
    put("Position", Value(0));
    ASSERT_EQ(call("Read", {}, r), Status::ok);
    EXPECT_EQ(*r.as_bytes(), (Bytes{1, 2, 3, 7, 8}));
    EXPECT_EQ(*first.as_bytes(), (Bytes{1, 2, 3, 4}));
    call("Close");
    call("Open");
    EXPECT_EQ(*get("Size").as_int32(), 0);
}

TEST(StreamClass, RegisteredUnderItsIdentifier) {
    com::initialize();
    // Held in a named variable so that it lives to the end of the test; a temporary would be gone
    // before the object is created.
    const sorvane::testing::ClassOverride registered(
        kProgId, sorvane::testing::ReplacedFactory{register_classes()});
    ObjectRef o;
    EXPECT_EQ(com::create_object("Adodb.Stream", com::ClassContext::all, o), Status::ok);
    EXPECT_TRUE(o);
    com::uninitialize();
}

}  // namespace
}  // namespace sorvane::platform::stream
