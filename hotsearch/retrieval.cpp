#include "hotsearch/retrieval.h"

#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "hotsearch/settings.h"
#include "hotsearch/visitor_pass.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"
#include "text/regex_object.h"
#include "text/text.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

namespace log = platform::log;

constexpr const char* kRankingPath = "/top/summary?cate=realtimehot";
constexpr const char* kTopicLinkPattern = "<a href=\"/weibo.*&Refer=";
constexpr const char* kLinkOpener = "<a href=\"";
constexpr const char* kKeywordPath = "/weibo?q=";
// The keyword is the q parameter's value, which ends where the next parameter begins.
constexpr const char* kKeywordRightMarker = "&";

// Written here in UTF-8; the program's texts are GBK.
constexpr const char* kUnreachableUtf8 = "无法连接热搜服务：";
constexpr const char* kPassRefusedUtf8 = "热搜服务拒绝了访客通行证，无法读取热搜榜";
constexpr const char* kNoTopicUtf8 = "热搜页面中没有找到热搜话题";
constexpr const char* kTooLargeUtf8 = "热搜服务的回应过大";
constexpr const char* kStoppedUtf8 = "已停止获取热搜榜";

// Set while a retrieval runs on the user-interface thread (the only thread that calls it).
bool retrieval_running = false;

// Why a press found no topic, as one line for the empty list.
Text empty_reason(const ServicePage& page) {
    switch (page.outcome) {
        case PageOutcome::unreachable:
            return text_concat({utf8_to_gbk(kUnreachableUtf8), page.failure});
        case PageOutcome::pass_refused:
            return utf8_to_gbk(kPassRefusedUtf8);
        case PageOutcome::too_large:
            return utf8_to_gbk(kTooLargeUtf8);
        case PageOutcome::stopped:
            return utf8_to_gbk(kStoppedUtf8);
        case PageOutcome::page:
            break;
    }
    return utf8_to_gbk(kNoTopicUtf8);
}

}  // namespace

Text topic_title(std::string_view link, std::string_view origin) {
    const Text keyword =
        text_between(link, text_concat({origin, kKeywordPath}), kKeywordRightMarker);
    return text_replace(url_decode(keyword, true), "#", "", 1, {}, true);
}

bool retrieval_in_progress() {
    return retrieval_running;
}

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
        controls.show_empty_reason({});
        // Every older broadcast ends at its next check: this press's supersedes them.
        const BroadcastTurn turn = begin_broadcast_turn();

        const Text origin = hot_search_origin();
        const ServicePage page = visitor_pass().fetch(text_concat({origin, kRankingPath}));
        regex.Execute(kTopicLinkPattern, page.text);

        const int n = regex.MatchCount();
        for (int i = 1; i <= n; ++i) {
            const Text match = regex.MatchText(i);
            const Text link = text_replace(match, kLinkOpener, origin, 1, {}, true);
            controls.append_row(topic_title(link, origin));
            controls.set_cell_text(i - 1, kLinkColumn, link);
        }
        if (n == 0) {
            const Text reason = empty_reason(page);
            controls.show_empty_reason(reason);
            log::warning(log::kHotSearch, text_concat({"the ranking lists no topic: ",
                                                       platform::codepage::gbk_to_utf8(reason)}));
        }
        log::info(log::kHotSearch, text_concat({to_text(n), " topics listed"}));

        start_broadcast_thread(controls, engine, turn, std::move(broadcast_ended));
    }
    retrieval_running = false;
}

}  // namespace sorvane
