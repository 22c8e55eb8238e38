// Runs the bundled sample hot-search service (demo/sample_service.py) on a free loopback
// port for the duration of a test.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace sorvane::testing {

struct SampleTopic {
    std::string title_utf8;
    std::string lead_utf8;
};

// `s` as a JSON string literal, for the configurations the loopback servers read.
std::string json_string(const std::string& s);

class SampleService {
public:
    // `topics` replaces the built-in topics when not empty; `ranking_page` (raw bytes),
    // when not empty, is served as the ranking page instead of the generated one.
    explicit SampleService(const std::vector<SampleTopic>& topics = {},
                           const std::string& ranking_page = {});
    ~SampleService();
    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string origin() const;  // "http://127.0.0.1:PORT"
    // The request paths received so far, in order.
    std::vector<std::string> requests() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_;
};

}  // namespace sorvane::testing
