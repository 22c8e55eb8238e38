#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_server.h"
#include "tests/web/fake_http_service.h"
#include "tests/web/web_test_util.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

using test::FakeHttpService;
using test::gbk;
using test::u16;
using Step = FakeHttpService::Step;

constexpr const char* kUserAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
constexpr const char* kAccept = "Accept: text/html, application/xhtml+xml, */*\r\n";
constexpr const char* kAcceptEncoding = "Accept-Encoding: gbk, GB2312\r\n";
constexpr const char* kAcceptLanguage = "Accept-Language: zh-cn\r\n";
constexpr const char* kCacheControl = "Cache-Control: no-cache\r\n";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded\r\n";

std::u16string default_lines() {
    return u16(std::string(kUserAgent) + kAccept + kAcceptEncoding + kAcceptLanguage +
               kCacheControl);
}

// ---------------------------------------------------------------------------------------
// The request fetch_page asks the service for

TEST(FetchRequest, WithEverythingOmittedSendsAPlainGetWithTheFiveDefaultLines) {
    FakeHttpService fake;
    EXPECT_EQ(fetch_page("http://example.test/p?q=1", 0, {.service = &fake}), "page");
    EXPECT_EQ(fake.url, u"http://example.test/p?q=1");
    EXPECT_EQ(fake.access_type, platform::http::kAccessNoProxy);
    EXPECT_EQ(fake.proxy, u"");
    EXPECT_EQ(fake.host, u"example.test");
    EXPECT_EQ(fake.port, 80);
    EXPECT_EQ(fake.verb, u"GET");
    EXPECT_EQ(fake.object_name, u"/p?q=1");
    EXPECT_EQ(fake.flags, 0u);
    EXPECT_EQ(fake.timeouts, (std::vector<int>{30000, 30000, 30000, 30000}));
    EXPECT_TRUE(fake.credentials.empty());
    using Option = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(fake.options, (std::vector<Option>{{63, 1}}));  // cookies off, redirects on
    EXPECT_EQ(fake.headers, default_lines());
    EXPECT_EQ(fake.header_modifiers, 0xA0000000u);
    EXPECT_EQ(fake.body, "");
}

TEST(FetchRequest, SecureUrlsAndEmptyPaths) {
    FakeHttpService fake;
    fetch_page("https://example.test:8443?x=1", 0, {.service = &fake});
    EXPECT_EQ(fake.port, 8443);
    EXPECT_EQ(fake.flags, platform::http::kFlagSecure);
    EXPECT_EQ(fake.object_name, u"/");  // an empty path drops the query
}

struct HeaderCase {
    const char* name;
    const char* extra_headers;
    int method;
    const char* cookies;  // nullptr: omitted
    std::string expected;
};
const HeaderCase kHeaderCases[] = {
    {"the caller's lines come first", "X-A: 1\r\nX-B: 2", 0, nullptr,
     std::string("X-A: 1\r\nX-B: 2\r\n") + kUserAgent + kAccept + kAcceptEncoding +
         kAcceptLanguage + kCacheControl},
    {"a lower-case name with its space suppresses the default", "user-agent: X", 0, nullptr,
     std::string("user-agent: X\r\n") + kAccept + kAcceptEncoding + kAcceptLanguage +
         kCacheControl},
    {"without the space after the colon it does not", "User-Agent:x", 0, nullptr,
     std::string("User-Agent:x\r\n") + kUserAgent + kAccept + kAcceptEncoding + kAcceptLanguage +
         kCacheControl},
    {"POST adds the form type after Accept-Language", "", 1, nullptr,
     std::string(kUserAgent) + kAccept + kAcceptEncoding + kAcceptLanguage + kFormType +
         kCacheControl},
    {"the Content-Type search is case-sensitive", "content-type: text/plain", 1, nullptr,
     std::string("content-type: text/plain\r\n") + kUserAgent + kAccept + kAcceptEncoding +
         kAcceptLanguage + kFormType + kCacheControl},
    {"an exact Content-Type: suppresses it even without a space", "Content-Type:text/plain", 1,
     nullptr,
     std::string("Content-Type:text/plain\r\n") + kUserAgent + kAccept + kAcceptEncoding +
         kAcceptLanguage + kCacheControl},
    {"other methods get no Content-Type", "", 3, nullptr,
     std::string(kUserAgent) + kAccept + kAcceptEncoding + kAcceptLanguage + kCacheControl},
    {"cookies go last", "", 0, "a=1; b=2",
     std::string(kUserAgent) + kAccept + kAcceptEncoding + kAcceptLanguage + kCacheControl +
         "Cookie: a=1; b=2\r\n"},
    {"supplied but empty cookies send no line", "", 0, "",
     std::string(kUserAgent) + kAccept + kAcceptEncoding + kAcceptLanguage + kCacheControl},
    {"the caller's own cookie line wins", "COOKIE: z=9", 0, "a=1",
     std::string("COOKIE: z=9\r\n") + kUserAgent + kAccept + kAcceptEncoding + kAcceptLanguage +
         kCacheControl},
};

TEST(FetchRequest, DefaultHeaderTable) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        FakeHttpService fake;
        Text cookies = c.cookies != nullptr ? c.cookies : "";
        fetch_page("http://h/", c.method,
                   {.cookies = c.cookies != nullptr ? &cookies : nullptr,
                    .extra_headers = c.extra_headers,
                    .service = &fake});
        EXPECT_EQ(fake.headers, u16(c.expected));
    }
}

TEST(FetchRequest, MethodNumbersAndBodies) {
    const std::pair<int, const char16_t*> verbs[] = {
        {-1, u"GET"},   {0, u"GET"},   {1, u"POST"},    {2, u"HEAD"}, {3, u"PUT"}, {4, u"OPTIONS"},
        {5, u"DELETE"}, {6, u"TRACE"}, {7, u"CONNECT"}, {8, u"GET"},  {9, u"GET"}};
    for (const auto& [method, verb] : verbs) {
        FakeHttpService fake;
        fetch_page("http://h/", method, {.post_data = "k=v&x", .service = &fake});
        EXPECT_EQ(fake.verb, verb) << method;
        EXPECT_EQ(fake.body, "k=v&x") << method;  // the body goes out whatever the method
    }
}

TEST(FetchRequest, TimeoutsProxiesAndCredentials) {
    for (const auto& [seconds, ms] : {std::pair{5, 5000}, {1, 1000}, {0, 30000}, {-3, 30000}}) {
        FakeHttpService fake;
        fetch_page("http://h/", 0, {.timeout_seconds = seconds, .service = &fake});
        EXPECT_EQ(fake.timeouts, (std::vector<int>(4, ms))) << seconds;
    }

    for (const auto& [url, proxy] :
         {std::pair{"http://h/", u"http=proxy1:8080"}, std::pair{"https://h/", u"proxy1:8080"}}) {
        FakeHttpService fake;
        fetch_page(url, 0, {.proxy = "proxy1:8080", .service = &fake});
        EXPECT_EQ(fake.access_type, platform::http::kAccessNamedProxy);
        EXPECT_EQ(fake.proxy, proxy);
    }

    struct CredentialCase {
        FetchOptions options;
        size_t expected;
    };
    CredentialCase cases[] = {
        {{.user_name = "u"}, 0},  // a half gives nothing
        {{.password = "p"}, 0},
        {{.proxy_user_name = "pu"}, 0},
        {{.user_name = "u", .password = "p"}, 1},
        {{.user_name = "u", .password = "p", .proxy_user_name = "pu", .proxy_password = "pp"}, 2},
    };
    for (CredentialCase& c : cases) {
        FakeHttpService fake;
        c.options.service = &fake;
        fetch_page("http://h/", 0, c.options);
        ASSERT_EQ(fake.credentials.size(), c.expected);
        if (c.expected >= 1) {
            EXPECT_EQ(fake.credentials[0].target, platform::http::kAuthTargetServer);
            EXPECT_EQ(fake.credentials[0].user, u"u");
            EXPECT_EQ(fake.credentials[0].password, u"p");
        }
        if (c.expected == 2) {
            EXPECT_EQ(fake.credentials[1].target, platform::http::kAuthTargetProxy);
            EXPECT_EQ(fake.credentials[1].user, u"pu");
        }
    }
}

TEST(FetchRequest, CookieAndRedirectOptions) {
    using Option = std::pair<std::uint32_t, std::uint32_t>;
    FakeHttpService omitted;
    fetch_page("http://h/", 0, {.no_redirect = true, .service = &omitted});
    EXPECT_EQ(omitted.options, (std::vector<Option>{{63, 1}, {63, 2}}));

    FakeHttpService supplied;
    Text cookies;
    fetch_page("http://h/", 0, {.cookies = &cookies, .service = &supplied});
    EXPECT_EQ(supplied.options, (std::vector<Option>{{79, 1}}));
}

// ---------------------------------------------------------------------------------------
// Failures

struct FailureCase {
    Step step;
    const char* message;  // UTF-8
    std::vector<platform::http::Handle> closed;
    int pumps;  // pending-message pumps before the handles are closed
};

TEST(FetchFailure, EachStepGivesItsMessageAndLeavesTheOtherOutputsAlone) {
    constexpr auto S = FakeHttpService::kSession;
    constexpr auto C = FakeHttpService::kConnection;
    constexpr auto R = FakeHttpService::kRequest;
    const FailureCase cases[] = {
        {Step::check_platform, "700 当前系统不支持WinHttp服务!", {0, 0, 0}, 0},
        {Step::crack_url, "701 解析URL地址失败!", {0, 0, 0}, 1},
        {Step::open_session, "702 创建WinHttp会话失败!", {0, 0, 0}, 1},
        {Step::connect, "703 创建WinHttp连接失败!", {0, 0, S}, 1},
        {Step::open_request, "704 创建WinHttp请求失败!", {0, C, S}, 1},
        {Step::set_timeouts, "705 设置超时时间失败!", {R, C, S}, 1},
        {Step::server_credentials, "707 设置代理凭证失败!", {R, C, S}, 0},
        {Step::proxy_credentials, "707 设置代理凭证失败!", {R, C, S}, 0},
        {Step::cookie_option, "708 禁止自动设置Cookies失败!", {R, C, S}, 0},
        {Step::redirect_option, "709 重定向设置失败!", {R, C, S}, 0},
        {Step::add_headers, "710 设置协议头失败!", {R, C, S}, 1},
        {Step::send, "711 发送请求失败!", {R, C, S}, 1},
        {Step::receive, "712 服务器未响应!", {R, C, S}, 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.message);
        FakeHttpService fake;
        fake.fail_at = c.step;
        Text cookies = "mine=1", returned_cookies = "keep", returned_headers = "keep";
        Text location = "keep", status = "keep";
        ByteArray bytes = {1, 2, 3};
        test::PumpCounter pumps;
        const Text page = fetch_page("http://h/", 0,
                                     {.cookies = &cookies,
                                      .returned_cookies = &returned_cookies,
                                      .returned_headers = &returned_headers,
                                      .no_redirect = true,
                                      .user_name = "u",
                                      .password = "p",
                                      .proxy_user_name = "pu",
                                      .proxy_password = "pp",
                                      .redirect_location = &location,
                                      .status_text = &status,
                                      .returned_bytes = &bytes,
                                      .service = &fake});
        EXPECT_EQ(page, "");
        EXPECT_EQ(status, gbk(c.message));
        EXPECT_EQ(fake.closed, c.closed);
        EXPECT_EQ(pumps.count(), c.pumps);
        EXPECT_EQ(cookies, "mine=1");
        EXPECT_EQ(returned_cookies, "keep");
        EXPECT_EQ(returned_headers, "keep");
        EXPECT_EQ(location, "keep");
        EXPECT_EQ(bytes, (ByteArray{1, 2, 3}));
    }
}

TEST(FetchFailure, AReadFailingMidBodyKeepsWhatCameAndTheStatusFromTheHeaders) {
    FakeHttpService fake;
    fake.fail_at = Step::read;
    fake.fail_read_at = 2;
    fake.body_pieces = {"first ", "second"};
    fake.raw_headers = u"HTTP/1.1 206 Partial\r\n\r\n";
    Text status = "keep";
    ByteArray bytes;
    EXPECT_EQ(fetch_page("http://h/", 0,
                         {.status_text = &status, .returned_bytes = &bytes, .service = &fake}),
              "first ");
    EXPECT_EQ(status, "206 Partial");
    EXPECT_EQ(bytes, bytes_from_text("first "));
}

TEST(FetchFailure, AReadFailureStaysWhenTheHeadersCannotBeReadEither) {
    FakeHttpService fake;
    fake.fail_at = Step::read;
    fake.fail_read_at = 1;
    fake.headers_unreadable = true;
    Text status, headers = "keep";
    ByteArray bytes = {9};
    test::PumpCounter pumps;
    EXPECT_EQ(fetch_page("http://h/", 0,
                         {.returned_headers = &headers,
                          .status_text = &status,
                          .returned_bytes = &bytes,
                          .service = &fake}),
              "");
    EXPECT_EQ(status, gbk("713 读取数据失败!"));
    EXPECT_EQ(headers, "keep");
    EXPECT_EQ(bytes, ByteArray{9});
    EXPECT_EQ(pumps.count(), 1);
    EXPECT_EQ(fake.closed.size(), 3u);
}

TEST(FetchFailure, UnreadableHeadersGiveTheEmptyTextAndWriteNothing) {
    FakeHttpService fake;
    fake.fail_at = Step::query_headers;
    Text status = "keep";
    ByteArray bytes = {9};
    EXPECT_EQ(fetch_page("http://h/", 0,
                         {.status_text = &status, .returned_bytes = &bytes, .service = &fake}),
              "");
    EXPECT_EQ(status, "keep");
    EXPECT_EQ(bytes, ByteArray{9});
}

TEST(FetchFailure, CookiesThatWouldBreakIntoANewHeaderLineAreRefused) {
    FakeHttpService fake;
    Text cookies = "a=1\r\nX-Injected: 1";
    Text status;
    EXPECT_EQ(
        fetch_page("http://h/", 0, {.cookies = &cookies, .status_text = &status, .service = &fake}),
        "");
    EXPECT_EQ(status, gbk("710 设置协议头失败!"));
    EXPECT_EQ(fake.headers, u"");  // nothing reached the service
}

// ---------------------------------------------------------------------------------------
// Against a real server on loopback

class FetchLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::test_certificates().ok);
        ASSERT_TRUE(service().add_trusted_ca_file(test::test_certificates().ca_file));
    }
    static platform::http::CurlHttpService& service() {
        static platform::http::CurlHttpService s;
        return s;
    }
    static std::string config(const std::string& routes) {
        const auto& certs = test::test_certificates();
        return R"({"listeners": [{"name": "plain"}, {"name": "tls", "cert": ")" +
               certs.cert("good") + R"(", "key": ")" + certs.key("good") + R"("}], "routes": )" +
               routes + "}";
    }
};

TEST_F(FetchLoopback, TheDefaultRequestAsReceived) {
    test::TestServer server(config(R"({"*": {"body": "ok"}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(fetch_page(server.url("plain", "/top?x=1"), 0, {.service = &service()}), "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line(), "GET /top?x=1 HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(server.port("plain")),
        std::string(kUserAgent).substr(0, std::string(kUserAgent).size() - 2),
        "Accept: text/html, application/xhtml+xml, */*",
        "Accept-Encoding: gbk, GB2312",
        "Accept-Language: zh-cn",
        "Cache-Control: no-cache",
        "Connection: Keep-Alive"};
    EXPECT_EQ(requests[0].header_lines(), expected);
    EXPECT_EQ(requests[0].body(), "");
}

TEST_F(FetchLoopback, AnHttpsPageWithTheDefaultServiceComesBackInGbk) {
    const auto& certs = test::test_certificates();
    ASSERT_TRUE(platform::http::default_http_service().add_trusted_ca_file(certs.ca_file));
    test::TestServer server(config(
        R"({"*": {"body": "<html><head><meta charset=\"utf-8\"></head><body>实时热搜</body></html>"}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(fetch_page(server.url("tls", "/top/summary?cate=realtimehot"), 0),
              gbk("<html><head><meta charset=\"utf-8\"></head><body>实时热搜</body></html>"));
}

TEST_F(FetchLoopback, PostWithCookiesMergesTheResponsesCookies) {
    test::TestServer server(config(R"({"*": {"status": 302, "reason": "Found",
        "headers": [["Set-Cookie", "b=3; Path=/"], ["Set-Cookie", "c=4"], ["Location", "/next"]]}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    Text cookies = "a=1; b=2", returned_cookies, location, status;
    fetch_page(server.url("plain", "/login"), 1,
               {.post_data = "user=x",
                .cookies = &cookies,
                .returned_cookies = &returned_cookies,
                .no_redirect = true,
                .redirect_location = &location,
                .status_text = &status,
                .service = &service()});
    const auto r = server.requests().back();
    EXPECT_EQ(r.request_line(), "POST /login HTTP/1.1");
    EXPECT_EQ(r.header("Cookie"), "a=1; b=2");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.body(), "user=x");
    EXPECT_EQ(status, "302 Found");
    EXPECT_EQ(location, "/next");
    EXPECT_EQ(returned_cookies, "b=3; c=4;a=1");
    EXPECT_EQ(cookies, "b=3; c=4;a=1");
}

TEST_F(FetchLoopback, ABodyWithAZeroByteIsKeptWholeInTheBytes) {
    test::TestServer server(config(R"({"*": {"body_hex": "41420043"}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    ByteArray bytes;
    EXPECT_EQ(
        fetch_page(server.url("plain", "/"), 0, {.returned_bytes = &bytes, .service = &service()}),
        "AB");
    EXPECT_EQ(bytes, (ByteArray{0x41, 0x42, 0x00, 0x43}));
}

TEST_F(FetchLoopback, AConnectionLostMidBodyGivesThePartAndTheStatus) {
    test::TestServer server(config(R"({"*": {"body": "0123456789", "close_after": 4}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    Text status;
    EXPECT_EQ(
        fetch_page(server.url("plain", "/"), 0, {.status_text = &status, .service = &service()}),
        "0123");
    EXPECT_EQ(status, "200 OK");
}

struct HostileCase {
    const char* name;
    std::string url_listener;
    std::string path;
    int timeout_seconds;
    const char* message;  // UTF-8
    bool reaches_server;
};

TEST_F(FetchLoopback, HostileServersAndInputsAreRefused) {
    const auto& certs = test::test_certificates();
    test::TestServer server(R"({"listeners": [{"name": "plain"},
        {"name": "tls", "cert": ")" +
                            certs.cert("good") + R"(", "key": ")" + certs.key("good") +
                            R"("}, {"name": "badtls", "cert": ")" + certs.cert("wrong_name") +
                            R"(", "key": ")" + certs.key("wrong_name") + R"("}],
        "routes": {"/loop": {"status": 302, "headers": [["Location", "/loop"]]},
                   "/down": {"status": 302, "headers": [["Location", "http://127.0.0.1:{port:plain}/"]]},
                   "/idle": {"hang": true},
                   "*": {"body": "ok"}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    const HostileCase cases[] = {
        {"a certificate for another name", "badtls", "/", 5, "711 发送请求失败!", false},
        {"a redirect from https to http", "tls", "/down", 5, "712 服务器未响应!", true},
        {"an endless redirect loop", "plain", "/loop", 5, "712 服务器未响应!", true},
        {"a server that never answers", "plain", "/idle", 1, "712 服务器未响应!", true},
        {"CR LF in the address", "plain", "/a\r\nX-Injected: 1", 5, "701 解析URL地址失败!", false},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        Text status;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch_page(server.url(c.url_listener, c.path), 0,
                             {.timeout_seconds = c.timeout_seconds,
                              .status_text = &status,
                              .service = &service()}),
                  "");
        EXPECT_EQ(status, gbk(c.message));
        EXPECT_EQ(server.requests().size() > before, c.reaches_server);
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.raw.find("X-Injected"), std::string::npos);
            if (c.path == "/down") {
                EXPECT_NE(r.listener, "plain");
            }
        }
        // The timeout ends the idle exchange, which would otherwise wait for ever; the
        // margin is for a loaded machine.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, c.timeout_seconds + 10);
    }
}

TEST_F(FetchLoopback, ABareLineFeedInTheCallersHeadersIsRefused) {
    test::TestServer server(config(R"({"*": {"body": "ok"}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    Text status;
    EXPECT_EQ(fetch_page(server.url("plain", "/"), 0,
                         {.extra_headers = "X-A: 1\nX-Injected: 1",
                          .status_text = &status,
                          .service = &service()}),
              "");
    EXPECT_EQ(status, gbk("710 设置协议头失败!"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchLoopback, ASlowButSteadyServerBeatsAOneSecondTimeout) {
    test::TestServer server(
        config(R"({"*": {"body": "0123456789", "drip": {"bytes": 1, "interval": 0.2}}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    Text status;
    EXPECT_EQ(fetch_page(server.url("plain", "/"), 0,
                         {.timeout_seconds = 1, .status_text = &status, .service = &service()}),
              "0123456789");
    EXPECT_EQ(status, "200 OK");
}

TEST_F(FetchLoopback, PendingMessagesAreHandledWhileTheServerKeepsUsWaiting) {
    // The answer comes 0.6 s late, then the body drips in. Besides the one pump per header
    // line and the one before the handles close, the wait itself lets messages through
    // every few milliseconds; the page is the same as without.
    test::TestServer server(config(
        R"({"*": {"body": "0123456789", "delay": 0.6, "drip": {"bytes": 2, "interval": 0.1}}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    test::PumpCounter pumps;
    Text headers, status;
    EXPECT_EQ(
        fetch_page(server.url("plain", "/"), 0,
                   {.returned_headers = &headers, .status_text = &status, .service = &service()}),
        "0123456789");
    EXPECT_EQ(status, "200 OK");
    const int header_lines = static_cast<int>(text_split(headers, "\r\n").size());
    EXPECT_GT(pumps.count(), header_lines + 1 + 20) << "pumps: " << pumps.count();
}

}  // namespace
}  // namespace sorvane
