// The HTTP service a page fetch drives step by step: a session (direct or through a proxy),
// a connection to one host and port, and a request on it that is given its timeouts,
// credentials, options and header lines before it is sent; then the response is received,
// its body read in pieces and its raw header text queried. Strings are UTF-16, as the
// service takes them. Every step reports failure through its result; nothing throws.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::http {

// A session, connection or request. 0 is no handle; closing 0 does nothing.
using Handle = std::uint64_t;

constexpr int kSchemeHttp = 1;
constexpr int kSchemeHttps = 2;

// Session access types.
constexpr int kAccessNoProxy = 1;
constexpr int kAccessNamedProxy = 3;

// Request flag: the connection uses TLS.
constexpr std::uint32_t kFlagSecure = 0x00800000;

// Credential targets and the one scheme supported.
constexpr int kAuthTargetServer = 0;
constexpr int kAuthTargetProxy = 1;
constexpr int kAuthSchemeBasic = 1;

// Options and their values.
constexpr std::uint32_t kOptionDisableFeature = 63;
constexpr std::uint32_t kOptionEnableFeature = 79;
constexpr std::uint32_t kDisableCookies = 1;       // under kOptionDisableFeature
constexpr std::uint32_t kDisableRedirects = 2;     // under kOptionDisableFeature
constexpr std::uint32_t kEnableSslRevocation = 1;  // under kOptionEnableFeature

// The longest a waiting request goes without calling its waiting routine.
constexpr int kWaitingRoutineIntervalMs = 20;

// The longest a request with a stop check goes without asking it.
constexpr int kStopCheckIntervalMs = 100;

// Bounds a caller may put on one request. Each is off in its neutral value.
struct RequestBounds {
    std::uint64_t max_body_bytes = 0;  // 0: any size; a longer body ends the transfer
    // The moment the whole request must be over, whatever phase it is in and however the
    // bytes trickle; nullopt: none.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<bool()> stopped;  // true ends the transfer; empty: never asked
};

// Why a transfer ended before its response was complete, as far as the service knows.
enum class TransferEnd {
    none,       // still going, complete, or failed for a reason of a step's own
    too_large,  // the body was longer than max_body_bytes (announced or received)
    deadline,   // the bounds' deadline passed
    stopped,    // the bounds' stop check said so
    cut_short,  // the body ended before the response said it would (fewer bytes than
                // announced, broken chunking, the connection lost or idle mid-body)
};

// Header modifiers.
constexpr std::uint32_t kAddHeadersFlagAdd = 0x20000000;
constexpr std::uint32_t kAddHeadersFlagReplace = 0x80000000;

// The parts of an address. `extra` is what follows the path: the query with its "?" and any
// fragment. `port` is the scheme's default when the address names none.
struct UrlParts {
    int scheme = 0;
    std::u16string host;
    std::uint16_t port = 0;
    std::u16string path;
    std::u16string extra;
};

class HttpService {
public:
    virtual ~HttpService() = default;

    // True when the service can be used on this system.
    virtual bool check_platform() = 0;

    // Splits an absolute http or https address. nullopt for anything else, and for an
    // address holding CR, LF or NUL.
    virtual std::optional<UrlParts> crack_url(std::u16string_view url) = 0;

    // `proxy` is a proxy list ("host:port", "http=host:port", entries separated by ';' or
    // white space) used with kAccessNamedProxy; kAccessNoProxy connects directly and ignores
    // any proxy the environment names.
    virtual Handle open_session(int access_type, std::u16string_view proxy) = 0;
    virtual Handle connect(Handle session, std::u16string_view host, std::uint16_t port) = 0;
    // `object_name` is the path and query sent in the request line.
    virtual Handle open_request(Handle connection, std::u16string_view verb,
                                std::u16string_view object_name, std::uint32_t flags) = 0;

    // Milliseconds for resolving plus connecting, and idle limits for sending and receiving:
    // a phase fails when no byte moves for that long.
    virtual bool set_timeouts(Handle request, int resolve_ms, int connect_ms, int send_ms,
                              int receive_ms) = 0;
    virtual bool set_credentials(Handle request, int target, int scheme, std::u16string_view user,
                                 std::u16string_view password) = 0;
    virtual bool set_option(Handle request, std::uint32_t option, std::uint32_t value) = 0;

    // A routine the request calls while one of its steps waits on the network (resolving,
    // connecting, the TLS handshake, sending, waiting for the answer, reading the body):
    // at least every kWaitingRoutineIntervalMs of such waiting, and never from inside the
    // transfer's own callbacks, so the routine may run anything but this request's own
    // steps. A service that never waits may ignore it.
    virtual void set_waiting_routine(Handle /*request*/, std::function<void()> /*routine*/) {}

    // Bounds for the request, set before it is sent and kept while it runs: the stop check
    // is asked at least every kStopCheckIntervalMs of waiting (from the waiting thread, never
    // from inside the transfer's own callbacks), and a bound that ends the transfer makes the
    // step under way fail, transfer_end saying which. A service that never waits may ignore
    // them (the default): its caller checks them between steps.
    virtual bool set_bounds(Handle /*request*/, const RequestBounds& /*bounds*/) { return true; }

    // How the request's transfer ended (TransferEnd::none for an unknown handle).
    virtual TransferEnd transfer_end(Handle /*request*/) { return TransferEnd::none; }

    // Header lines separated by CR LF. Refused when a line is not "token: value" or the text
    // holds a bare CR, a bare LF or NUL.
    virtual bool add_request_headers(Handle request, std::u16string_view headers,
                                     std::uint32_t modifiers) = 0;

    // Connects and sends the request with `body`; returns once it has gone out.
    virtual bool send_request(Handle request, std::span<const std::uint8_t> body) = 0;
    // Returns once the headers of the final response (after any redirects followed) are in.
    virtual bool receive_response(Handle request) = 0;
    // Waits until body bytes are ready; `available` 0 means the body has ended.
    virtual bool query_data_available(Handle request, std::uint32_t& available) = 0;
    virtual bool read_data(Handle request, std::span<std::uint8_t> buffer, std::uint32_t& read) = 0;
    // read_data of up to `count` bytes onto the end of `body`, which keeps what was read (at
    // most `count` bytes) and is left as it was on failure. A service that holds the bytes
    // in a buffer of its own may hand that buffer over instead of copying it.
    virtual bool read_data_onto(Handle request, std::vector<std::uint8_t>& body,
                                std::uint32_t count, std::uint32_t& read) {
        const std::size_t old_size = body.size();
        body.resize(old_size + count);
        read = 0;
        if (!read_data(request, std::span(body).subspan(old_size), read)) {
            body.resize(old_size);
            return false;
        }
        read = std::min(read, count);
        body.resize(old_size + read);
        return true;
    }

    // The final response's raw header text as UTF-16LE bytes: the status line, every header
    // line as the server sent it, each ended by CR LF, and an empty line. With a buffer too
    // small for it (an empty one included): false and `size_bytes` set to the size needed.
    // Otherwise true, the text at the buffer's start and `size_bytes` its length.
    virtual bool query_raw_headers(Handle request, std::span<std::uint8_t> buffer,
                                   std::uint32_t& size_bytes) = 0;

    virtual void close_handle(Handle handle) = 0;
};

}  // namespace sorvane::platform::http
