// A topic's detail page: the lead it holds, hostile markup, and the request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "site/origins.h"
#include "site/topic_detail.h"
#include "tests/site/site_state.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_server.h"
#include "tests/support/test_texts.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

using testing::gbk;

// The band with its two lists: the category, then the lead's.
std::string band(const std::string& second_list,
                 const std::string& first_list = "<dl><dt>分类：</dt><dd>社会</dd></dl>") {
    return "<html><head><meta charset=\"utf-8\"></head><body>"
           "<div class=\"m-main\" id=\"pl_topicband\">\n" +
           first_list + "\n" + second_list +
           "\n<div class=\"g-list-a data\"><ul><li>1.2亿阅读</li></ul></div>\n" +
           "</div></body></html>";
}

struct LeadCase {
    const char* why;
    std::string page;  // UTF-8
    std::string lead;  // UTF-8
};

TEST(TopicDetailLead, IsTheLastItemOfTheSecondListThatIsNotTheHostRow) {
    const LeadCase cases[] = {
        {"a lead after the host row",
         band("<dl><dt>导语：</dt><dd class=\"host-row\">主持人：某某</dd><dd>一段导语</dd></dl>"),
         "一段导语"},
        {"暂无 means none",
         band("<dl><dt>导语：</dt><dd class=\"host-row\">主持人</dd><dd>暂无</dd></dl>"), ""},
        {"暂无 with white space around it", band("<dl><dd>\n  暂无 \n</dd></dl>"), ""},
        {"only the host row", band("<dl><dd class=\"host-row\">主持人：某某</dd></dl>"), ""},
        {"a host row after the lead leaves the lead",
         band("<dl><dd>导语在前</dd><dd class='row host-row'>主持人</dd></dl>"), "导语在前"},
        {"a class that only begins like the host row's is not it",
         band("<dl><dd class=\"host-row\">主持人</dd><dd class=\"host-rows\">仍是导语</dd></dl>"),
         "仍是导语"},
        {"no second list", band("", "<dl><dt>分类：</dt><dd>社会</dd></dl>"), ""},
        {"no band", "<div id=\"pl_topicband2\"><dl></dl><dl><dd>不在这里</dd></dl></div>", ""},
        {"entities decoded",
         band("<dl><dd>&lt;b&gt; &amp; &quot;x&quot; &#20013;&#x6587;&nbsp;&hellip; &foo; "
              "&amp</dd></dl>"),
         "<b> & \"x\" 中文 … &foo; &amp"},
        {"a character GBK lacks, and a zero, as ?", band("<dl><dd>a&#x1F600;b&#0;c</dd></dl>"),
         "a?b?c"},
        {"tags removed, a line break a space",
         band("<dl><dd>一<b>段</b><a href=\"/x\">导语</a><br>第二句</dd></dl>"), "一段导语 第二句"},
        {"white space made one and trimmed", band("<dl><dd>\n  导语  \n\t 第二行 </dd></dl>"),
         "导语 第二行"},
        {"a list nested in the first list is not the second",
         band("<dl><dd>导语</dd></dl>", "<dl><dd>分类<dl><dd>内层</dd></dl></dd></dl>"), "导语"},
        {"a list nested in the lead is part of its text",
         band("<dl><dd>外<dl><dd>内</dd></dl>层</dd></dl>"), "外 内 层"},
        {"items without end tags", band("<dl><dt>导语<dd>第一<dd>第二</dl>"), "第二"},
        {"markup in any case, any quotes, spaces around =",
         "<DIV Class='x' ID = pl_topicband><DL><DD>分类</DD></DL><dl><DD CLASS=HOST-ROW>主持</DD>"
         "<Dd>导语</dD></dl></DIV>",
         "导语"},
        {"comments and scripts hold nothing",
         band("<dl><dd><!-- <dd>注释</dd> -->导语<script>var s = "
              "\"</dd><dd>x\";</script></dd></dl>"),
         "导语"},
        {"a list after the band's end is outside it",
         "<div id=\"pl_topicband\"><dl><dd>分类</dd></dl></div><dl><dd>外面</dd></dl>", ""},
        {"the band's own kind nested inside it",
         "<div "
         "id=\"pl_topicband\"><div><dl><dd>分类</dd></dl></div><div><dl><dd>导语</dd></dl></div></"
         "div>",
         "导语"},
        {"a lone < is text", band("<dl><dd>1 < 2 <> 3</dd></dl>"), "1 < 2 <> 3"},
        {"a page cut off inside a tag keeps what came before",
         "<div id=\"pl_topicband\"><dl><dd>分类</dd></dl><dl><dd>导语<b", "导语"},
        {"an attribute quote left open swallows the rest",
         "<div id=\"pl_topicband\"><dl><dd>分类</dd></dl><dl><dd "
         "class=\"host-row>导语</dd></dl></div>",
         ""},
        {"the band on an element that cannot hold one",
         "<br id=\"pl_topicband\"><dl></dl><dl><dd>x</dd></dl>", ""},
        {"an empty page", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(topic_detail_lead(gbk(c.page)), gbk(c.lead));
    }
}

TEST(TopicDetailLead, HugeOrDeeplyNestedMarkupGivesNoLead) {
    const std::string opener = "<div id=\"pl_topicband\">";
    std::string nested_lists;
    for (int i = 0; i < 500000; ++i) nested_lists += "<dl>";
    const std::string pages[] = {
        opener + nested_lists,
        opener + std::string(10u << 20, '<'),
        opener + "<dl></dl><dl><dd class=\"" + std::string(10u << 20, 'x'),
        std::string(10u << 20, '&'),
    };
    for (const auto& page : pages) EXPECT_EQ(topic_detail_lead(page), "");
}

// ---- The request ---------------------------------------------------------------------

TEST(TopicDetailRequest, AsksForTheTitleWithoutHashMarksAndNoCookie) {
    testing::SiteState site_state;
    const std::string page =
        band("<dl><dd class=\"host-row\">主持人</dd><dd>来自详情页的导语</dd></dl>");
    test::TestServer server(
        R"({"listeners": [{"name": "detail"}], "routes": {"/topic/detail*": {"headers": )"
        R"([["Content-Type", "text/html; charset=utf-8"]], "body": )" +
        testing::json_string(page) + "}}}");
    ASSERT_TRUE(server.ok()) << server.error();
    set_topic_detail_origin(server.url("detail", ""));

    EXPECT_EQ(fetch_topic_detail_lead(gbk("#中文 A#")), gbk("来自详情页的导语"));
    EXPECT_EQ(fetch_topic_detail_lead(gbk("##")), "") << "nothing to ask";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line(), "GET /topic/detail?q=%E4%B8%AD%E6%96%87%20A HTTP/1.1");
    EXPECT_EQ(requests[0].header("Cookie"), "");
    EXPECT_EQ(requests[0].header("Referer"), "");

    set_topic_detail_origin(testing::SiteState::kNowhere);
    EXPECT_EQ(fetch_topic_detail_lead(gbk("中文")), "") << "unreachable";
}

// The sample service's detail pages, as the demo and the end-to-end tests meet them.
TEST(TopicDetailRequest, TheSampleServiceHasLeadsOnlyOnItsDetailPagesWhenAskedTo) {
    testing::SiteState site_state;
    testing::SampleService service({{"A", "x"}, {"B", ""}}, {}, testing::SampleFlavour::plain, 0, 0,
                                   {"--detail-leads-only"});
    ASSERT_TRUE(service.running());
    set_topic_detail_origin(service.origin());
    EXPECT_EQ(fetch_topic_detail_lead("A"), "x");
    EXPECT_EQ(fetch_topic_detail_lead("B"), "") << "暂无";
    const Text topic_page = fetch_page(service.origin() + "/weibo?q=%23A%23&Refer=");
    EXPECT_NE(topic_page, "");
    EXPECT_EQ(topic_page.find(gbk("导语：")), Text::npos) << "no lead paragraph on the topic page";
}

TEST(TopicDetailRequest, AStopEndsAFetchThatHangs) {
    testing::SiteState site_state;
    test::TestServer server(
        R"({"listeners": [{"name": "detail"}], "routes": {"/topic/detail*": {"hang": true}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    set_topic_detail_origin(server.url("detail", ""));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_topic_detail_lead("A",
                                      [began] {
                                          return std::chrono::steady_clock::now() - began >
                                                 std::chrono::milliseconds(200);
                                      }),
              "");
    // Ended by the stop, far below the receive timeout of 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
}

}  // namespace
}  // namespace sorvane
