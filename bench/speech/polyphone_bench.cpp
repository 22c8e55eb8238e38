// How many of the common polyphone words of news titles each possible source of readings
// gets right: ICU's Han-Latin transliteration (character by character), the terra pinyin
// dictionary's characters alone, and its words with the characters as fallback (what the
// Mandarin front end reads with). Skips the dictionary's rows when it is not installed.
#include <cstdio>
#include <string>

#include "../report.h"
#include "platform/sapi/mandarin_text.h"
#include "tests/platform/sapi/polyphone_table.h"

namespace {

namespace sapi = sorvane::platform::sapi;
using sorvane::platform::sapi::testing::kPolyphoneWords;

template <typename Read>
int score(const char* source, Read read) {
    int right = 0;
    std::string wrong;
    for (const auto& p : kPolyphoneWords) {
        const std::string got = read(sapi::utf8_to_u32(p.word));
        if (got == p.reading) {
            ++right;
        } else {
            wrong += std::string(" ") + p.word + "=" + got;
        }
    }
    std::printf("%s: %d right; wrong:%s\n", source, right, wrong.c_str());
    return right;
}

std::string joined(const std::vector<std::string>& syllables) {
    std::string out;
    for (const auto& s : syllables) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

int main() {
    const int all = static_cast<int>(std::size(kPolyphoneWords));
    const int icu = score("ICU Han-Latin", [](const std::u32string& w) {
        std::vector<std::string> s;
        for (const char32_t c : w) s.push_back(sapi::icu_pinyin(c));
        return joined(s);
    });
    std::string failure;
    const auto terra =
        sapi::PinyinDictionary::load(sapi::PinyinDictionary::installed_file(), failure);
    if (!terra) {
        std::printf("bench_polyphone_sources: the dictionary rows skipped: %s\n", failure.c_str());
        return 0;
    }
    const int characters = score("terra pinyin, characters", [&](const std::u32string& w) {
        std::vector<std::string> s;
        for (const char32_t c : w) s.push_back(terra->character(c));
        return joined(s);
    });
    const int words = score("terra pinyin, words then characters", [&](const std::u32string& w) {
        std::vector<std::string> s;
        for (const auto& word : sapi::read_mandarin(w, terra.get()))
            for (const auto& u : word.units) s.push_back(u.text);
        return joined(s);
    });
    const auto row = [&](const char* source, int right) {
        sorvane::bench::report_row(std::string("polyphone words read right: ") + source, right,
                                   "words", "words in the table", all,
                                   static_cast<double>(right) / all, "the most");
    };
    row("ICU Han-Latin", icu);
    row("terra pinyin characters", characters);
    row("terra pinyin words + characters", words);
    return 0;
}
