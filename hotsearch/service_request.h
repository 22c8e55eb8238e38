// The bounds of every request the program makes to the service for itself: how much of an
// answer is read, how long a request may take in all, and how a stop ends one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane {

// The longest answer read, by kind; a longer one is abandoned as too large.
inline constexpr std::size_t kPageLimit = std::size_t{16} << 20;        // ranking, topic pages
inline constexpr std::size_t kPassAnswerLimit = std::size_t{64} << 10;  // the visitor system
inline constexpr std::size_t kJsonLimit = std::size_t{4} << 20;         // the JSON ranking

// How much of what the service says is kept, whatever it sends: rows listed from the ranking
// page (the real ranking has about 50; the rest are left out, with one line in the log), and
// the characters of a title and of a lead (cut with "…", shown and spoken so).
inline constexpr int kMaxRankingRows = 200;
inline constexpr int kMaxTitleCharacters = 200;
inline constexpr int kMaxLeadCharacters = 2000;

// `gbk` when it has at most `max_characters` characters; otherwise its first
// max_characters - 1 characters and "…", cut between two characters, never inside one.
inline std::string cut_to_characters(std::string_view gbk, int max_characters) {
    constexpr std::string_view kEllipsis = "\xA1\xAD";  // "…" in GBK
    std::size_t end = 0;                                // the end of the characters kept so far
    std::size_t keep = 0;  // the end of the first max_characters - 1 of them
    for (int count = 0; end < gbk.size(); ++count) {
        if (count == max_characters - 1) keep = end;
        if (count == max_characters) return std::string(gbk.substr(0, keep)) += kEllipsis;
        const auto byte = static_cast<unsigned char>(gbk[end]);
        end += byte >= 0x81 && byte <= 0xFE && end + 1 < gbk.size() ? 2 : 1;
    }
    return std::string(gbk);
}

// Every request ends after this long in all, however slowly its bytes come.
inline constexpr int kRequestDeadlineSeconds = 60;

// Asked while a request runs; true ends it within a second (停止, a newer press, the close).
// Empty: the request is never stopped.
using StopCheck = std::function<bool()>;

}  // namespace sorvane
