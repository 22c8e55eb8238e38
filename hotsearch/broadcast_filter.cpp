/*
 * Decides which rows are read aloud by folding titles and words to one UTF-16 form and searching
 * for the words as substrings. rows_to_read sorts row numbers into readable and blocked ones
 * without applying max_topics. That limit is left to first_rows, which cuts a list beforehand, and
 * read_limit_reached, which checks a running count.
 */
#include "hotsearch/broadcast_filter.h"

#include <algorithm>
#include <set>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"

namespace sorvane {
namespace {

namespace codepage = platform::codepage;

constexpr const char* kRankParameter = "band_rank=";

// Only the text is folded here, so the words must already be folded, as blocked_words leaves them.
// An empty word is skipped because find would match it in every text.
bool holds_any(const Text& text, const std::vector<std::u16string>& words) {
    if (words.empty()) return false;
    const std::u16string folded = folded_for_comparison(text);
    return std::any_of(words.begin(), words.end(), [&](const std::u16string& word) {
        return !word.empty() && folded.find(word) != std::u16string::npos;
    });
}

}  // namespace

std::u16string folded_for_comparison(const Text& text) {
    std::u16string units = codepage::to_utf16(codepage::kGbk, text);
    for (char16_t& unit : units) {
        if (unit >= u'\uFF01' && unit <= u'\uFF5E') {
            // Full-width 'A' (U+FF21) becomes U+0041 here and 'a' below, so this step must come
            // before ascii_lower.
            unit = static_cast<char16_t>(unit - 0xFEE0);  // full-width ASCII forms
        } else if (unit == u'\u3000') {
            unit = u' ';
        }
        unit = codepage::ascii_lower(unit);
    }
    return units;
}

std::vector<std::u16string> blocked_words(std::span<const Text> words) {
    std::vector<std::u16string> folded_words;
    for (const Text& word : words) {
        std::u16string folded = folded_for_comparison(word);
        if (!folded.empty()) folded_words.push_back(std::move(folded));
    }
    return folded_words;
}

int pinned_row(std::span<const RankingRow> rows) {
    const auto ranked = [](const RankingRow& row) {
        return row.link.find(kRankParameter) != Text::npos;
    };
    // Only against ranked rows does a first row without a rank stand out as pinned: in a list
    // where no row carries a rank, it may as well be rank 1, which is never to be dropped.
    if (rows.size() < 2 || ranked(rows[0]) || !ranked(rows[1])) return -1;
    return 0;
}

RowsToRead rows_to_read(std::span<const RankingRow> rows, const BroadcastRules& rules) {
    RowsToRead result;
    const std::vector<std::u16string>& words = rules.blocked_words;
    const int pinned = rules.skip_pinned ? pinned_row(rows) : -1;
    const std::set<Text> previous(rules.previous_titles.begin(), rules.previous_titles.end());
    bool any_new = false;
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const RankingRow& r = rows[static_cast<size_t>(row)];
        const bool is_new = !previous.contains(r.title);
        // Noted before the pinned and blocked checks: a new row that is then skipped still keeps
        // nothing_new false, even if no row is left to read.
        any_new = any_new || is_new;
        if (rules.only_new && !is_new) continue;
        // Tested before the words, so a skipped pinned row is not listed as blocked even when its
        // title holds one.
        if (row == pinned) continue;
        if (holds_any(r.title, words)) {
            result.blocked.push_back(row);
            continue;
        }
        result.rows.push_back(row);
    }
    result.nothing_new = rules.only_new && !rows.empty() && !any_new;
    return result;
}

bool lead_is_blocked(const Text& lead, const BroadcastRules& rules) {
    return holds_any(lead, rules.blocked_words);
}

std::vector<int> first_rows(std::vector<int> rows, const BroadcastRules& rules) {
    // With max_topics 3, rows {0, 2, 5, 6} become {0, 2, 5}; zero or less cuts nothing.
    if (rules.max_topics > 0 && static_cast<int>(rows.size()) > rules.max_topics)
        rows.resize(static_cast<size_t>(rules.max_topics));
    return rows;
}

bool read_limit_reached(int read, const BroadcastRules& rules) {
    return rules.max_topics > 0 && read >= rules.max_topics;
}

}  // namespace sorvane
