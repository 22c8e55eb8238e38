// An HTTP service that records every step it is asked for and fails at a chosen one.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/curl_http_service.h"

namespace sorvane::test {

namespace http = platform::http;

class FakeHttpService final : public http::HttpService {
public:
    enum class Step {
        check_platform,
        crack_url,
        open_session,
        connect,
        open_request,
        set_timeouts,
        server_credentials,
        proxy_credentials,
        cookie_option,
        redirect_option,
        add_headers,
        send,
        receive,
        read,
        query_headers,
    };
    static constexpr http::Handle kSession = 11, kConnection = 22, kRequest = 33;

    // What to do.
    std::optional<Step> fail_at;
    int fail_read_at = 0;             // with fail_at == read: the read call (1-based) that fails
    bool headers_unreadable = false;  // the header query fails too, whatever fail_at says
    std::u16string raw_headers = u"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
    std::vector<std::string> body_pieces = {"page"};

    // What was asked.
    struct Credentials {
        int target;
        std::u16string user, password;
    };
    std::u16string url;
    int access_type = -1;
    std::u16string proxy;
    std::u16string host;
    int port = -1;
    std::u16string verb, object_name;
    std::uint32_t flags = 0;
    std::vector<int> timeouts;
    std::vector<Credentials> credentials;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> options;
    std::u16string headers;
    std::uint32_t header_modifiers = 0;
    std::string body;
    std::vector<http::Handle> closed;

    bool check_platform() override { return !fails(Step::check_platform); }
    std::optional<http::UrlParts> crack_url(std::u16string_view u) override {
        url = u;
        if (fails(Step::crack_url)) return std::nullopt;
        return cracker_.crack_url(u);
    }
    http::Handle open_session(int access, std::u16string_view p) override {
        access_type = access;
        proxy = p;
        return fails(Step::open_session) ? 0 : kSession;
    }
    http::Handle connect(http::Handle, std::u16string_view h, std::uint16_t p) override {
        host = h;
        port = p;
        return fails(Step::connect) ? 0 : kConnection;
    }
    http::Handle open_request(http::Handle, std::u16string_view v, std::u16string_view o,
                              std::uint32_t f) override {
        verb = v;
        object_name = o;
        flags = f;
        return fails(Step::open_request) ? 0 : kRequest;
    }
    bool set_timeouts(http::Handle, int a, int b, int c, int d) override {
        timeouts = {a, b, c, d};
        return !fails(Step::set_timeouts);
    }
    bool set_credentials(http::Handle, int target, int, std::u16string_view u,
                         std::u16string_view p) override {
        credentials.push_back({target, std::u16string(u), std::u16string(p)});
        return !fails(target == http::kAuthTargetServer ? Step::server_credentials
                                                        : Step::proxy_credentials);
    }
    bool set_option(http::Handle, std::uint32_t option, std::uint32_t value) override {
        options.emplace_back(option, value);
        const bool redirect =
            option == http::kOptionDisableFeature && value == http::kDisableRedirects;
        return !fails(redirect ? Step::redirect_option : Step::cookie_option);
    }
    bool add_request_headers(http::Handle, std::u16string_view h, std::uint32_t m) override {
        headers = h;
        header_modifiers = m;
        return !fails(Step::add_headers);
    }
    bool send_request(http::Handle, std::span<const std::uint8_t> b) override {
        body.assign(b.begin(), b.end());
        return !fails(Step::send);
    }
    bool receive_response(http::Handle) override { return !fails(Step::receive); }
    bool query_data_available(http::Handle, std::uint32_t& available) override {
        available = next_piece_ < body_pieces.size()
                        ? static_cast<std::uint32_t>(body_pieces[next_piece_].size())
                        : 0;
        return true;
    }
    bool read_data(http::Handle, std::span<std::uint8_t> buffer, std::uint32_t& read) override {
        ++reads_;
        if (fail_at == Step::read && reads_ == fail_read_at) return false;
        const std::string& piece = body_pieces.at(next_piece_++);
        std::copy(piece.begin(), piece.end(), buffer.begin());
        read = static_cast<std::uint32_t>(piece.size());
        return true;
    }
    bool query_raw_headers(http::Handle, std::span<std::uint8_t> buffer,
                           std::uint32_t& size) override {
        const std::uint32_t needed = static_cast<std::uint32_t>(raw_headers.size() * 2);
        if (buffer.size() < needed) {
            size = needed;
            return false;
        }
        if (fails(Step::query_headers) || headers_unreadable) return false;
        for (size_t i = 0; i < raw_headers.size(); ++i) {
            buffer[2 * i] = static_cast<std::uint8_t>(raw_headers[i] & 0xFF);
            buffer[2 * i + 1] = static_cast<std::uint8_t>(raw_headers[i] >> 8);
        }
        size = needed;
        return true;
    }
    void close_handle(http::Handle h) override { closed.push_back(h); }

private:
    bool fails(Step step) const { return fail_at == step; }
    http::CurlHttpService cracker_;
    size_t next_piece_ = 0;
    int reads_ = 0;
};

}  // namespace sorvane::test
