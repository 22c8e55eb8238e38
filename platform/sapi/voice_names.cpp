#include "platform/sapi/voice_names.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/codepage/ascii_case.h"

namespace sorvane::platform::sapi {

namespace {

using codepage::ascii_lower;
using codepage::equal_ignoring_ascii_case;

constexpr char kChinese[] = "zh";
constexpr char kEnglish[] = "en";

std::string utf8(std::u16string_view text) {
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

using DisplayFunction = int32_t (*)(const char* locale, const char* display_locale, UChar* result,
                                    int32_t capacity, UErrorCode* status);

// The locale data's name of one part of `locale` (or of all of it) in `display`; nullopt
// when it has none: the data then gives the code back, which is no name.
std::optional<std::string> display_name(DisplayFunction function, const std::string& locale,
                                        const char* display, std::string_view code) {
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(locale.c_str(), display, buffer, 256, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 || length >= 256)
        return std::nullopt;
    std::string name = utf8(std::u16string_view(buffer, static_cast<std::size_t>(length)));
    if (name.empty() || equal_ignoring_ascii_case(name, code)) return std::nullopt;
    return name;
}

using PartFunction = int32_t (*)(const char* locale, char* result, int32_t capacity,
                                 UErrorCode* status);

std::string part_of(PartFunction function, const char* locale) {
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(locale, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof buffer))
        return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

// A language tag's parts in the locale data's form ("en", "Latn", "GB", "SCOTLAND").
struct Locale {
    std::string language, script, region, variant;
    bool variant_named = false;  // the locale data has a Chinese name for the variant

    std::string id() const {
        std::string out = language;
        if (!script.empty()) out += "_" + script;
        if (!region.empty() || variant_named) out += "_" + region;
        if (variant_named) out += "_" + variant;
        return out;
    }
};

// The tag's locale when the locale data names its language in Chinese.
std::optional<Locale> named_locale(const std::string& tag) {
    char id[ULOC_FULLNAME_CAPACITY];
    int32_t parsed = 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
    if (U_FAILURE(status) || parsed <= 0 || length <= 0 ||
        length >= static_cast<int32_t>(sizeof id))
        return std::nullopt;
    Locale l;
    l.language = part_of(uloc_getLanguage, id);
    l.script = part_of(uloc_getScript, id);
    l.region = part_of(uloc_getCountry, id);
    l.variant = part_of(uloc_getVariant, id);
    if (l.language.empty() ||
        !display_name(uloc_getDisplayLanguage, l.language, kChinese, l.language))
        return std::nullopt;
    l.variant_named = !l.variant.empty() &&
                      display_name(uloc_getDisplayVariant, id, kChinese, l.variant).has_value();
    return l;
}

std::string likely_region(const std::string& language) {
    char id[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_addLikelySubtags(language.c_str(), id, sizeof id, &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof id)) return {};
    return part_of(uloc_getCountry, id);
}

// Regions the synthesizer names otherwise than the locale data's English names do.
struct RegionWord {
    const char* word;  // lower case
    const char* region;
};
const RegionWord kRegionWords[] = {
    {"america", "US"},
    {"great britain", "GB"},
};

bool names_region(std::string_view part, const std::string& region) {
    if (region.empty()) return false;
    const std::string lower = ascii_lower(part);
    for (const RegionWord& w : kRegionWords)
        if (lower == w.word && region == w.region) return true;
    const auto english = display_name(uloc_getDisplayCountry, "und_" + region, kEnglish, region);
    return english && equal_ignoring_ascii_case(*english, part);
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out.push_back(ascii_lower(text.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

// Whether every word of `part` is a word of the language's English name ("Irish" of
// "Irish", "Ancient" of "Ancient Greek"): the Chinese name of the language says it already.
bool restates_language(std::string_view part, const std::string& language) {
    const auto english = display_name(uloc_getDisplayLanguage, language, kEnglish, language);
    if (!english) return false;
    const std::vector<std::string> known = words(*english);
    const std::vector<std::string> said = words(part);
    return !said.empty() && std::all_of(said.begin(), said.end(), [&](const std::string& w) {
        return std::find(known.begin(), known.end(), w) != known.end();
    });
}

// The parts in parentheses of a name such as "English (America, New York City)".
std::vector<std::string> parenthesised(std::string_view name) {
    std::vector<std::string> out;
    const std::size_t open = name.find('(');
    const std::size_t close = name.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return out;
    std::string_view inner = name.substr(open + 1, close - open - 1);
    while (!inner.empty()) {
        const std::size_t comma = std::min(inner.find(','), inner.size());
        std::string_view part = inner.substr(0, comma);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(part);
        inner = comma < inner.size() ? inner.substr(comma + 1) : std::string_view();
    }
    return out;
}

}  // namespace

std::optional<std::string> chinese_voice_name(const SynthVoice& voice) {
    std::vector<Locale> locales;
    for (const std::string& tag : voice.languages)
        if (auto l = named_locale(tag)) locales.push_back(std::move(*l));
    if (locales.empty()) return std::nullopt;

    // The first language the locale data names; a later tag of the same language and region
    // may add a variant it names ("hy" and then "hy-arevela").
    Locale chosen = locales.front();
    if (!chosen.variant_named) {
        for (const Locale& l : locales) {
            if (l.variant_named && l.language == chosen.language &&
                (chosen.region.empty() || l.region == chosen.region)) {
                chosen = l;
                break;
            }
        }
    }
    // Regions the voice's name may give: the tag's, its other tags', the language's usual one.
    std::vector<std::string> regions;
    for (const Locale& l : locales)
        if (l.language == chosen.language && !l.region.empty()) regions.push_back(l.region);
    regions.push_back(likely_region(chosen.language));

    std::string name = voice.name;
    std::replace(name.begin(), name.end(), '_', ' ');
    std::vector<std::string> suffix;
    for (const std::string& part : parenthesised(name)) {
        const auto region = std::find_if(regions.begin(), regions.end(),
                                         [&](const auto& r) { return names_region(part, r); });
        if (region != regions.end()) {
            if (chosen.region.empty()) chosen.region = *region;
            continue;
        }
        if (!chosen.script.empty()) {
            const auto script = display_name(uloc_getDisplayScript, "und_" + chosen.script,
                                             kEnglish, chosen.script);
            if (script && equal_ignoring_ascii_case(*script, part)) continue;
        }
        if (restates_language(part, chosen.language)) continue;
        // What remains names the variant; where the locale data names it, its name stands.
        if (chosen.variant_named) continue;
        suffix.push_back(part);
    }

    const std::string id = chosen.id();
    auto chinese = display_name(uloc_getDisplayName, id, kChinese, id);
    if (!chinese) return std::nullopt;
    if (suffix.empty()) return chinese;
    std::string added;
    for (const std::string& part : suffix) added += (added.empty() ? "" : "，") + part;
    const std::string_view close = "）";
    if (chinese->size() >= close.size() &&
        std::string_view(*chinese).substr(chinese->size() - close.size()) == close)
        return chinese->insert(chinese->size() - close.size(), "，" + added);
    return *chinese + "（" + added + "）";
}

}  // namespace sorvane::platform::sapi
