// A loopback HTTP server for the fetch benchmarks that costs next to nothing per request:
// every answer is made once, before the first request, and a request costs an accept, a read
// of its head and one write of the prepared bytes. The test server of the tests, a script
// that builds each answer anew, costs more than the transfer it serves, and since both sides
// of a comparison wait on it, it hid what either side costs.
//
// One thread serves the connections one after another: each answer is written whole and the
// connection closed, so a client that reads by the announced length or to the end alike
// gets the whole body; the request was read whole, so the close loses none of it. When the process
// may run on more than one processor, the server's thread takes one of them and the measured side
// keeps the others (see keep_server_apart), so that nothing of the server runs on the measured
// core.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <thread>

namespace sorvane::bench {

class LoopbackServer {
public:
    // `answers` maps a request target (path and query) to the whole answer, head and body;
    // a target not in it gets `fallback`.
    LoopbackServer(std::map<std::string, std::string> answers, std::string fallback)
        : answers_(std::move(answers)), fallback_(std::move(fallback)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stopping_ = true;
        if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // wakes the accept
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return port_ != 0; }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

    // When the process may run on two processors or more: the server's thread on the last
    // of them, the calling thread (and every process it starts later) on the others.
    void keep_server_apart() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
            !thread_.joinable())
            return;
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) last = cpu;
        cpu_set_t server;
        CPU_ZERO(&server);
        CPU_SET(last, &server);
        CPU_CLR(last, &allowed);
        if (pthread_setaffinity_np(thread_.native_handle(), sizeof server, &server) == 0)
            sched_setaffinity(0, sizeof allowed, &allowed);
    }

    // An answer of status 200 with the headers given (lines without their CR LF) and the
    // body's length.
    static std::string answer(const std::string& headers, const std::string& body) {
        return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

private:
    void serve() {
        while (!stopping_) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            respond(connection);
            close(connection);
        }
    }

    void respond(int connection) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // "GET /target HTTP/1.1"
        const std::size_t from = head.find(' ') + 1;
        const std::string target = head.substr(from, head.find(' ', from) - from);
        const auto found = answers_.find(target);
        const std::string& bytes = found == answers_.end() ? fallback_ : found->second;
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n =
                send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::map<std::string, std::string> answers_;
    std::string fallback_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace sorvane::bench
