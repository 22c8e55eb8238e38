#include "tests/support/sample_service.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef SORVANE_SAMPLE_SERVICE
#error "SORVANE_SAMPLE_SERVICE must name demo/sample_service.py"
#endif

namespace sorvane::testing {
namespace {

}  // namespace

// Bytes above 0x7F pass through unchanged, so UTF-8 text stays UTF-8.
std::string json_string(const std::string& s) {
    std::string out = "\"";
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
                             const std::string& ranking_page) {
    char dir_template[] = "/tmp/sorvane-sample-XXXXXX";
    if (!mkdtemp(dir_template)) return;
    dir_ = dir_template;

    std::vector<std::string> args = {"python3", SORVANE_SAMPLE_SERVICE, "--port", "0",
                                     "--log",   dir_ + "/requests.log"};
    if (!topics.empty()) {
        std::ofstream out(dir_ + "/topics.json");
        out << "[";
        for (size_t i = 0; i < topics.size(); ++i)
            out << (i ? "," : "") << "[" << json_string(topics[i].title_utf8) << ","
                << json_string(topics[i].lead_utf8) << "]";
        out << "]";
        args.insert(args.end(), {"--topics", dir_ + "/topics.json"});
    }
    if (!ranking_page.empty()) {
        std::ofstream(dir_ + "/ranking.html", std::ios::binary) << ranking_page;
        args.insert(args.end(), {"--ranking", dir_ + "/ranking.html"});
    }

    int out_pipe[2];
    if (pipe(out_pipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("python3", argv.data());
        _exit(127);
    }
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
    int port = 0;
    if (std::fscanf(out, "port %d", &port) == 1) port_ = port;
    std::fclose(out);
}

SampleService::~SampleService() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string SampleService::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> SampleService::requests() const {
    std::vector<std::string> paths;
    std::ifstream log(dir_ + "/requests.log");
    std::string line;
    while (std::getline(log, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos) paths.push_back(line.substr(space + 1));
    }
    return paths;
}

}  // namespace sorvane::testing
