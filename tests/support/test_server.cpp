/*
 * Runs a Python HTTP server as a child process in a fresh temporary directory and gives tests its
 * ports, URLs and logged requests. The constructor writes the input files, starts the child with
 * pipes on its input and output, and blocks until the child prints "ready" or the wait fails.
 * After that, requests() parses the log file in that directory into records, whose accessors cut
 * up the raw text on demand.
 */
#include "tests/support/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/child_process.h"

#ifndef SORVANE_TEST_SUPPORT_DIR
#error "SORVANE_TEST_SUPPORT_DIR must name the folder of http_server.py"
#endif

namespace sorvane::test {
namespace {

// mkdtemp overwrites the X characters in place, so the pattern must be a writable string. An empty
// result means failure, and both callers test for it.
std::string make_temp_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-web-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

bool write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Runs a command and waits for it; true when it exits with 0.
bool run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the atexit handlers and stdio buffers
        // inherited from the test process, and 127 makes run() return false.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string http_server_script() {
    return std::string(SORVANE_TEST_SUPPORT_DIR) + "/http_server.py";
}

std::string RecordedRequest::request_line() const {
    return raw.substr(0, raw.find("\r\n"));
}

std::vector<std::string> RecordedRequest::header_lines() const {
    std::vector<std::string> lines;
    // `pos` stands on the CR LF in front of the next header. In "GET / HTTP/1.1\r\nA: b\r\n\r\n"
    // it starts at 14 and `end` is 20, so one line of 20 - 14 - 2 = 4 characters is taken; then
    // `pos` reaches 20 and the loop ends.
    const size_t end = raw.find("\r\n\r\n");
    size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos < end) {
        const size_t next = raw.find("\r\n", pos + 2);
        lines.push_back(raw.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    return lines;
}

std::string RecordedRequest::header(std::string_view name) const {
    for (const std::string& line : header_lines()) {
        const size_t colon = line.find(':');
        if (colon != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < colon; ++i) same = same && lower(line[i]) == lower(name[i]);
        if (!same) continue;
        size_t start = colon + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        return line.substr(start);
    }
    return {};
}

std::string RecordedRequest::body() const {
    const size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

// Each failing step sets error_ and returns with ok_ still false. The object then exists all the
// same, so its destructor cleans up whatever was already set.
TestServer::TestServer(const std::string& config, const std::map<std::string, std::string>& files) {
    directory_ = make_temp_directory();
    if (directory_.empty()) {
        error_ = "no temporary directory";
        return;
    }
    for (const auto& [name, content] : files) {
        if (!write_file(directory_ + "/" + name, content)) {
            error_ = "cannot write " + name;
            return;
        }
    }
    const std::string config_path = directory_ + "/config.json";
    if (!write_file(config_path, config)) {
        error_ = "cannot write the configuration";
        return;
    }
    int in_pipe[2];
    int out_pipe[2];
    // Without O_CLOEXEC, other programs the test starts would inherit these ends and could hold
    // the pipes open, hiding the end of file.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        error_ = "pipe failed";
        return;
    }
    const std::string script = http_server_script();
    const std::string log = directory_ + "/requests.log";
    pid_ = testing::start_child({"python3", script, "--config", config_path, "--log", log},
                                in_pipe[0], out_pipe[1], directory_ + "/server.err");
    // The parent must drop its copies of the child's ends: with out_pipe[1] still open here, a
    // server that died early would never show as end of file below.
    close(in_pipe[0]);
    close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    if (pid_ < 0) {
        close(out_pipe[0]);
        error_ = "the server could not be started";
        return;
    }

    // Read "port NAME N SCHEME" lines up to "ready".
    std::string output;
    // One deadline covers the whole start: each poll gets only the time left, so slow partial
    // output cannot extend the wait beyond 15 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (output.find("ready\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{out_pipe[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[512];
        const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    if (output.find("ready\n") == std::string::npos) {
        std::ifstream errors(directory_ + "/server.err");
        error_ = "the server did not start: " + output +
                 std::string(std::istreambuf_iterator<char>(errors), {});
        return;
    }
    std::istringstream lines(output);
    std::string word, name, scheme;
    int number = 0;
    while (lines >> word) {
        if (word != "port") continue;
        lines >> name >> number >> scheme;
        ports_[name] = number;
        secure_[name] = scheme == "https";
    }
    ok_ = true;
}

// The directory goes last, after the child that logs into it has been stopped. The error_code
// overload reports a failed removal without throwing from the destructor.
TestServer::~TestServer() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    testing::stop_child(pid_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

int TestServer::port(const std::string& listener) const {
    const auto it = ports_.find(listener);
    return it == ports_.end() ? 0 : it->second;
}

std::string TestServer::url(const std::string& listener, std::string_view path) const {
    const auto it = secure_.find(listener);
    const bool secure = it != secure_.end() && it->second;
    return std::string(secure ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port(listener)) + std::string(path);
}

// A record is "REQUEST", the listener and a byte count on one line, then that many raw bytes and a
// line end. The count is needed because the raw text itself holds spaces and line ends. A record
// cut short fails the stream and is dropped.
std::vector<RecordedRequest> TestServer::requests() const {
    std::vector<RecordedRequest> out;
    std::ifstream in(directory_ + "/requests.log", std::ios::binary);
    std::string word;
    while (in >> word && word == "REQUEST") {
        RecordedRequest r;
        size_t length = 0;
        in >> r.listener >> length;
        in.get();  // the line end after the length
        r.raw.resize(length);
        in.read(r.raw.data(), static_cast<std::streamsize>(length));
        in.get();  // the record's closing line end
        if (!in) break;
        out.push_back(std::move(r));
    }
    return out;
}

const TestCertificates& test_certificates() {
    static const TestCertificates certificates = [] {
        TestCertificates c;
        c.directory = make_temp_directory();
        if (c.directory.empty()) return c;
        c.ca_file = c.directory + "/ca.pem";
        c.ok = run({"python3", http_server_script(), "--make-certs", c.directory});
        static std::string cleanup_directory;
        // The atexit handler captures nothing, so it reads the path from this static. The string
        // is constructed before the handler is registered, so it is destroyed only after the
        // handler has run.
        cleanup_directory = c.directory;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(cleanup_directory, ignored);
        });
        return c;
    }();
    return certificates;
}

}  // namespace sorvane::test
