// The site's JSON ranking: the rows an answer gives, hostile answers, and the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "site/origins.h"
#include "site/side_ranking.h"
#include "tests/site/site_state.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_server.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

using testing::gbk;

// The origin that links are built on. It is separate from the one the ranking is asked from, which
// the request tests set with set_side_origin().
const std::string kOrigin = "https://s.example";

// (title in UTF-8, link after the origin)
using Rows = std::vector<std::pair<std::string, std::string>>;

Rows rows_of(const std::vector<SideRankingRow>& rows) {
    Rows out;
    for (const auto& r : rows) {
        EXPECT_TRUE(r.link.starts_with(kOrigin)) << r.link;
        out.emplace_back(platform::codepage::gbk_to_utf8(r.title), r.link.substr(kOrigin.size()));
    }
    return out;
}

// An answer whose data holds `data` (the members, without braces).
std::string answer(const std::string& data) {
    // For example, "realtime":[] becomes {"ok":1,"data":{"realtime":[]}}. The text is not checked,
    // so a test can also pass broken JSON through here.
    return R"({"ok":1,"data":{)" + data + "}}";
}

// One answer and the rows it must give, in order. The text in `why` names the case when a check
// fails.
struct RowsCase {
    const char* why;
    std::string json;
    Rows expected;
};

TEST(SideRanking, RowsArePinnedFirstThenByRealposWithoutAdverts) {
    // Three rules meet in most cases: which entries count, in what order, and how title and link
    // are made. In the link the # marks stay and are encoded, so "#A B#" gives q=%23A%20B%23,
    // while a title made from the word loses them. An entry without a usable realpos goes after
    // those that have one: X, B(2), Y, A(1) come out as A, B, X, Y.
    const RowsCase cases[] = {
        {"the pinned entry first, then realtime by realpos, not by the order listed",
         answer(R"("hotgov":{"word":"#Gov#","note":"Gov"},"realtime":[)"
                R"({"word":"C","realpos":3},{"word":"A","realpos":1},{"word":"B","realpos":2}])"),
         {{"Gov", "/weibo?q=%23Gov%23&Refer="},
          {"A", "/weibo?q=A&Refer="},
          {"B", "/weibo?q=B&Refer="},
          {"C", "/weibo?q=C&Refer="}}},
        {"without hotgov the first of hotgovs is pinned, and only it",
         answer(
             R"("hotgovs":[{"word":"#G1#"},{"word":"#G2#"}],"realtime":[{"word":"A","realpos":1}])"),
         {{"G1", "/weibo?q=%23G1%23&Refer="}, {"A", "/weibo?q=A&Refer="}}},
        {"adverts by is_ad (number, text, true) or by label 荐/商 are left out",
         answer(
             R"("realtime":[{"word":"Ad1","realpos":1,"is_ad":1},)"
             R"({"word":"Ad2","realpos":2,"is_ad":"1"},{"word":"Ad3","realpos":3,"is_ad":true},)"
             R"({"word":"Ad4","realpos":4,"label_name":"荐"},{"word":"Ad5","realpos":5,"icon_desc":"商"},)"
             R"({"word":"Hot","realpos":6,"is_ad":0,"label_name":"沸","icon_desc":"沸"}])"),
         {{"Hot", "/weibo?q=Hot&Refer="}}},
        {"num as a text or a number changes nothing",
         answer(
             R"("realtime":[{"word":"A","realpos":1,"num":"846770"},{"word":"B","realpos":2,"num":12}])"),
         {{"A", "/weibo?q=A&Refer="}, {"B", "/weibo?q=B&Refer="}}},
        {"word_scheme makes the link when present, word otherwise",
         answer(R"("realtime":[{"word":"A B","word_scheme":"#A B#","realpos":1},)"
                R"({"word":"C D","realpos":2},{"word":"E","word_scheme":"","realpos":3}])"),
         {{"A B", "/weibo?q=%23A%20B%23&Refer="},
          {"C D", "/weibo?q=C%20D&Refer="},
          {"E", "/weibo?q=E&Refer="}}},
        {"the title is the note as it stands, else the word without its # marks",
         answer(R"("realtime":[{"word":"#W1#","note":"Note #1","realpos":1},)"
                R"({"word":"#W2#","note":"","realpos":2},{"word":"#W3#","note":7,"realpos":3}])"),
         {{"Note #1", "/weibo?q=%23W1%23&Refer="},
          {"W2", "/weibo?q=%23W2%23&Refer="},
          {"W3", "/weibo?q=%23W3%23&Refer="}}},
        {"a Chinese word: GBK title, percent-encoded UTF-8 link",
         answer(R"("realtime":[{"word":"中文","word_scheme":"#中文#","realpos":1}])"),
         {{"中文", "/weibo?q=%23%E4%B8%AD%E6%96%87%23&Refer="}}},
        {"realpos as a text counts; a missing or odd one goes last, in listed order",
         answer(R"("realtime":[{"word":"X"},{"word":"B","realpos":"2"},{"word":"Y","realpos":{}},)"
                R"({"word":"A","realpos":1.0}])"),
         {{"A", "/weibo?q=A&Refer="},
          {"B", "/weibo?q=B&Refer="},
          {"X", "/weibo?q=X&Refer="},
          {"Y", "/weibo?q=Y&Refer="}}},
        {"entries without a usable word give no row; the others stay",
         answer(
             R"("hotgov":{"note":"no word"},"realtime":[{"word":5,"realpos":1},{"realpos":2},)"
             R"({"word":"","realpos":3},{"word":"##","realpos":4},{"word":"a\u0000b","realpos":5},)"
             R"("text",7,null,{"word":"Ok","realpos":6}])"),
         {{"Ok", "/weibo?q=Ok&Refer="}}},
        {"wrong types for the containers give what is still usable",
         answer(R"("hotgov":"Gov","hotgovs":{},"realtime":{"word":"A"})"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Whole lists are compared, so an extra row, a lost one or a changed order fails the case.
        EXPECT_EQ(rows_of(parse_side_ranking(c.json, kOrigin)), c.expected);
    }
}

// A realtime list of `count` entries written last to first, so that only the realpos
// puts them in order.
std::string long_ranking(int count, const std::string& padding = {}) {
    // For a count of 3 the list reads T3, T2, T1, with realpos 3, 2, 1. `padding` goes after the
    // closing braces, outside the JSON value.
    std::string json = R"({"ok":1,"data":{"realtime":[)";
    for (int i = count; i >= 1; --i) {
        json += R"({"word":"T)" + std::to_string(i) + R"(","realpos":)" + std::to_string(i) + "}";
        // The entry with i == 1 is written last and takes no comma, since JSON allows none before
        // the closing bracket.
        if (i > 1) json += ",";
    }
    return json + "]}}" + padding;
}

TEST(SideRanking, HostileAnswersGiveNoRowAndNeverCrash) {
    // Never closed, and deep enough that a parser which calls itself once per level could run out
    // of stack.
    const std::string deep_arrays(100000, '[');
    std::string deep_objects;
    for (int i = 0; i < 50000; ++i) deep_objects += R"({"a":)";
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "<html>403 Forbidden</html>"},
        {"nothing", ""},
        {"JSON but no data", R"({"ok":-100,"url":"https://passport.example/visitor"})"},
        {"data of the wrong type", R"({"ok":1,"data":[{"word":"A","realpos":1}]})"},
        {"the answer an array", R"([{"word":"A"}])"},
        {"cut off mid-way", answer(R"("realtime":[{"word":"A","realpos":1},{"word":"B)")},
        {"a raw NUL inside a text",
         answer(std::string(R"("realtime":[{"word":"A)") + '\0' + R"(B","realpos":1}])")},
        {"a NUL byte after the answer", answer(R"("realtime":[{"word":"A"}])") + '\0'},
        {"invalid UTF-8 in a word",
         answer("\"realtime\":[{\"word\":\"\xC0\xAF\xFF\",\"realpos\":1}]")},
        {"arrays nested 100000 deep", deep_arrays},
        {"objects nested 50000 deep in the answer", answer(R"("realtime":)" + deep_objects)},
        {"a realtime nested deeper than a ranking is",
         answer(R"("x":)" + std::string(40, '[') + std::string(40, ']') +
                R"(,"realtime":[{"word":"A"}])")},
    };
    for (const auto& [why, json] : cases) {
        SCOPED_TRACE(why);
        EXPECT_TRUE(parse_side_ranking(json, kOrigin).empty());
    }
}

TEST(SideRanking, ManyEntriesGiveTheFirstHundredByRealpos) {
    // At about 34 bytes an entry this is some 3.4 MB of JSON, which has to stay within kJsonLimit
    // for there to be rows at all. T1 is the very last entry, so the cut to the maximum must come
    // after the sorting.
    const auto rows = parse_side_ranking(long_ranking(100000), kOrigin);
    // Fatal, because front() and back() are undefined on an empty vector.
    ASSERT_EQ(rows.size(), kSideRankingMaxRows);
    EXPECT_EQ(rows.front().title, "T1");
    EXPECT_EQ(rows.back().title, "T100");
}

TEST(SideRanking, AnAnswerOverTheLimitIsNotReadOneAtItIs) {
    const std::string ranking = long_ranking(3);
    // Spaces after a JSON value are allowed, so this is still the same valid ranking, now exactly
    // kJsonLimit bytes long.
    const std::string at_limit = ranking + std::string(kJsonLimit - ranking.size(), ' ');
    EXPECT_EQ(parse_side_ranking(at_limit, kOrigin).size(), 3u);
    // One space more changes nothing in the JSON, so only the length can be the reason for the
    // empty result.
    EXPECT_TRUE(parse_side_ranking(at_limit + " ", kOrigin).empty());
    // What a 50 MB answer would give, had the request not been cut at the limit.
    EXPECT_TRUE(parse_side_ranking(ranking + std::string(50u << 20, ' '), kOrigin).empty());
}

// ---- The request ---------------------------------------------------------------------

TEST(SideRankingRequest, CarriesTheSitesRefererAndNoCookie) {
    testing::SiteState site_state;
    const std::string body = answer(R"("realtime":[{"word":"中文","realpos":1}])");
    // The header names gbk while the body is UTF-8. If the reader followed the header, the word
    // and its link would come out wrong below.
    test::TestServer server(R"({"listeners": [{"name": "side"}], "routes": {)"
                            R"("/ajax/side/hotSearch": {"headers": [["Content-Type", )"
                            R"("application/json; charset=gbk"]], "body": )" +
                            testing::json_string(body) + "}}}");
    ASSERT_TRUE(server.ok()) << server.error();
    // The empty path gives the origin without a slash at the end. This is where the request goes,
    // while kOrigin, passed to the fetch, only goes into the links.
    set_side_origin(server.url("side", ""));

    const SideRanking side = fetch_side_ranking(kOrigin);
    EXPECT_EQ(side.outcome, PageOutcome::page);
    // The bytes as they came, whatever charset the answer names.
    EXPECT_EQ(rows_of(side.rows), (Rows{{"中文", "/weibo?q=%E4%B8%AD%E6%96%87&Refer="}}));

    const auto requests = server.requests();
    // Exactly one request: nothing is fetched beforehand, for instance to get a cookie. Fatal,
    // because requests[0] is taken next.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.request_line(), "GET /ajax/side/hotSearch HTTP/1.1");
    // The referrer is the root page of the origin asked, with its slash, and not kOrigin.
    EXPECT_EQ(r.header("Referer"), server.url("side", "/"));
    EXPECT_EQ(r.header("Cookie"), "");
    EXPECT_EQ(r.header("User-Agent"),
              "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
    EXPECT_EQ(r.header("Accept"), "text/html, application/xhtml+xml, */*");
    // The lines in the order they were sent, which looking a header up by its name cannot show.
    const auto lines = r.header_lines();
    const auto referer = std::find(lines.begin(), lines.end(), "Referer: " + r.header("Referer"));
    const auto agent =
        std::find(lines.begin(), lines.end(), "User-Agent: " + r.header("User-Agent"));
    // Both iterators come from the same vector, so the smaller one is the earlier line. A Referer
    // line that was not found would be end() and fail here.
    EXPECT_LT(referer, agent) << "the caller's line comes before the fixed ones";
}

struct OutcomeCase {
    const char* why;
    // The JSON of the ranking's route. Empty means that the request is sent to an address where
    // nobody listens.
    std::string route;
    PageOutcome outcome;
};

TEST(SideRankingRequest, FailuresBecomeOutcomes) {
    testing::SiteState site_state;
    // A 403 still counts as a page: the status does not become an outcome of its own, and there
    // are no rows because the body has no data. The second body is 4 * 1024 * 1024 + 1 = 4194305
    // spaces, one byte over the limit.
    const OutcomeCase cases[] = {
        {"refused without the right referrer",
         R"({"status": 403, "reason": "Forbidden", "body": "{\"ok\":-1}"})", PageOutcome::page},
        {"an answer over 4 MiB", R"({"body": " ", "body_repeat": 4194305})",
         PageOutcome::too_large},
        {"nothing listening", "", PageOutcome::unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty route leaves "routes" an empty object, so the server's configuration remains
        // valid JSON.
        const std::string routes = c.route.empty() ? "" : R"("/ajax/side/hotSearch": )" + c.route;
        test::TestServer server(R"({"listeners": [{"name": "side"}], "routes": {)" + routes + "}}");
        ASSERT_TRUE(server.ok()) << server.error();
        // Set anew in each round, since each server has its own address and the one before is
        // already gone.
        set_side_origin(c.route.empty() ? testing::SiteState::kNowhere : server.url("side", ""));
        const SideRanking side = fetch_side_ranking(kOrigin);
        EXPECT_EQ(side.outcome, c.outcome);
        // Holds for the 403 as well, where the outcome alone would not tell that nothing usable
        // came.
        EXPECT_TRUE(side.rows.empty());
    }
}

}  // namespace
}  // namespace sorvane
