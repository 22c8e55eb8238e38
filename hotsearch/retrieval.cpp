#include "hotsearch/retrieval.h"

#include <algorithm>
#include <optional>
#include <string>

#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_turn.h"
#include "platform/codepage/codepage.h"
#include "platform/log/log.h"
#include "site/origins.h"
#include "site/service_request.h"
#include "site/side_ranking.h"
#include "site/visitor_pass.h"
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

// Shown in the empty list; written here in UTF-8, the program's texts are GBK.
constexpr const char* kWorkingUtf8 = "正在获取热搜榜…";
constexpr const char* kStillWorkingUtf8 = "正在获取热搜榜，请稍候…";
constexpr const char* kStoppedUtf8 = "已停止获取热搜榜";
// Why the ranking page gave no topic.
constexpr const char* kUnreachableUtf8 = "无法连接热搜服务";
constexpr const char* kPassRefusedUtf8 = "热搜服务拒绝了访客通行证";
constexpr const char* kTooLargeUtf8 = "热搜服务的回应过大";
constexpr const char* kNoTopicUtf8 = "热搜页面中没有找到热搜话题";
// Why the JSON ranking, asked next, gave none either.
constexpr const char* kSideUnreachableUtf8 = "，备用热搜接口也无法连接";
constexpr const char* kSideTooLargeUtf8 = "，备用热搜接口的回应也过大";
constexpr const char* kSideNoTopicUtf8 = "，备用热搜接口也没有返回热搜";
constexpr const char* kCheckNetworkUtf8 = "，请检查网络连接";

// Set while a retrieval runs on the user-interface thread (the only thread that calls it).
bool retrieval_running = false;

// The busy state of the controls for as long as the ranking is fetched.
class BusyWhileFetching {
public:
    explicit BusyWhileFetching(HotSearchControls& controls) : controls_(controls) {
        controls_.set_busy(true);
    }
    ~BusyWhileFetching() { controls_.set_busy(false); }
    BusyWhileFetching(const BusyWhileFetching&) = delete;
    BusyWhileFetching& operator=(const BusyWhileFetching&) = delete;

private:
    HotSearchControls& controls_;
};

// The ranking page's outcome in a user's words.
const char* page_reason_utf8(PageOutcome outcome) {
    switch (outcome) {
        case PageOutcome::unreachable:
            return kUnreachableUtf8;
        case PageOutcome::pass_refused:
            return kPassRefusedUtf8;
        case PageOutcome::too_large:
            return kTooLargeUtf8;
        case PageOutcome::stopped:
            return kStoppedUtf8;
        case PageOutcome::page:
            break;
    }
    return kNoTopicUtf8;
}

// Why a press found no topic, as one line for the empty list: what became of the ranking
// page, then of the JSON ranking when it was asked.
Text empty_reason(const ServicePage& page, const std::optional<SideRanking>& side) {
    if (page.outcome == PageOutcome::stopped || (side && side->outcome == PageOutcome::stopped))
        return utf8_to_gbk(kStoppedUtf8);
    std::string reason = page_reason_utf8(page.outcome);
    if (side) {
        switch (side->outcome) {
            case PageOutcome::unreachable:
                reason += kSideUnreachableUtf8;
                if (page.outcome == PageOutcome::unreachable) reason += kCheckNetworkUtf8;
                break;
            case PageOutcome::too_large:
                reason += kSideTooLargeUtf8;
                break;
            default:
                reason += kSideNoTopicUtf8;
                break;
        }
    } else if (page.outcome == PageOutcome::unreachable) {
        reason += kCheckNetworkUtf8;
    }
    return utf8_to_gbk(reason);
}

std::string utf8(const Text& gbk) {
    return platform::codepage::gbk_to_utf8(gbk);
}

// What became of one source, for the log: the host and fetch_page's message.
std::string source_detail(std::string_view origin, PageOutcome outcome, const Text& failure) {
    const std::string host(origin);
    switch (outcome) {
        case PageOutcome::unreachable:
            return host + " could not be reached: " + utf8(failure);
        case PageOutcome::pass_refused:
            return host + " refused the visitor pass";
        case PageOutcome::too_large:
            return host + " answered with more than its limit: " + utf8(failure);
        case PageOutcome::stopped:
            return host + ": the request was stopped";
        case PageOutcome::page:
            break;
    }
    return host + " answered without a usable topic";
}

// The JSON ranking asked once when the ranking page listed nothing, unless the press was
// stopped; its rows appended to `ranking` as the page's would be.
std::optional<SideRanking> list_from_side_ranking(Ranking& ranking, const ServicePage& page,
                                                  const Text& origin, const StopCheck& stopped) {
    if (page.outcome == PageOutcome::stopped) return std::nullopt;
    log::warning(log::kHotSearch, "the ranking page lists no topic (" +
                                      source_detail(origin, page.outcome, page.failure) +
                                      "): asking the JSON ranking");
    SideRanking side = fetch_side_ranking(origin, stopped);
    if (stopped()) {  // a stop ends the press: nothing of it is listed
        side.rows.clear();
        return side;
    }
    for (const SideRankingRow& row : side.rows)
        ranking.rows.push_back(listed_row(cut_to_characters(row.title, kMaxTitleCharacters),
                                          row.link, RankingSource::json_ranking));
    if (side.rows.empty() && side.outcome != PageOutcome::stopped)
        log::warning(log::kHotSearch,
                     "the JSON ranking lists no topic either (" +
                         source_detail(side_origin(), side.outcome, side.failure) +
                         (side.status_text.empty() ? "" : ", status " + utf8(side.status_text)) +
                         ")");
    return side;
}

}  // namespace

Text topic_title(std::string_view link, std::string_view origin) {
    const Text keyword =
        text_between(link, text_concat({origin, kKeywordPath}), kKeywordRightMarker);
    return cut_to_characters(text_replace(url_decode(keyword, true), "#", "", 1, {}, true),
                             kMaxTitleCharacters);
}

bool retrieval_in_progress() {
    return retrieval_running;
}

Ranking fetch_hot_search_list(HotSearchControls& controls, SpeechEngine& engine,
                              std::function<void()> broadcast_ended) {
    return fetch_hot_search_list(controls, engine, BroadcastRules{}, std::move(broadcast_ended));
}

Ranking fetch_hot_search_list(HotSearchControls& controls, SpeechEngine& engine,
                              const BroadcastRules& rules, std::function<void()> broadcast_ended) {
    if (retrieval_running) {
        // The list is empty while the ranking is fetched: its line says why nothing happens.
        controls.show_empty_reason(utf8_to_gbk(kStillWorkingUtf8));
        if (broadcast_ended) broadcast_ended();
        return {};
    }
    retrieval_running = true;

    Ranking ranking;
    {
        RegexObject regex;
        controls.show_ranking(ranking);
        controls.show_empty_reason(utf8_to_gbk(kWorkingUtf8));
        // Every older broadcast ends at its next check: this press's supersedes them.
        const BroadcastTurn turn = begin_broadcast_turn();
        // 停止, or a newer turn, ends the fetch as it ends the broadcast.
        const StopCheck stopped = [turn] { return !broadcast_may_go_on(turn); };

        int n = 0;
        bool was_stopped = false;
        {
            const BusyWhileFetching busy(controls);
            const Text origin = hot_search_origin();
            const ServicePage page =
                visitor_pass().fetch(text_concat({origin, kRankingPath}), {stopped, turn});
            // A stop during the request ends the press: whatever the page gave is not listed.
            was_stopped = stopped();
            regex.Execute(kTopicLinkPattern, was_stopped ? Text() : page.text);

            const int found = regex.MatchCount();
            n = std::min(found, kMaxRankingRows);
            if (found > n)
                log::info(log::kHotSearch, text_concat({"the ranking page holds ", to_text(found),
                                                        " topic links; only the first ", to_text(n),
                                                        " are listed"}));
            for (int i = 1; i <= n; ++i) {
                const Text match = regex.MatchText(i);
                Text link = text_replace(match, kLinkOpener, origin, 1, {}, true);
                Text title = topic_title(link, origin);
                ranking.rows.push_back(listed_row(std::move(title), std::move(link)));
            }
            if (n > 0) {
                controls.show_ranking(ranking);
                controls.show_empty_reason({});
                log::info(log::kHotSearch,
                          text_concat({to_text(n), " topics listed from the ranking page",
                                       page.truncated ? ", which came cut short" : ""}));
            } else if (was_stopped) {
                controls.show_empty_reason(utf8_to_gbk(kStoppedUtf8));
                log::info(log::kHotSearch, "no topic listed: the press was stopped");
            } else {
                const auto side = list_from_side_ranking(ranking, page, origin, stopped);
                was_stopped = stopped();
                n = side ? static_cast<int>(side->rows.size()) : 0;
                if (was_stopped) {
                    controls.show_empty_reason(utf8_to_gbk(kStoppedUtf8));
                    log::info(log::kHotSearch, "no topic listed: the press was stopped");
                } else if (n > 0) {
                    controls.show_ranking(ranking);
                    controls.show_empty_reason({});
                    log::info(log::kHotSearch,
                              text_concat({to_text(n), " topics listed from the JSON ranking"}));
                } else {
                    const Text reason = empty_reason(page, side);
                    controls.show_empty_reason(reason);
                    log::info(log::kHotSearch, "no topic listed: " + utf8(reason));
                }
            }
        }

        // A stopped press says nothing, the welcome included: the user asked for silence.
        if (was_stopped) {
            ranking.rows.clear();
            if (broadcast_ended) broadcast_ended();
        } else {
            start_broadcast_thread(controls, engine, turn, ranking, std::move(broadcast_ended),
                                   rules);
        }
    }
    retrieval_running = false;
    return ranking;
}

}  // namespace sorvane
