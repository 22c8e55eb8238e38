/*
 * Runs the Python sample service as a child process and talks to it through a temporary directory
 * and a pipe. The constructor writes the configuration files, starts the child and waits for the
 * port numbers on its standard output; if a step fails it returns early with port_ still 0, which
 * running() reports. Requests are not passed back live: records() reads them from the log file the
 * service was told to write.
 */
#include "tests/support/sample_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"

#ifndef SORVANE_SAMPLE_SERVICE
#error "SORVANE_SAMPLE_SERVICE must name demo/sample_service.py"
#endif

namespace sorvane::testing {
namespace {}  // namespace

// Bytes above 0x7F pass through unchanged, so UTF-8 text stays UTF-8.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and
    // be taken for a control character.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

SampleService::SampleService(const std::vector<SampleTopic>& topics,
                             const std::string& ranking_page, SampleFlavour flavour, int port,
                             double delay_seconds, const std::vector<std::string>& switches) {
    char dir_template[] = "/tmp/sorvane-sample-XXXXXX";
    if (!mkdtemp(dir_template)) return;
    dir_ = dir_template;

    std::vector<std::string> args = {"python3", SORVANE_SAMPLE_SERVICE,
                                     "--port",  std::to_string(port),
                                     "--log",   dir_ + "/requests.log"};
    if (!topics.empty()) {
        // The stream closes at the end of this block, so the file is complete before the child
        // starts.
        std::ofstream out(dir_ + "/topics.json");
        out << "[";
        for (size_t i = 0; i < topics.size(); ++i)
            out << (i ? "," : "") << "[" << json_string(topics[i].title_utf8) << ","
                << json_string(topics[i].lead_utf8) << "]";
        out << "]";
        args.insert(args.end(), {"--topics", dir_ + "/topics.json"});
    }
    if (flavour == SampleFlavour::plain) args.push_back("--plain");
    if (delay_seconds > 0) args.insert(args.end(), {"--delay", std::to_string(delay_seconds)});
    if (flavour == SampleFlavour::today_refusing_passes) args.push_back("--refuse-passes");
    if (flavour == SampleFlavour::today_pass_in_body) args.push_back("--pass-in-body");
    if (flavour == SampleFlavour::today_older_flow_only) args.push_back("--older-flow-only");
    if (flavour == SampleFlavour::today_requiring_cookie)
        args.insert(args.end(), {"--require-cookie", kSampleUserSub});
    if (!ranking_page.empty()) {
        std::ofstream(dir_ + "/ranking.html", std::ios::binary) << ranking_page;
        args.insert(args.end(), {"--ranking", dir_ + "/ranking.html"});
    }

    args.insert(args.end(), switches.begin(), switches.end());

    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
    pid_ = start_child(args, -1, out_pipe[1], dir_ + "/service.err");
    // The test's copy of the write end must go, or the read below would never see the end of the
    // output if the child exits without printing a port.
    close(out_pipe[1]);
    if (pid_ < 0) {
        close(out_pipe[0]);
        return;
    }
    FILE* out = fdopen(out_pipe[0], "r");
    if (!out) {
        close(out_pipe[0]);
        return;
    }
    int listening = 0;
    // Blocks until the service prints its port. From "port 40123 visitor_port 40124", port_
    // becomes 40123 and visitor_port_ 40124. The plain service has no visitor system, so the
    // second read is not tried for it.
    if (std::fscanf(out, "port %d", &listening) == 1) port_ = listening;
    int visitor_port = 0;
    if (flavour != SampleFlavour::plain && std::fscanf(out, " visitor_port %d", &visitor_port) == 1)
        visitor_port_ = visitor_port;
    std::fclose(out);
}

SampleService::~SampleService() {
    // The child is stopped first, so that it is no longer writing its log while the directory is
    // removed.
    stop_child(pid_);
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string SampleService::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string SampleService::visitor_origin() const {
    return visitor_port_ > 0 ? "http://127.0.0.1:" + std::to_string(visitor_port_) : "";
}

std::vector<SampleRequest> SampleService::records() const {
    std::vector<SampleRequest> records;
    std::ifstream log(dir_ + "/requests.log");
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string when;
        SampleRequest r;
        // A line with fewer than five fields is skipped. "-" keeps the place of a missing cookie,
        // so the path stays the fifth field.
        if (!(fields >> when >> r.site >> r.method >> r.sub >> r.path)) continue;
        if (r.sub == "-") r.sub.clear();
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<std::string> SampleService::requests() const {
    std::vector<std::string> paths;
    for (const SampleRequest& r : records())
        if (r.site == "service") paths.push_back(r.path);
    return paths;
}

}  // namespace sorvane::testing
