#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sapi/audio_file.h"
#include "platform/sapi/synthesizer.h"
#include "platform/sapi/voice_catalog.h"

namespace sorvane::platform::sapi {
namespace {

bool nothing_installed(std::string_view) {
    return false;
}
bool cn1_installed(std::string_view db) {
    return db == "cn1";
}

std::vector<SynthVoice> sample_voices() {
    return {
        {"gmw/en-US", "English_(America)", {"en-us", "en"}, 1, 0},
        {"sit/cmn", "Chinese_(Mandarin,_latin_as_English)", {"zh-cmn", "zh"}, 1, 0},
        {"mb/mb-cn1", "chinese-mb-cn1", {"zh"}, 2, 0},
        {"sit/yue", "Chinese_(Cantonese)", {"zh-yue", "zh"}, 1, 0},
        {"roa/fr", "French_(France)", {"fr-fr", "fr"}, 2, 70},
        {"sit/cmn-Latn-pinyin", "Chinese_(Mandarin,_latin_as_Pinyin)", {"zh-cmn", "zh"}, 1, 0},
    };
}

std::vector<std::string> files(const std::vector<TokenInfo>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.push_back(t.voice_file);
    return out;
}

std::vector<std::string> descriptions(const std::vector<TokenInfo>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.push_back(t.description);
    return out;
}

TEST(VoiceTokens, ChineseFirstInChineseTheMandarinThatReadsChineseFirstOfAll) {
    std::vector<SynthVoice> voices = sample_voices();
    voices.push_back({"sit/hak", "Hakka_Chinese", {"hak"}, 1, 0});
    voices.push_back({"sit/yue-Latn-jyutping",
                      "Chinese_(Cantonese,_latin_as_Jyutping)",
                      {"yue", "zh-yue", "zh"},
                      1,
                      0});
    voices.push_back({"sit/xyz", "Chinese_(Some_other)", {"zh"}, 2, 0});
    const auto tokens = voice_tokens(voices, nothing_installed);
    // The plain Mandarin voice reads letters and tone digits as English numbers: last of the
    // Chinese voices, and named for it. MBROLA without its database is left out; a Chinese
    // voice not known by name goes among the others, before the plain Mandarin one.
    EXPECT_EQ(files(tokens),
              (std::vector<std::string>{"sit/cmn-Latn-pinyin", "sit/yue", "sit/yue-Latn-jyutping",
                                        "sit/hak", "sit/xyz", "sit/cmn", "gmw/en-US", "roa/fr"}));
    EXPECT_EQ(
        descriptions(tokens),
        (std::vector<std::string>{"普通话", "粤语", "粤语（字母读作粤拼）", "客家话",
                                  "中文（Chinese (Some other)）", "普通话（字母和数字读作英文）",
                                  "英语（美国）", "法语（法国）"}));
    const auto with_mbrola = voice_tokens(sample_voices(), cn1_installed);
    EXPECT_EQ(files(with_mbrola),
              (std::vector<std::string>{"sit/cmn-Latn-pinyin", "mb/mb-cn1", "sit/yue", "sit/cmn",
                                        "gmw/en-US", "roa/fr"}));
}

TEST(VoiceTokens, AttributesAndDescription) {
    const auto tokens = voice_tokens(sample_voices(), nothing_installed);
    const TokenInfo& pinyin = tokens[0];
    EXPECT_EQ(pinyin.description, "普通话");
    // The Name attribute is the synthesizer's own, for queries that name a voice.
    EXPECT_EQ(*find_attribute(pinyin, "Name"), "Chinese (Mandarin, latin as Pinyin)");
    EXPECT_EQ(*find_attribute(pinyin, "language"), "804");
    EXPECT_EQ(*find_attribute(pinyin, "Gender"), "Male");
    EXPECT_EQ(*find_attribute(pinyin, "Age"), "Adult");
    EXPECT_NE(find_attribute(pinyin, "Vendor"), nullptr);
    EXPECT_EQ(*find_attribute(tokens[1], "Language"), "C04;804");
    EXPECT_EQ(*find_attribute(tokens[4], "Age"), "Senior");
    EXPECT_EQ(find_attribute(pinyin, "Colour"), nullptr);
}

struct NameCase {
    SynthVoice voice;
    const char* description;
};
const NameCase kNames[] = {
    {{"roa/fr", "French_(France)", {"fr-fr", "fr"}}, "法语（法国）"},
    {{"gmw/de", "German", {"de"}}, "德语"},
    {{"gmw/en-US", "English (America)", {"en-us", "en"}},
     "英语（美国）"},  // the name's region word
    {{"gmw/en", "English (Great Britain)", {"en-gb", "en"}}, "英语（英国）"},
    {{"roa/es-419", "Spanish (Latin America)", {"es-419", "es-mx", "es"}}, "西班牙语（拉丁美洲）"},
    // A region the name gives and the tag does not: the language's usual one, another tag's.
    {{"roa/es", "Spanish (Spain)", {"es"}}, "西班牙语（西班牙）"},
    {{"roa/pt", "Portuguese (Portugal)", {"pt", "pt-pt"}}, "葡萄牙语（葡萄牙）"},
    // The variant the locale data does not name is kept after the region, in the voice's words.
    {{"gmw/en-GB-x-gbclan", "English (Lancaster)", {"en-gb-x-gbclan", "en-gb", "en"}},
     "英语（英国，Lancaster）"},
    {{"gmw/en-US-nyc", "English (America, New York City)", {"en-us-nyc"}},
     "英语（美国，New York City）"},
    {{"aav/vi", "Vietnamese (Northern)", {"vi"}}, "越南语（Northern）"},
    {{"ira/fa-Latn", "Persian (Pinglish)", {"fa-latn"}}, "波斯语（拉丁文，Pinglish）"},
    // A variant it names is named in Chinese, from a later tag where the first has none.
    {{"gmw/en-GB-scotland", "English (Scotland)", {"en-gb-scotland", "en"}},
     "英语（英国，苏格兰标准英文）"},
    {{"ine/hyw", "Armenian (West Armenia)", {"hyw", "hy-arevmda", "hy"}},
     "亚美尼亚语（西亚美尼亚文）"},
    // Words that only restate the language.
    {{"cel/ga", "Gaelic (Irish)", {"ga"}}, "爱尔兰语"},
    {{"grk/grc", "Greek (Ancient)", {"grc"}}, "古希腊语"},
    // A language the locale data has no Chinese name for keeps the synthesizer's name.
    {{"art/qya", "Quenya", {"qya"}}, "Quenya"},
    {{"art/qdb", "Lang_Belta", {"qdb"}}, "Lang Belta"},
};

TEST(VoiceTokens, DescribedInChineseAfterTheLocaleData) {
    for (const NameCase& c : kNames) {
        const auto tokens = voice_tokens({c.voice}, nothing_installed);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].description, c.description) << c.voice.identifier;
        // The Name attribute stays the synthesizer's own, for queries that name a voice.
        std::string name = c.voice.name;
        std::replace(name.begin(), name.end(), '_', ' ');
        EXPECT_EQ(*find_attribute(tokens[0], "Name"), name) << c.voice.identifier;
    }
}

struct LanguageCase {
    const char* tag;
    const char* id;
};
const LanguageCase kLanguages[] = {
    {"cmn", "804"},   {"zh", "804"},    {"yue", "C04"}, {"en-us", "409"},
    {"en-gb", "809"}, {"EN-GB", "809"}, {"de", "407"},  {"ja", "411"},
    {"pt-br", "416"}, {"ru-ru", "419"},  // region not listed: primary language, default region
    {"xx", "1000"},                      // unknown: unspecified
};

TEST(LanguageId, HexadecimalIds) {
    for (const auto& c : kLanguages) EXPECT_EQ(language_id_hex(c.tag), c.id) << c.tag;
}

struct MatchCase {
    const char* query;
    bool matches;
};
const MatchCase kMatches[] = {
    {"", true},
    {"Language=804", true},
    {"language=804;gender=male", true},  // names and values ignore case
    {"Language=409", false},
    {"Gender!=Female", true},
    {"Gender!=Male", false},
    {"Vendor", true},  // bare name: the attribute exists
    {"Colour", false},
    {" Language = 804 ; ", true},  // blanks and empty conditions ignored
};

TEST(MatchesAttributes, Conditions) {
    const auto tokens = voice_tokens(sample_voices(), nothing_installed);
    for (const auto& c : kMatches)
        EXPECT_EQ(matches_attributes(tokens[0], c.query), c.matches) << c.query;
    EXPECT_TRUE(matches_attributes(tokens[1], "Language=804"));  // one id of a list
}

TEST(SelectTokens, RequiredFiltersOptionalOrders) {
    const auto tokens = voice_tokens(sample_voices(), nothing_installed);
    EXPECT_EQ(files(select_tokens(tokens, "Language=804", "")),
              (std::vector<std::string>{"sit/cmn-Latn-pinyin", "sit/yue", "sit/cmn"}));
    EXPECT_EQ(files(select_tokens(tokens, "", "Gender=Female")).front(), "roa/fr");
}

struct FormatCase {
    int type;
    int rate, channels;
    Encoding encoding;
};
const FormatCase kFormats[] = {
    {4, 8000, 1, Encoding::pcm8},    {7, 8000, 2, Encoding::pcm16},
    {22, 22050, 1, Encoding::pcm16}, {35, 44100, 2, Encoding::pcm16},
    {39, 48000, 2, Encoding::pcm16}, {41, 8000, 1, Encoding::alaw},
    {48, 44100, 2, Encoding::alaw},  {49, 8000, 1, Encoding::ulaw},
    {55, 44100, 1, Encoding::ulaw},  {56, 44100, 2, Encoding::ulaw},
};

TEST(WaveFormat, TypesAndTheirFormats) {
    for (const auto& c : kFormats) {
        const auto f = wave_format_of(c.type);
        ASSERT_TRUE(f) << c.type;
        EXPECT_EQ(f->rate, c.rate) << c.type;
        EXPECT_EQ(f->channels, c.channels) << c.type;
        EXPECT_EQ(f->encoding, c.encoding) << c.type;
    }
    for (int type : {-1, 0, 1, 3, 40, 57, 70}) EXPECT_FALSE(wave_format_of(type)) << type;
}

TEST(WordsPerMinute, ExponentialWithinTheUsableRange) {
    EXPECT_EQ(words_per_minute(0), 175);
    EXPECT_EQ(words_per_minute(5), 303);
    EXPECT_EQ(words_per_minute(-5), 101);
    EXPECT_EQ(words_per_minute(10), 450);  // 525 clamped
    EXPECT_EQ(words_per_minute(-10), 80);  // 58 clamped
}

}  // namespace
}  // namespace sorvane::platform::sapi
