/*
 * Keeps a run of bytes in memory behind an automation object and gives it back either as a byte
 * array or as text decoded in a named character set. A caller opens the stream, writes bytes while
 * the type is binary, moves the position back to 0, switches the type to text and reads. Text
 * reads look the character set up in a fixed table, drop a leading byte order mark and convert
 * through the shared code-page functions or iconv. Bytes, position, type and character set are
 * shared state under one mutex, and a failed read leaves the position where it was.
 */
#include "platform/stream/stream.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"
#include "platform/stream/code_page_reading.h"

namespace sorvane::platform::stream {
namespace {

using com::DispatchObject;
using com::ObjectRef;
using com::Status;
using com::Value;
using com::ValueKind;

// How a character set is decoded: through the code-page conversions (which the rest of the
// program shares, so GBK and UTF-8 decode the same everywhere) or through iconv.
struct Charset {
    const char* name;  // lower case
    // Zero marks an entry that goes through iconv; anything else names the shared code-page
    // conversion, and iconv_name is then null.
    unsigned code_page;
    const char* iconv_name;  // used when code_page is 0
};

// clang-format off
constexpr Charset kCharsets[] = {
    {"utf-8", codepage::kUtf8, nullptr},          {"utf8", codepage::kUtf8, nullptr},
    {"unicode-1-1-utf-8", codepage::kUtf8, nullptr},
    {"unicode-2-0-utf-8", codepage::kUtf8, nullptr},
    {"x-unicode20utf8", codepage::kUtf8, nullptr},
    {"gb2312", codepage::kGbk, nullptr},          {"gbk", codepage::kGbk, nullptr},
    {"x-gbk", codepage::kGbk, nullptr},           {"cp936", codepage::kGbk, nullptr},
    {"windows-936", codepage::kGbk, nullptr},     {"csgb2312", codepage::kGbk, nullptr},
    {"gb_2312-80", codepage::kGbk, nullptr},      {"chinese", codepage::kGbk, nullptr},
    {"iso-ir-58", codepage::kGbk, nullptr},       {"csiso58gb231280", codepage::kGbk, nullptr},
    {"gb18030", 0, "GB18030"},
    {"big5", 0, "CP950"},                         {"cn-big5", 0, "CP950"},
    {"csbig5", 0, "CP950"},                       {"x-x-big5", 0, "CP950"},
    {"shift_jis", 0, "CP932"},                    {"shift-jis", 0, "CP932"},
    {"sjis", 0, "CP932"},                         {"x-sjis", 0, "CP932"},
    {"ms_kanji", 0, "CP932"},                     {"csshiftjis", 0, "CP932"},
    {"euc-jp", 0, "EUC-JP"},                      {"x-euc-jp", 0, "EUC-JP"},
    {"iso-2022-jp", 0, "ISO-2022-JP"},
    {"euc-kr", 0, "CP949"},                       {"ks_c_5601-1987", 0, "CP949"},
    {"ks_c_5601", 0, "CP949"},                    {"korean", 0, "CP949"},
    {"csksc56011987", 0, "CP949"},                {"iso-ir-149", 0, "CP949"},
    // The platform reads Latin-1 labels as its Western code page.
    {"iso-8859-1", 0, "CP1252"},                  {"iso8859-1", 0, "CP1252"},
    {"latin1", 0, "CP1252"},                      {"l1", 0, "CP1252"},
    {"cp819", 0, "CP1252"},                       {"ibm819", 0, "CP1252"},
    {"windows-1252", 0, "CP1252"},                {"x-ansi", 0, "CP1252"},
    {"us-ascii", 0, "ASCII"},                     {"ascii", 0, "ASCII"},
    {"iso-8859-2", 0, "ISO-8859-2"},              {"iso-8859-3", 0, "ISO-8859-3"},
    {"iso-8859-4", 0, "ISO-8859-4"},              {"iso-8859-5", 0, "ISO-8859-5"},
    {"iso-8859-6", 0, "ISO-8859-6"},              {"iso-8859-7", 0, "ISO-8859-7"},
    {"iso-8859-8", 0, "ISO-8859-8"},              {"iso-8859-9", 0, "ISO-8859-9"},
    {"iso-8859-13", 0, "ISO-8859-13"},            {"iso-8859-15", 0, "ISO-8859-15"},
    {"windows-1250", 0, "CP1250"},                {"windows-1251", 0, "CP1251"},
    {"windows-1253", 0, "CP1253"},                {"windows-1254", 0, "CP1254"},
    {"windows-1255", 0, "CP1255"},                {"windows-1256", 0, "CP1256"},
    {"windows-1257", 0, "CP1257"},                {"windows-1258", 0, "CP1258"},
    {"windows-874", 0, "CP874"},                  {"ibm866", 0, "CP866"},
    {"cp866", 0, "CP866"},                        {"koi8-r", 0, "KOI8-R"},
    {"koi8-u", 0, "KOI8-U"},
    {"unicode", 0, "UTF-16LE"},                   {"utf-16", 0, "UTF-16LE"},
    {"utf-16le", 0, "UTF-16LE"},                  {"ucs-2", 0, "UTF-16LE"},
    {"iso-10646-ucs-2", 0, "UTF-16LE"},
    {"unicodefffe", 0, "UTF-16BE"},               {"utf-16be", 0, "UTF-16BE"},
    {"utf-32", 0, "UTF-32LE"},                    {"utf-32le", 0, "UTF-32LE"},
    {"utf-32be", 0, "UTF-32BE"},
};
// clang-format on

const Charset* find_charset(std::u16string_view name) {
    // The match is exact after lowering ASCII case, with no trimming: u"GB2312" becomes "gb2312"
    // and finds the GBK entry, while " gbk" with a leading space finds nothing.
    std::string lower;
    for (char16_t c : name) {
        // Must come before the cast, which keeps only the low byte: U+0167 would turn into 0x67,
        // the letter g, and a wrong name could match "gbk".
        if (c > 0x7F) return nullptr;
        lower += codepage::ascii_lower(static_cast<char>(c));
    }
    for (const Charset& c : kCharsets)
        if (lower == c.name) return &c;
    // Callers turn this null into a failed read, so an unknown name is noticed when text is read
    // and not when it is set.
    return nullptr;
}

// The byte order mark that the encoding writes at the start, dropped when reading.
std::span<const std::uint8_t> without_bom(const Charset& charset,
                                          std::span<const std::uint8_t> bytes) {
    // This local name hides codepage::kUtf8 inside the function, which is why the comparison below
    // spells out the namespace.
    static constexpr std::uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
    static constexpr std::uint8_t kUtf16Le[] = {0xFF, 0xFE};
    static constexpr std::uint8_t kUtf16Be[] = {0xFE, 0xFF};
    static constexpr std::uint8_t kUtf32Le[] = {0xFF, 0xFE, 0x00, 0x00};
    static constexpr std::uint8_t kUtf32Be[] = {0x00, 0x00, 0xFE, 0xFF};
    std::span<const std::uint8_t> bom;
    // Code-page entries have a null iconv_name, and a string_view must not be built from null, so
    // an empty string stands in and matches none of the names below.
    const std::string_view iconv_name = charset.iconv_name ? charset.iconv_name : "";
    if (charset.code_page == codepage::kUtf8) bom = kUtf8;
    if (iconv_name == "UTF-16LE") bom = kUtf16Le;
    if (iconv_name == "UTF-16BE") bom = kUtf16Be;
    if (iconv_name == "UTF-32LE") bom = kUtf32Le;
    if (iconv_name == "UTF-32BE") bom = kUtf32Be;
    // The mark is chosen by the character set, never guessed from the bytes, so FF FE 00 00 loses
    // two bytes as UTF-16LE and four as UTF-32LE. The size test keeps the comparison inside the
    // span. At most one mark goes: EF BB BF 41 in UTF-8 leaves 41. Sets without a mark here, GBK
    // among them, keep all their bytes.
    if (!bom.empty() && bytes.size() >= bom.size() &&
        std::equal(bom.begin(), bom.end(), bytes.begin()))
        return bytes.subspan(bom.size());
    return bytes;
}

}  // namespace

// Gives nullopt for an unknown name or when memory runs out; the stream's reads report that as a
// failed status and do not move.
std::optional<std::u16string> decode_text(std::u16string_view name,
                                          std::span<const std::uint8_t> bytes) {
    const Charset* charset = find_charset(name);
    if (!charset) return std::nullopt;
    try {
        bytes = without_bom(*charset, bytes);
        // No bytes, or a byte order mark alone, is a successful read of empty text and not a
        // failure.
        if (bytes.empty()) return std::u16string();
        if (charset->code_page != 0) {
            return codepage::to_utf16(
                charset->code_page,
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        return codepage::decode_with_iconv(charset->iconv_name, bytes);
    } catch (const std::bad_alloc&) {
        // Caught here so that a text too large for memory ends as a failed read instead of an
        // exception passing through the automation call.
        log::warning(log::kAutomation, "decoding a stream's text failed: out of memory");
        return std::nullopt;
    }
}

namespace {

// decode_text's result as the program's text: converted into code page 936 up to its first
// zero character, in one pass over the bytes where the set is UTF-8 or GBK itself.
std::optional<std::string> decode_text_in_code_page(std::u16string_view name,
                                                    std::span<const std::uint8_t> bytes) {
    const Charset* charset = find_charset(name);
    if (!charset) return std::nullopt;
    try {
        const std::span<const std::uint8_t> text = without_bom(*charset, bytes);
        const std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
        // Skips building the UTF-16 text that decode_text would return, which is the reason this
        // function exists beside it.
        if (charset->code_page == codepage::kUtf8) return codepage::utf8_to_gbk_up_to_zero(chars);
        if (charset->code_page == codepage::kGbk)
            return codepage::through_utf16(codepage::kGbk, chars);
        // Takes the original bytes, not the stripped text, because decode_text removes the mark
        // itself. Passing the stripped span would remove a second one: FF FE FF FE 41 00 in
        // UTF-16LE must keep its second FF FE as a character.
        const auto units = decode_text(name, bytes);
        if (!units) return std::nullopt;
        return codepage::from_utf16_up_to_zero(codepage::kGbk, *units);
    } catch (const std::bad_alloc&) {
        log::warning(log::kAutomation, "decoding a stream's text failed: out of memory");
        return std::nullopt;
    }
}

// The two values the Type property accepts; binary admits Write and Read, text admits ReadText.
constexpr std::int32_t kBinary = 1;
constexpr std::int32_t kText = 2;
// As a count, means everything from the position to the end, the same as leaving the count out.
constexpr std::int32_t kReadAll = -1;

class Stream : public DispatchObject, public CodePageReading {
public:
    // The handlers registered here capture this object's address, so they are valid only for the
    // object that was constructed.
    Stream() {
        declare_properties();
        declare_opening();
        declare_binary_access();
        declare_text_access();
    }

    // Does what ReadText without a count does, but hands the text over in code page 936. The
    // caller's string and the position change only after decoding has succeeded, so a failed read
    // can be repeated with another character set.
    Status read_text_in_code_page(std::string& text) override {
        std::lock_guard lock(mutex_);
        if (!open_ || type_ != kText) return Status::failed;
        const std::span<const std::uint8_t> data = bytes();
        auto decoded = decode_text_in_code_page(charset_, data.subspan(position_));
        if (!decoded) return Status::failed;
        text = std::move(*decoded);
        // The whole rest counts as read, even when the text was cut at a zero character before its
        // end.
        position_ = data.size();
        return Status::ok;
    }

private:
    // Type, Mode, State, Size, Position and Charset.
    void declare_properties() {
        locked_getter("Type", mutex_, type_);
        locked_putter("Type", ValueKind::int32, mutex_, [this](const Value& v) {
            const std::int32_t type = *v.as_int32();
            if (type != kBinary && type != kText) return Status::failed;
            // An open stream can change type only at position 0. After 10 bytes are written the
            // position is 10, so the caller must set Position to 0 before switching to text. A
            // closed stream can change type at any time.
            if (open_ && position_ != 0) return Status::failed;
            type_ = type;
            return Status::ok;
        });
        locked_getter("Mode", mutex_, mode_);
        locked_putter("Mode", ValueKind::int32, mutex_, [this](const Value& v) {
            // The mode is fixed while the stream is open; it can be set before, or passed to Open.
            if (open_ || *v.as_int32() < 0) return Status::failed;
            mode_ = *v.as_int32();
            return Status::ok;
        });
        getter("State", {}, [this](Arguments, Value& r) {
            std::lock_guard lock(mutex_);
            // Answers on a closed stream too, unlike Size and Position, which fail there.
            return ok_with(r, Value(std::int32_t{open_ ? 1 : 0}));
        });
        getter("Size", {}, [this](Arguments, Value& r) {
            std::lock_guard lock(mutex_);
            if (!open_) return Status::failed;
            return ok_with(r, Value(static_cast<std::int32_t>(bytes().size())));
        });
        getter("Position", {}, [this](Arguments, Value& r) {
            std::lock_guard lock(mutex_);
            if (!open_) return Status::failed;
            return ok_with(r, Value(static_cast<std::int32_t>(position_)));
        });
        locked_putter("Position", ValueKind::int32, mutex_, [this](const Value& v) {
            const std::int32_t p = *v.as_int32();
            // The end itself is a valid position: with 10 bytes, 0 to 10 are taken and 11 is
            // refused. This keeps position_ within the bytes, which the subtraction in Read and
            // the subspan in the text reads depend on.
            if (!open_ || p < 0 || static_cast<std::size_t>(p) > bytes().size())
                return Status::failed;
            position_ = static_cast<std::size_t>(p);
            return Status::ok;
        });
        locked_getter("Charset", mutex_, charset_);
        // Any name is taken; one that is not known fails the read that needs it.
        locked_putter("Charset", ValueKind::string, mutex_, [this](const Value& v) {
            charset_ = *v.as_string();
            return Status::ok;
        });
    }

    // Open and Close.
    void declare_opening() {
        // Source, mode, options, user and password; only an empty source (a new stream in
        // memory) is supported.
        method("Open",
               {{ValueKind::empty, true},
                {ValueKind::int32, true},
                {ValueKind::int32, true},
                {ValueKind::string, true},
                {ValueKind::string, true}},
               [this](Arguments a, Value&) {
                   std::lock_guard lock(mutex_);
                   // An open stream has to be closed before it can be opened again, so a second
                   // Open cannot discard its bytes.
                   if (open_ || !a[0].is_empty()) return Status::failed;
                   // Without a mode argument, the value set earlier through the property stays.
                   if (!a[1].is_empty()) mode_ = *a[1].as_int32();
                   open_ = true;
                   // Resets bytes and position only; type and character set carry over from before
                   // Open, and likewise survive Close.
                   clear();
                   return Status::ok;
               });
        method("Close", {}, [this](Arguments, Value&) {
            std::lock_guard lock(mutex_);
            if (!open_) return Status::failed;
            open_ = false;
            clear();
            return Status::ok;
        });
    }

    // Write, Read and SetEOS.
    void declare_binary_access() {
        method("Write", {{ValueKind::bytes}}, [this](Arguments a, Value&) {
            std::lock_guard lock(mutex_);
            if (!open_ || type_ != kBinary) return Status::failed;
            write(a[0]);
            return Status::ok;
        });
        method("Read", {{ValueKind::int32, true}}, [this](Arguments a, Value& r) {
            std::lock_guard lock(mutex_);
            if (!open_ || type_ != kBinary) return Status::failed;
            const std::span<const std::uint8_t> data = bytes();
            // Cannot wrap below zero, since the position never exceeds the size.
            std::size_t count = data.size() - position_;
            if (!a[0].is_empty() && *a[0].as_int32() != kReadAll) {
                // Tested before the cast to an unsigned type: -5 would become a huge count, be cut
                // down to what is left and read everything.
                if (*a[0].as_int32() < 0) return Status::failed;
                // A count past the end is shortened: with 10 bytes, position 7 and count 5, 3
                // bytes come back and the position becomes 10. At the end the result is an empty
                // array, not a failure.
                count = std::min(count, static_cast<std::size_t>(*a[0].as_int32()));
            }
            r = Value(com::Bytes(data.begin() + position_, data.begin() + position_ + count));
            position_ += count;
            return Status::ok;
        });
        method("SetEOS", {}, [this](Arguments, Value&) {
            std::lock_guard lock(mutex_);
            if (!open_) return Status::failed;
            // Needed before the resize, because while the bytes are shared data_ is empty and
            // bytes() would go on returning the uncut shared array.
            own();
            // Cuts everything from the position on; it never lengthens the stream, and at position
            // 0 it empties it.
            data_.resize(position_);
            return Status::ok;
        });
    }

    // ReadText: the rest of the stream decoded in its character set.
    void declare_text_access() {
        method("ReadText", {{ValueKind::int32, true}}, [this](Arguments a, Value& r) {
            std::lock_guard lock(mutex_);
            if (!open_ || type_ != kText) return Status::failed;
            // Only a full read is supported; a count of characters, even 0, fails.
            if (!a[0].is_empty() && *a[0].as_int32() != kReadAll) return Status::failed;
            const std::span<const std::uint8_t> data = bytes();
            // At the end of the stream this decodes an empty span, so a repeated ReadText succeeds
            // with empty text as long as the character set is known.
            auto text = decode_text(charset_, data.subspan(position_));
            if (!text) return Status::failed;
            r = Value(std::move(*text));
            position_ = data.size();
            return Status::ok;
        });
    }

    // Writes a byte array at the position, over what is there and on past the end. The
    // first write into an empty stream shares the value's bytes (values never change); the
    // stream takes a copy of its own only when it is changed after.
    void write(const Value& value) {
        const com::Bytes& written = *value.as_bytes();
        // An empty stream has its position at 0 and nothing in data_, so the value can simply take
        // the place of the contents.
        if (bytes().empty()) {
            shared_ = value;
            position_ = written.size();
            return;
        }
        // Brings shared bytes into data_ first; the size test and the copy below work on data_
        // alone.
        own();
        // Grows only when the write runs past the end, and before the copy, which cannot extend
        // the vector. With 10 bytes and position 8, writing 4 makes the size 12 and the position
        // 12; at position 2 the size stays 10 and bytes 6 to 9 are untouched.
        if (position_ + written.size() > data_.size()) data_.resize(position_ + written.size());
        std::copy(written.begin(), written.end(), data_.begin() + position_);
        position_ += written.size();
    }

    // The stream's bytes: shared with the value first written, or its own.
    std::span<const std::uint8_t> bytes() const {
        // A non-null result means the shared value holds the contents, and data_ is then empty.
        // The span points into whichever holds them, so it must not be used after a change or once
        // the lock is released.
        if (const com::Bytes* shared = shared_.as_bytes()) return *shared;
        return data_;
    }
    // Makes the bytes the stream's own before a change.
    void own() {
        if (const com::Bytes* shared = shared_.as_bytes()) {
            // Copies before the shared value is released, since the pointer leads into it. When
            // the bytes are already the stream's own, nothing happens.
            data_.assign(shared->begin(), shared->end());
            shared_ = Value();
        }
    }
    void clear() {
        shared_ = Value();
        data_.clear();
        // Clearing a vector keeps its capacity; this asks for the memory back, so a closed stream
        // need not hold on to the room of a large one.
        data_.shrink_to_fit();
        position_ = 0;
    }

    // Guards all the fields below. It is not recursive: write, bytes, own and clear expect the
    // caller to hold it and must not lock it again.
    std::mutex mutex_;
    // A new stream starts as text, so Type has to be set to binary before the first Write.
    std::int32_t type_ = kText;
    std::int32_t mode_ = 0;
    bool open_ = false;
    Value shared_;  // a byte array, or empty when the bytes are in data_
    std::vector<std::uint8_t> data_;
    // Never greater than bytes().size(); every change to the bytes or the position has to keep
    // this true.
    std::size_t position_ = 0;
    // Lowered to "unicode" at lookup, which the table reads as UTF-16LE.
    std::u16string charset_ = u"Unicode";
};

}  // namespace

// The new stream is closed and empty; it must be opened before it can be written or read.
ObjectRef make_stream() {
    return std::make_shared<Stream>();
}

com::Factory register_classes() {
    return com::register_class(kProgId, kClassId, [](com::ClassContext, ObjectRef& created) {
        // Every creation gets a stream of its own, so no bytes or settings are shared between
        // objects.
        created = make_stream();
        return Status::ok;
    });
}

}  // namespace sorvane::platform::stream
