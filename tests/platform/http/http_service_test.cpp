#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/curl_http_service.h"
#include "tests/support/test_server.h"

namespace sorvane::platform::http {
namespace {

using test::TestServer;

std::u16string u16(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

struct Setup {
    std::string verb = "GET";
    std::string headers{};
    std::string body{};
    int timeout_ms = 5000;
    bool follow = true;
    std::string proxy{};  // a proxy list; empty: direct
    std::string user{}, password{}, proxy_user{}, proxy_password{};
    // Read with read_data_onto, onto a buffer holding these bytes first, as a page fetch
    // reads; otherwise with read_data into a buffer of its own for each piece.
    std::optional<std::string> onto{};
};

struct Exchange {
    bool sent = false;
    bool received = false;
    bool body_complete = false;  // the body was read to its end without a failure
    std::string headers;         // raw header text, narrowed (ASCII in these tests)
    std::string body;
};

// Drives the service step by step the way a page fetch does.
Exchange run(CurlHttpService& service, const std::string& url, const Setup& s = {}) {
    Exchange e;
    const auto parts = service.crack_url(u16(url));
    if (!parts) return e;
    const Handle session = s.proxy.empty() ? service.open_session(kAccessNoProxy, u"")
                                           : service.open_session(kAccessNamedProxy, u16(s.proxy));
    const Handle connection = service.connect(session, parts->host, parts->port);
    const Handle request = service.open_request(connection, u16(s.verb), parts->path + parts->extra,
                                                parts->scheme == kSchemeHttps ? kFlagSecure : 0);
    auto close = [&] {
        service.close_handle(request);
        service.close_handle(connection);
        service.close_handle(session);
    };
    if (request == 0 ||
        !service.set_timeouts(request, s.timeout_ms, s.timeout_ms, s.timeout_ms, s.timeout_ms)) {
        ADD_FAILURE() << "could not open a request for " << url;
        close();
        return e;
    }
    if (!s.user.empty()) {
        EXPECT_TRUE(service.set_credentials(request, kAuthTargetServer, kAuthSchemeBasic,
                                            u16(s.user), u16(s.password)));
    }
    if (!s.proxy_user.empty()) {
        EXPECT_TRUE(service.set_credentials(request, kAuthTargetProxy, kAuthSchemeBasic,
                                            u16(s.proxy_user), u16(s.proxy_password)));
    }
    if (!s.follow) {
        EXPECT_TRUE(service.set_option(request, kOptionDisableFeature, kDisableRedirects));
    }
    if (!s.headers.empty()) {
        EXPECT_TRUE(service.add_request_headers(request, u16(s.headers),
                                                kAddHeadersFlagAdd | kAddHeadersFlagReplace));
    }
    const std::vector<std::uint8_t> body(s.body.begin(), s.body.end());
    e.sent = service.send_request(request, body);
    e.received = e.sent && service.receive_response(request);
    if (e.received) {
        const std::string first = s.onto.value_or("");
        std::vector<std::uint8_t> kept(first.begin(), first.end());
        for (;;) {
            std::uint32_t available = 0;
            if (!service.query_data_available(request, available)) break;
            if (available == 0) {
                e.body_complete = true;
                break;
            }
            std::uint32_t read = 0;
            if (s.onto) {
                const std::size_t before = kept.size();
                if (!service.read_data_onto(request, kept, available, read)) break;
                EXPECT_EQ(kept.size(), before + read);
                continue;
            }
            std::vector<std::uint8_t> buffer(available);
            if (!service.read_data(request, buffer, read)) break;
            e.body.append(buffer.begin(), buffer.begin() + read);
        }
        if (s.onto) e.body.assign(kept.begin(), kept.end());
        std::uint32_t size = 0;
        EXPECT_FALSE(service.query_raw_headers(request, {}, size));
        std::vector<std::uint8_t> raw(size);
        EXPECT_TRUE(service.query_raw_headers(request, raw, size));
        for (size_t i = 0; i + 1 < raw.size(); i += 2) e.headers += static_cast<char>(raw[i]);
    }
    close();
    return e;
}

// ---------------------------------------------------------------------------------------
// Splitting addresses

struct CrackCase {
    const char* url;
    int scheme;
    const char* host;
    int port;
    const char* path;
    const char* extra;
};
const CrackCase kCrackCases[] = {
    {"http://h/p?q=1#f", kSchemeHttp, "h", 80, "/p", "?q=1#f"},  // query and fragment kept
    {"https://h:8443", kSchemeHttps, "h", 8443, "", ""},         // empty path stays empty
    {"HTTPS://user:pw@h/x", kSchemeHttps, "h", 443, "/x", ""},   // scheme case, user info
    {"http://h?x=1", kSchemeHttp, "h", 80, "", "?x=1"},          // query without a path
    {"http://[::1]:81/", kSchemeHttp, "[::1]", 81, "/", ""},     // IPv6 literal and port
    {"http://h:/a", kSchemeHttp, "h", 80, "/a", ""},             // empty port: the default
};

TEST(CrackUrl, SplitsSchemeHostPortPathAndExtra) {
    CurlHttpService service;
    for (const CrackCase& c : kCrackCases) {
        SCOPED_TRACE(c.url);
        const auto parts = service.crack_url(u16(c.url));
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, u16(c.host));
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->path, u16(c.path));
        EXPECT_EQ(parts->extra, u16(c.extra));
    }
}

TEST(CrackUrl, RefusesOtherSchemesBadPortsAndLineBreaks) {
    CurlHttpService service;
    const std::u16string refused[] = {u"ftp://h/",
                                      u"h/p",
                                      u"http:///p",
                                      u"http://h:0/",
                                      u"http://h:99999/",
                                      u"http://h:8a/",
                                      u"http://h/\r\nX-Injected: 1",
                                      u"http://h/a\nb",
                                      u"http://h/a\rb",
                                      std::u16string(u"http://h/a\0b", 12)};
    for (const std::u16string& url : refused) {
        EXPECT_FALSE(service.crack_url(url).has_value()) << std::string(url.begin(), url.end());
    }
}

// ---------------------------------------------------------------------------------------
// The request as the server receives it

constexpr const char* kEcho = R"({"listeners": [{"name": "plain"}],
  "routes": {"*": {"body": "done", "headers": [["Content-Type", "text/plain"]]}}})";

TEST(Request, CarriesOnlyTheCallersLinesBesidesHostAndConnection) {
    TestServer server(kEcho);
    ASSERT_TRUE(server.ok()) << server.error();
    CurlHttpService service;
    const Exchange e = run(service, server.url("plain", "/a%20b?x=1"),
                           {.headers = "User-Agent: t\r\nX-Empty:\r\nAccept-Encoding: gzip\r\n"});
    ASSERT_TRUE(e.body_complete);
    EXPECT_EQ(e.body, "done");  // never decompressed, whatever Accept-Encoding says
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line(), "GET /a%20b?x=1 HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(server.port("plain")), "User-Agent: t",
        "X-Empty:", "Accept-Encoding: gzip", "Connection: Keep-Alive"};
    EXPECT_EQ(requests[0].header_lines(), expected);
}

struct BodyCase {
    const char* verb;
    std::string body;
    const char* content_length;  // "" when none must be sent
};

TEST(Request, SendsTheBodyWithAnyVerbAndNoExpect) {
    TestServer server(kEcho);
    ASSERT_TRUE(server.ok()) << server.error();
    const BodyCase cases[] = {
        {"POST", std::string(3000, 'p'), "3000"},  // large: no Expect: 100-continue wait
        {"POST", "", "0"},                         // empty POST still says its length
        {"GET", "q=1", "3"},                       // a body goes out with GET too
        {"DELETE", "", ""},                        // no body, no length
        {"PUT", "x", "1"},
    };
    CurlHttpService service;
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.verb);
        const Exchange e = run(service, server.url("plain", "/"), {.verb = c.verb, .body = c.body});
        EXPECT_TRUE(e.body_complete);
        const auto r = server.requests().back();
        EXPECT_EQ(r.request_line(), std::string(c.verb) + " / HTTP/1.1");
        EXPECT_EQ(r.header("Content-Length"), c.content_length);
        EXPECT_EQ(r.header("Expect"), "");
        EXPECT_EQ(r.header("Content-Type"), "");  // none of curl's own
        EXPECT_EQ(r.body(), c.body);
    }
}

TEST(Request, HeaderLinesAreAddedOrReplacedByName) {
    TestServer server(kEcho);
    ASSERT_TRUE(server.ok()) << server.error();
    CurlHttpService service;
    const auto parts = service.crack_url(u16(server.url("plain", "/")));
    ASSERT_TRUE(parts);
    const Handle session = service.open_session(kAccessNoProxy, u"");
    const Handle connection = service.connect(session, parts->host, parts->port);
    const Handle request = service.open_request(connection, u"GET", u"/", 0);
    const std::uint32_t add_replace = kAddHeadersFlagAdd | kAddHeadersFlagReplace;
    EXPECT_TRUE(service.add_request_headers(request, u"A: 1\r\nB: 1\r\nb: 2\r\n", add_replace));
    EXPECT_TRUE(service.add_request_headers(request, u"B: 3", add_replace));
    ASSERT_TRUE(service.send_request(request, {}));
    ASSERT_TRUE(service.receive_response(request));
    service.close_handle(request);
    service.close_handle(connection);
    service.close_handle(session);
    const auto lines = server.requests().back().header_lines();
    // The lines of one call are all kept; a later call replaces them by name.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A: 1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "B: 3"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "B: 1"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "b: 2"), 0);
}

TEST(Request, RefusesHeaderTextThatWouldSmuggleLines) {
    CurlHttpService service;
    const Handle session = service.open_session(kAccessNoProxy, u"");
    const Handle connection = service.connect(session, u"127.0.0.1", 9);
    const Handle request = service.open_request(connection, u"GET", u"/", 0);
    ASSERT_NE(request, 0u);
    const std::u16string refused[] = {
        u"X: a\rInjected: 1",  // bare CR
        u"X: a\nInjected: 1",  // bare LF
        u"Bad Name: x",        // a name that is not a token
        u": x",                // no name
        u"NoColon",
        std::u16string(u"X: a\0b", 6),
        u"X: \u4E00\U0001F600",  // a character with no form on the wire
    };
    for (const std::u16string& text : refused) {
        EXPECT_FALSE(service.add_request_headers(request, text, kAddHeadersFlagAdd));
    }
    EXPECT_TRUE(service.add_request_headers(request, u"X-Fine: a b\tc", kAddHeadersFlagAdd));
    service.close_handle(request);
    service.close_handle(connection);
    service.close_handle(session);
}

TEST(Request, SendsBasicCredentials) {
    TestServer server(kEcho);
    ASSERT_TRUE(server.ok()) << server.error();
    CurlHttpService service;
    const Exchange e = run(service, server.url("plain", "/"), {.user = "u", .password = "p"});
    ASSERT_TRUE(e.body_complete);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Basic dTpw");
}

// ---------------------------------------------------------------------------------------
// The response's raw header text

struct RawHeaderCase {
    const char* name;
    const char* route;
    const char* path;
    const char* expected_headers;  // {port} replaced by the listener's port
    const char* expected_body;
};
const RawHeaderCase kRawHeaderCases[] = {
    {"bare LF lines come out as CR LF",
     R"({"bare_lf": true, "headers": [["X-A", "1"]], "body": "b"})", "/",
     "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 1\r\n\r\n", "b"},
    {"interim 1xx blocks are left out", R"({"informational": [100, 103], "body": "b"})", "/",
     "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", "b"},
    {"trailers are left out", R"({"chunked": true, "chunk_size": 2, "body": "abcde",
       "trailers": [["X-Trailer", "t"]]})",
     "/", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "abcde"},
    {"only the final response of a redirect chain",
     R"({"status": 302, "reason": "Found", "headers": [["Location", "/hop2"]], "body": "x"})",
     "/hop1", "HTTP/1.1 201 Made\r\nContent-Length: 3\r\n\r\n", "end"},
    {"header lines kept as sent",
     R"({"headers": [["set-cookie", "a=1; Path=/"], ["X-Sp", "  v "]]})", "/",
     "HTTP/1.1 200 OK\r\nset-cookie: a=1; Path=/\r\nX-Sp:   v \r\nContent-Length: 0\r\n\r\n", ""},
};

TEST(Response, RawHeadersAreTheFinalResponsesLinesEndedByCrLf) {
    for (const RawHeaderCase& c : kRawHeaderCases) {
        SCOPED_TRACE(c.name);
        const std::string config =
            std::string(R"({"listeners": [{"name": "plain"}], "routes": {)") +
            R"("/hop2": {"status": 302, "reason": "Found", "headers": [["Location", "/hop3"]]},)" +
            R"("/hop3": {"status": 201, "reason": "Made", "body": "end"},)" + "\"" + c.path +
            "\": " + c.route + "}}";
        TestServer server(config);
        ASSERT_TRUE(server.ok()) << server.error();
        CurlHttpService service;
        const Exchange e = run(service, server.url("plain", c.path));
        EXPECT_TRUE(e.body_complete);
        EXPECT_EQ(e.headers, c.expected_headers);
        EXPECT_EQ(e.body, c.expected_body);
    }
}

// A body that comes in pieces, read onto one buffer as a page fetch reads it: whole and in
// order whether its length was announced or not, onto an empty buffer and onto one that
// already holds bytes.
TEST(Response, ABodyInPiecesIsReadOntoOneBufferWhole) {
    TestServer server(R"({"listeners": [{"name": "plain"}], "routes": {
        "/announced": {"body": "abcdefghijklmnopqrstuvwxyz0123456789",
                       "drip": {"bytes": 7, "interval": 0.02}},
        "/chunked": {"body": "abcdefghijklmnopqrstuvwxyz0123456789", "chunked": true,
                     "chunk_size": 5},
        "/unannounced": {"body": "abcdefghijklmnopqrstuvwxyz0123456789", "no_length": true,
                         "drip": {"bytes": 7, "interval": 0.02}}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    CurlHttpService service;
    for (const char* path : {"/announced", "/chunked", "/unannounced"}) {
        for (const char* prefix : {"", "kept:"}) {
            SCOPED_TRACE(std::string(path) + " onto \"" + prefix + "\"");
            const Exchange e = run(service, server.url("plain", path), {.onto = prefix});
            EXPECT_TRUE(e.body_complete);
            EXPECT_EQ(e.body, std::string(prefix) + "abcdefghijklmnopqrstuvwxyz0123456789");
        }
    }
}

TEST(Response, ConnectionLostMidBodyKeepsHeadersReadable) {
    for (const char* cut : {"close_after", "reset_after"}) {
        SCOPED_TRACE(cut);
        TestServer server(
            std::string(
                R"({"listeners": [{"name": "plain"}], "routes": {"*": {"body": "0123456789", ")") +
            cut + R"(": 4}}})");
        ASSERT_TRUE(server.ok()) << server.error();
        CurlHttpService service;
        const Exchange e = run(service, server.url("plain", "/"));
        ASSERT_TRUE(e.received);
        EXPECT_FALSE(e.body_complete);
        EXPECT_EQ(e.body, "0123");
        EXPECT_EQ(e.headers, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    }
}

// ---------------------------------------------------------------------------------------
// Redirects

constexpr const char* kRedirects = R"({"listeners": [{"name": "plain"}, {"name": "tls",
   "cert": "CERT", "key": "KEY"}],
  "routes": {
    "/loop": {"status": 302, "reason": "Found", "headers": [["Location", "/loop"]]},
    "/down": {"status": 302, "reason": "Found",
              "headers": [["Location", "http://127.0.0.1:{port:plain}/landed"]]},
    "/up": {"status": 301, "reason": "Moved", "headers": [["Location", "https://127.0.0.1:{port:tls}/landed"]]},
    "/landed": {"body": "landed"},
    "/chain10": {"status": 302, "reason": "Found", "headers": [["Location", "/c9"]]},
    "/c9": {"status": 302, "headers": [["Location", "/c8"]]}, "/c8": {"status": 302, "headers": [["Location", "/c7"]]},
    "/c7": {"status": 302, "headers": [["Location", "/c6"]]}, "/c6": {"status": 302, "headers": [["Location", "/c5"]]},
    "/c5": {"status": 302, "headers": [["Location", "/c4"]]}, "/c4": {"status": 302, "headers": [["Location", "/c3"]]},
    "/c3": {"status": 302, "headers": [["Location", "/c2"]]}, "/c2": {"status": 302, "headers": [["Location", "/c1"]]},
    "/c1": {"status": 302, "headers": [["Location", "/landed"]]}}})";

std::string with_certificates(std::string config, const std::string& leaf = "good") {
    const auto& certs = test::test_certificates();
    config.replace(config.find("CERT"), 4, certs.cert(leaf));
    config.replace(config.find("KEY"), 3, certs.key(leaf));
    return config;
}

class Redirects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok);
        ASSERT_TRUE(service.add_trusted_ca_file(test::test_certificates().ca_file));
        ASSERT_TRUE(server.ok()) << server.error();
    }
    TestServer server{with_certificates(kRedirects)};
    CurlHttpService service;
};

TEST_F(Redirects, TenAreFollowedAndAnEndlessLoopFails) {
    const Exchange ten = run(service, server.url("plain", "/chain10"));
    EXPECT_TRUE(ten.body_complete);
    EXPECT_EQ(ten.body, "landed");
    const Exchange loop = run(service, server.url("plain", "/loop"));
    EXPECT_TRUE(loop.sent);
    EXPECT_FALSE(loop.received);
    EXPECT_EQ(server.requests().size(), 11u + 11u);  // 11 of the chain, 11 of the loop
}

TEST_F(Redirects, FromHttpsToHttpIsRefusedButUpwardsIsFollowed) {
    const Exchange down = run(service, server.url("tls", "/down"));
    EXPECT_FALSE(down.received);
    for (const auto& r : server.requests()) EXPECT_NE(r.listener, "plain");
    const Exchange up = run(service, server.url("plain", "/up"));
    EXPECT_EQ(up.body, "landed");
    EXPECT_EQ(server.requests().back().listener, "tls");
}

TEST_F(Redirects, SwitchedOffTheRedirectResponseItselfComesBack) {
    const Exchange e = run(service, server.url("plain", "/loop"), {.follow = false});
    EXPECT_TRUE(e.body_complete);
    EXPECT_EQ(e.headers, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(server.requests().size(), 1u);
}

// ---------------------------------------------------------------------------------------
// TLS

TEST(Tls, OnlyATrustedCertificateForTheRightNameIsAccepted) {
    const auto& certs = test::test_certificates();
    ASSERT_TRUE(certs.ok);
    struct Case {
        const char* leaf;
        bool trust_test_ca;
        bool accepted;
    };
    const Case cases[] = {
        {"good", true, true},
        {"good", false, false},  // the system store alone does not
                                 // know the test CA
        {"wrong_name", true, false},
        {"expired", true, false},
        {"unknown_ca", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + (c.trust_test_ca ? " trusted CA" : " system store"));
        TestServer server(with_certificates(
            R"({"listeners": [{"name": "tls", "cert": "CERT", "key": "KEY"}], "routes": {"*": {"body": "secret"}}})",
            c.leaf));
        ASSERT_TRUE(server.ok()) << server.error();
        CurlHttpService service;
        if (c.trust_test_ca) {
            ASSERT_TRUE(service.add_trusted_ca_file(certs.ca_file));
        }
        const Exchange e = run(service, server.url("tls", "/"));
        EXPECT_EQ(e.sent, c.accepted);
        EXPECT_EQ(e.body, c.accepted ? "secret" : "");
        EXPECT_EQ(server.requests().size(), c.accepted ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------------------
// Idle timeouts

TEST(Timeouts, AnIdleServerTimesOutAtTheSetTime) {
    TestServer server(R"({"listeners": [{"name": "plain"}], "routes": {
        "/hang": {"hang": true},
        "/stall": {"body": "0123456789", "drip": {"bytes": 5, "interval": 30}}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    CurlHttpService service;
    for (const char* path : {"/hang", "/stall"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const Exchange e = run(service, server.url("plain", path), {.timeout_ms = 700});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(e.body_complete);
        // At the set time, not at the server's next bytes half a minute later (or never):
        // the bound leaves a loaded machine room without passing a limit left unapplied.
        EXPECT_GE(seconds, 0.69);
        EXPECT_LT(seconds, 10);
    }
}

TEST(Timeouts, ASlowButSteadyServerSucceeds) {
    // 10 bytes, one every 150 ms: 1.35 s in all, never 700 ms without a byte.
    TestServer server(R"({"listeners": [{"name": "plain"}], "routes": {
        "*": {"body": "0123456789", "drip": {"bytes": 1, "interval": 0.15}}}})");
    ASSERT_TRUE(server.ok()) << server.error();
    CurlHttpService service;
    const Exchange e = run(service, server.url("plain", "/"), {.timeout_ms = 700});
    EXPECT_TRUE(e.body_complete);
    EXPECT_EQ(e.body, "0123456789");
}

// ---------------------------------------------------------------------------------------
// Proxies

class Proxies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::test_certificates().ok);
        ASSERT_TRUE(service.add_trusted_ca_file(test::test_certificates().ca_file));
        ASSERT_TRUE(server.ok()) << server.error();
    }
    std::string proxy() const { return "127.0.0.1:" + std::to_string(server.port("proxy")); }
    std::vector<test::RecordedRequest> seen_by(const std::string& listener) const {
        std::vector<test::RecordedRequest> out;
        for (auto& r : server.requests()) {
            if (r.listener == listener) out.push_back(r);
        }
        return out;
    }
    TestServer server{
        with_certificates(R"({"listeners": [{"name": "plain"}, {"name": "proxy", "proxy": true},
        {"name": "tls", "cert": "CERT", "key": "KEY"}], "routes": {"*": {"body": "page"}}})")};
    CurlHttpService service;
};

TEST_F(Proxies, PlainRequestsGoToTheProxyInAbsoluteForm) {
    const std::string url = server.url("plain", "/x?y=1");
    const Exchange e =
        run(service, url, {.proxy = "http=" + proxy(), .proxy_user = "pu", .proxy_password = "pp"});
    EXPECT_EQ(e.body, "page");
    const auto at_proxy = seen_by("proxy");
    ASSERT_EQ(at_proxy.size(), 1u);
    EXPECT_EQ(at_proxy[0].request_line(), "GET " + url + " HTTP/1.1");
    EXPECT_EQ(at_proxy[0].header("Proxy-Authorization"), "Basic cHU6cHA=");
    EXPECT_TRUE(seen_by("plain").empty());
}

TEST_F(Proxies, SecureRequestsTunnelThroughIt) {
    const Exchange e = run(service, server.url("tls", "/s"), {.proxy = proxy()});
    EXPECT_EQ(e.body, "page");
    const auto at_proxy = seen_by("proxy");
    ASSERT_EQ(at_proxy.size(), 1u);
    EXPECT_EQ(at_proxy[0].request_line(),
              "CONNECT 127.0.0.1:" + std::to_string(server.port("tls")) + " HTTP/1.1");
    EXPECT_EQ(seen_by("tls").size(), 1u);
}

TEST_F(Proxies, AnEntryForHttpOnlyLeavesHttpsDirect) {
    const Exchange e = run(service, server.url("tls", "/s"), {.proxy = "http=" + proxy()});
    EXPECT_EQ(e.body, "page");
    EXPECT_TRUE(seen_by("proxy").empty());
}

TEST_F(Proxies, TheEnvironmentsProxyIsIgnored) {
    const std::string proxy_url = "http://" + proxy();
    ASSERT_EQ(setenv("http_proxy", proxy_url.c_str(), 1), 0);
    ASSERT_EQ(setenv("HTTPS_PROXY", proxy_url.c_str(), 1), 0);
    const Exchange plain = run(service, server.url("plain", "/"));
    const Exchange secure = run(service, server.url("tls", "/"));
    unsetenv("http_proxy");
    unsetenv("HTTPS_PROXY");
    EXPECT_EQ(plain.body, "page");
    EXPECT_EQ(secure.body, "page");
    EXPECT_TRUE(seen_by("proxy").empty());
}

TEST(ProxyList, MalformedListsFailTheSession) {
    CurlHttpService service;
    for (const char16_t* list : {u"", u"host:notaport", u"host:0", u"a@b:80", u"h:80\r\nX: y"}) {
        EXPECT_EQ(service.open_session(kAccessNamedProxy, list), 0u);
    }
    EXPECT_NE(service.open_session(kAccessNamedProxy, u"http=proxy1:8080"), 0u);
    EXPECT_NE(service.open_session(kAccessNamedProxy, u"proxy1"), 0u);  // port 80 implied
}

}  // namespace
}  // namespace sorvane::platform::http
