#include <gtest/gtest.h>

#include "platform/stream/stream.h"
#include "tests/support/class_override.h"
#include "tests/web/fake_http_service.h"
#include "tests/web/web_test_util.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

using test::FakeHttpService;
using test::gbk;
using test::u16;

// What a response with these header lines and this body leaves in the out-parameters.
struct Outcome {
    Text page, headers, status, cookies_out, location = "untouched";
    ByteArray bytes;
};
Outcome respond(const std::string& raw_headers, const std::string& body = "page",
                Text* cookies = nullptr, bool merge = true, bool want_bytes = true) {
    FakeHttpService fake;
    fake.raw_headers = u16(raw_headers);
    fake.body_pieces = {body};
    Outcome o;
    o.page = fetch_page("http://h/", 0,
                        {.cookies = cookies,
                         .returned_cookies = &o.cookies_out,
                         .returned_headers = &o.headers,
                         .redirect_location = &o.location,
                         .status_text = &o.status,
                         .returned_bytes = want_bytes ? &o.bytes : nullptr,
                         .merge_cookies = merge,
                         .service = &fake});
    return o;
}

TEST(ResponseHeaders, StatusTextIsTheFirstLineFromItsTenthByte) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP/1.1 302 Found\r\n\r\n", "302 Found"},
        {"HTTP/1.1 200 OK\r\nX: 1\r\n\r\n", "200 OK"},
        {"HTTP/1.0 404 Not Found\r\n\r\n", "404 Not Found"},
        {"HTTP/1.1 200 OK", ""},  // no line end after it: empty
    };
    for (const auto& [raw, status] : cases) {
        const Outcome o = respond(raw);
        EXPECT_EQ(o.status, status) << raw;
        EXPECT_EQ(o.headers, raw);
    }
}

struct CookieLineCase {
    const char* lines;  // header lines after the status line
    const char* returned_cookies;
};
const CookieLineCase kCookieLineCases[] = {
    {"Set-Cookie: SUB=abc; Path=/; HttpOnly\r\n", "SUB=abc"},  // attributes dropped
    {"Set-Cookie: flag\r\n", "flag"},                          // an item without "="
    {"set-cookie: a=1\r\n", "a=1"},                            // the name in any case
    {"SET-COOKIE: a=1; Path=/\r\n", "a=1"},
    {"Set-Cookie:a=1\r\n", ""},    // but ": " behind it
    {"Set-Cookie2: a=1\r\n", ""},  // another header
    {"Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n", "a=1; b=2"},
    {"X-Other: 1\r\n", ""},
};

TEST(ResponseHeaders, SetCookieLinesGiveTheirFirstItem) {
    for (const CookieLineCase& c : kCookieLineCases) {
        const Outcome o = respond(std::string("HTTP/1.1 200 OK\r\n") + c.lines + "\r\n");
        EXPECT_EQ(o.cookies_out, c.returned_cookies) << c.lines;
    }
}

TEST(ResponseHeaders, LocationIsTakenIgnoringCaseTheLastOneWinning) {
    EXPECT_EQ(respond("HTTP/1.1 302 Found\r\nlocation: /next\r\n\r\n").location, "/next");
    EXPECT_EQ(respond("HTTP/1.1 302 Found\r\nLocation: /a\r\nLOCATION: /b\r\n\r\n").location, "/b");
    EXPECT_EQ(respond("HTTP/1.1 200 OK\r\n\r\n").location, "untouched");
}

TEST(ResponseHeaders, PendingMessagesRunOncePerLineAndOnceBeforeClosing) {
    test::PumpCounter pumps;
    // Lines: the status line, two header lines and the empty line before the end.
    respond("HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n");
    EXPECT_EQ(pumps.count(), 4 + 1);
}

TEST(ResponseHeaders, ReturnedCookiesAreAppendedBehindWhatTheyHeld) {
    FakeHttpService fake;
    fake.raw_headers = u"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n";
    Text returned = "old";
    fetch_page("http://h/", 0, {.returned_cookies = &returned, .service = &fake});
    EXPECT_EQ(returned, "olda=1");
}

// ---------------------------------------------------------------------------------------
// Cookie merging

struct MergeCase {
    const char* cookies;
    const char* new_cookies;
    const char* merged;
};
const MergeCase kMergeCases[] = {
    {"a=1; b=2", "b=3; c=4", "b=3; c=4;a=1"},  // the response's b replaces the caller's
    {"x=9", "x=deleted; c=4", " c=4"},         // a deletion removes both, spaces stay
    {"", "a=1; a=1", "a=1; a=1"},              // " a=1" is not a repeat of "a=1"
    {"  a=1 ", "", "a=1"},                     // both sides trimmed first
    {"a=1;a=1", "", "a=1"},                    // exact repeats go
    {"a=1;a=2;b=3", "", "a=1;b=3"},            // of the caller's items one name keeps its first
    {"", "", ""},
};

TEST(CookieMerge, MergesByNameAndWritesBothArguments) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(std::string(c.cookies) + " + " + c.new_cookies);
        Text cookies = c.cookies, new_cookies = c.new_cookies;
        EXPECT_EQ(merge_cookie_text(cookies, new_cookies), c.merged);
        EXPECT_EQ(cookies, c.merged);
        EXPECT_EQ(new_cookies, text_trim(c.new_cookies));
    }
}

TEST(CookieMerge, RunsInFetchOnlyWhenCookiesAreSuppliedAndMergeIsOn) {
    const std::string raw = "HTTP/1.1 200 OK\r\nSet-Cookie: x=deleted\r\nSet-Cookie: c=4\r\n\r\n";
    Text cookies = "x=9";
    EXPECT_EQ(respond(raw, "p", &cookies).cookies_out, " c=4");
    EXPECT_EQ(cookies, " c=4");

    Text kept = "x=9";
    EXPECT_EQ(respond(raw, "p", &kept, false).cookies_out, "x=deleted; c=4");
    EXPECT_EQ(kept, "x=9");

    Text empty;
    EXPECT_EQ(respond("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: a=1\r\n\r\n", "p", &empty)
                  .cookies_out,
              "a=1; a=1");
}

TEST(CookieHelpers, NamesListsAndPrefixes) {
    EXPECT_EQ(cookie_name(" a =1"), "a");
    EXPECT_EQ(cookie_name("flag "), "flag");
    EXPECT_EQ(cookie_name("=v"), "");
    EXPECT_TRUE(has_cookie_named({"x=1", " a=2"}, "a"));
    EXPECT_FALSE(has_cookie_named({"A=2"}, "a"));  // case counts
    EXPECT_EQ(index_of_text({"a", "b", "b"}, "b"), 2);
    EXPECT_EQ(index_of_text({"a"}, "A"), -1);
    EXPECT_EQ(unique_items("a;b;a; a", ";"), "a;b; a");
    EXPECT_EQ(unique_items("a--b--a", "--"), "a--b");
    EXPECT_EQ(unique_items("", ";"), "");
    EXPECT_EQ(text_before("Set-Cookie: a: b", ": "), "Set-Cookie");
    EXPECT_EQ(text_before("a:b:c", ":", 3), "a:b");  // counted from the text's start
    EXPECT_EQ(text_before("abc", "x"), "");
    EXPECT_EQ(text_before("aXb", "x", 0, true), "a");
}

// ---------------------------------------------------------------------------------------
// The page text

struct CharsetCase {
    const char* name;
    std::string body;  // bytes as served
    Text page;         // the page text expected
};

TEST(PageText, DecodedFromTheMetaCharsetInTheFirst1024Bytes) {
    const std::string utf8_page = "<html><meta charset=utf-8><p>热搜榜</p>";
    const std::string quoted =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=\"UTF-8\"\"><p>中文</p>";
    const Text gbk_page = gbk("<meta charset=gb2312><p>中文</p>");
    const Text gbk_upper = gbk("<META CHARSET=GBK><p>中文</p>");
    const std::string late = std::string(1020, ' ') + "<meta charset=utf-8>" + "中";
    const CharsetCase cases[] = {
        {"a UTF-8 page is converted", utf8_page, gbk(utf8_page)},
        {"the value may be quoted, the tag in any case", quoted, gbk(quoted)},
        {"gb2312 is taken as it is", gbk_page, gbk_page},
        {"GBK in capitals goes through the stream all the same", gbk_upper, gbk_upper},
        {"no meta tag: the bytes as they are", gbk("<p>中</p>"), gbk("<p>中</p>")},
        {"a tag beyond the first 1024 bytes is not seen", late, late},
        {"an unknown character set gives the empty text", "<meta charset=x-none>abc", ""},
        {"a zero byte ends the text when nothing converts", std::string("ab\0cd", 5), "ab"},
        {"a decoded zero character ends the text as well",
         std::string("<meta charset=utf-8>中\0cd", 26), gbk("<meta charset=utf-8>中")},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = respond("HTTP/1.1 200 OK\r\n\r\n", c.body);
        EXPECT_EQ(o.page, c.page);
        EXPECT_EQ(o.bytes, ByteArray(c.body.begin(), c.body.end()));  // always the whole body
        // Without the bytes asked for, the body is handed on rather than copied: same page.
        EXPECT_EQ(respond("HTTP/1.1 200 OK\r\n\r\n", c.body, nullptr, true, false).page, c.page);
    }
    // A stream object that offers only its members (a stand-in for the platform's) is read
    // through ReadText, with the same pages.
    class MembersOnly : public platform::com::Object {
    public:
        explicit MembersOnly(int& read_texts) : read_texts_(read_texts) {}
        platform::com::Status invoke(std::string_view name, platform::com::InvokeKind kind,
                                     std::span<const platform::com::Value> arguments,
                                     platform::com::Value& result) override {
            if (name == "ReadText" && kind == platform::com::InvokeKind::method) ++read_texts_;
            return real_->invoke(name, kind, arguments, result);
        }

    private:
        int& read_texts_;
        platform::com::ObjectRef real_ = platform::stream::make_stream();
    };
    int read_texts = 0;
    const testing::ClassOverride members_only(
        "Adodb.Stream", "",
        [&read_texts](platform::com::ClassContext, platform::com::ObjectRef& created) {
            created = std::make_shared<MembersOnly>(read_texts);
            return platform::com::Status::ok;
        });
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(respond("HTTP/1.1 200 OK\r\n\r\n", c.body).page, c.page);
    }
    EXPECT_EQ(read_texts, 5);  // each case that names a character set other than gb2312
}

TEST(Utf16Helpers, ConvertThroughCodePage936) {
    EXPECT_EQ(gbk_to_utf16(""), ByteArray{});
    EXPECT_EQ(gbk_to_utf16("", true), ByteArray{});
    EXPECT_EQ(gbk_to_utf16("A\xD6\xD0"), (ByteArray{0x41, 0, 0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(gbk_to_utf16("A\xD6\xD0", true), (ByteArray{0x41, 0, 0x2D, 0x4E}));
    EXPECT_EQ(utf16_to_gbk({0x41, 0, 0x2D, 0x4E}), "A\xD6\xD0");
    EXPECT_EQ(utf16_to_gbk({0x41, 0, 0x2D, 0x4E, 0x7F}), "A\xD6\xD0");  // odd byte ignored
    EXPECT_EQ(utf16_to_gbk({0x41, 0, 0, 0, 0x42, 0}), "A");             // ends at a zero
    EXPECT_EQ(utf16_to_gbk({}), "");
}

}  // namespace
}  // namespace sorvane
