#include "hotsearch/retrieval.h"

#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "hotsearch/settings.h"
#include "text/regex_object.h"
#include "text/text.h"
#include "text/url_decode.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

constexpr const char* kRankingPath = "/top/summary?cate=realtimehot";
constexpr const char* kTopicLinkPattern = "<a href=\"/weibo.*&Refer=";
constexpr const char* kLinkOpener = "<a href=\"";
constexpr const char* kKeywordPath = "/weibo?q=";
constexpr const char* kKeywordRightMarker = "&Refer=";

// Set while a retrieval runs on the user-interface thread (the only thread that calls it).
bool retrieval_running = false;

}  // namespace

void fetch_hot_search_list(HotSearchControls& controls, SpeechEngine& engine,
                           std::function<void()> broadcast_ended) {
    if (retrieval_running) {
        if (broadcast_ended) broadcast_ended();
        return;
    }
    retrieval_running = true;

    {
        RegexObject regex;
        controls.remove_all_rows();
        broadcast_active.store(1);

        const Text origin = hot_search_origin();
        const Text page = fetch_page(text_concat({origin, kRankingPath}), 0);
        regex.Execute(kTopicLinkPattern, page);

        const Text keyword_left = text_concat({origin, kKeywordPath});
        const int n = regex.MatchCount();
        for (int i = 1; i <= n; ++i) {
            const Text match = regex.MatchText(i);
            const Text link = text_replace(match, kLinkOpener, origin, 1, {}, true);
            const Text keyword = text_between(link, keyword_left, kKeywordRightMarker);
            const Text title = text_replace(url_decode(keyword, true), "#", "", 1, {}, true);
            controls.append_row(title);
            controls.set_cell_text(i - 1, 1, link);
        }

        start_broadcast_thread(controls, engine, std::move(broadcast_ended));
    }
    retrieval_running = false;
}

}  // namespace sorvane
