// Starts tests/support/http_server.py on 127.0.0.1 for one test and reads back the
// requests it recorded. The server ends when this object is destroyed.
#pragma once

#include <sys/types.h>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::test {

// The idle limit tests put on requests (cap_timeouts) so that a server that never answers is
// given up on soon. A loopback server that does answer may still be silent for a while on
// a loaded machine, under a sanitizer, before its first byte: well beyond any such pause.
inline constexpr int kIdleTimeoutCapMs = 5000;

// One request exactly as the server received it.
struct RecordedRequest {
    std::string listener;
    std::string raw;  // request line, header lines, empty line and body

    std::string request_line() const;
    // The header lines in order, without their CR LF.
    std::vector<std::string> header_lines() const;
    // The value of the first header of that name (compared ignoring case); "" when absent.
    std::string header(std::string_view name) const;
    std::string body() const;
};

class TestServer {
public:
    // `config` is the server's JSON configuration (listeners and routes). `files` are
    // written next to it first, so routes can name them in "body_file".
    explicit TestServer(const std::string& config,
                        const std::map<std::string, std::string>& files = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // False when the server did not come up; `error()` says why.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    int port(const std::string& listener) const;
    // "http://127.0.0.1:PORT" + path, or "https://..." for a TLS listener.
    std::string url(const std::string& listener, std::string_view path) const;
    std::vector<RecordedRequest> requests() const;
    const std::string& directory() const { return directory_; }

private:
    bool ok_ = false;
    std::string error_;
    std::string directory_;
    std::map<std::string, int> ports_;
    std::map<std::string, bool> secure_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
};

// Certificates made once per process with openssl: the test CA and leaf certificates
// named "good", "wrong_name", "expired" and "unknown_ca" (file stems under `directory`).
struct TestCertificates {
    bool ok = false;
    std::string directory;
    std::string ca_file;
    std::string cert(const std::string& name) const { return directory + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return directory + "/" + name + ".key"; }
};
const TestCertificates& test_certificates();

// The path of http_server.py.
std::string http_server_script();

}  // namespace sorvane::test
