// Mandarin text read as tonal pinyin for the natural voices whose phonemes are pinyin:
// words looked up in a word-level pinyin dictionary (polyphones are read as the word they
// are in), single characters as their most frequent reading, numbers, dates, percentages
// and times read as Chinese, Latin letters and digits spelled, punctuation kept as pauses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sapi/piper_voice.h"

namespace sorvane::platform::sapi {

// Readings of words and characters in simplified characters, syllables as tone-numbered
// pinyin ("hang2", "lv4"; tone 5 is the neutral tone).
class PinyinDictionary {
public:
    // The dictionary of Debian's rime-data-terra-pinyin (traditional characters with tonal
    // pinyin, from CC-CEDICT), read at run time; its words are keyed by their simplified
    // form. nullptr with `failure` set when the file cannot be read.
    static std::shared_ptr<const PinyinDictionary> load(const std::filesystem::path& file,
                                                        std::string& failure);
    // The installed one, read on first use and kept; nullptr (told once) when it is missing.
    static std::shared_ptr<const PinyinDictionary> installed();
    static std::filesystem::path installed_file();

    // The reading of a word of two or more characters; nullptr when the dictionary has none.
    const std::vector<std::string>* word(std::u32string_view word) const;
    // The most frequent reading of a character; empty when the dictionary has none.
    std::string character(char32_t c) const;
    std::size_t longest_word() const { return longest_; }

private:
    struct Entry {
        double weight = -1;
        // Written in traditional characters: the dictionary's readings are for those, and
        // its entries already in simplified form are often rare variants (业 for 丘).
        bool from_traditional = false;
        std::vector<std::string> syllables;
        bool beats(const Entry& other) const {
            if (from_traditional != other.from_traditional) return from_traditional;
            return weight > other.weight;
        }
    };
    std::unordered_map<std::u32string, Entry> words_;
    std::unordered_map<char32_t, Entry> characters_;
    std::size_t longest_ = 1;
};

// A character's reading by ICU's Han-Latin transliteration (tone-numbered); empty when ICU
// has none. The fallback for characters the dictionary lacks.
std::string icu_pinyin(char32_t c);

struct ReadingUnit {
    enum class Kind { syllable, pause };
    Kind kind = Kind::syllable;
    std::string text;  // "hang2"; for a pause the mark as written ("，", ",")
};

// A stretch of the text read as one word: a dictionary word, a character, a number, a
// spelled run of letters and digits, or a punctuation mark.
struct ReadingWord {
    std::int32_t code_point = 0;  // where it starts in the text read
    std::int32_t length = 0;      // code points
    std::vector<ReadingUnit> units;
};

// Simplified characters for traditional ones, one for one (the text unchanged where ICU
// has no such transliteration).
std::u32string simplified_chinese(std::u32string_view text);

// Reads `text` (code points). With no dictionary every character is read on its own.
std::vector<ReadingWord> read_mandarin(std::u32string_view text,
                                       const PinyinDictionary* dictionary);

// The symbols of a syllable in a voice's map: initial (the voice's placeholder when it has
// none and the map names one), final and tone, each as the map spells it; empty when the map
// cannot spell the syllable.
std::vector<std::string> pinyin_symbols(const PiperConfig& config, std::string_view syllable);
// The map's symbol for a pause mark: the mark itself, else its ASCII form; empty if neither.
std::string pause_symbol(const PiperConfig& config, std::string_view mark);

// Code points of UTF-8 text (an invalid byte becomes U+FFFD), and back.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

}  // namespace sorvane::platform::sapi
