// The installed voices as tokens describe them: identifiers, descriptions, attributes, the
// order in which they are listed, and attribute queries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane::platform::sapi {

// One synthesizer voice as the synthesizer lists it.
struct SynthVoice {
    std::string identifier;              // e.g. "sit/cmn-Latn-pinyin"; selects the voice
    std::string name;                    // e.g. "Chinese_(Mandarin,_latin_as_Pinyin)"
    std::vector<std::string> languages;  // language tags, most preferred first
    int gender = 0;                      // 1 male, 2 female, 0 unknown
    int age = 0;                         // 0 unknown
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A token: a voice, or the one audio output.
struct TokenInfo {
    std::string id;
    std::string category_id;
    std::string description;
    Attributes attributes;   // Name, Language, Gender, Age, Vendor
    std::string voice_file;  // synthesizer voice identifier; empty for an audio output
};

// Hexadecimal language id (upper case, no leading zeros) for a language tag such as "cmn",
// "en-gb" or "pt-br"; "1000" (unspecified) for a tag without one.
std::string language_id_hex(std::string_view tag);

bool is_chinese(const SynthVoice& voice);

// Tokens for the voices, in listing order: Chinese voices first, each described in Chinese
// ("普通话", "粤语", ...; the Name attribute keeps the synthesizer's name): the Mandarin voice
// that reads Chinese correctly (Latin letters as Pinyin) first of all, then the other Chinese
// voices, then, last of them, the plain Mandarin voice, which reads letters and tone digits
// as English and is described so; then every other voice in the order given, described in
// Chinese too where the locale data names its language (chinese_voice_name), else by the
// synthesizer's name. MBROLA voices
// whose database is not installed are left out: `mbrola_installed` says whether a database
// name is.
std::vector<TokenInfo> voice_tokens(std::vector<SynthVoice> voices,
                                    bool (*mbrola_installed)(std::string_view database));
bool mbrola_database_installed(std::string_view database);

TokenInfo audio_output_token();

// The value of an attribute; nullptr when the token has none.
const std::string* find_attribute(const TokenInfo& token, std::string_view name);

// Whether the token satisfies every condition of a query such as
// "Language=804;Gender=Male" ("Name" alone: the attribute exists; "Name!=v": differs).
// Names and values compare ignoring ASCII case; a Language attribute may list several ids
// separated by ';'. The empty query matches every token.
bool matches_attributes(const TokenInfo& token, std::string_view query);

// The tokens that satisfy `required`, those that also satisfy `optional` first, the order
// kept otherwise.
std::vector<TokenInfo> select_tokens(const std::vector<TokenInfo>& tokens,
                                     std::string_view required, std::string_view optional);

}  // namespace sorvane::platform::sapi
