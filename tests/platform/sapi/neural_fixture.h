// The voices folder the natural-voice tests start the synthesizer with: two voices that
// load (an English one of the espeak type, a Mandarin one of the pinyin type, both tiny
// models written here) beside one folder for each way a voice fails to load. It is laid
// down, and the warnings of the synthesizer's start kept, before anything speaks.
#pragma once

#include <string>
#include <vector>

#include "tests/platform/sapi/tiny_voice.h"

namespace sorvane::platform::sapi::testing {

inline std::vector<std::string> pinyin_fixture_symbols() {
    return {"b",  "p",    "m",   "f",    "d",   "t",  "n",   "l",  "g",   "k",  "h",
            "j",  "q",    "x",   "zh",   "ch",  "sh", "r",   "z",  "c",   "s",  "y",
            "w",  "a",    "o",   "e",    "i",   "u",  "v",   "ai", "ei",  "ao", "ou",
            "an", "en",   "ang", "eng",  "ong", "er", "ia",  "ie", "iao", "iu", "ian",
            "in", "iang", "ing", "iong", "ua",  "uo", "uai", "ui", "uan", "un", "uang",
            "ve", "van",  "vn",  "ue",   "1",   "2",  "3",   "4",  "5",   "∅",  "，",
            "。", "！",   "？",  ",",    ".",   "!",  "?"};
}

inline std::vector<std::string> espeak_fixture_symbols() {
    // Enough of espeak-ng's English IPA that the test sentences come out with ids.
    return {" ", ".", ",", "!", "?", "a", "b", "d", "e", "f", "h", "i", "j", "k", "l",
            "m", "n", "o", "p", "r", "s", "t", "u", "v", "w", "z", "æ", "ð", "ŋ", "ɐ",
            "ɑ", "ɔ", "ə", "ɚ", "ɛ", "ɜ", "ɡ", "ɪ", "ɹ", "ɾ", "ʃ", "ʊ", "ʌ", "ʒ", "ˈ",
            "ˌ", "ː", "θ", "ᵻ", "x", "ɒ", "ɬ", "ʔ", "ɕ", "ç", "ɲ", "c"};
}

inline std::string voice_json(const std::string& type, const std::string& map,
                              const std::string& extra = "") {
    std::string s = R"({"audio": {"sample_rate": 22050}, "phoneme_type": ")" + type +
                    R"(", "espeak": {"voice": "en-us"}, "inference": {"noise_scale": 0.5,)"
                    R"( "length_scale": 0.9, "noise_w": 0.7}, "num_speakers": 1,)"
                    R"( "pinyin": {"empty_initial": "∅"}, "phoneme_id_map": )" +
                    map;
    if (!extra.empty()) s += ", " + extra;
    return s + "}";
}

}  // namespace sorvane::platform::sapi::testing
