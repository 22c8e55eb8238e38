// The visitor pass's checks of what comes from outside, on arbitrary texts: the pass in a
// JSONP answer's body, the pass in Set-Cookie items, the user's cookie and the visitor
// system's page. Input: the callback name, the answer, the cookie items, the configured
// cookie and a page, separated by NUL bytes. Whatever the input, a pass that comes out is one
// a request may carry and that a kept pass file may hold: "SUB=<value>[; SUBP=<value>]" of
// cookie octets, which the checks take back unchanged.
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "site/jsonp.h"
#include "site/visitor_pass.h"

using namespace sorvane;

namespace {

using fuzz::check;

bool only_cookie_text(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 && c != ' ') return false;
        if (u > 0x7E || c == '"' || c == ',' || c == '\\') return false;
    }
    return true;
}

void check_pass(const Text& pass) {
    if (pass.empty()) return;
    check(pass.starts_with("SUB="));
    check(pass.size() <= 4 + 4096 + 7 + 4096);
    check(only_cookie_text(pass));
    check(visitor_cookie_from(pass) == pass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view callback = input.text();
    const std::string_view answer = input.text();
    const std::string_view set_cookies = input.text();
    const std::string_view configured = input.text();
    const std::string_view page = input.rest();

    if (const auto payload = jsonp_payload(answer, callback)) {
        // A view into the answer, closed by a ")" of it.
        check(payload->data() >= answer.data() &&
              payload->data() + payload->size() < answer.data() + answer.size());
        check(payload->data()[payload->size()] == ')');
        check(payload->data() > answer.data() && payload->data()[-1] == '(');
    }
    check_pass(visitor_cookie_from_answer(answer, callback));
    check_pass(visitor_cookie_from(set_cookies));

    const Text cookie = user_cookie_from(configured);
    if (!cookie.empty()) {
        check(cookie.size() <= 4096);
        check(only_cookie_text(cookie));
        check(user_cookie_from(cookie) == cookie);
    }

    if (is_visitor_system_page(page)) check(page.find("Sina Visitor System") != page.npos);
    return 0;
}
