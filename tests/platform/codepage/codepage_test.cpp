/*
 * Checks the conversions between GBK, UTF-8 and UTF-16, the ASCII case folding and the UTF-16 byte
 * packing. Tables of literal bytes pin exact results, and larger loops take their expected text
 * from a second route: a pair decoded alone, a text converted in pieces, or UTF-8 turned into GBK
 * by way of UTF-16. Such a loop proves that two routes agree, not that they are right, so it leans
 * on the pinned rows. Table loops name the current row with SCOPED_TRACE, and the tests share only
 * constant tables, so they can run in any order.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage/ascii_case.h"

namespace cp = sorvane::platform::codepage;

namespace {

// The bytes are a std::string rather than a C string so that a row can hold zero bytes. The last
// field is shown only when a check in the row fails.
struct DecodeCase {
    unsigned code_page;
    std::string bytes;
    std::u16string expected;
    const char* why;
};

// Literals are split before a letter that is also a hex digit, because \x takes every hex digit
// that follows: "\xD0A" would be one escape, not two characters. The 936 rows show two ways to
// recover. In 81 20 the second byte is below 0x40, where trails begin, so only the lead is
// replaced and the space survives; A2 A0 has the shape of a pair but no character, so both bytes
// become one U+FFFD.
const DecodeCase kDecodeCases[] = {
    {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587", "plain GBK pairs"},
    {0,
     "\xD6\xD0"
     "A",
     u"\u4E2DA", "code page 0 is GBK"},
    {936, "\x80", u"\u20AC", "0x80 is the euro sign in 936"},
    {936, std::string("a\0b", 3), std::u16string(u"a\0b", 3), "zero bytes are converted"},
    {936, "\x81 x", u"\uFFFD x", "lead byte with a bad trail: the trail is kept"},
    {936,
     "\xFF"
     "A",
     u"\uFFFDA", "0xFF starts no character"},
    {936, "A\xD6", u"A\uFFFD", "lead byte cut off at the end"},
    {936, "\xA2\xA0\xD6\xD0", u"\uFFFD\u4E2D", "unassigned pair replaced whole, then resync"},
    {65001, "\xE4\xB8\xAD", u"\u4E2D", "three-byte UTF-8"},
    {65001, "\xF0\x9F\x98\x80", u"\U0001F600", "four-byte UTF-8 becomes a surrogate pair"},
    {65001, "\xC0\x80", u"\uFFFD\uFFFD", "overlong lead and a stray continuation"},
    {65001,
     "\xE4\xB8"
     "A",
     u"\uFFFDA", "truncated sequence is one replacement"},
    {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "encoded surrogate is rejected"},
    {65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "above U+10FFFF"},
    {65001, "\xE4", u"\uFFFD", "lone lead at the end"},
};

// Runs each row through the string function and the buffer function, which must agree. A new row
// needs at least one byte, since the buffer function refuses length 0, and at most 16 units of
// output, since a short buffer makes it return 0.
TEST(CodePageDecode, Table) {
    for (const auto& c : kDecodeCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(cp::to_utf16(c.code_page, c.bytes), c.expected);
        std::array<char16_t, 16> buffer{};
        // The explicit length lets the row with a zero byte through whole; with -1 the text would
        // end at that zero.
        int n = cp::multi_byte_to_wide_char(c.code_page, 0, c.bytes.data(),
                                            static_cast<int>(c.bytes.size()), buffer.data(),
                                            static_cast<int>(buffer.size()));
        EXPECT_EQ(std::u16string(buffer.data(), static_cast<std::size_t>(n)), c.expected);
    }
}

// Units that form no valid text, such as a lone surrogate, are allowed here, as the replacement
// for them is part of what is checked.
struct EncodeCase {
    unsigned code_page;
    std::u16string units;
    std::string expected;
    const char* why;
};

const EncodeCase kEncodeCases[] = {
    {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4", "plain GBK"},
    {0, u"A\u4E2D", "A\xD6\xD0", "code page 0 is GBK"},
    {936, u"\u20AC", "\x80", "euro sign"},
    {936, u"a\u0E01b", "a?b", "character outside GBK becomes the default character"},
    {936, u"\U0001F600x", "?x", "a surrogate pair outside GBK is one default character"},
    {936,
     std::u16string(u"\xD800"
                    u"a",
                    2),
     "?a", "unpaired high surrogate"},
    {936, std::u16string(u"a\xDC00", 2), "a?", "unpaired low surrogate at the end"},
    {65001, u"\u4E2D\U0001F600", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "UTF-8 with a pair"},
    {65001,
     std::u16string(u"\xD800"
                    u"a",
                    2),
     "\xEF\xBF\xBD"
     "a",
     "lone surrogate to U+FFFD"},
};

TEST(CodePageEncode, Table) {
    for (const auto& c : kEncodeCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(cp::from_utf16(c.code_page, c.units), c.expected);
        std::array<char, 16> buffer{};
        // The flag is passed for every code page in the table, and the result still has to equal
        // that of from_utf16, which takes no flags: accepting it must not change the output.
        int n = cp::wide_char_to_multi_byte(c.code_page, cp::kCompositeCheck, c.units.data(),
                                            static_cast<int>(c.units.size()), buffer.data(),
                                            static_cast<int>(buffer.size()));
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), c.expected);
    }
}

// An optional keeps a refusal apart from an empty result. from_utf16 returns "" for an unknown
// code page, which looks the same as the conversion of an empty text.
struct ExactCase {
    unsigned code_page;
    std::u16string units;
    std::optional<std::string> expected;  // nullopt: refused
    const char* why;
};

// The first row ends in the euro sign, whose GBK form is the single byte 0x80, so exactness must
// not be confused with having a two-byte code. UTF-8 can hold any scalar value, which leaves
// unpaired surrogates as the input it refuses.
const ExactCase kExactCases[] = {
    {936, u"a\u4E2D\u20AC", "a\xD6\xD0\x80", "what GBK has comes out as from_utf16 gives it"},
    {936, u"a\u0E01", std::nullopt, "a character GBK lacks is refused, not made a '?'"},
    {936, u"\U0001F600", std::nullopt, "a surrogate pair outside GBK is refused"},
    {936, std::u16string(u"a\xDC00", 2), std::nullopt, "an unpaired surrogate is refused"},
    {65001, u"\u4E2D\U0001F600", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "UTF-8 takes every pair"},
    {65001,
     std::u16string(u"\xD800"
                    u"a",
                    2),
     std::nullopt, "but no unpaired surrogate"},
    {1252, u"a", std::nullopt, "an unknown code page"},
};

TEST(CodePageEncode, ExactRefusesWhatWouldBecomeADefaultCharacter) {
    for (const auto& c : kExactCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(cp::from_utf16_exact(c.code_page, c.units), c.expected);
    }
}

TEST(Utf16Bytes, LowByteFirstAndAnOddByteIgnored) {
    // U+4E2D is stored as 2D 4E, and U+1F600 as its surrogates D83D DE00, each with the low byte
    // first: 3D D8 00 DE. The order is fixed in the expected bytes, so it may not follow the byte
    // order of the machine.
    const std::vector<std::uint8_t> bytes = {0x41, 0x00, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE};
    const std::u16string units = u"A\u4E2D\U0001F600";
    EXPECT_EQ(cp::utf16_to_bytes(units), bytes);
    EXPECT_EQ(cp::bytes_to_utf16(bytes), units);
    std::vector<std::uint8_t> odd = bytes;
    // Nine bytes hold four whole units and one half; the half is dropped without disturbing the
    // units before it. A single byte therefore gives an empty string.
    odd.push_back(0x42);
    EXPECT_EQ(cp::bytes_to_utf16(odd), units);
    EXPECT_EQ(cp::bytes_to_utf16(std::vector<std::uint8_t>{0x41}), u"");
    EXPECT_TRUE(cp::utf16_to_bytes(u"").empty());
}

struct FoldCase {
    std::string a, b;
    bool equal;
    const char* why;
};

// Upper and lower case differ by 0x20, and so do the pairs that must stay apart: '@' 0x40 and '`'
// 0x60, '[' 0x5B and '{' 0x7B, 0xC1 and 0xE1, 0xD0 and 0xF0. Folding by that bit without a range
// check would make them equal, and in GBK text it would turn one character into another.
const FoldCase kFoldCases[] = {
    {"Content-Type", "content-TYPE", true, "letters fold both ways"},
    {"@[`{", "@[`{", true, "the neighbours of the letters are themselves"},
    {"@", "`", false, "and do not fold into each other"},
    {"[", "{", false, ""},
    {"\xC1", "\xE1", false, "no byte above ASCII folds (a GBK lead, Latin-1 A acute)"},
    {"\xD6\xD0", "\xD6\xF0", false, "a GBK trail above ASCII is left alone"},
    {"ab", "abc", false, "different lengths"},
};

TEST(AsciiCase, OnlyTheAsciiLettersFold) {
    for (const auto& c : kFoldCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(cp::equal_ignoring_ascii_case(c.a, c.b), c.equal);
        // Lowering both sides and comparing must agree with the direct comparison, so the two
        // functions cannot drift apart on what counts as a letter.
        EXPECT_EQ(cp::ascii_lower(c.a) == cp::ascii_lower(c.b), c.equal);
        // Copies each char into one unit without decoding. Where char is signed, 0xC1 becomes
        // 0xFFC1, which is still outside ASCII and still differs from the widened 0xE1, so the
        // expected answers hold for both overloads.
        const std::u16string a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
        EXPECT_EQ(cp::equal_ignoring_ascii_case(a, b), c.equal);
    }
    EXPECT_EQ(cp::ascii_lower(std::u16string_view(u"SENTENCE\uFF21\u0130")),
              u"sentence\uFF21\u0130");  // a full-width A, a dotted I: not ASCII
    // U+212A is the Kelvin sign, whose Unicode lower case is "k"; a folding based on Unicode
    // tables would call these equal.
    EXPECT_FALSE(cp::equal_ignoring_ascii_case(std::u16string_view(u"k"), u"\u212A"));
}

// A length of -1 means that the input runs up to its zero, and that zero is converted and counted
// too. D6 D0 'a' 00 gives 3 units, and the way back gives 4 bytes. Callers that want the text
// alone have to subtract one.
TEST(CodePageContract, TerminatorIsConvertedWithLengthMinusOne) {
    std::array<char16_t, 8> wide{};
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0,
                                          "\xD6\xD0"
                                          "a",
                                          -1, wide.data(), 8),
              3);
    EXPECT_EQ(std::u16string(wide.data(), 3), std::u16string(u"\u4E2Da\0", 3));

    std::array<char, 8> narrow;
    // The '#' filling makes a written zero visible and shows where writing stopped: the fifth byte
    // must still be '#'.
    narrow.fill('#');
    EXPECT_EQ(cp::wide_char_to_multi_byte(936, 0, u"\u4E2Da", -1, narrow.data(), 8), 4);
    EXPECT_EQ(std::string(narrow.data(), 5), std::string("\xD6\xD0"
                                                         "a\0#",
                                                         5));
}

TEST(CodePageContract, SizeQueryAndShortBuffer) {
    const char16_t* units = u"\u4E2D\u6587";
    // A buffer size of 0 asks for the size needed: two bytes for each of the two characters and
    // one for the terminator make 5. With an explicit length, as in the next call, no terminator
    // is added to the count.
    EXPECT_EQ(cp::wide_char_to_multi_byte(936, 0, units, -1, nullptr, 0), 5);
    EXPECT_EQ(cp::multi_byte_to_wide_char(65001, 0, "\xE4\xB8\xAD", 3, nullptr, 0), 1);

    // Too small: fails and leaves the buffer alone, even the bytes that would have fitted.
    std::array<char, 6> narrow;
    narrow.fill('#');
    // Four bytes would hold both characters but not the terminator, and the call fails as a whole.
    // A caller can thus tell failure by 0 alone and need not expect a partial result.
    EXPECT_EQ(cp::wide_char_to_multi_byte(936, 0, units, -1, narrow.data(), 4), 0);
    EXPECT_EQ(std::string(narrow.data(), narrow.size()), "######");
    std::array<char16_t, 2> wide{u'#', u'#'};
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0, "abc", 3, wide.data(), 2), 0);
    EXPECT_EQ(wide[0], u'#');
}

// Each refused call spoils one argument of a call that would otherwise work, so a 0 points to that
// argument. The calls expected to return 1 are the counterpart: they show that the named flags are
// accepted and that the refusals do not come from the rest of the arguments.
TEST(CodePageContract, RefusedArguments) {
    std::array<char16_t, 8> wide{};
    std::array<char, 8> narrow{};
    EXPECT_EQ(cp::multi_byte_to_wide_char(1252, 0, "a", 1, wide.data(), 8), 0);
    // Zero is refused rather than treated as an empty text, and -1 is the only negative length
    // with a meaning, as the -2 below shows.
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0, "a", 0, wide.data(), 8), 0);
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0, "a", -2, wide.data(), 8), 0);
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0, nullptr, 1, wide.data(), 8), 0);
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0x8, "a", 1, wide.data(), 8), 0);
    // A null buffer is wrong only together with a size above 0; with size 0 it is the size query.
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, 0, "a", 1, nullptr, 8), 0);
    EXPECT_EQ(cp::multi_byte_to_wide_char(936, cp::kPrecomposed, "a", 1, wide.data(), 8), 1);
    EXPECT_EQ(cp::wide_char_to_multi_byte(1252, 0, u"a", 1, narrow.data(), 8), 0);
    EXPECT_EQ(cp::wide_char_to_multi_byte(936, 0x400, u"a", 1, narrow.data(), 8), 0);
    EXPECT_EQ(cp::wide_char_to_multi_byte(65001, cp::kCompositeCheck, u"a", 1, narrow.data(), 8),
              1);
    EXPECT_EQ(cp::to_utf16(1252, "a"), u"");
    EXPECT_EQ(cp::from_utf16(1252, u"a"), "");
}

// Decoding every double-byte code at once must give what decoding each on its own gives:
// recovery after an invalid pair never shifts the characters that follow.
TEST(CodePageGbk, WholeTableMatchesPairByPairAndRoundTrips) {
    // `all` and `expected` grow in step, one pair and one 'x' at a time, so the final comparison
    // covers the same pairs as the loop, now as neighbours in a single text.
    std::string all;
    std::u16string expected;
    int assigned = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // 0x7F lies inside the trail range but is not a GBK trail byte. That leaves 190 trails
            // for each of the 126 leads, 23940 pairs in all.
            if (trail == 0x7F) continue;
            std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string one = cp::to_utf16(936, pair);
            // Holds for unassigned pairs too, which give one U+FFFD. It has to be an ASSERT,
            // because one[0] is read below.
            ASSERT_EQ(one.size(), 1u) << std::hex << lead << ' ' << trail;
            all += pair;
            // 'x' is 0x78 and so could itself be a trail byte. If the decoder dropped only the
            // lead of the unassigned pair A2 A0, the A0 left over would take the 'x' as its trail
            // and the following text would shift.
            all += 'x';
            expected += one;
            expected += u'x';
            // Unassigned pairs all decode to U+FFFD, so there is nothing to map back. For the
            // others the exact pair must return, which also means that no two of them may share a
            // character.
            if (one[0] != 0xFFFD) {
                ++assigned;
                EXPECT_EQ(cp::from_utf16(936, one), pair) << std::hex << lead << ' ' << trail;
            }
        }
    }
    // Guards the check above against passing idly: a table that decoded nearly everything to
    // U+FFFD would skip almost all the round trips.
    EXPECT_GT(assigned, 21000);
    EXPECT_EQ(cp::to_utf16(936, all), expected);
}

// The conversions copy ASCII runs in blocks of 8 and 16 and fall back to one character at a
// time. A character of each kind at every offset of runs around the block sizes, against the
// same text converted a piece at a time, catches a block that skips, repeats or
// overruns a character.
TEST(CodePageBlocks, NonAsciiAtEveryOffsetMatchesPieceByPiece) {
    struct Kind {
        unsigned code_page;
        std::string bytes;     // one character in the code page (or broken input)
        std::u16string units;  // one character in UTF-16 (or broken input)
    };
    const Kind kinds[] = {
        {936, "\xD6\xD0", u"\u4E2D"},                    // a pair
        {936, "\x80", u"\u20AC"},                        // the euro sign
        {936, "\xFF", u"\uFFFD"},                        // a byte that starts nothing
        {65001, "\xE4\xB8\xAD", u"\u4E2D"},              // three bytes
        {65001, "\xC3\xA9", u"\u00E9"},                  // two bytes
        {65001, "\xF0\x9F\x98\x80", u"\U0001F600"},      // four bytes, a surrogate pair
        {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
    };
    for (const Kind& kind : kinds) {
        // Lengths just below, at and just above multiples of 8 and 16 leave tails of different
        // sizes for the one-at-a-time path. With length 17 and offset 9 the text is nine 'a', the
        // character, eight 'b' and the character again, so the character is also met as the very
        // last thing in the text.
        for (std::size_t length : {7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 40u}) {
            for (std::size_t at = 0; at <= length; ++at) {
                SCOPED_TRACE(testing::Message()
                             << kind.code_page << " length " << length << " at " << at);
                const std::string before(at, 'a');
                const std::string after(length - at, 'b');
                const std::string text = before + kind.bytes + after + kind.bytes;
                // Adding up the pieces is a valid expectation because none of the kinds can absorb
                // the ASCII letter after it. At offset 0 the first piece is empty and must convert
                // to an empty string.
                const std::u16string pieces = cp::to_utf16(kind.code_page, before) +
                                              cp::to_utf16(kind.code_page, kind.bytes) +
                                              cp::to_utf16(kind.code_page, after) +
                                              cp::to_utf16(kind.code_page, kind.bytes);
                EXPECT_EQ(cp::to_utf16(kind.code_page, text), pieces);

                const std::u16string wide_before(at, u'a');
                const std::u16string wide_after(length - at, u'b');
                const std::u16string wide = wide_before + kind.units + wide_after + kind.units;
                // The expected bytes come from the encoder, not from kind.bytes, since broken
                // input does not round-trip: ED A0 80 decodes to three U+FFFD, which encode to
                // nine bytes.
                const std::string encoded = cp::from_utf16(kind.code_page, wide_before) +
                                            cp::from_utf16(kind.code_page, kind.units) +
                                            cp::from_utf16(kind.code_page, wide_after) +
                                            cp::from_utf16(kind.code_page, kind.units);
                EXPECT_EQ(cp::from_utf16(kind.code_page, wide), encoded);
            }
        }
    }
    // Results are built in blocks of 4096 units or bytes: a character of each kind written
    // across a block's end, after runs of ASCII and after runs of other characters.
    for (const Kind& kind : kinds) {
        for (const std::size_t edge : {4096u, 4096u + 64u, 2u * 4096u}) {
            for (std::size_t at = edge - 20; at <= edge + 4; ++at) {
                SCOPED_TRACE(testing::Message() << kind.code_page << " at " << at);
                for (const bool ascii_run : {true, false}) {
                    std::string text;
                    std::u16string units;
                    std::u16string expected_units;
                    std::string expected_bytes;
                    // With ASCII filler the special character interrupts a block copy; with the
                    // kind as its own filler the block's end is reached on the one-at-a-time path.
                    const std::string filler = ascii_run ? "a" : kind.bytes;
                    const std::u16string wide_filler = ascii_run ? u"a" : kind.units;
                    const std::u16string filler_units = cp::to_utf16(kind.code_page, filler);
                    const std::string filler_bytes = cp::from_utf16(kind.code_page, wide_filler);
                    // A filler longer than one byte can overshoot the offset: three-byte fillers
                    // reach 4098 for an offset of 4096. The expected text gets one converted
                    // filler in the same turn, so both sides stay in step whatever the overshoot.
                    while (text.size() < at) {
                        text += filler;
                        expected_units += filler_units;
                    }
                    while (units.size() < at) {
                        units += wide_filler;
                        expected_bytes += filler_bytes;
                    }
                    text += kind.bytes + "tail";
                    expected_units += cp::to_utf16(kind.code_page, kind.bytes) + u"tail";
                    units += kind.units + u"tail";
                    expected_bytes += cp::from_utf16(kind.code_page, kind.units) + "tail";
                    EXPECT_EQ(cp::to_utf16(kind.code_page, text), expected_units);
                    EXPECT_EQ(cp::from_utf16(kind.code_page, units), expected_bytes);
                }
            }
        }
    }
    // A long text whose every unit is outside ASCII, and a pair cut by the end.
    const std::u16string cjk(100, u'\u4E2D');
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "\xD6\xD0";
    EXPECT_EQ(cp::from_utf16(936, cjk), expected);
    EXPECT_EQ(cp::from_utf16(936, std::u16string(33, u'a') + u"\xD83D"),
              std::string(33, 'a') + "?");
}

// The conversion up to the first zero unit finds the zero in the pass that counts the
// units: a zero at every offset of the counting blocks of 16, among ASCII and other units.
TEST(CodePageEncode, UpToZeroStopsAtTheFirstZeroUnit) {
    EXPECT_EQ(cp::from_utf16_up_to_zero(936, u""), "");
    // A zero in first place gives an empty result, and in the next line nothing after the zero may
    // reach the output.
    EXPECT_EQ(cp::from_utf16_up_to_zero(936, std::u16string(u"\0a", 2)), "");
    EXPECT_EQ(cp::from_utf16_up_to_zero(65001, std::u16string(u"\u4E2D\0a", 3)), "\xE4\xB8\xAD");
    EXPECT_EQ(cp::from_utf16_up_to_zero(1252, u"a"), "");
    for (const char16_t other : {u'a', u'\u4E2D'}) {
        for (std::size_t length : {1u, 15u, 16u, 17u, 32u, 33u, 70u}) {
            for (std::size_t at = 0; at <= length; ++at) {
                SCOPED_TRACE(testing::Message() << "length " << length << " at " << at);
                std::u16string units(length, other);
                // Puts 'b' at every third place, so with U+4E2D as the other unit ASCII and
                // two-byte characters alternate within a block, and the output length differs from
                // the number of units.
                for (std::size_t i = 0; i < length; i += 3) units[i] = u'b';
                const std::string whole = cp::from_utf16(936, units);
                // Checked before the zero is planted: without one, the whole text is converted.
                // The offset equal to the length stands for just that case and stops there.
                EXPECT_EQ(cp::from_utf16_up_to_zero(936, units), whole);
                if (at == length) continue;
                units[at] = u'\0';
                // With two zeros in one block the search has to report the lower one, not merely
                // that the block contains a zero.
                if (at + 1 < length) units[at + 1] = u'\0';  // a second zero changes nothing
                EXPECT_EQ(cp::from_utf16_up_to_zero(936, units),
                          cp::from_utf16(936, std::u16string_view(units).substr(0, at)));
            }
        }
    }
}

// The one-pass conversion of UTF-8 into GBK must give what its two steps give, byte for byte.
std::string two_steps(std::string_view utf8) {
    // Decodes the whole input first and looks for the zero afterwards, among the units. The
    // one-pass function must match this order: in E4 B8 00 AD the cut sequence still yields its
    // '?' before the zero ends the text.
    return cp::from_utf16_up_to_zero(cp::kGbk, cp::to_utf16(cp::kUtf8, utf8));
}

// Callers leave out the surrogates D800 to DFFF, which are not scalar values.
std::string utf8_of(char32_t code_point) {
    std::string out;
    cp::append_utf8(out, code_point);
    return out;
}

// Every scalar value alone (its sequence ends the buffer), between ASCII (in runs of
// characters, each run held to the two steps as a whole and a failing run character by
// character), and all of them in one long text that crosses every block and wide-step
// boundary of the conversion with characters of every length.
TEST(CodePageUtf8ToGbk, EveryScalarValueComesOutAsThroughUtf16) {
    std::string all;
    std::vector<char32_t> failed;
    // Compares a whole run in one conversion and goes through it character by character only after
    // a mismatch, to name the culprits. Failures are collected in `failed` rather than reported on
    // the spot, so a broad defect does not print a message for each character.
    const auto check_run = [&failed](char32_t first, char32_t last) {
        std::string run;
        for (char32_t c = first; c <= last; ++c)
            if (c < 0xD800 || c > 0xDFFF) run += "a" + utf8_of(c) + "b";
        if (cp::utf8_to_gbk_up_to_zero(run) == two_steps(run)) return;
        const std::size_t before = failed.size();
        for (char32_t c = first; c <= last; ++c) {
            const std::string inside = "a" + utf8_of(c) + "b";
            if (cp::utf8_to_gbk_up_to_zero(inside) != two_steps(inside)) failed.push_back(c);
        }
        // A fault that depends on position can vanish when the characters are tried singly. The
        // first character then stands for the run, so the mismatch is not lost.
        if (failed.size() == before) failed.push_back(first);  // only the run as a whole fails
    };
    constexpr char32_t kRun = 256;
    // The 0x110000 code points divide evenly into 4352 runs of 256, so the last run ends exactly
    // at 0x10FFFF.
    for (char32_t first = 0; first <= 0x10FFFF; first += kRun) check_run(first, first + kRun - 1);
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string alone = utf8_of(c);
        if (cp::utf8_to_gbk_up_to_zero(alone) != two_steps(alone)) failed.push_back(c);
        // Zero is left out because the conversion stops there and the rest of the long text would
        // go unchecked.
        if (c != 0) all += alone;
    }
    // Prints the first ten at most; the check after the loop fails for any number.
    for (std::size_t i = 0; i < std::min<std::size_t>(failed.size(), 10); ++i)
        ADD_FAILURE() << "U+" << std::hex << std::uint32_t{failed[i]};
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(cp::utf8_to_gbk_up_to_zero(all), two_steps(all));
    // A few results pinned, so that both paths cannot be wrong alike.
    EXPECT_EQ(cp::utf8_to_gbk_up_to_zero("a\xE4\xB8\xAD\xE6\x96\x87"), "a\xD6\xD0\xCE\xC4");
    EXPECT_EQ(cp::utf8_to_gbk_up_to_zero("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(cp::utf8_to_gbk_up_to_zero("\xF0\x9F\x98\x80!"), "?!");  // above the plane
}

// An expected value pins the result by hand, for the case alone. Rows without one are still
// compared with two_steps, as are all the rows.
struct Utf8ToGbkCase {
    std::string bytes;
    std::optional<std::string> expected;  // none: held to the two steps only
    const char* why;
};

// The number of '?' follows from how far a sequence was valid. F0 9F 98 is a proper beginning that
// was cut, so it gives one; in F0 8F BF BF the 8F may not follow F0, so the lead falls alone and
// each of the other bytes is replaced by itself, four in all.
const Utf8ToGbkCase kUtf8ToGbkCases[] = {
    {"", "", "empty"},
    {"\xC0\x80", "??", "overlong zero: two bytes that start nothing, no zero"},
    {"\xE0\x80\xAF", "???", "overlong three-byte form, each byte replaced"},
    {"\xF0\x8F\xBF\xBF", "????", "overlong four-byte form"},
    {"\xED\xA0\x80\xED\xB0\x80", "??????", "encoded surrogates, even as a pair"},
    {"\xF4\x90\x80\x80", "????", "above U+10FFFF"},
    {"\xF5\x80", "??", "a lead byte that no sequence has"},
    {"\x80\xBF"
     "a",
     "??a", "lone continuation bytes"},
    {"\xE4\xB8", "?", "a three-byte sequence cut at the end is one replacement"},
    {"\xF0\x9F\x98", "?", "a four-byte sequence cut at the end"},
    {"\xC3", "?", "a two-byte sequence cut at the end"},
    {"\xE4\xB8"
     "a\xE4\xB8\xAD",
     "?a\xD6\xD0", "a cut sequence leaves the next byte to itself"},
    {"\xE4\xE4\xB8\xAD", "?\xD6\xD0", "a lead byte where a continuation should be"},
    {std::string("a\0b", 3), "a", "the text ends at a zero byte"},
    {std::string("\xE4\xB8\0\xAD", 4), "?", "a zero cuts a sequence and ends the text"},
    {std::string("\xE4\xB8\xAD\0\xE4\xB8\xAD", 7), "\xD6\xD0", "a zero after a character"},
    {"\xEF\xBB\xBF"
     "a",
     {},
     "a byte order mark is a character like any other"},
    {"\xEF\xBF\xBD\xC2\x80", {}, "U+FFFD itself and a C1 control"},
};

// Each case alone, then behind runs of ASCII and of two-byte GBK characters long enough to
// put it across each boundary of the wide steps and of the output blocks, and before more
// text.
TEST(CodePageUtf8ToGbk, InvalidAndCutSequencesAtEveryBoundary) {
    std::vector<std::string> prefixes;
    for (std::size_t length :
         {1u,   15u,  16u,   17u,   31u,   32u,   33u,   63u,   64u,   65u,   127u,
          128u, 129u, 4095u, 4096u, 4097u, 4159u, 4160u, 4161u, 8191u, 8192u, 8193u})
        prefixes.push_back(std::string(length, 'x'));
    // Each of these characters is three bytes of input but two of output, so 2048 of them fill
    // 4096 output bytes and 2080 fill 4160. The extra "x" makes the offset odd: "x" and 2047
    // characters end at byte 4095, and the next two-byte character lies across the boundary.
    for (std::size_t count : {2046u, 2047u, 2048u, 2049u, 2079u, 2080u, 2081u}) {
        std::string cjk;
        for (std::size_t i = 0; i < count; ++i) cjk += "\xE4\xB8\xAD";
        prefixes.push_back(cjk);
        prefixes.push_back("x" + cjk);
    }
    for (const Utf8ToGbkCase& c : kUtf8ToGbkCases) {
        SCOPED_TRACE(c.why);
        if (c.expected) {
            EXPECT_EQ(cp::utf8_to_gbk_up_to_zero(c.bytes), *c.expected);
        }
        EXPECT_EQ(cp::utf8_to_gbk_up_to_zero(c.bytes), two_steps(c.bytes));
        for (const std::string& prefix : prefixes) {
            // The empty suffix keeps a cut sequence at the very end of the buffer. The others put
            // a letter, a new lead byte or a long ASCII run right behind it, which must come out
            // intact, or not at all when the case holds a zero byte.
            for (const std::string& suffix : {std::string(), std::string("z"),
                                              std::string("\xE4\xB8\xAD"), std::string(100, 'z')}) {
                const std::string text = prefix + c.bytes + suffix;
                // ASSERT ends the test at the first mismatch, and the prefix size in the message
                // tells which boundary was being crossed.
                ASSERT_EQ(cp::utf8_to_gbk_up_to_zero(text), two_steps(text))
                    << "behind " << prefix.size() << " bytes";
            }
        }
    }
}

}  // namespace
