// The bounds a caller may put on a request (a body limit, a deadline, a stop check), the
// body that comes cut short, and the failure code carried beside the status text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/support/log_capture.h"
#include "tests/support/test_server.h"
#include "tests/web/fake_http_service.h"
#include "tests/web/web_test_util.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

using sorvane::testing::LogCapture;
using test::FakeHttpService;
using test::gbk;
using Step = FakeHttpService::Step;
using Clock = std::chrono::steady_clock;

platform::http::CurlHttpService& loopback_service() {
    static platform::http::CurlHttpService s;
    return s;
}

std::string plain_server(const std::string& routes) {
    return R"({"listeners": [{"name": "plain"}], "routes": )" + routes + "}";
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- the failure code -------------------------------------------------------------------------

TEST(FetchFailureCode, IsTheCodeOfTheMessageLeftInTheStatusText) {
    const std::pair<Step, int> failures[] = {
        {Step::check_platform, 700}, {Step::crack_url, 701},   {Step::open_request, 704},
        {Step::cookie_option, 708},  {Step::add_headers, 710}, {Step::send, 711},
        {Step::receive, 712},
    };
    for (const auto& [step, code] : failures) {
        SCOPED_TRACE(code);
        FakeHttpService fake;
        fake.fail_at = step;
        Text status;
        int failure = -1;
        EXPECT_EQ(fetch_page("http://h.example/p", 0,
                             {.status_text = &status, .failure_code = &failure, .service = &fake}),
                  "");
        EXPECT_EQ(failure, code);
        EXPECT_EQ(status, fetch_failure_message(code));
    }
    // A failed read is replaced by the response's status, and so is its code; with the
    // header text unreadable as well, both stay.
    for (const bool headers_unreadable : {false, true}) {
        FakeHttpService fake;
        fake.fail_at = Step::read;
        fake.fail_read_at = 1;
        fake.headers_unreadable = headers_unreadable;
        int failure = -1;
        fetch_page("http://h.example/p", 0, {.failure_code = &failure, .service = &fake});
        EXPECT_EQ(failure, headers_unreadable ? 713 : 0);
    }
    FakeHttpService fake;
    int failure = -1;
    EXPECT_EQ(fetch_page("http://h.example/p", 0, {.failure_code = &failure, .service = &fake}),
              "page");
    EXPECT_EQ(failure, 0);
}

// ---- bounds checked by fetch_page itself, whatever the service --------------------------------

TEST(FetchBounds, AServiceThatIgnoresTheBoundsIsHeldToThemBetweenReads) {
    // The body comes in pieces of 4, 4 and 2 bytes.
    struct Case {
        const char* what;
        std::size_t limit;
        bool stop;
        const char* page;
        int code;
    };
    const Case cases[] = {
        {"a limit the body just meets", 10, false, "abcdefghij", 0},
        {"a limit one byte short of it", 9, false, "", kFetchTooLarge},
        {"a stop before anything is sent", 0, true, "", kFetchStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpService fake;
        fake.raw_headers = u"HTTP/1.1 200 OK\r\n\r\n";
        fake.body_pieces = {"abcd", "efgh", "ij"};
        ByteArray bytes = {0x7f};
        int failure = -1;
        EXPECT_EQ(fetch_page("http://h.example/p", 0,
                             {.failure_code = &failure,
                              .returned_bytes = &bytes,
                              .max_body_bytes = c.limit,
                              .stopped = [&] { return c.stop; },
                              .service = &fake}),
                  c.page);
        EXPECT_EQ(failure, c.code);
        if (c.code != 0) {
            EXPECT_EQ(bytes, ByteArray{0x7f}) << "a failed request writes no output";
        }
        EXPECT_EQ(fake.body.empty() && fake.verb.empty(), c.stop) << "a stop sends nothing";
    }
}

// ---- against a loopback server ----------------------------------------------------------------

TEST(FetchBoundsLoopback, ABodyLongerThanTheLimitIsAbandonedOneJustUnderIsRead) {
    // Ten bytes, announced by Content-Length, by chunks, or only by the connection's end.
    const char* const kinds[] = {R"("body": "0123456789")",
                                 R"("body": "0123456789", "chunked": true, "chunk_size": 3)",
                                 R"("body": "0123456789", "no_length": true, "close": true)"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        test::TestServer server(plain_server(std::string(R"({"*": {)") + kind + "}}"));
        ASSERT_TRUE(server.ok()) << server.error();
        for (const std::size_t limit : {std::size_t{10}, std::size_t{9}}) {
            SCOPED_TRACE(limit);
            const bool fits = limit >= 10;
            Text status, headers = "kept";
            int failure = -1;
            bool truncated = false;
            LogCapture log;
            EXPECT_EQ(fetch_page(server.url("plain", "/big?q=secret"), 0,
                                 {.returned_headers = &headers,
                                  .status_text = &status,
                                  .failure_code = &failure,
                                  .max_body_bytes = limit,
                                  .truncated = &truncated,
                                  .service = &loopback_service()}),
                      fits ? "0123456789" : "");
            EXPECT_FALSE(truncated);
            const auto warnings = log.take_warnings();
            if (fits) {
                EXPECT_EQ(status, "200 OK");
                EXPECT_EQ(failure, 0);
                EXPECT_TRUE(warnings.empty());
            } else {
                EXPECT_EQ(status, gbk("720 回应超过大小限制!"));
                EXPECT_EQ(failure, kFetchTooLarge);
                EXPECT_EQ(headers, "kept");
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_EQ(warnings[0], "sorvane.web: GET " + server.url("plain", "/big") +
                                           " failed: 720 回应超过大小限制!");
            }
        }
    }
}

TEST(FetchBoundsLoopback, ABodyAnnouncedLongerThanTheLimitIsNotWaitedFor) {
    // Three bytes of a hundred million announced, then the connection ends: read as far as
    // it goes this would be a page cut short, but the announcement alone is too large.
    test::TestServer server(plain_server(
        R"({"*": {"raw": "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\nabc"}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    int failure = -1;
    bool truncated = false;
    EXPECT_EQ(fetch_page(server.url("plain", "/"), 0,
                         {.failure_code = &failure,
                          .max_body_bytes = 1000,
                          .truncated = &truncated,
                          .service = &loopback_service()}),
              "");
    EXPECT_EQ(failure, kFetchTooLarge);
    EXPECT_FALSE(truncated);
}

TEST(FetchBoundsLoopback, ATricklingServerIsEndedByTheDeadlineOrByAStop) {
    // One byte a second for half a minute, or an answer that does not come: either keeps a
    // request alive far beyond its idle limit, which restarts with every byte.
    test::TestServer server(plain_server(R"({
        "/trickle": {"body": "0123456789012345678901234567890", "drip": {"bytes": 1, "interval": 1}},
        "/late": {"body": "x", "delay": 30},
        "*": {"body": "ok"}})"));
    ASSERT_TRUE(server.ok()) << server.error();
    struct Case {
        const char* what;
        const char* path;
        bool by_stop;  // else by a deadline of two seconds
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"a trickling body past its deadline", "/trickle", false, 712, "712 服务器未响应!"},
        {"a trickling body stopped", "/trickle", true, kFetchStopped, "721 请求已停止!"},
        {"a late answer past its deadline", "/late", false, 712, "712 服务器未响应!"},
        {"a late answer stopped", "/late", true, kFetchStopped, "721 请求已停止!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start = Clock::now();
        const Clock::time_point stop_at = start + std::chrono::milliseconds(1500);
        std::atomic<bool> asked_after_stop{false};
        Text status;
        int failure = -1;
        bool truncated = false;
        FetchOptions options{.status_text = &status,
                             .failure_code = &failure,
                             .truncated = &truncated,
                             .service = &loopback_service()};
        if (c.by_stop) {
            options.stopped = [&] {
                const bool now_stopped = Clock::now() >= stop_at;
                if (now_stopped) asked_after_stop = true;
                return now_stopped;
            };
        } else {
            options.deadline_seconds = 2;
        }
        EXPECT_EQ(fetch_page(server.url("plain", c.path), 0, options), "");
        EXPECT_EQ(status, gbk(c.message));
        EXPECT_EQ(failure, c.code);
        EXPECT_FALSE(truncated) << "an abandoned request is a failure, not a short page";
        if (c.by_stop) {
            // Ended by the stop, not by the server half a minute on; how soon is a speed
            // goal, not this test's, and a loaded machine takes its time.
            EXPECT_TRUE(asked_after_stop);
            EXPECT_LT(std::chrono::duration<double>(Clock::now() - stop_at).count(), 10.0);
        } else {
            EXPECT_LT(seconds_since(start), 2.0 + 10.0);
        }
        // The service is free for the next request at once.
        EXPECT_EQ(fetch_page(server.url("plain", "/ok"), 0, {.service = &loopback_service()}),
                  "ok");
    }
}

TEST(FetchBoundsLoopback, ABodyCutShortKeepsItsBytesAndSaysSoOnce) {
    const std::string broken_chunk =
        R"("raw": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZ\r\nmore\r\n")";
    const std::string no_last_chunk =
        R"("raw": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")";
    struct Case {
        const char* what;
        std::string route;
        const char* page;
        bool cut_short;
    };
    const Case cases[] = {
        {"a complete body", R"("body": "hello")", "hello", false},
        {"fewer bytes than announced", R"("body": "hello world", "close_after": 5)", "hello", true},
        {"a reset mid-body", R"("body": "hello world", "reset_after": 5)", "hello", true},
        {"a chunk size that is no number", broken_chunk, "hello", true},
        {"chunks that never reach the last one", no_last_chunk, "hello", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestServer server(plain_server(R"({"*": {)" + c.route + "}}"));
        ASSERT_TRUE(server.ok()) << server.error();
        Text status;
        bool truncated = false;
        LogCapture log;
        EXPECT_EQ(
            fetch_page(
                server.url("plain", "/top?cate=secret"), 0,
                {.status_text = &status, .truncated = &truncated, .service = &loopback_service()}),
            c.page);
        EXPECT_EQ(status, "200 OK");
        EXPECT_EQ(truncated, c.cut_short);
        const auto warnings = log.take_warnings();
        if (!c.cut_short) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "sorvane.web: GET " + server.url("plain", "/top") +
                                   ": the body came cut short after 5 bytes");
    }
}

}  // namespace
}  // namespace sorvane
