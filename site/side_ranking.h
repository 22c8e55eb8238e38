// The site's own JSON ranking (side_origin + "/ajax/side/hotSearch"), the second source of
// the list when the ranking page lists no topic. It needs no cookie, only the site's own
// address as the referrer.
#pragma once

#include <string_view>
#include <vector>

#include "site/service_request.h"
#include "site/visitor_pass.h"
#include "text/text.h"

namespace sorvane {

// One row of the list as the JSON ranking gives it, both texts in GBK.
struct SideRankingRow {
    Text title;  // the list's title column
    Text link;   // the list's link column: a topic page on the hot-search service
};

// What one request of the JSON ranking gave.
struct SideRanking {
    std::vector<SideRankingRow> rows;         // empty unless `outcome` is page
    PageOutcome outcome = PageOutcome::page;  // never pass_refused
    Text failure;                             // fetch_page's failure message (GBK) when unreachable
    Text status_text;                         // the answer's status text when one came
};

// The most rows the JSON ranking gives.
inline constexpr std::size_t kSideRankingMaxRows = 100;

// The rows of a JSON ranking answer (UTF-8 JSON text, as it came): the pinned entry
// (data.hotgov, else the first of data.hotgovs), then data.realtime ordered by realpos
// (entries without a numeric realpos after the others, in their order), adverts left out
// (is_ad not zero, or label_name or icon_desc "荐" or "商"), at most kSideRankingMaxRows.
// Title: note when it is a non-empty text, else word with every "#" removed, converted to
// GBK. Link: `hot_search_origin` + "/weibo?q=" + the percent-encoded UTF-8 of word_scheme
// when it is a non-empty text, else of word, + "&Refer=". An entry without a usable word
// (missing, not a text, empty, holding a zero byte), or whose title comes out empty, gives
// no row. An answer that is not JSON (a zero byte anywhere included), longer than
// kJsonLimit, nested deeper than a ranking is, or without data gives no row; nothing here
// throws.
std::vector<SideRankingRow> parse_side_ranking(std::string_view json,
                                               std::string_view hot_search_origin);

// GET side_origin() + "/ajax/side/hotSearch" with "Referer: " side_origin() + "/" and
// fetch_page's fixed request headers otherwise, no cookie, read up to kJsonLimit within the
// deadline; `stopped` ends it early. The rows' links lead to `hot_search_origin`.
SideRanking fetch_side_ranking(std::string_view hot_search_origin, const StopCheck& stopped = {});

}  // namespace sorvane
