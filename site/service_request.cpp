#include "site/service_request.h"

#include <utility>

namespace sorvane {

ServiceAnswer request_from_service(std::string_view url, const ServiceRequest& request) {
    ServiceAnswer answer;
    Text cookies = request.cookie;
    ByteArray bytes;
    FetchOptions options{.post_data = request.post_data,
                         .returned_cookies = &answer.set_cookies,
                         .extra_headers = request.extra_headers,
                         .no_redirect = request.no_redirect,
                         .status_text = &answer.status,
                         .failure_code = &answer.failure,
                         .returned_bytes = request.raw_body ? &bytes : nullptr,
                         .max_body_bytes = request.limit,
                         .deadline_seconds = kRequestDeadlineSeconds,
                         .stopped = request.stopped,
                         .truncated = &answer.truncated,
                         .service = request.service};
    if (!request.cookie.empty()) {
        options.cookies = &cookies;
        options.merge_cookies = false;  // a pass stays what the visitor system gave
    }
    Text page = fetch_page(url, request.method, options);
    if (request.raw_body) {
        answer.text.assign(bytes.begin(), bytes.end());
    } else {
        answer.text = std::move(page);
    }
    return answer;
}

}  // namespace sorvane
