// One request of the HTTP stand-in and, once it is sent, its transfer over libcurl's multi
// interface, driven a step at a time: the service's send, receive and read steps each run
// the transfer until what they wait for has happened, the transfer has ended, or no byte has
// moved for the phase's idle limit.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/http_service.h"
#include "platform/http/request_headers.h"

namespace sorvane::platform::http {

using Clock = std::chrono::steady_clock;

// Limits of a request whose caller sets none.
inline constexpr int kDefaultConnectMs = 60000;
inline constexpr int kDefaultIdleMs = 30000;

// True once libcurl is initialised for the process and can speak TLS.
bool curl_ready();

// One request and, once sent, its transfer.
struct Request {
    // Set before sending.
    std::string url;
    std::string proxy_url;  // "" for a direct connection
    std::string verb;
    bool secure = false;
    int connect_ms = kDefaultConnectMs;
    int send_ms = kDefaultIdleMs;
    int receive_ms = kDefaultIdleMs;
    std::optional<std::pair<std::string, std::string>> server_credentials, proxy_credentials;
    bool follow_redirects = true;
    std::vector<HeaderLine> headers;
    bool has_body = false;
    int timeout_cap_ms = 0;  // 0: none
    RequestBounds bounds;
    std::string ca_blob;  // the system bundle and the extra CAs; empty: the system store

    // The transfer.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* header_list = nullptr;
    bool sent = false;
    bool started = false;
    bool request_out = false;  // the request line and headers have been handed over
    bool upload_done = false;
    bool response_started = false;
    bool transfer_done = false;
    CURLcode result = CURLE_OK;
    Clock::time_point phase_start;
    Clock::time_point last_activity;
    std::function<void()> waiting;  // called while the transfer waits; may be empty
    Clock::time_point last_waiting_call;
    curl_off_t uploaded = 0;

    std::string block;  // the header block being received, lines ended by CR LF
    std::string block_location;
    bool headers_final = false;
    std::vector<std::uint8_t> raw_headers;  // UTF-16LE, as query_raw_headers hands it out

    std::vector<std::uint8_t> body;  // received and not yet read
    size_t body_offset = 0;
    std::uint64_t body_received = 0;   // every body byte the transfer has delivered
    std::uint64_t body_announced = 0;  // the final response's Content-Length; 0 when none
    TransferEnd end = TransferEnd::none;

    Request() = default;
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    void activity() { last_activity = Clock::now(); }

    size_t buffered() const { return body.size() - body_offset; }

    // Once the whole body has been read its buffer is given back, before the caller goes on
    // to work on the page with the request still open.
    void release_read_body() {
        if (transfer_done && body_offset == body.size() && body.capacity() > 0) {
            std::vector<std::uint8_t>().swap(body);
            body_offset = 0;
        }
    }

    // The idle limit of the phase the transfer is in.
    int idle_limit_ms() const {
        if (!request_out) return connect_ms;
        if (!upload_done) return send_ms;
        return receive_ms;
    }
};

// Builds the request's transfer: HTTP/1.1 only; redirects followed (at most 10, never from
// https to http) unless switched off; certificates and host names checked; the body passed
// on as it arrives, never decompressed; proxies only as the request names them, never from
// the environment; the header lines of wire_header_lines. False when curl refuses any part
// of it.
bool prepare(Request& r, std::span<const std::uint8_t> body);

// Ends the transfer with `code`. A failure once the final response's headers are in cuts
// its body short, unless a bound already gave the reason.
void finish(Request& r, CURLcode code);

// What a step waits for.
using Reached = bool (*)(const Request& r);

// Runs the transfer until `reached` holds or the transfer ends, failing it when no byte
// moves for the phase's idle limit, when the bounds' deadline passes or their stop check
// says so. Between two turns of the transfer it calls the request's waiting routine, at
// least every kWaitingRoutineIntervalMs, and the stop check at least every
// kStopCheckIntervalMs.
void drive(Request& r, Reached reached);

// Runs the transfer on without waiting for as long as each turn brings more of the body, so
// that what has already arrived is available at once: a body that came in a burst is read
// as one piece instead of a piece per turn. Stops at the request's bounds and calls the
// waiting routine as drive does.
void take_arrived(Request& r);

}  // namespace sorvane::platform::http
