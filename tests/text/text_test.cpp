#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

namespace sorvane {
namespace {

// Two GBK characters: 中 (D6 D0) and 文 (CE C4).
const std::string kZhong = "\xD6\xD0";
const std::string kWen = "\xCE\xC4";
const std::string kFullWidthSpace = "\xA1\xA1";

// ---- search ----------------------------------------------------------------------------

struct FindCase {
    std::string text;
    std::string sought;
    int start;
    bool ignore_case;
    int expected;
    const char* why;
};

const FindCase kFindCases[] = {
    {"abc", "", 1, false, 1, "empty sought with bytes left"},
    {"abc", "", 3, false, 1, "empty sought gives 1, not the start"},
    {"", "", 1, false, -1, "empty sought in empty text"},
    {"abc", "", 4, false, -1, "empty sought past the end"},
    {"abc", "c", 4, false, -1, "start beyond the last byte"},
    {"abc", "a", 0, false, 1, "start 0 means the first byte"},
    {"abc", "a", -7, false, 1, "negative start means the first byte"},
    {"abc", "bc", 2, false, 2, "match at the start position"},
    {"abcd", "cd", 1, false, 3, "match ending at the last byte"},
    {"ab", "abc", 1, false, -1, "sought longer than the text"},
    {kZhong + "A", "A", 1, false, 3, "position counts bytes"},
    {kZhong + kWen, "\xD0\xCE", 1, false, -1, "pair spanning two characters"},
    {kZhong + kWen, "\xD0\xCE", 2, false, 2, "scan starts exactly at a trail byte"},
    {"A" + kZhong + kWen, kWen, 3, false, -1, "started on a trail byte, the scan is out of step"},
    {"\x81"
     "AB",
     "A", 1, false, -1, "ASCII trail byte is part of its character"},
    {"\x81"
     "AB",
     "B", 1, false, 3, "next character after an ASCII trail"},
    {"ab\x81", "\x81", 1, false, 3, "incomplete character at the end still compared"},
    {"Cookie: x", "cookie: ", 1, true, 1, "ignore case folds ASCII"},
    {"Cookie: x", "cookie: ", 1, false, -1, "exact by default"},
    {"x\xC4\xE3", "\xE4\xE3", 1, true, -1, "bytes above 0x7F are never folded"},
    {"\x81"
     "a",
     "\x81"
     "A",
     1, true, 1, "folding is byte by byte, trail bytes included"},
    {"aXbxc", "XC", 1, true, 4, "fold on both sides"},
};

TEST(TextFind, Table) {
    for (const auto& c : kFindCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_find(c.text, c.sought, c.start, c.ignore_case), c.expected);
    }
}

// ---- replace ---------------------------------------------------------------------------

struct ReplaceCase {
    std::string text;
    std::string sought;
    std::string replacement;
    int start;
    std::optional<int> count;
    bool case_sensitive;
    std::string expected;
    const char* why;
};

const ReplaceCase kReplaceCases[] = {
    {"aaaa", "aa", "a", 1, {}, true, "aa", "replaced text is not searched again"},
    {"aaaa", "aa", "a", 1, 1, true, "aaa", "count limits the replacements"},
    {"aaaa", "aa", "a", 3, {}, true, "aaa", "bytes before start are kept"},
    {"aaaa", "aa", "a", 0, {}, true, "aa", "start 0 means the first byte"},
    {"aaaa", "aa", "a", 1, -1, true, "aa", "negative count replaces all"},
    {"aaaa", "aa", "a", 1, 0, true, "aaaa", "count 0 changes nothing"},
    {"aaaa", "aa", "a", 5, {}, true, "aaaa", "start beyond the end"},
    {"aaaa", "", "x", 1, {}, true, "aaaa", "empty sought"},
    {"", "a", "x", 1, {}, true, "", "empty text"},
    {"ab", "a", "aa", 1, {}, true, "aab", "replacement holding the sought text"},
    {"Set-Cookie: x", "set-cookie:", "", 1, {}, false, " x", "ignoring case"},
    {"Set-Cookie: x", "set-cookie:", "", 1, {}, true, "Set-Cookie: x", "case-sensitive"},
    {kZhong + kWen, "\xD0\xCE", "#", 1, {}, true, kZhong + kWen, "never across characters"},
    {"\x81#a#", "#", "", 1, {}, true, "\x81#a", "a '#' trail byte stays"},
    {"a\x81", "a", "b", 1, {}, true, "b\x81", "incomplete character copied"},
    {"a;b;c", ";", "", 1, 1, true, "ab;c", "rest copied once count runs out"},
};

TEST(TextReplace, Table) {
    for (const auto& c : kReplaceCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_replace(c.text, c.sought, c.replacement, c.start, c.count, c.case_sensitive),
                  c.expected);
    }
}

// ---- split -----------------------------------------------------------------------------

struct SplitCase {
    std::string text;
    std::string delimiter;
    std::optional<int> max;
    TextList expected;
    const char* why;
};

const SplitCase kSplitCases[] = {
    {"a;;b", ";", {}, {"a", "", "b"}, "empty element between two delimiters"},
    {";a", ";", {}, {"", "a"}, "empty first element"},
    {"a;b;", ";", {}, {"a", "b"}, "none after a trailing delimiter"},
    {";", ";", {}, {""}, "a lone delimiter gives one empty element"},
    {"a;b;c", ";", 2, {"a", "b"}, "rest dropped at max"},
    {"a;b;c", ";", 3, {"a", "b", "c"}, "max reached by the rest"},
    {"abc", ";", 1, {"abc"}, "no delimiter"},
    {"", ";", {}, {}, "empty text"},
    {"a;b", ";", 0, {}, "max 0"},
    {"a;b", ";", -2, {}, "negative max counts as 0"},
    {"a;b", "", {}, {"a;b"}, "empty delimiter"},
    {"a::b:c", "::", {}, {"a", "b:c"}, "several-byte delimiter"},
    {"\x81;x;y", ";", {}, {"\x81;x", "y"}, "delimiter as a trail byte is not one"},
    {"a;\x81", ";", {}, {"a", "\x81"}, "incomplete character kept in the last element"},
    {"A;a", "a", {}, {"A;"}, "always case-sensitive"},
};

TEST(TextSplit, Table) {
    for (const auto& c : kSplitCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_split(c.text, c.delimiter, c.max), c.expected);
    }
}

// ---- trim and case ---------------------------------------------------------------------

struct MapCase {
    std::string text;
    std::string expected;
    const char* why;
};

const MapCase kTrimCases[] = {
    {kFullWidthSpace + kFullWidthSpace + "ab ", "ab", "full-width spaces lead"},
    {"ab" + kFullWidthSpace + " " + kFullWidthSpace, "ab", "mixed run of spaces trails"},
    {"\tab\n", "\tab\n", "tab and line feed are not spaces"},
    {"  a  b  ", "a  b", "inner spaces stay"},
    {"ab\x81", "ab", "incomplete character dropped"},
    {"a \x81", "a", "spaces before a dropped incomplete character"},
    {"\xD6\xA1\xA1", "\xD6\xA1", "A1 A1 straddling a character is not a space"},
    {"\xA1"
     "a",
     "\xA1"
     "a",
     "lone A1 is no space"},
    {"   ", "", "only spaces"},
    {"", "", "empty"},
};

TEST(TextTrim, Table) {
    for (const auto& c : kTrimCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_trim(c.text), c.expected);
    }
}

const MapCase kUpperCases[] = {
    {"abc-XYZ{}`", "ABC-XYZ{}`", "ASCII letters only"},
    {"\xD6"
     "ab",
     "\xD6"
     "aB",
     "trail byte 'a' of a double-byte character stays"},
    {"\xC4\xE3", "\xC4\xE3", "high bytes stay"},
    {"a\x81", "A\x81", "incomplete character at the end"},
};

TEST(TextUpper, Table) {
    for (const auto& c : kUpperCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_upper(c.text), c.expected);
    }
}

TEST(TextCompare, CaseFoldingIsAsciiOnlyAndDoubleByteAware) {
    EXPECT_EQ(text_compare("Content-Type", "content-type", false), 0);
    EXPECT_NE(text_compare("Content-Type", "content-type", true), 0);
    EXPECT_NE(text_compare("\x81"
                           "a",
                           "\x81"
                           "A",
                           false),
              0);  // trail bytes compare exactly
    EXPECT_NE(text_compare("\xC4", "\xE4", false), 0);
    EXPECT_LT(text_compare("a", "ab", true), 0);
    EXPECT_GT(text_compare("b", "A", false), 0);
    EXPECT_EQ(text_compare("", "", true), 0);

    EXPECT_EQ(text_order("a", "b"), -1);
    EXPECT_EQ(text_order("\x80", "a"), 1);  // unsigned bytes
    EXPECT_EQ(text_order("ab", "a"), 1);
    EXPECT_EQ(text_order("", "a"), -1);
    EXPECT_EQ(text_order("", ""), 0);
    EXPECT_EQ(text_order("Ab", "Ab"), 0);
}

// ---- slicing ---------------------------------------------------------------------------

TEST(TextSlicing, OutOfRangeGivesEmptyOrWhole) {
    struct Case {
        Text got;
        Text expected;
    };
    const Case cases[] = {
        {text_mid("abcdef", 5, 10), "ef"},
        {text_mid("abc", 4, 1), ""},
        {text_mid("abc", 0, 2), ""},
        {text_mid("abc", 2, 0), ""},
        {text_mid("abc", 2, INT_MAX), "bc"},
        {text_mid(kZhong + kWen, 2, 2), "\xD0\xCE"},  // bytes, not characters
        {text_left("abc", -1), ""},
        {text_left("abc", 2), "ab"},
        {text_left("abc", 10), "abc"},
        {text_right("abc", 0), ""},
        {text_right("abc", 2), "bc"},
        {text_right("abc", INT_MAX), "abc"},
        {text_spaces(3), "   "},
        {text_spaces(-1), ""},
        {text_from_code(0x141), "A"},
        {text_from_code(0x100), ""},
        {text_from_code(0xD6), "\xD6"},
        {text_concat({}), ""},
        {text_concat({"a", "", kZhong, "b"}), "a" + kZhong + "b"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(text_length(kZhong + "a"), 3);
    EXPECT_EQ(text_length(""), 0);
}

// ---- between ---------------------------------------------------------------------------

struct BetweenCase {
    std::string text;
    std::string left;
    std::string right;
    int start;
    bool ignore_case;
    std::string expected;
    const char* why;
};

const BetweenCase kBetweenCases[] = {
    {"x=\"v\";", "x=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", 0, false, "v",
     "#引号 (in GBK) stands for a double quote"},
    {"x=\"v\";", "y=", ";", 0, false, "", "left marker missing"},
    {"x=v", "x=", ";", 0, false, "", "right marker missing"},
    {"x=;", "x=", ";", 0, false, "", "markers adjacent"},
    {"ab", "b", ";", 0, false, "", "left marker at the very end"},
    {"a=1;a=2;", "a=", ";", 3, false, "2", "start skips the first pair"},
    {"A=1;", "a=", ";", 1, true, "1", "ignore case"},
    {"A=1;", "a=", ";", 1, false, "", "exact by default"},
    {"https://h/weibo?q=%23abc%23&Refer=top", "/weibo?q=", "&Refer", 0, false, "%23abc%23",
     "keyword cut out of a link"},
    {"\xD6=v;", "=", ";", 0, false, "", "marker byte as a trail byte is not found"},
    {"k:" + kZhong + kWen + "|", "k:", "|", 0, false, kZhong + kWen, "double-byte content"},
};

TEST(TextBetween, Table) {
    for (const auto& c : kBetweenCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(text_between(c.text, c.left, c.right, c.start, c.ignore_case), c.expected);
    }
}

// ---- bytes and numbers -----------------------------------------------------------------

TEST(BytesAndNumbers, Conversions) {
    EXPECT_EQ(to_text(-12), "-12");
    EXPECT_EQ(to_text(0), "0");
    EXPECT_EQ(to_text(INT_MIN), "-2147483648");
    EXPECT_EQ(to_text(ByteArray{0x41, 0x00, 0x42}), "A");
    EXPECT_EQ(to_text(ByteArray{0xD6, 0xD0}), kZhong);
    EXPECT_EQ(to_text(ByteArray{}), "");
    EXPECT_EQ(bytes_read_text(ByteArray{0x00, 0x41}), "");
    EXPECT_EQ(bytes_read_text(ByteArray{0x41, 0x42}), "AB");

    const ByteArray abc{1, 2, 3};
    EXPECT_EQ(bytes_left(abc, 2), (ByteArray{1, 2}));
    EXPECT_EQ(bytes_left(abc, -1), ByteArray{});
    EXPECT_EQ(bytes_left(abc, 10), abc);
    EXPECT_EQ(bytes_zeroed(3), (ByteArray{0, 0, 0}));
    EXPECT_EQ(bytes_zeroed(-2), ByteArray{});
    EXPECT_EQ(bytes_from_text("a" + kZhong), (ByteArray{0x61, 0xD6, 0xD0}));
    EXPECT_EQ(bytes_from_text(""), ByteArray{});
    EXPECT_EQ(bytes_from_memory(abc.data(), 2), (ByteArray{1, 2}));
    EXPECT_EQ(bytes_from_memory(abc.data(), 0), ByteArray{});
    EXPECT_EQ(bytes_from_memory(nullptr, 4), ByteArray{});
    EXPECT_EQ(bytes_concat({abc, ByteArray{}, ByteArray{0, 9}}), (ByteArray{1, 2, 3, 0, 9}));
    EXPECT_EQ(bytes_concat({}), ByteArray{});
    EXPECT_EQ(bytes_length(abc), 3);
    EXPECT_EQ(element_count(TextList{"a", ""}), 2);
    EXPECT_EQ(element_count(ByteArray{}), 0);
    EXPECT_EQ(bits_or(1, 2), 3);
    EXPECT_EQ(bits_or(1, 2, 4, 0x200u), 0x207);
}

TEST(BytesAndNumbers, TruncateToInt) {
    const std::pair<double, int> cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {0.0, 0},
        {1e12, INT_MAX},
        {-1e12, INT_MIN},
        {2147483647.0, INT_MAX},
        {NAN, 0},
        {INFINITY, INT_MAX},
        {-2147483648.9, INT_MIN},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(truncate_to_int(value), expected) << value;
    }
}

// ---- the fast scan against the character-wise scan, transcribed directly --------------

bool is_high(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

char fold_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool matches_at(const std::string& t, std::size_t i, const std::string& s, bool fold) {
    for (std::size_t k = 0; k < s.size(); ++k) {
        char a = fold ? fold_ascii(t[i + k]) : t[i + k];
        char b = fold ? fold_ascii(s[k]) : s[k];
        if (a != b) return false;
    }
    return true;
}

// Next match of a non-empty s at or after i, stepping by characters; npos if none.
std::size_t reference_scan(const std::string& t, const std::string& s, std::size_t i, bool fold) {
    while (i < t.size() && t.size() - i >= s.size()) {
        if (matches_at(t, i, s, fold)) return i;
        if (is_high(t[i])) {
            if (i + 1 >= t.size()) break;  // incomplete character ends the scan
            i += 2;
        } else {
            i += 1;
        }
    }
    return std::string::npos;
}

int reference_find(const std::string& t, const std::string& s, int start, bool fold) {
    std::size_t i = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (i >= t.size()) return -1;
    if (s.empty()) return 1;
    std::size_t p = reference_scan(t, s, i, fold);
    return p == std::string::npos ? -1 : static_cast<int>(p + 1);
}

std::string reference_replace(const std::string& t, const std::string& s, const std::string& r,
                              int start, std::optional<int> count, bool case_sensitive) {
    std::size_t i = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (t.empty() || s.empty() || i >= t.size() || count == 0) return t;
    std::string out = t.substr(0, i);
    int left = count.value_or(-1);
    while (i < t.size()) {
        if (t.size() - i < s.size() || left == 0) break;
        if (matches_at(t, i, s, !case_sensitive)) {
            out += r;
            i += s.size();
            --left;
        } else {
            std::size_t width = is_high(t[i]) && i + 1 < t.size() ? 2 : 1;
            out += t.substr(i, width);
            i += width;
        }
    }
    return out + t.substr(std::min(i, t.size()));
}

TextList reference_split(const std::string& t, const std::string& d, std::optional<int> max) {
    TextList out;
    if (t.empty() || (max && *max <= 0)) return out;
    if (d.empty()) return {t};
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < t.size() && t.size() - i >= d.size()) {
        if (matches_at(t, i, d, false)) {
            out.push_back(t.substr(begin, i - begin));
            i += d.size();
            begin = i;
            if (max && static_cast<int>(out.size()) == *max) return out;
        } else if (is_high(t[i])) {
            if (i + 1 >= t.size()) break;
            i += 2;
        } else {
            i += 1;
        }
    }
    if (begin < t.size()) out.push_back(t.substr(begin));
    return out;
}

TEST(TextScan, FastPathsAgreeWithCharacterScanOnRandomTexts) {
    std::mt19937 rng(20240601);
    // Few distinct bytes so that matches, false matches inside characters and long runs of
    // high bytes (the word-at-a-time path) are all common.
    const std::string mixed = "aA;b#\x81\xD6\xA1";
    const std::string mostly_high = "\xD6\xD0\xA1\x81\xCE;a";
    auto random_text = [&](const std::string& alphabet, std::size_t max_length) {
        std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_length)(rng);
        std::string t(n, ' ');
        for (auto& c : t) c = alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 30000; ++round) {
        const std::string& alphabet = round % 2 ? mixed : mostly_high;
        std::string text = random_text(alphabet, round % 3 ? 24 : 160);
        std::string sought = random_text(alphabet, 3);
        if (sought.empty() || rng() % 3 == 0) {
            sought = text.substr(text.empty() ? 0 : rng() % text.size(), 1 + rng() % 3);
        }
        int start = static_cast<int>(rng() % (text.size() + 3)) - 1;
        bool flag = rng() % 2;
        std::optional<int> count;
        if (rng() % 2) count = static_cast<int>(rng() % 4) - 1;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_EQ(text_find(text, sought, start, flag), reference_find(text, sought, start, flag));
        ASSERT_EQ(text_replace(text, sought, "<>", start, count, flag),
                  reference_replace(text, sought, "<>", start, count, flag));
        ASSERT_EQ(text_split(text, sought, count), reference_split(text, sought, count));
    }
}

}  // namespace
}  // namespace sorvane
