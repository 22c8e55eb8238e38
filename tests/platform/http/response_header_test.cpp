// The header lines the transfer reads itself: the status code, the Location value and the
// rule that a redirect never leaves https.
#include <gtest/gtest.h>

#include "platform/http/response_header.h"

namespace sorvane::platform::http {
namespace {

TEST(ResponseHeader, StatusCodeAndLocation) {
    EXPECT_EQ(status_code_of("HTTP/1.1 302 Found"), 302);
    EXPECT_EQ(status_code_of("HTTP/1.1 30"), 0);     // too short
    EXPECT_EQ(status_code_of("HTTP/1.1 3x2 X"), 0);  // not digits
    EXPECT_EQ(header_line_content("Location: /a\r\n"), "Location: /a");
    EXPECT_EQ(location_value("LOCATION:\t /next \t"), "/next");
    EXPECT_EQ(location_value("Location:"), std::nullopt);  // no value at all
    EXPECT_EQ(location_value("Content-Location: /x"), std::nullopt);
    EXPECT_EQ(location_value("X: Location: /x"), std::nullopt);
}

struct RedirectCase {
    const char* current;
    const char* location;
    bool allowed;
    const char* why;
};
const RedirectCase kRedirects[] = {
    {"https://s.example/a", "/b", true, "a relative path stays on https"},
    {"https://s.example/a", "//other.example/b", true, "scheme-relative stays on https"},
    {"https://s.example/a", "HTTPS://other.example/", true, "the scheme ignoring case"},
    {"https://s.example/a", "http://s.example/b", false, "down to http"},
    {"https://s.example/a", "HTTP://s.example/b", false, "down to http in capitals"},
    {"https://s.example/a", "ftp://s.example/b", false, "to another scheme"},
    {"https://s.example/a", "http://[::1", false, "an address that cannot be resolved"},
    {"http://s.example/a", "http://other.example/", true, "plain http may go anywhere"},
    {"HTTPS://s.example/a", "http://s.example/", false, "a current address in capitals"},
};

TEST(ResponseHeader, ARedirectNeverLeavesHttps) {
    for (const RedirectCase& c : kRedirects) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(redirect_allowed(c.current, c.location), c.allowed);
    }
}

struct RefusedCase {
    const char* current;
    const char* location;
    const char* refused;  // the scheme the log names, "" when followed
};

TEST(ResponseHeader, ARefusedRedirectNamesItsScheme) {
    const RefusedCase cases[] = {
        {"http://s.example/a", "file:///etc/passwd", "file"},  // curl would only say 712
        {"http://s.example/a", "FTP://s.example/b", "ftp"},
        {"https://s.example/a", "http://s.example/b", "http"},  // down from https
        {"https://s.example/a", "http://[::1", "?"},            // cannot be resolved
        {"http://s.example/a", "https://s.example/b", ""},
        {"https://s.example/a", "/b", ""},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(refused_redirect_scheme(c.current, c.location), c.refused);
    }
}

}  // namespace
}  // namespace sorvane::platform::http
