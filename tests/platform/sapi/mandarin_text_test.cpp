// The Mandarin front end as tables of text -> syllables -> symbols -> ids, against the
// installed pinyin dictionary and a phoneme-map fixture.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "platform/sapi/mandarin_text.h"
#include "platform/sapi/neural_voice.h"
#include "tests/platform/sapi/neural_fixture.h"
#include "tests/platform/sapi/polyphone_table.h"

namespace sorvane::platform::sapi::testing {
namespace {

// The syllables and pauses of a text, blank separated.
std::string reading(std::u32string_view text, const PinyinDictionary* dictionary) {
    // Word boundaries are lost here: units are joined by one blank whichever word they belong to,
    // and a word without units leaves no trace. Tests that care where words lie call read_mandarin
    // themselves.
    std::string out;
    for (const ReadingWord& w : read_mandarin(text, dictionary))
        for (const ReadingUnit& u : w.units) out += (out.empty() ? "" : " ") + u.text;
    return out;
}

// Only fetches the pointer, null when there is no dictionary. The skip is left to
// REQUIRE_DICTIONARY, because GTEST_SKIP returns from the function it stands in and here would not
// end the test. The pointer does not own the dictionary.
const PinyinDictionary* dictionary_or_skip() {
    return PinyinDictionary::installed().get();
}

// Has to be a macro so that its return leaves the test body itself. Use it before the pointer's
// first use.
#define REQUIRE_DICTIONARY(d)                                   \
    if (!(d))                                                   \
    GTEST_SKIP() << PinyinDictionary::installed_file().string() \
                 << " is missing (Debian's rime-data-terra-pinyin)"

TEST(MandarinText, PolyphonesAreReadAsTheWordTheyAreIn) {
    const PinyinDictionary* d = dictionary_or_skip();
    REQUIRE_DICTIONARY(d);
    int right = 0, all = 0;
    std::string wrong;
    for (const PolyphoneWord& p : kPolyphoneWords) {
        const std::string got = reading(utf8_to_u32(p.word), d);
        if (got == p.reading) {
            ++right;
        } else {
            // Misses are collected instead of failing one at a time, since a share of them is
            // allowed; the list becomes the message if the share is too large.
            wrong += std::string(" ") + p.word + "=" + got;
        }
        ++all;
    }
    std::cout << "polyphones right: " << right << "/" << all << "; wrong:" << wrong << "\n";
    // The dictionary's readings, measured: 61 of the 70 (its misses are words it lacks, read
    // by their characters' most frequent readings, or words with two readings unranked).
    EXPECT_GE(right * 100, all * 85) << wrong;
    // Words inside a title, cut where the dictionary's words are.
    EXPECT_EQ(reading(U"银行行长重新调查", d), "yin2 hang2 hang2 zhang3 chong2 xin1 diao4 cha2");
    EXPECT_EQ(reading(U"長城", d), "chang2 cheng2");  // traditional characters too
    RecordProperty("polyphones_right", std::to_string(right) + "/" + std::to_string(all));
}

struct TextCase {
    const char32_t* text;
    const char* reading;
};
// Numbers, dates, times, percentages, letters and digits, punctuation, nothing.
const TextCase kTextCases[] = {
    {U"105", "yi1 bai3 ling2 wu3"},
    {U"12", "shi2 er4"},
    {U"20000", "er4 wan4"},
    {U"100010000", "yi1 yi4 ling2 yi1 wan4"},
    {U"120005000", "yi1 yi4 er4 qian1 wan4 wu3 qian1"},
    {U"1,000", "yi1 qian1"},
    {U"3.14", "san1 dian3 yi1 si4"},
    {U"15%", "bai3 fen1 zhi1 shi2 wu3"},
    {U"３．５％", "bai3 fen1 zhi1 san1 dian3 wu3"},  // full width
    {U"2024年", "er4 ling2 er4 si4 nian2"},
    {U"2026-12-30", "er4 ling2 er4 liu4 nian2 shi2 er4 yue4 san1 shi2 ri4"},
    {U"10:30", "shi2 dian3 san1 shi2 fen1"},
    {U"8:05", "ba1 dian3 ling2 wu3 fen1"},
    {U"007", "ling2 ling2 qi1"},
    {U"5G", "wu3 ji4"},
    {U"A股", "ei1 gu3"},
    {U"NBA", "en1 bi4 ei1"},
    {U"你好，世界！", "ni3 hao3 ， shi4 jie4 ！"},
    {U"好。", "hao3 。"},
    {U"《新闻》“标题”", "xin1 wen2 biao1 ti2"},  // brackets and quotes are not read
    {U"", ""},
    {U"   ", ""},
    {U"\U0001F600", ""},
};

TEST(MandarinText, NumbersLettersAndPunctuationAreReadAsHeard) {
    const PinyinDictionary* d = dictionary_or_skip();
    REQUIRE_DICTIONARY(d);
    // Large numbers are read in groups of four digits. 100010000 is 1, 0001, 0000: "yi1 yi4", then
    // the three zeros before the next 1 as a single "ling2", then "yi1 wan4", and nothing for the
    // trailing zeros.
    for (const TextCase& c : kTextCases)
        EXPECT_EQ(reading(c.text, d), c.reading) << u32_to_utf8(c.text);
}

TEST(MandarinText, WordsKeepTheirPlaceInTheText) {
    const PinyinDictionary* d = dictionary_or_skip();
    REQUIRE_DICTIONARY(d);
    const auto words = read_mandarin(U"银行，5G调查。", d);
    std::vector<std::pair<int, int>> places;
    for (const auto& w : words) places.emplace_back(w.code_point, w.length);
    // Pairs of start and length, counted in code points of the original text. A pause is a word of
    // its own, and 5G stays one word of length 2 starting at 3, although it is read as two
    // syllables.
    EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{0, 2}, {2, 1}, {3, 2}, {5, 2}, {7, 1}}));
}

TEST(MandarinText, AVeryLongTextIsReadWhole) {
    std::u32string text;
    for (int i = 0; i < 20000; ++i) text += U"中文";
    std::size_t syllables = 0;
    // Needs no REQUIRE_DICTIONARY: with a null dictionary the characters are read singly, which
    // still gives one syllable per character, 40000 in all.
    for (const auto& w : read_mandarin(text, PinyinDictionary::installed().get()))
        syllables += w.units.size();
    EXPECT_EQ(syllables, text.size());
}

TEST(MandarinText, WithoutADictionaryCharactersAreReadOneByOne) {
    // ICU's reading of single characters, the last resort.
    EXPECT_EQ(reading(U"你好", nullptr), "ni3 hao3");
    // The vowel ü is spelled v, the same spelling the symbol map is asked for in the "lv4" case
    // below.
    EXPECT_EQ(icu_pinyin(U'绿'), "lv4");
    EXPECT_EQ(icu_pinyin(U'a'), "");
}

PiperConfig pinyin_fixture() {
    std::string failure;
    // A failed parse is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value. The caller then gets an empty config, not a dereferenced empty result.
    auto c = parse_piper_config(voice_json("pinyin", phoneme_map_json(pinyin_fixture_symbols())),
                                failure);
    EXPECT_TRUE(c) << failure;
    return c ? *c : PiperConfig{};
}

// An empty symbol list means the syllable is refused as a whole, with no partial split.
struct SymbolCase {
    const char* syllable;
    std::vector<std::string> symbols;
};

TEST(MandarinText, SyllablesAreSplitIntoTheMapsSymbols) {
    const PiperConfig c = pinyin_fixture();
    const SymbolCase cases[] = {
        {"hang2", {"h", "ang", "2"}},
        {"zhuang1", {"zh", "uang", "1"}},  // two-letter initial before the one-letter one
        {"an1", {"∅", "an", "1"}},         // no initial: the voice's placeholder
        {"er4", {"∅", "er", "4"}},
        {"lv4", {"l", "v", "4"}},
        {"de5", {"d", "e", "5"}},
        {"qqq1", {}},  // not a syllable the map can spell
        {"hang", {}},  // no tone
    };
    for (const SymbolCase& s : cases)
        EXPECT_EQ(pinyin_symbols(c, s.syllable), s.symbols) << s.syllable;
    EXPECT_EQ(pause_symbol(c, "，"), "，");
    EXPECT_EQ(pause_symbol(c, "；"), "");  // neither "；" nor ";" in the fixture
    // Works on a copy, so c keeps its full-width comma. With that entry gone the ASCII comma is
    // the fallback.
    PiperConfig ascii = c;
    ascii.ids.erase("，");
    EXPECT_EQ(pause_symbol(ascii, "，"), ",");
}

TEST(MandarinText, TextBecomesTheVoicesIds) {
    const PinyinDictionary* d = dictionary_or_skip();
    REQUIRE_DICTIONARY(d);
    std::string failure;
    auto config = parse_piper_config(
        voice_json("pinyin", phoneme_map_json(pinyin_fixture_symbols())), failure);
    ASSERT_TRUE(config) << failure;
    PiperVoice piper;
    // Only the config is filled in, which is enough here because the test calls nothing but
    // prepare.
    piper.config = *config;
    NeuralVoice voice(std::move(piper), PinyinDictionary::installed());
    const PreparedSentence p = voice.prepare(U"银行，A1。", {});
    EXPECT_EQ(p.symbols, "y in 2 h ang 2 ， ∅ ei 1 y i 1 。");
    const auto symbols = pinyin_fixture_symbols();
    // The expected ids open with 1, put a 0 after each group and close with 2. A group is one
    // syllable or pause, not one word, so 银行 makes two groups with a 0 after both. A symbol's id
    // is its position in the fixture list plus 3, so the first symbol gets 3 and none collides
    // with 0, 1 or 2.
    std::vector<std::int64_t> expected = {1};
    for (const auto& group : std::vector<std::vector<std::string>>{{"y", "in", "2"},
                                                                   {"h", "ang", "2"},
                                                                   {"，"},
                                                                   {"∅", "ei", "1"},
                                                                   {"y", "i", "1"},
                                                                   {"。"}}) {
        for (const auto& s : group)
            expected.push_back(std::find(symbols.begin(), symbols.end(), s) - symbols.begin() + 3);
        expected.push_back(0);
    }
    expected.push_back(2);
    EXPECT_EQ(p.ids, expected);
    EXPECT_TRUE(voice.prepare(U"", {}).words.empty());
}

TEST(NeuralSentences, LongSentencesAreCutAfterClausesOrBlanks) {
    struct Case {
        const char32_t* text;
        std::size_t limit;
        std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
    };
    // Pieces are half-open ranges that join without gaps, blanks included. In the second case the
    // last comma within 9 characters is at 7, so the cut is at 8. In the third, the cut after the
    // blank at 7 leaves exactly 10 characters, which still fit: the limit is inclusive.
    const Case cases[] = {
        {U"短句。", 10, {{0, 3}}},
        {U"一二三，四五六，七八九。", 9, {{0, 8}, {8, 12}}},      // after the last comma that fits
        {U"one two three four", 10, {{0, 8}, {8, 18}}},           // else after a blank
        {U"一二三四五六七八九十", 4, {{0, 4}, {4, 8}, {8, 10}}},  // else at the limit
        {U"", 4, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(neural_pieces(c.text, c.limit), c.pieces) << u32_to_utf8(c.text);
}

TEST(NeuralSentences, SentencesAreWhereTheirMarksAre) {
    struct Case {
        const char32_t* text;
        std::vector<std::pair<std::int32_t, std::int32_t>> sentences;
    };
    // Unlike pieces, sentences may have gaps: blanks and line breaks around them belong to none. A
    // run such as "!!" closes one sentence, the point in 3.5 closes nothing, and text without a
    // final mark still counts, as {8, 10} shows.
    const Case cases[] = {
        {U"一。二！三？", {{0, 2}, {2, 4}, {4, 6}}},
        {U"  前面有空。 后面", {{2, 7}, {8, 10}}},
        {U"What? No!! 3.5 is fine.", {{0, 5}, {6, 10}, {11, 23}}},
        {U"真的吗？！", {{0, 5}}},
        {U"行一\n行二", {{0, 2}, {3, 5}}},
        {U"", {}},
        {U" \n ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(neural_sentences(c.text), c.sentences) << u32_to_utf8(c.text);
}

}  // namespace
}  // namespace sorvane::platform::sapi::testing
