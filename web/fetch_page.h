// One HTTP or HTTPS request, made synchronously on the calling thread; the body comes back
// as code page 936 text. Failures are reported through `status_text`, never through an
// exception: the result is then the empty text.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/http/http_service.h"
#include "text/text.h"
#include "web/response.h"
#include "web/utf16.h"

namespace sorvane {

// The optional parameters, in their order. Pointer members are the caller's variables,
// written in place (never cleared first) and only where stated; nullptr means omitted.
// Use designated initialisers: fetch_page(url, 1, {.post_data = "a=1", .cookies = &jar}).
struct FetchOptions {
    Text post_data{};                  // the request body, sent whatever the method
    Text* cookies = nullptr;           // in/out: sent as "Cookie: "; supplying it (even
                                       // empty) allows the merge, which writes it back
    Text* returned_cookies = nullptr;  // in/out: the response's cookies are appended
    Text extra_headers{};              // header lines separated by CR LF, no final CR LF
    Text* returned_headers = nullptr;  // out: the raw response header text
    bool no_redirect = false;          // true: redirects are not followed
    Text user_name{};                  // with password: Basic credentials for the server
    Text password{};
    Text proxy{};            // "host:port"; empty: a direct connection
    Text proxy_user_name{};  // with proxy_password: Basic credentials for it
    Text proxy_password{};
    int timeout_seconds = 0;              // per phase; 0 or below: 30 seconds
    Text* redirect_location = nullptr;    // out: the "Location: " value, untouched without one
    Text* status_text = nullptr;          // out: the status text, or a failure message
    int* failure_code = nullptr;          // out, written by every call: the code of the
                                          // failure message left in status_text, 0 when
                                          // there is none (the response's own status text)
    ByteArray* returned_bytes = nullptr;  // out: the body as it came
    bool merge_cookies = true;            // merge `cookies` with the response's cookies
    // Bounds for a caller that asks for them; fetch_page sets none of its own.
    // A request ended by one of them fails like any other (the empty text, its message in
    // status_text, the other outputs untouched).
    std::size_t max_body_bytes = 0;   // 0: any size; a longer body (announced or received) is
                                      // abandoned, failing kFetchTooLarge
    int deadline_seconds = 0;         // 0: none; the whole request ends after this, however
                                      // slowly the bytes come, failing 712 as a receive timeout
    std::function<bool()> stopped{};  // asked at least every 100 ms while the request runs;
                                      // true ends it within a second, failing kFetchStopped
    bool* truncated = nullptr;        // out: set true when the body came cut short (fewer bytes
                                      // than announced, broken chunking, the connection lost
                                      // or idle mid-body, a failed read); the bytes read are
                                      // kept and processed as a whole body would be, and one
                                      // warning is logged. Untouched otherwise.
    // The service to go through; nullptr is the system's. Tests put a fake here.
    platform::http::HttpService* service = nullptr;
};

// The methods a caller names, as fetch_page numbers them.
inline constexpr int kGetMethod = 0;
inline constexpr int kPostMethod = 1;

// Failure codes beside the 700 to 713 of fetch_page's own table, for the bounds a caller
// asks for: the body was longer than max_body_bytes, or `stopped` ended the request.
inline constexpr int kFetchTooLarge = 720;
inline constexpr int kFetchStopped = 721;

// `method`: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; any
// other number is GET. Returns the page text, or the empty text when the request failed
// or the response's header text could not be read.
Text fetch_page(std::string_view url, int method = 0, const FetchOptions& options = {});

// The failure message fetch_page leaves in status_text for a code from 700 to 713 (there is
// no 706), kFetchTooLarge or kFetchStopped, in GBK; the empty text for any other code.
Text fetch_failure_message(int code);

}  // namespace sorvane
