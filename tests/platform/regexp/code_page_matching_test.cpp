#include "platform/regexp/code_page_matching.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/regexp/regexp.h"
#include "tests/platform/regexp/property.h"

namespace sorvane::platform::regexp {
namespace {

namespace cp = codepage;
using com::InvokeKind;
using com::ObjectRef;
using com::Status;
using com::Value;

using testing::get;

ObjectRef configured(std::u16string_view pattern, bool ignore_case, bool global) {
    ObjectRef re = make_regexp();
    Value r;
    const Value p[] = {Value(std::u16string(pattern))}, i[] = {Value(ignore_case)},
                g[] = {Value(global)}, m[] = {Value(true)};
    EXPECT_EQ(re->invoke("Pattern", InvokeKind::property_put, p, r), Status::ok);
    EXPECT_EQ(re->invoke("IgnoreCase", InvokeKind::property_put, i, r), Status::ok);
    EXPECT_EQ(re->invoke("Global", InvokeKind::property_put, g, r), Status::ok);
    EXPECT_EQ(re->invoke("Multiline", InvokeKind::property_put, m, r), Status::ok);
    return re;
}

// Everything a collection tells through its members, one line per match: the value, its
// index and length, and the number of groups.
std::vector<std::u16string> read(const ObjectRef& collection) {
    std::vector<std::u16string> out;
    const int n = *get(collection, "Count").as_int32();
    for (int i = 0; i < n; ++i) {
        const ObjectRef match = *get(collection, "Item", {Value(i)}).as_object();
        std::u16string line = *get(match, "Value").as_string();
        for (const char* member : {"FirstIndex", "Length"}) {
            line += u'|';
            for (char c : std::to_string(*get(match, member).as_int32())) line += c;
        }
        const ObjectRef groups = *get(match, "SubMatches").as_object();
        line += *get(groups, "Count").as_int32() == 0 ? u"|0" : u"|groups";
        out.push_back(line);
    }
    EXPECT_TRUE(get(collection, "Item", {Value(n)}).is_empty());
    return out;
}

// Execute over the text's UTF-16 and the run over its GBK bytes side by side: for a
// pattern of the kind that can run over bytes, both collections read alike and the matches'
// GBK texts are their values read back into GBK. nullopt when Execute fails.
std::optional<std::vector<std::u16string>> both_ways(std::u16string_view pattern,
                                                     const std::string& gbk, bool ignore_case,
                                                     bool global) {
    const ObjectRef re = configured(pattern, ignore_case, global);
    auto& in_code_page = dynamic_cast<CodePageMatching&>(*re);
    Value r;
    const Value units[] = {Value(cp::to_utf16(cp::kGbk, gbk))};
    const Status status = re->invoke("Execute", InvokeKind::method, units, r);
    EXPECT_TRUE(in_code_page.matches_alike_in_code_page());
    Value bytes_result;
    const Status bytes_status =
        in_code_page.execute_in_code_page(Value(com::Bytes(gbk.begin(), gbk.end())), bytes_result);
    EXPECT_EQ(bytes_status, status);
    if (status != Status::ok) return std::nullopt;
    const ObjectRef collection = *r.as_object();
    const ObjectRef bytes_collection = *bytes_result.as_object();
    const std::vector<std::u16string> found = read(collection);
    EXPECT_EQ(read(bytes_collection), found);
    const auto* gbk_matches = dynamic_cast<const CodePageMatches*>(bytes_collection.get());
    EXPECT_NE(gbk_matches, nullptr);
    if (gbk_matches == nullptr) return found;
    EXPECT_EQ(gbk_matches->count(), found.size());
    for (std::size_t i = 0; i < found.size() && i < gbk_matches->count(); ++i) {
        const ObjectRef match = *get(collection, "Item", {Value(static_cast<int>(i))}).as_object();
        EXPECT_EQ(gbk_matches->text(i),
                  cp::from_utf16_up_to_zero(cp::kGbk, *get(match, "Value").as_string()))
            << "match " << i;
    }
    return found;
}

// A GBK pair whose second byte is an ASCII letter, one whose second byte is '&' is impossible
// (below 0x40), bytes that are no character, and the euro sign's one byte.
const std::string kHanziTrailR = "\xB0R";  // a character ending in the byte of 'R'
const std::string kHanziTrailA =
    "\xB0"
    "a";  // ... and of 'a'
const std::string kLoneLead = "\x81";
const std::string kNoCharacter = "\xFF";
const std::string kUnassigned = "\xA2\xA0";
const std::string kEuro = "\x80";

struct Case {
    const char16_t* pattern;
    std::string text;
    bool ignore_case;
    bool global;
    std::size_t expected_count;
};

TEST(CodePageMatching, RunsOverBytesFindWhatUtf16Finds) {
    const std::string row = "<a href=\"/weibo?q=%23" + kHanziTrailR + "efer=" + kHanziTrailA +
                            "%23&Refer=top\">" + kHanziTrailR + "</a>";
    const Case cases[] = {
        {u"<a href=\"/weibo.*&Refer=", row + "\n" + row + row + "\n", true, true, 2},
        {u"<a href=\"/weibo.*&Refer=", row + "\n" + row, true, false, 1},
        {u"<a href=\"/weibo.*?&Refer=", row + row, true, true, 2},
        {u"<A HREF", "<a href <A HREF <a HrEf", true, true, 3},
        {u"<A HREF", "<a href <A HREF <a HrEf", false, true, 1},
        // The run takes characters whose second byte is a letter of the pattern.
        {u"=.*&R", "=" + kHanziTrailR + "&" + kHanziTrailR + "&R", false, true, 1},
        {u"=.+?&R", "=" + kHanziTrailR + "&R=&R", false, true, 1},
        {u"=.+&", "=&", false, true, 0},
        // Bytes that are no character, and a zero, inside a match.
        {u"<.*>", "<" + kLoneLead + ">" + kNoCharacter + "<" + kUnassigned + kEuro + ">", false,
         true, 1},
        {u"<.*>", std::string("<a\0b>", 5), false, true, 1},
        // ... behind runs of ASCII long enough to be passed over in blocks.
        {u"<.*>", "<" + std::string(70, 'x') + std::string(1, '\0') + std::string(70, 'y') + ">",
         false, true, 1},
        {u"<.*>", "<" + std::string(40, 'x') + kNoCharacter + std::string(90, 'y') + ">", false,
         true, 1},
        {u"<.*", "<" + kHanziTrailA + "\n<" + kLoneLead, false, true, 2},
        {u"<.+", "<" + kLoneLead, false, true, 1},
        {u"\\<\\.\\&", "<.&<" + kHanziTrailA + "&", false, true, 1},
        {u"\"=", "\"=\"" + kHanziTrailA + "=", false, true, 1},
        {u"<a", "", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cp::gbk_to_utf8(c.text));
        const auto found = both_ways(c.pattern, c.text, c.ignore_case, c.global);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size(), c.expected_count);
    }
}

// Every GBK character after '<', against a literal of each ASCII character that can stand
// in such a pattern, with case ignored: no character of the code page is another case of an
// ASCII letter or decodes to ASCII, so both ways find the same.
TEST(CodePageMatching, NoGbkCharacterMatchesAnAsciiLiteral) {
    std::string all;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            all += '<';
            all += static_cast<char>(lead);
            all += static_cast<char>(trail);
        }
    }
    all += "<" + kEuro;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        if (std::u16string_view(u"\\^$.|?*+()[]{}").find(c) != std::u16string_view::npos) continue;
        const std::u16string pattern = {u'<', c};
        SCOPED_TRACE(static_cast<char>(c));
        const auto found = both_ways(pattern, all, true, true);
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(found->empty());
    }
}

// Patterns whose matches over bytes could differ are left to UTF-16: a dot without a run, a
// run followed by a byte that can end a character or lazy at the end, a first character that
// can, classes, groups, anchors, alternatives, quantified characters, non-ASCII characters.
TEST(CodePageMatching, OtherPatternsAreLeftToUtf16) {
    const char16_t* const kept[] = {
        u"<a>.</a>", u"<.*R",  u"<.*?",    u"a.*<", u"<[a]",     u"<(a)", u"^<",  u"<$", u"<a|<b",
        u"<a*",      u"<a{2}", u"<\u4E2D", u"<\\d", u"<\\u0041", u"",     u".*<", u"<.", u"<\\",
    };
    for (const char16_t* pattern : kept) {
        SCOPED_TRACE(cp::from_utf16(cp::kUtf8, pattern));
        const ObjectRef re = configured(pattern, true, true);
        auto& in_code_page = dynamic_cast<CodePageMatching&>(*re);
        EXPECT_FALSE(in_code_page.matches_alike_in_code_page());
        Value result;
        EXPECT_EQ(in_code_page.execute_in_code_page(Value(com::Bytes{'<', 'a'}), result),
                  Status::failed);
        EXPECT_TRUE(result.is_empty());
    }
    // What the first of them finds over UTF-16, which a run over bytes would not.
    const ObjectRef re = configured(u"<a>.</a>", false, true);
    Value r;
    const Value text[] = {Value(cp::to_utf16(cp::kGbk, "<a>\xD6\xD0</a>"))};
    ASSERT_EQ(re->invoke("Execute", InvokeKind::method, text, r), Status::ok);
    EXPECT_EQ(read(*r.as_object()).size(), 1u);
}

// A run over bytes that reaches the matching limits fails, as the caller then runs the
// pattern over UTF-16.
TEST(CodePageMatching, ARunThatReachesTheLimitsFails) {
    Limits limits;
    limits.match_limit = 50;
    const ObjectRef re = make_regexp(limits);
    Value r;
    const Value p[] = {Value(std::u16string(u"<.*?;x"))};
    ASSERT_EQ(re->invoke("Pattern", InvokeKind::property_put, p, r), Status::ok);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "<;";
    text += "x";
    Value result;
    EXPECT_EQ(dynamic_cast<CodePageMatching&>(*re).execute_in_code_page(
                  Value(com::Bytes(text.begin(), text.end())), result),
              Status::failed);
    const Value units[] = {Value(cp::to_utf16(cp::kGbk, text))};
    EXPECT_NE(re->invoke("Execute", InvokeKind::method, units, r), Status::ok);
}

}  // namespace
}  // namespace sorvane::platform::regexp
