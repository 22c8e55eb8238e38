/*
 * Checks how a URL is taken apart and how a request target is built from an object name. Tables
 * drive request_target and crack_url, both of which answer with an empty optional when they refuse
 * their input, and two plain lists drive valid_host. The tests share no state and can run in any
 * order.
 */
#include "platform/http/url_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sorvane::platform::http {
namespace {

struct TargetCase {
    // A string with its own length, not a pointer, so that a row can hold a NUL in the middle.
    std::u16string object_name;
    std::optional<std::string> target;  // nullopt: refused
    const char* why;
};

const TargetCase kTargetCases[] = {
    {u"", "/", "the empty name is the root"},
    {u"x?y=1", "/x?y=1", "a name without its slash gets one"},
    {u"?x=1", "/?x=1", "a bare query too"},
    {u"/p?q=1#frag", "/p?q=1", "the fragment stays with the client"},
    {u"/a b\t", "/a%20b%09", "white space is encoded"},
    {u"/%41%zz", "/%41%zz", "a percent sign already there stays as it is"},
    {u"/\u4E2D", "/%E4%B8%AD", "characters beyond ASCII go as UTF-8, encoded"},
    {u"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D", "the delimiters a target may not hold"},
    {u"/!$&'()*+,;=:@~", "/!$&'()*+,;=:@~", "the ones it may hold stay"},
    {u"/a\r\nX: 1", std::nullopt, "a line break would end the request line"},
    {std::u16string(u"/a\0b", 4), std::nullopt, "so would NUL"},
    {std::u16string(u"/\xD800", 2), std::nullopt, "an unpaired surrogate has no UTF-8"},
};

TEST(RequestTarget, PathAndQueryAsTheRequestLineCarriesThem) {
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.why);
        // Compares two optionals, so a refused row needs no branch: nullopt equals only nullopt.
        EXPECT_EQ(request_target(c.object_name), c.target);
    }
}

struct CrackCase {
    const char16_t* url;
    // Also decides how the row is checked: without a host, the port, path and extra below are
    // fillers that are not compared.
    std::optional<std::u16string> host;  // nullopt: refused
    int port;
    const char16_t* path;
    const char16_t* extra;
    const char* why;
};

// What the service-level table does not already show.
const CrackCase kCrackCases[] = {
    {u"http://a@b@h/x", u"h", 80, u"/x", u"", "user information ends at the last @"},
    {u"http://h/p#f?x", u"h", 80, u"/p", u"#f?x", "a fragment before a query keeps both"},
    {u"https://h:65535", u"h", 65535, u"", u"", "the highest port"},
    {u"http://h:65536/", std::nullopt, 0, u"", u"", "one above it"},
    {u"http://h:\uFF18\uFF10/", std::nullopt, 0, u"", u"", "full-width digits are no port"},
    {u"http://:80/", std::nullopt, 0, u"", u"", "a port without a host"},
    {u"http:/h/", std::nullopt, 0, u"", u"", "one slash is no authority"},
};

TEST(CrackUrl, EdgesOfTheAuthority) {
    for (const CrackCase& c : kCrackCases) {
        SCOPED_TRACE(c.why);
        const auto parts = crack_url(c.url);
        // Once this holds, c.host has a value whenever parts does, which the dereference of c.host
        // below relies on. A mismatch ends the whole test, not just this row.
        ASSERT_EQ(parts.has_value(), c.host.has_value());
        if (!parts) continue;
        EXPECT_EQ(parts->host, *c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->path, c.path);
        // Starts at the first `?` or `#` and keeps that mark: `/p#f?x` splits into `/p` and
        // `#f?x`.
        EXPECT_EQ(parts->extra, c.extra);
    }
}

TEST(ValidHost, NamesAddressesAndBracketedIpv6) {
    for (const char* host : {"h", "127.0.0.1", "xn--fiq228c.example", "[::1]", "[fe80::1.2.3.4]"})
        EXPECT_TRUE(valid_host(host)) << host;
    // Brackets alone are not enough: `[g::1]` fails because g is no hexadecimal digit.
    for (const char* host :
         {"", "a b", "a/b", "a?b", "a#b", "u@h", "h:80", "a%41", "[]", "[::1", "[g::1]", "\x7F"})
        EXPECT_FALSE(valid_host(host)) << host;
}

}  // namespace
}  // namespace sorvane::platform::http
