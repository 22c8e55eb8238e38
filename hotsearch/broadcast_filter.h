// Which rows of the hot-search list a broadcast reads: the venue's rules (how many topics,
// which words never, the pinned row, and for a timed broadcast only what is new), applied in
// one place so that list mode and content mode read by the same rule. The list itself always
// shows every row; only what is read aloud changes.
#pragma once

#include <span>
#include <vector>

#include "hotsearch/ranking.h"
#include "text/text.h"

namespace sorvane {

// The venue's rules as one value, built once (the words already folded) and handed with a
// press to its broadcast. The default value reads every row, as the program always has.
struct BroadcastRules {
    // How many rows a broadcast reads at most; 0 reads every row it reads at all.
    int max_topics = 0;
    // A row whose title holds one of these is not read; in content mode neither is one whose
    // lead holds one. Each is folded as folded_for_comparison folds a title (blocked_words
    // below makes them), so titles and leads are compared ignoring full-/half-width and the
    // case of Latin letters; none is empty.
    std::vector<std::u16string> blocked_words{};
    // The pinned row (pinned_row below) is not read.
    bool skip_pinned = false;
    // A timed broadcast that reads only what is new: a row whose title is one of
    // previous_titles (the titles the previous timed broadcast listed) is not read, and when
    // the list has rows but none is new the broadcast says nothing at all, not even the
    // welcome.
    bool only_new = false;
    std::vector<Text> previous_titles{};

    bool operator==(const BroadcastRules&) const = default;
};

// What a broadcast reads of a list.
struct RowsToRead {
    // The 0-based rows that may be read, in list order, not yet cut at max_topics: a row of
    // content mode may still fall to its lead (lead_is_blocked), and the rows read count only
    // the rows spoken. List mode reads the first max_topics of them (first_rows).
    std::vector<int> rows;
    // The rows not read because their title holds a blocked word, in list order: drawn
    // grey, their topic page never requested.
    std::vector<int> blocked;
    // only_new and the list has rows, none of them new: nothing at all is said.
    bool nothing_new = false;
};

RowsToRead rows_to_read(std::span<const RankingRow> rows, const BroadcastRules& rules);

// True when `lead` holds one of the blocked words.
bool lead_is_blocked(const Text& lead, const BroadcastRules& rules);

// The first `rules.max_topics` of `rows` (all of them for 0).
std::vector<int> first_rows(std::vector<int> rows, const BroadcastRules& rules);

// True once `read` rows have been read and max_topics allows no more.
bool read_limit_reached(int read, const BroadcastRules& rules);

// The pinned row: the ranking's entry before rank 1, which the service lists first. On the
// ranking page every ranked entry's link carries its "band_rank=" parameter and the pinned
// entry's does not (it ends "&Refer=new_time", which the list's link column no longer
// holds). So the pinned row is row 0 when its link holds no "band_rank=" parameter and the
// next row's does; -1 otherwise. The JSON ranking's rows carry no rank at all, so there its
// pinned entry cannot be told from rank 1 and is read: a guess must not drop the top topic.
int pinned_row(std::span<const RankingRow> rows);

// `text` as blocked words are compared: full-width ASCII forms and the ideographic space
// as their half-width forms, Latin letters in lower case, in UTF-16.
std::u16string folded_for_comparison(const Text& text);

// The words (GBK) as BroadcastRules holds them: each folded, the empty ones left out.
std::vector<std::u16string> blocked_words(std::span<const Text> words);

}  // namespace sorvane
