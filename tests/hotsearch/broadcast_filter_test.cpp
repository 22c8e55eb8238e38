// The venue's rules for what a broadcast reads: the filter on its own as a table, then whole
// broadcasts against the sample service with a page that has a pinned row, heard through the
// recording voice.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hotsearch/broadcast.h"
#include "hotsearch/broadcast_filter.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "site/origins.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/broadcast_waiter.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_controls.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

using testing::eventually;
using testing::gbk;
using testing::kWelcome;
using testing::u16;

// ---- the filter alone -------------------------------------------------------------------------

// The words (UTF-8) as the rules hold them.
std::vector<std::u16string> gbk_words(std::initializer_list<const char*> words) {
    std::vector<Text> out;
    for (const char* w : words) out.push_back(gbk(w));
    return blocked_words(out);
}

// A pinned row (no rank in its link), then four ranked rows.
const std::vector<RankingRow> kRows = {
    listed_row(gbk("置顶话题"), "/weibo?q=%23p%23&Refer="),
    listed_row(gbk("Apple新品"), "/weibo?q=%23a%23&t=31&band_rank=1&Refer="),
    listed_row(gbk("明天天气"), "/weibo?q=%23w%23&t=31&band_rank=2&Refer="),
    listed_row(gbk("ＡＰＰＬＥ发布会"), "/weibo?q=%23f%23&t=31&band_rank=3&Refer="),
    listed_row(gbk("足球 比赛"), "/weibo?q=%23s%23&t=31&band_rank=4&Refer="),
};

struct FilterCase {
    const char* name;
    BroadcastRules rules;
    std::vector<int> rows, blocked;
    bool nothing_new = false;
};

TEST(BroadcastFilterTest, RowsToReadByTheRules) {
    const FilterCase cases[] = {
        {"the default rules read every row", {}, {0, 1, 2, 3, 4}, {}},
        {"a word matches its title in another case and width",
         {.blocked_words = gbk_words({"apple"})},
         {0, 2, 4},
         {1, 3}},
        {"a full-width word matches a half-width title",
         {.blocked_words = gbk_words({"ａｐｐｌｅ新"})},
         {0, 2, 3, 4},
         {1}},
        {"an ideographic space matches a space",
         {.blocked_words = gbk_words({"足球　比"})},
         {0, 1, 2, 3},
         {4}},
        {"a Chinese word", {.blocked_words = gbk_words({"天气"})}, {0, 1, 3, 4}, {2}},
        {"an empty word blocks nothing", {.blocked_words = gbk_words({""})}, {0, 1, 2, 3, 4}, {}},
        {"the pinned row is left out, not blocked", {.skip_pinned = true}, {1, 2, 3, 4}, {}},
        {"every row blocked",
         {.blocked_words = gbk_words({"话题", "apple", "天气", "足球"})},
         {},
         {0, 1, 2, 3, 4}},
        {"only new: the previous list's titles are left out",
         {.only_new = true, .previous_titles = {gbk("置顶话题"), gbk("Apple新品")}},
         {2, 3, 4},
         {}},
        {"titles are compared exactly for what is new",
         {.only_new = true, .previous_titles = {gbk("apple新品")}},
         {0, 1, 2, 3, 4},
         {}},
        {"only new with nothing new",
         {.only_new = true,
          .previous_titles = {gbk("足球 比赛"), gbk("置顶话题"), gbk("Apple新品"), gbk("明天天气"),
                              gbk("ＡＰＰＬＥ发布会"), gbk("older")}},
         {},
         {},
         true},
        {"the limit is not applied here", {.max_topics = 2}, {0, 1, 2, 3, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowsToRead result = rows_to_read(kRows, c.rules);
        EXPECT_EQ(result.rows, c.rows);
        EXPECT_EQ(result.blocked, c.blocked);
        EXPECT_EQ(result.nothing_new, c.nothing_new);
    }
}

TEST(BroadcastFilterTest, TheEdgesOfTheRules) {
    // An empty list is not "nothing new": it says the welcome, as a failed fetch always has.
    EXPECT_FALSE(rows_to_read({}, {.only_new = true, .previous_titles = {"a"}}).nothing_new);

    // The pinned row is the first only when its link has no rank.
    EXPECT_EQ(pinned_row(kRows), 0);
    const std::vector<RankingRow> ranked(kRows.begin() + 1, kRows.end());
    EXPECT_EQ(pinned_row(ranked), -1);
    EXPECT_EQ(rows_to_read(ranked, {.skip_pinned = true}).rows, (std::vector<int>{0, 1, 2, 3}));
    // Rows without any rank (the JSON ranking's) have no row that stands out as pinned, so
    // rank 1 is never dropped for one; nor is a lone row.
    std::vector<RankingRow> unranked(3, kRows.front());
    EXPECT_EQ(pinned_row(unranked), -1);
    EXPECT_EQ(pinned_row(std::span(kRows).first(1)), -1);

    // The limit, smaller and larger than the list.
    EXPECT_EQ(first_rows({1, 3, 4}, {.max_topics = 2}), (std::vector<int>{1, 3}));
    EXPECT_EQ(first_rows({1, 3, 4}, {.max_topics = 10}), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(first_rows({1, 3, 4}, {}), (std::vector<int>{1, 3, 4}));

    // A lead is checked by the same comparison.
    const BroadcastRules rules{.blocked_words = gbk_words({"ＡＤ"})};
    EXPECT_TRUE(lead_is_blocked(gbk("这是一条ad"), rules));
    EXPECT_FALSE(lead_is_blocked(gbk("这是一条导语"), rules));
    EXPECT_FALSE(lead_is_blocked(gbk("ad"), {}));
}

// ---- whole broadcasts -------------------------------------------------------------------------

// P is pinned, A to E ranked 1 to 5 (rows 1 to 5, spoken "第2条" to "第6条").
const std::vector<testing::SampleTopic> kFilterTopics = {{"P", "p"}, {"A", "x"}, {"B", "bad news"},
                                                         {"C", "z"}, {"D", "w"}, {"E", "v"}};

std::string pinned_page() {
    std::string page = "<html><body>\n";
    for (size_t i = 0; i < kFilterTopics.size(); ++i) {
        const std::string& t = kFilterTopics[i].title_utf8;
        const std::string tail =
            i == 0 ? "&Refer=new_time" : "&t=31&band_rank=" + std::to_string(i) + "&Refer=top";
        page +=
            "<a href=\"/weibo?q=%23" + t + "%23" + tail + "\" target=\"_blank\">" + t + "</a>\n";
    }
    return page + "</body></html>\n";
}

// The topic pages the service was asked for, by title, in order.
std::string topic_pages_requested(const testing::SampleService& service) {
    std::string titles;
    for (const std::string& path : service.requests()) {
        const std::string prefix = "/weibo?q=%23";
        if (path.rfind(prefix, 0) == 0) titles += path.substr(prefix.size(), 1);
    }
    return titles;
}

class FilteredBroadcastTest : public ::testing::Test {
protected:
    // One press against the pinned page with `rules`, run until its broadcast has ended.
    std::vector<std::u16string> broadcast(const BroadcastRules& rules, bool contents) {
        controls.contents = contents;
        set_hot_search_origin(service.origin());
        EXPECT_TRUE(engine.Initialize());
        testing::BroadcastWaiter waiter;
        fetch_hot_search_list(controls, engine, rules, waiter.ended());
        EXPECT_TRUE(waiter.wait_all());
        // Let the voice play out what it was handed (its progress advances as it is polled).
        EXPECT_TRUE(eventually([&] {
            bool done = false;
            int position = 0, length = 0;
            engine.PollProgress(done, position, length);
            return voice.idle();
        }));
        return voice.spoken_texts();
    }

    testing::ProgramState program_state_;
    testing::SampleService service{kFilterTopics, pinned_page()};
    testing::RecordingVoice voice;
    SpeechEngine engine;
    testing::FakeControls controls;
};

// Pinned skipped, C blocked by its title (full-width word), B by its lead (another case),
// at most two read: A and D, with the list's rank numbers.
const BroadcastRules kVenueRules{
    .max_topics = 2, .blocked_words = gbk_words({"ｃ", "AD"}), .skip_pinned = true};

TEST_F(FilteredBroadcastTest, ContentModeReadsTheFilteredRowsWithTheListsRanks) {
    ASSERT_TRUE(service.running());
    const auto spoken = broadcast(kVenueRules, true);
    EXPECT_EQ(spoken,
              (std::vector<std::u16string>{u16(kWelcome), u16("第2条，A，x"), u16("第5条，D，w")}));
    EXPECT_EQ(topic_pages_requested(service), "ABD")
        << "not the pinned row's, not the blocked title's, none after the limit";
    EXPECT_EQ(controls.blocked_rows(), (std::set<int>{2, 3}));
    const auto rows = controls.rows();
    ASSERT_EQ(rows.size(), 6u) << "the list still shows every row";
    EXPECT_EQ(rows[1].content, "x");
    EXPECT_EQ(rows[2].content, "") << "a lead with a blocked word is not shown";
    EXPECT_EQ(rows[3].content, "");
    EXPECT_EQ(rows[4].content, "w");
}

TEST_F(FilteredBroadcastTest, ListModeJoinsOnlyTheRowsRead) {
    ASSERT_TRUE(service.running());
    const auto spoken = broadcast(kVenueRules, false);
    // Leads are not read in list mode, so B stays; C is blocked by its title.
    EXPECT_EQ(spoken,
              (std::vector<std::u16string>{u16(kWelcome), u16("，，第2条，A，，第3条，B")}));
    EXPECT_EQ(topic_pages_requested(service), "");
    EXPECT_EQ(controls.blocked_rows(), (std::set<int>{3}));
}

TEST_F(FilteredBroadcastTest, EveryRowBlockedSpeaksTheWelcomeOnly) {
    ASSERT_TRUE(service.running());
    for (const bool contents : {true, false}) {
        SCOPED_TRACE(contents ? "content mode" : "list mode");
        const auto spoken =
            broadcast({.blocked_words = gbk_words({"p", "a", "b", "c", "d", "e"})}, contents);
        EXPECT_EQ(spoken.back(), u16(kWelcome));
        EXPECT_EQ(controls.blocked_rows().size(), 6u);
    }
    EXPECT_EQ(voice.spoken().size(), 2u) << "one welcome per broadcast, nothing else";
    EXPECT_EQ(topic_pages_requested(service), "");
}

TEST_F(FilteredBroadcastTest, NothingNewSaysNothingAtAll) {
    ASSERT_TRUE(service.running());
    std::vector<Text> all;
    for (const auto& t : kFilterTopics) all.push_back(t.title_utf8);
    const auto spoken = broadcast({.only_new = true, .previous_titles = all}, true);
    EXPECT_TRUE(spoken.empty());
    EXPECT_TRUE(voice.all_calls().empty()) << "not even the purge";
    EXPECT_EQ(topic_pages_requested(service), "");

    // One new title among them: only it is read.
    all.erase(all.begin() + 4);  // D
    EXPECT_EQ(broadcast({.only_new = true, .previous_titles = all}, true),
              (std::vector<std::u16string>{u16(kWelcome), u16("第5条，D，w")}));
}

}  // namespace
}  // namespace sorvane
