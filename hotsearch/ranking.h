// The ranking a press produced: the topics it listed, in list order, as plain data. The
// press owns it and hands it to its broadcast, which fills in each row's lead and whether it
// is blocked as it reads; the window's list only shows it and is told what changed, and
// nothing reads the topics back out of the list.
#pragma once

#include <utility>
#include <vector>

#include "text/text.h"

namespace sorvane {

// Where a row came from.
enum class RankingSource {
    ranking_page,  // the service's ranking page
    json_ranking,  // the site's JSON ranking, asked when the page listed nothing
};

struct RankingRow {
    Text title;            // GBK, as the list's title column shows it
    Text link;             // the topic page's address, held by the list's hidden link column
    Text lead;             // GBK; empty until the broadcast has fetched the topic's lead
    bool blocked = false;  // the broadcast does not read it for a blocked word
    RankingSource source = RankingSource::ranking_page;

    bool operator==(const RankingRow&) const = default;
};

// A row as a press lists it: no lead yet, not blocked.
inline RankingRow listed_row(Text title, Text link,
                             RankingSource source = RankingSource::ranking_page) {
    RankingRow row;
    row.title = std::move(title);
    row.link = std::move(link);
    row.source = source;
    return row;
}

struct Ranking {
    std::vector<RankingRow> rows;

    bool empty() const { return rows.empty(); }
    int size() const { return static_cast<int>(rows.size()); }
};

// The titles of `ranking`'s rows, in order.
inline std::vector<Text> titles_of(const Ranking& ranking) {
    std::vector<Text> titles;
    for (const RankingRow& row : ranking.rows) titles.push_back(row.title);
    return titles;
}

}  // namespace sorvane
