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

// One request the service or its visitor system received.
struct SampleRequest {
    std::string site;    // "service" or "visitor"
    std::string method;  // "GET", "POST"
    std::string sub;     // the SUB cookie it carried, "" without one
    std::string path;
};

// How the service behaves: as it did before its visitor system (plain), or as it does today
// (a visitor without a pass is sent to the visitor system, which hands out passes or, with
// today_refusing_passes, refuses them). The visitor system hands its passes out in the JSONP
// bodies alone with today_pass_in_body, only through the older two steps with
// today_older_flow_only, and not at all with today_requiring_cookie, whose service takes
// only the cookie "SUB=" kSampleUserSub.
enum class SampleFlavour {
    plain,
    today,
    today_refusing_passes,
    today_pass_in_body,
    today_older_flow_only,
    today_requiring_cookie,
};
// The path of the ranking page the service serves.
inline constexpr const char* kRankingPath = "/top/summary?cate=realtimehot";

inline constexpr const char* kSampleUserSub = "_2A25UserCookieCopiedFromABrowser";

class SampleService {
public:
    // `topics` replaces the built-in topics when not empty; `ranking_page` (raw bytes),
    // when not empty, is served as the ranking page instead of the generated one. `port`,
    // when not 0, is the service's port (so a new instance can take an old one's place).
    // Every answer waits `delay_seconds` before it begins. `switches` are further arguments
    // of the service (such as "--json-ranking-only").
    explicit SampleService(const std::vector<SampleTopic>& topics = {},
                           const std::string& ranking_page = {},
                           SampleFlavour flavour = SampleFlavour::plain, int port = 0,
                           double delay_seconds = 0, const std::vector<std::string>& switches = {});
    ~SampleService();
    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string origin() const;  // "http://127.0.0.1:PORT"
    // The visitor system's origin; "" for the plain service, which has none.
    std::string visitor_origin() const;
    // The paths of the requests the service itself received so far, in order.
    std::vector<std::string> requests() const;
    // Every request of both sites so far, in order.
    std::vector<SampleRequest> records() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int visitor_port_ = 0;
    std::string dir_;
};

}  // namespace sorvane::testing
