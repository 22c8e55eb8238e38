/*
 * Turns the synthesizer's voice list into tokens and picks tokens by attribute queries.
 * voice_tokens drops MBROLA voices without their database, puts Chinese voices first, then fills
 * in the id, description and attributes of each token. The attribute strings it writes, such as
 * the ';'-separated Language list, are what matches_attributes later reads, so the two must agree
 * on the format. Nothing is kept between calls except the two language tables, which are built on
 * first use.
 */
#include "platform/sapi/voice_catalog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>

#include "platform/codepage/ascii_case.h"
#include "platform/sapi/voice_names.h"

namespace sorvane::platform::sapi {

namespace {

using codepage::ascii_lower;
using codepage::equal_ignoring_ascii_case;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Upper case without prefix or leading zeros: 0x0804 becomes "804". Language attributes hold ids
// in this form.
std::string hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

// Full language ids for tags whose region is not the primary language's default.
const std::map<std::string, unsigned>& full_ids() {
    // Keys must be lower case, because language_id_hex lowers the tag before looking it up here.
    static const std::map<std::string, unsigned> ids = {
        {"cmn", 0x0804},
        {"cmn-latn-pinyin", 0x0804},
        {"zh", 0x0804},
        {"zh-cmn", 0x0804},
        {"yue", 0x0C04},
        {"zh-yue", 0x0C04},
        {"hak", 0x0804},
        {"en", 0x0409},
        {"en-us", 0x0409},
        {"en-gb", 0x0809},
        {"en-029", 0x2409},
        {"en-gb-scotland", 0x0809},
        {"en-gb-x-gbclan", 0x0809},
        {"en-gb-x-gbcwmd", 0x0809},
        {"en-gb-x-rp", 0x0809},
        {"en-us-nyc", 0x0409},
        {"es", 0x0C0A},
        {"es-419", 0x580A},
        {"fr", 0x040C},
        {"fr-fr", 0x040C},
        {"fr-be", 0x080C},
        {"fr-ch", 0x100C},
        {"pt", 0x0816},
        {"pt-pt", 0x0816},
        {"pt-br", 0x0416},
        {"ga", 0x083C},
        {"sd", 0x0859},
        {"bs", 0x141A},
        {"sr", 0x241A},
        {"nb", 0x0414},
        {"ru-lv", 0x0419},
        {"vi-vn-x-central", 0x042A},
        {"vi-vn-x-south", 0x042A},
    };
    return ids;
}

// Primary language numbers; the default region adds 0x400.
const std::map<std::string, unsigned>& primary_ids() {
    // Values must stay below 0x400, since the default region is combined with them by a bitwise
    // or.
    static const std::map<std::string, unsigned> ids = {
        {"af", 0x36},  {"am", 0x5E},  {"ar", 0x01}, {"as", 0x4D}, {"az", 0x2C},  {"ba", 0x6D},
        {"be", 0x23},  {"bg", 0x02},  {"bn", 0x45}, {"ca", 0x03}, {"cs", 0x05},  {"cy", 0x52},
        {"da", 0x06},  {"de", 0x07},  {"el", 0x08}, {"en", 0x09}, {"es", 0x0A},  {"et", 0x25},
        {"eu", 0x2D},  {"fa", 0x29},  {"fi", 0x0B}, {"fr", 0x0C}, {"gd", 0x91},  {"gn", 0x74},
        {"gu", 0x47},  {"haw", 0x75}, {"he", 0x0D}, {"hi", 0x39}, {"hr", 0x1A},  {"hu", 0x0E},
        {"hy", 0x2B},  {"id", 0x21},  {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11},  {"ka", 0x37},
        {"kk", 0x3F},  {"kl", 0x6F},  {"kn", 0x4B}, {"ko", 0x12}, {"kok", 0x57}, {"ku", 0x92},
        {"ky", 0x40},  {"lb", 0x6E},  {"lt", 0x27}, {"lv", 0x26}, {"mi", 0x81},  {"mk", 0x2F},
        {"ml", 0x4C},  {"mr", 0x4E},  {"ms", 0x3E}, {"mt", 0x3A}, {"my", 0x55},  {"ne", 0x61},
        {"nl", 0x13},  {"om", 0x72},  {"or", 0x48}, {"pa", 0x46}, {"pl", 0x15},  {"qu", 0x6B},
        {"quc", 0x86}, {"ro", 0x18},  {"ru", 0x19}, {"si", 0x5B}, {"sk", 0x1B},  {"sl", 0x24},
        {"smj", 0x3B}, {"sq", 0x1C},  {"sv", 0x1D}, {"sw", 0x41}, {"ta", 0x49},  {"te", 0x4A},
        {"th", 0x1E},  {"tk", 0x42},  {"tn", 0x32}, {"tr", 0x1F}, {"tt", 0x44},  {"ug", 0x80},
        {"uk", 0x22},  {"ur", 0x20},  {"uz", 0x43}, {"vi", 0x2A},
    };
    return ids;
}

std::string gender_text(int gender) {
    switch (gender) {
        case 1:
            return "Male";
        case 2:
            return "Female";
        default:
            return "Neutral";
    }
}

// Zero or less counts as no age given and reads as "Adult". The limits are exclusive: 12 is
// "Child", 13 and 19 are "Teen", 20 and 64 are "Adult", 65 is "Senior".
std::string age_text(int age) {
    if (age <= 0) return "Adult";
    if (age < 13) return "Child";
    if (age < 20) return "Teen";
    if (age < 65) return "Adult";
    return "Senior";
}

std::string description_of(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

// The Chinese voices in the order a Chinese listener wants them, each with a description in
// Chinese. The Mandarin voice that reads Latin letters as Pinyin reads Han text correctly;
// the plain Mandarin voice reads letters and tone digits as English ("lv two"), so it comes
// last of the Chinese voices and its name says so.
struct ChineseVoice {
    const char* identifier;  // lower case
    const char* description;
};
const ChineseVoice kChineseVoices[] = {
    {"sit/cmn-latn-pinyin", "普通话"},
    {"mb/mb-cn1", "普通话（MBROLA 女声）"},
    {"sit/yue", "粤语"},
    {"sit/yue-latn-jyutping", "粤语（字母读作粤拼）"},
    {"sit/hak", "客家话"},
    {"sit/cmn", "普通话（字母和数字读作英文）"},
};
// With six rows this is 5: rows 0 to 4 rank by their index, a Chinese voice not in the table ranks
// 5, and the last row is moved up to 6. A new row therefore belongs before the last one, which
// must remain the voice that sorts behind all others.
constexpr int kOtherChinese = static_cast<int>(std::size(kChineseVoices)) - 1;

// The place among the Chinese voices; other Chinese voices go before the garbling one.
int chinese_rank(const SynthVoice& voice) {
    const std::string id = ascii_lower(voice.identifier);
    for (int i = 0; i < static_cast<int>(std::size(kChineseVoices)); ++i)
        if (id == kChineseVoices[i].identifier) return i < kOtherChinese ? i : i + 1;
    return kOtherChinese;
}

std::string chinese_description(const SynthVoice& voice) {
    const std::string id = ascii_lower(voice.identifier);
    for (const ChineseVoice& c : kChineseVoices)
        if (id == c.identifier) return c.description;
    return "中文（" + description_of(voice.name) + "）";
}

const char kCategory[] = "espeak-ng\\Voices";

}  // namespace

// Tries the whole tag first, then only the part before the first hyphen. " EN-GB" is trimmed and
// lowered to "en-gb" and gives "809"; "de-at" is not in the full table, so "de" gives 0x400 |
// 0x07, "407". An unknown language yields "1000", which voice_tokens compares against, so the two
// must change together.
std::string language_id_hex(std::string_view tag) {
    const std::string key = ascii_lower(trim(tag));
    if (const auto it = full_ids().find(key); it != full_ids().end()) return hex(it->second);
    const std::string primary = key.substr(0, key.find('-'));
    if (const auto it = primary_ids().find(primary); it != primary_ids().end())
        return hex(0x400 | it->second);
    return "1000";
}

// One Chinese tag among the voice's languages is enough. Only the part before the first hyphen
// counts, so "cmn-latn-pinyin" is recognised by "cmn". Both the sort and the choice of description
// in voice_tokens rely on this answer.
bool is_chinese(const SynthVoice& voice) {
    for (const std::string& tag : voice.languages) {
        const std::string t = ascii_lower(tag);
        const std::string primary = t.substr(0, t.find('-'));
        if (primary == "zh" || primary == "cmn" || primary == "yue" || primary == "hak")
            return true;
    }
    return false;
}

bool mbrola_database_installed(std::string_view database) {
    if (database.empty()) return false;
    // With an error code the file checks return false for a missing or unreadable path instead of
    // throwing. For "cn1" the places tried below each root are cn1/cn1, cn1 itself and voices/cn1.
    std::error_code ec;
    for (const char* root : {"/usr/share/mbrola/", "/usr/local/share/mbrola/"}) {
        const std::string base = std::string(root) + std::string(database);
        if (std::filesystem::is_regular_file(base + "/" + std::string(database), ec) ||
            std::filesystem::is_regular_file(base, ec) ||
            std::filesystem::is_regular_file(std::string(root) + "voices/" + std::string(database),
                                             ec))
            return true;
    }
    return false;
}

// Takes the list by value because it filters and reorders it. Without a check function every
// MBROLA voice is removed, as none can be shown to have its database.
std::vector<TokenInfo> voice_tokens(std::vector<SynthVoice> voices,
                                    bool (*mbrola_installed)(std::string_view database)) {
    std::erase_if(voices, [&](const SynthVoice& v) {
        const std::string id = ascii_lower(v.identifier);
        if (id.rfind("mb/", 0) != 0) return false;
        // "mb/mb-cn1" uses the database "cn1"; "mb/mb-en1-en" too is "en1".
        std::string database = id.substr(3);
        if (database.rfind("mb-", 0) == 0) database = database.substr(3);
        database = database.substr(0, database.find('-'));
        return !mbrola_installed || !mbrola_installed(database);
    });
    // Voices that are not Chinese compare as equal, so the stable sort leaves them in listing
    // order behind the Chinese ones. The order matters beyond display: the engine loads the voice
    // of the first token at start-up.
    std::stable_sort(voices.begin(), voices.end(), [](const SynthVoice& a, const SynthVoice& b) {
        const bool ca = is_chinese(a), cb = is_chinese(b);
        if (ca != cb) return ca;
        if (ca) return chinese_rank(a) < chinese_rank(b);
        return false;
    });
    std::vector<TokenInfo> tokens;
    tokens.reserve(voices.size());
    for (const SynthVoice& v : voices) {
        TokenInfo t;
        // The identifier is kept as listed, so "sit/yue" gives "espeak-ng\Voices\Tokens\sit/yue".
        // Lower-casing is used only for comparisons.
        t.id = std::string(kCategory) + "\\Tokens\\" + v.identifier;
        t.category_id = kCategory;
        t.description = is_chinese(v) ? chinese_description(v)
                                      : chinese_voice_name(v).value_or(description_of(v.name));
        std::string languages;
        for (const std::string& tag : v.languages) {
            const std::string id = language_id_hex(tag);
            // The unknown id is left out here so that it never stands beside a real one; it is
            // written below only when no tag gave a known id.
            if (id == "1000") continue;
            if (languages.find(id) != std::string::npos) continue;
            if (!languages.empty()) languages += ';';
            languages += id;
        }
        if (languages.empty()) languages = "1000";
        t.attributes = {{"Name", description_of(v.name)},
                        {"Language", languages},
                        {"Gender", gender_text(v.gender)},
                        {"Age", age_text(v.age)},
                        {"Vendor", "eSpeak NG"}};
        // This is the name the engine passes to espeak-ng to select the voice, so it must stay the
        // unmodified identifier.
        t.voice_file = v.identifier;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

TokenInfo audio_output_token() {
    TokenInfo t;
    t.category_id = "sdl\\AudioOutput";
    t.id = t.category_id + "\\Tokens\\Default";
    t.description = "Default audio output";
    t.attributes = {{"Name", t.description}, {"Vendor", "SDL"}, {"Technology", "SDL"}};
    return t;
}

// Returns a pointer into the token, valid only while the token and its attributes stay unchanged,
// or null when the name is absent.
const std::string* find_attribute(const TokenInfo& token, std::string_view name) {
    for (const auto& [key, value] : token.attributes)
        if (equal_ignoring_ascii_case(key, name)) return &value;
    return nullptr;
}

// Conditions are separated by ';' and all must hold, so an empty query matches every token.
// "Vendor" alone asks that the attribute exists, "Gender=Female" that it is equal,
// "Gender!=Female" that it is not.
bool matches_attributes(const TokenInfo& token, std::string_view query) {
    while (!query.empty()) {
        const std::size_t end = query.find(';');
        std::string_view condition = trim(query.substr(0, end));
        // The query moves past this condition before it is examined, so each continue below goes
        // on to the next one and the loop ends.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (condition.empty()) continue;

        bool negate = false;
        std::string_view name = condition, value;
        bool has_value = false;
        if (const std::size_t eq = condition.find('='); eq != std::string_view::npos) {
            has_value = true;
            // The '!' must stand directly before the '='. In "Gender!=Male" the '=' is at 7 and
            // the '!' at 6, so the name is the first 6 characters. A condition that starts with
            // '=' has no character before it to look at.
            negate = eq > 0 && condition[eq - 1] == '!';
            name = trim(condition.substr(0, negate ? eq - 1 : eq));
            value = trim(condition.substr(eq + 1));
        }
        const std::string* actual = find_attribute(token, name);
        if (!has_value) {
            if (!actual) return false;
            continue;
        }
        bool equal = false;
        if (actual) {
            if (equal_ignoring_ascii_case(name, "Language")) {
                // A Language condition may itself be a list, and so may the attribute. In
                // the query the list is separated by ';' too, so a value here is one id.
                std::string_view list = *actual;
                // One equal entry decides: "C04" is found in "804;C04". With "!=" the condition
                // thus holds only if no entry is equal.
                while (!list.empty() && !equal) {
                    const std::size_t sep = list.find(';');
                    equal = equal_ignoring_ascii_case(trim(list.substr(0, sep)), value);
                    list =
                        sep == std::string_view::npos ? std::string_view() : list.substr(sep + 1);
                }
            } else {
                equal = equal_ignoring_ascii_case(*actual, value);
            }
        }
        // Fails for "=" without equality and for "!=" with it. A missing attribute leaves equal
        // false, so it fails "=" but satisfies "!=".
        if (equal == negate) return false;
    }
    return true;
}

// The required query filters, while the optional one only moves its matches to the front. Both
// groups keep the order of the input, so the Chinese-first order from voice_tokens survives within
// each. The result holds copies and is empty when nothing meets the required query.
std::vector<TokenInfo> select_tokens(const std::vector<TokenInfo>& tokens,
                                     std::string_view required, std::string_view optional) {
    std::vector<TokenInfo> preferred, rest;
    for (const TokenInfo& t : tokens) {
        if (!matches_attributes(t, required)) continue;
        if (!optional.empty() && matches_attributes(t, optional)) {
            preferred.push_back(t);
        } else {
            rest.push_back(t);
        }
    }
    preferred.insert(preferred.end(), rest.begin(), rest.end());
    return preferred;
}

}  // namespace sorvane::platform::sapi
