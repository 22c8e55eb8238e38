// The response processing of fetch_page on arbitrary header text and body, with the real
// regular-expression and stream objects, cookies supplied, supplied empty or omitted, merged
// or not. Checks every target it writes: the headers as converted, a status line slice, a
// location taken from the headers, the whole body kept, the merge equal to merging the
// unmerged result, the thread's object-model initialisation balanced, and the page text
// equal to what the meta charset in the first 1024 bytes asks for (found by a plain matcher,
// decoded by decode_text).
#include <cstdlib>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/page_patterns.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"
#include "text/regex_object.h"
#include "web/response.h"
#include "web/utf16.h"

using namespace sorvane;
namespace codepage = platform::codepage;

namespace {

using fuzz::check;

const Text kUntouched = "\x01untouched";

struct Outcome {
    Text page, headers, status, returned_cookies, location = kUntouched;
    ByteArray bytes;
};

Outcome respond(const ByteArray& header_bytes, const ByteArray& body, Text* cookies, bool merge) {
    Outcome o;
    RegexObject regex;
    const ResponseTargets targets{&o.headers, &o.status, &o.returned_cookies, &o.location, cookies,
                                  &o.bytes,   merge};
    o.page = process_response(header_bytes, body, targets, regex);
    return o;
}

// The page text the body should give.
Text expected_page(const ByteArray& body) {
    const Text raw = to_text(body);
    const std::u16string window = codepage::to_utf16(codepage::kGbk, text_left(raw, 1024));
    const std::vector<fuzz::PatternMatch> found = fuzz::charset_matches(window);
    if (found.empty()) return raw;
    const fuzz::Span g = found.front().group;
    const std::u16string name = window.substr(g.begin, g.end - g.begin);
    if (name == u"gbk" || name == u"gb2312") return raw;
    const auto decoded = platform::stream::decode_text(name, body);
    if (!decoded) return {};
    const Text page = codepage::from_utf16(codepage::kGbk, *decoded);
    return page.substr(0, page.find('\0'));  // ends at a decoded zero character
}

// True when, reading by characters from the start, one begins at byte `index` (0-based).
bool character_starts_at(std::string_view text, std::size_t index) {
    std::size_t i = 0;
    while (i < index && i < text.size()) i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
    return i == index;
}

ByteArray header_bytes_from(std::string_view text, int encoding) {
    switch (encoding) {
        case 0:  // a GBK header text
            return gbk_to_utf16(text, true);
        case 1: {  // UTF-8, so any character reaches the headers
            const std::u16string units = codepage::to_utf16(codepage::kUtf8, text);
            ByteArray bytes;
            for (char16_t u : units) {
                bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(u >> 8));
            }
            return bytes;
        }
        default:  // raw UTF-16LE bytes, odd length and lone surrogates included
            return ByteArray(text.begin(), text.end());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        platform::com::initialize();
        platform::regexp::register_classes();
        platform::stream::register_classes();
        return true;
    }();
    (void)ready;

    fuzz::FuzzInput in(data, size);
    const int mode = in.number();
    const int encoding = mode & 3;
    const int cookie_mode = (mode >> 2) & 3;  // 0 omitted, 1 empty, else the text given
    const bool merge = (mode >> 4) & 1;
    const ByteArray header_bytes = header_bytes_from(in.text(), encoding);
    const std::string_view cookie_text = in.text();
    const std::string_view rest = in.rest();
    const ByteArray body(rest.begin(), rest.end());

    const Text supplied = cookie_mode == 0 ? Text() : cookie_mode == 1 ? Text() : Text(cookie_text);
    Text cookies = supplied;
    const long depth = platform::com::total_initialize_depth();
    const Outcome o = respond(header_bytes, body, cookie_mode == 0 ? nullptr : &cookies, merge);
    check(platform::com::total_initialize_depth() == depth);

    check(o.headers == utf16_to_gbk(header_bytes));
    check(o.headers.find('\0') == Text::npos);
    if (!o.status.empty()) {
        check(o.headers.compare(9, o.status.size(), o.status) == 0);
        check(o.headers.compare(9 + o.status.size(), 2, "\r\n") == 0);
    }
    // The search for the line end starts at the tenth byte as if a character began there; when
    // one does, the status text holds no line break. (The text primitives take 0x80, the euro
    // sign of code page 936, as a lead byte like the others, so "\x80\r\n" hides a line end.)
    if (character_starts_at(o.headers, 9) && o.headers.find('\x80') == Text::npos)
        check(o.status.find("\r\n") == Text::npos);
    if (o.location != kUntouched) {
        check(o.headers.find(o.location) != Text::npos);
        if (o.headers.find('\x80') == Text::npos) check(o.location.find("\r\n") == Text::npos);
    }
    check(o.bytes == body);
    // Header names are matched without regard to ASCII case ("SEt-Cookie: " counts too).
    Text folded_headers = o.headers;
    for (char& c : folded_headers)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (folded_headers.find("set-cookie: ") == Text::npos && !(merge && cookie_mode != 0))
        check(o.returned_cookies.empty());

    if (merge && cookie_mode != 0) {
        check(cookies == o.returned_cookies);
        Text unmerged_cookies = supplied;
        Outcome plain = respond(header_bytes, body, &unmerged_cookies, false);
        check(unmerged_cookies == supplied);
        Text caller = supplied;
        check(merge_cookie_text(caller, plain.returned_cookies) == o.returned_cookies);
        check(plain.page == o.page);
    } else {
        check(cookies == supplied);
    }

    check(o.page == expected_page(body));
    check(o.page.find('\0') == Text::npos);
    check(o.page.size() <= 2 * body.size());
    return 0;
}
