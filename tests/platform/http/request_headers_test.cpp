/*
 * Runs raw header text through parse_header_lines and compares what wire_header_lines makes of the
 * result with the exact list expected. A separate test looks at the bytes of a single parsed line.
 */
#include "platform/http/request_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::platform::http {
namespace {

using Lines = std::vector<std::string>;

struct WireCase {
    std::u16string headers;
    // Compared as a whole, so order counts: the caller's lines first, then the added ones. For
    // libcurl, `Name:` with no value suppresses a header, while `Name;` sends it empty.
    Lines wire;
    const char* why;
};

const WireCase kWireCases[] = {
    {u"",
     {"Accept:", "Expect:", "Content-Type:", "Connection: Keep-Alive"},
     "without lines of its own a request still drops curl's and keeps the connection"},
    {u"User-Agent: t\r\nX-Empty:\r\nX-Blank: \t",
     {"User-Agent: t", "X-Empty;", "X-Blank;",
      "Accept:", "Expect:", "Content-Type:", "Connection: Keep-Alive"},
     "a line with an empty value is sent empty, not taken as a removal"},
    {u"accept: */*\r\nCONTENT-TYPE: a/b\r\nexpect: x\r\nconnection: close",
     {"accept: */*", "CONTENT-TYPE: a/b", "expect: x", "connection: close"},
     "a caller's line of any case replaces what the stand-in would send"},
};

TEST(RequestHeaders, WhatGoesOnTheWireBesidesHostAndContentLength) {
    for (const WireCase& c : kWireCases) {
        SCOPED_TRACE(c.why);
        const auto lines = parse_header_lines(c.headers);
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(wire_header_lines(*lines), c.wire);
    }
}

TEST(RequestHeaders, GbkTextGoesOutInGbk) {
    const auto lines = parse_header_lines(u"X-Topic: \u4E2D\u6587");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    // Two GBK bytes per character: U+4E2D is D6 D0 and U+6587 is CE C4.
    EXPECT_EQ((*lines)[0].line, "X-Topic: \xD6\xD0\xCE\xC4");
}

}  // namespace
}  // namespace sorvane::platform::http
