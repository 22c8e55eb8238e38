// The HTTP service over libcurl's multi interface, so that sending, receiving and reading
// are separate steps of one transfer. It behaves as the desktop system service does by
// default: HTTP/1.1 only; redirects followed (at most 10, never from https to http);
// certificates and host names checked against the system trust store; the body passed on
// as it arrives, never decompressed; no cookie engine; only the caller's header lines sent,
// with Host, Content-Length for a body and "Connection: Keep-Alive" (request_headers.h);
// proxies only as the session names them, never from the environment. Addresses and proxy
// lists are parsed in url_parts.h and proxy_list.h, the transfer is driven in transfer.h.
#pragma once

#include <memory>
#include <string>

#include "platform/http/http_service.h"

namespace sorvane::platform::http {

class CurlHttpService final : public HttpService {
public:
    CurlHttpService();
    ~CurlHttpService() override;
    CurlHttpService(const CurlHttpService&) = delete;
    CurlHttpService& operator=(const CurlHttpService&) = delete;

    // Trusts the CA certificates of a PEM file besides the system store, for requests opened
    // afterwards. Meant for tests with a CA of their own; the program never calls it.
    bool add_trusted_ca_file(const std::string& path);

    // Caps every phase's idle limit of requests opened afterwards at `ms`, whatever the
    // caller asks for (0 lifts the cap), so that a test of a silent server does not wait out
    // the caller's limit. Meant for tests; the program never calls it.
    void cap_timeouts(int ms);

    bool check_platform() override;
    std::optional<UrlParts> crack_url(std::u16string_view url) override;
    Handle open_session(int access_type, std::u16string_view proxy) override;
    Handle connect(Handle session, std::u16string_view host, std::uint16_t port) override;
    Handle open_request(Handle connection, std::u16string_view verb,
                        std::u16string_view object_name, std::uint32_t flags) override;
    bool set_timeouts(Handle request, int resolve_ms, int connect_ms, int send_ms,
                      int receive_ms) override;
    bool set_credentials(Handle request, int target, int scheme, std::u16string_view user,
                         std::u16string_view password) override;
    bool set_option(Handle request, std::uint32_t option, std::uint32_t value) override;
    void set_waiting_routine(Handle request, std::function<void()> routine) override;
    bool set_bounds(Handle request, const RequestBounds& bounds) override;
    TransferEnd transfer_end(Handle request) override;
    bool add_request_headers(Handle request, std::u16string_view headers,
                             std::uint32_t modifiers) override;
    bool send_request(Handle request, std::span<const std::uint8_t> body) override;
    bool receive_response(Handle request) override;
    bool query_data_available(Handle request, std::uint32_t& available) override;
    bool read_data(Handle request, std::span<std::uint8_t> buffer, std::uint32_t& read) override;
    // Hands over the received bytes without a copy when they are all of what is asked for,
    // and appends them otherwise.
    bool read_data_onto(Handle request, std::vector<std::uint8_t>& body, std::uint32_t count,
                        std::uint32_t& read) override;
    bool query_raw_headers(Handle request, std::span<std::uint8_t> buffer,
                           std::uint32_t& size_bytes) override;
    void close_handle(Handle handle) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The service the program uses: one instance for the process, safe to use from any thread
// (each request belongs to the thread that drives it).
CurlHttpService& default_http_service();

}  // namespace sorvane::platform::http
