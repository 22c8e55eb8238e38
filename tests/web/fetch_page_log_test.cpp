// The diagnostics line of a failed request: one warning in sorvane.web naming the method, the
// address without its query or credentials, and the failure message in UTF-8.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/web/fake_http_service.h"
#include "tests/web/web_test_util.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

using sorvane::testing::LogCapture;
using test::FakeHttpService;
using test::gbk;
using Level = platform::log::Level;
using Step = FakeHttpService::Step;

struct FailureLineCase {
    const char* what;
    Step step;
    int method;
    const char* line;  // UTF-8
};
const FailureLineCase kFailureLines[] = {
    {"a failure before any handle is opened", Step::check_platform, 0,
     "sorvane.web: GET https://s.example/top/summary failed: 700 当前系统不支持WinHttp服务!"},
    {"an address the service cannot split", Step::crack_url, 0,
     "sorvane.web: GET https://s.example/top/summary failed: 701 解析URL地址失败!"},
    {"a failure after the credentials are set", Step::cookie_option, 1,
     "sorvane.web: POST https://s.example/top/summary failed: 708 禁止自动设置Cookies失败!"},
    {"no answer from the server", Step::receive, 0,
     "sorvane.web: GET https://s.example/top/summary failed: 712 服务器未响应!"},
    {"a read failing mid-body", Step::read, 0,
     "sorvane.web: GET https://s.example/top/summary failed: 713 读取数据失败!"},
    {"a response whose header text cannot be read", Step::query_headers, 0,
     "sorvane.web: GET https://s.example/top/summary failed: the response header could not be "
     "read"},
};

TEST(FetchLog, EachFailedRequestWritesOneWarningWithoutQueryCredentialsOrCookie) {
    for (const FailureLineCase& c : kFailureLines) {
        SCOPED_TRACE(c.what);
        FakeHttpService fake;
        fake.fail_at = c.step;
        fake.fail_read_at = 1;
        Text cookies = "SUB=cookie-secret";
        LogCapture capture;
        fetch_page("https://user:pass-secret@s.example/top/summary?cate=realtimehot#top", c.method,
                   {.cookies = &cookies, .service = &fake});
        const auto warnings = capture.take_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], c.line);
        EXPECT_EQ(warnings[0].find("secret"), std::string::npos);
    }
}

struct AddressCase {
    const char* what;
    std::string url;  // GBK
    const char* shown;
};
const AddressCase kAddresses[] = {
    {"a topic link keeps its path, not its keyword",
     "https://s.example/weibo?q=%23A%23&Refer=", "https://s.example/weibo"},
    {"a port stays, the fragment goes", "http://127.0.0.1:8080/p#frag", "http://127.0.0.1:8080/p"},
    {"a query right after the host", "http://h.example?x=1", "http://h.example"},
    {"an @ in the path is not a user name", "http://h.example/a@b?x=1", "http://h.example/a@b"},
    {"a GBK path comes out in UTF-8", gbk("http://h.example/热搜?q=1"), "http://h.example/热搜"},
};

TEST(FetchLog, TheAddressShownIsCutBeforeItsQuery) {
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.what);
        FakeHttpService fake;
        fake.fail_at = Step::send;
        LogCapture capture;
        fetch_page(c.url, 0, {.service = &fake});
        const auto warnings = capture.take_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0],
                  std::string("sorvane.web: GET ") + c.shown + " failed: 711 发送请求失败!");
    }
}

TEST(FetchLog, ASuccessfulRequestWritesNoWarningAndItsStatusOnlyAtDebugLevel) {
    FakeHttpService fake;
    LogCapture capture;
    EXPECT_EQ(fetch_page("http://h.example/p?q=secret", 0, {.service = &fake}), "page");
    const auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::debug);
    EXPECT_EQ(lines[0].category, "sorvane.web");
    EXPECT_EQ(lines[0].message, "GET http://h.example/p: 200 OK");
}

}  // namespace
}  // namespace sorvane
