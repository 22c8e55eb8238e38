#include "web/response.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "platform/stream/code_page_reading.h"
#include "text/automation.h"
#include "text/pending_messages.h"
#include "text/regex_object.h"
#include "web/utf16.h"

namespace sorvane {
namespace {

constexpr std::string_view kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr int kCharsetWindow = 1024;
constexpr std::string_view kDeleted = "=deleted";

// Whether a header line is a Set-Cookie line ("Set-Cookie: ", the name in any case, as
// header names are).
bool is_set_cookie_line(std::string_view line) {
    constexpr std::string_view kName = "set-cookie: ";
    if (line.size() < kName.size()) return false;
    for (std::size_t i = 0; i < kName.size(); ++i) {
        const char c = line[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kName[i]) return false;
    }
    return true;
}

// The item a Set-Cookie line sets: its first name=value pair, attributes dropped.
Text set_cookie_item(std::string_view line) {
    const std::string_view value = line.substr(line.find(':') + 1);
    return text_trim(value.substr(0, value.find(';')));
}

// The page text of an undecoded body: its bytes up to the first zero byte.
Text text_up_to_zero(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    const std::size_t n =
        zero != nullptr
            ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes.data())
            : bytes.size();
    return Text(reinterpret_cast<const char*>(bytes.data()), n);
}

// The body held by `data` decoded from `charset` through the stream object; nullopt when the
// object cannot be created (the page then stays undecoded, and `data` is kept), the empty
// text when the read fails. Otherwise `data` is cleared once the stream has read it, so that
// its bytes are given back before the text is converted.
std::optional<Text> decode_through_stream(AutomationValue& data, const Text& charset) {
    AutomationObject stream;
    if (!create(stream, "Adodb.Stream")) return std::nullopt;
    set(stream, "Type", 1);
    set(stream, "Mode", 3);
    call(stream, "Open");
    call(stream, "Write", data);
    set(stream, "Position", 0);
    set(stream, "Type", 2);
    set(stream, "Charset", charset);
    // As get_text would give it: a decoded zero character ends the page, as the zero byte
    // ends an undecoded one. The platform's stream gives that text without a UTF-16 copy of
    // the page; any other is read through its member.
    Text page;
    if (auto* in_code_page =
            dynamic_cast<platform::stream::CodePageReading*>(stream.object().get())) {
        if (in_code_page->read_text_in_code_page(page) != platform::com::Status::ok) page.clear();
    } else {
        page = get_value(stream, "ReadText").to_text();
    }
    call(stream, "Close");
    release(stream);
    data.clear();
    return page;
}

}  // namespace

Text text_before(std::string_view text, std::string_view marker, int start, bool ignore_case) {
    if (start < 1) start = 1;
    const int p = text_find(text, marker, start, ignore_case);
    if (p == -1) return {};
    return text_left(text, p - 1);
}

Text cookie_name(std::string_view item) {
    const int p = text_find(item, "=");
    return text_trim(p == -1 ? Text(item) : text_left(item, p - 1));
}

bool has_cookie_named(const TextList& list, std::string_view name) {
    for (const Text& item : list) {
        if (text_order(cookie_name(item), name) == 0) return true;
    }
    return false;
}

int index_of_text(const TextList& list, std::string_view text) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (text_order(list[i], text) == 0) return static_cast<int>(i) + 1;
    }
    return -1;
}

Text unique_items(std::string_view text, std::string_view separator) {
    TextList kept;
    for (Text& part : text_split(text, separator)) {
        if (index_of_text(kept, part) == -1) kept.push_back(std::move(part));
    }
    Text joined;
    for (const Text& part : kept) {
        joined += part;
        joined += separator;
    }
    return text_left(joined, text_length(joined) - text_length(separator));
}

Text merge_cookie_text(Text& cookies, Text& new_cookies) {
    cookies = text_trim(cookies);
    new_cookies = text_trim(new_cookies);
    const TextList old_items = text_split(cookies, ";");
    TextList items = text_split(new_cookies, ";");
    for (const Text& old_item : old_items) {
        if (!has_cookie_named(items, cookie_name(old_item))) {
            items.push_back(old_item);
        }
    }
    Text joined;
    for (const Text& item : items) {
        if (text_order(text_right(item, text_length(kDeleted)), kDeleted) == 0) continue;
        joined += item;
        joined += ";";
    }
    if (!joined.empty()) joined.pop_back();
    const Text result = unique_items(joined, ";");
    cookies = result;
    return result;
}

Text process_response(const ByteArray& header_bytes, ByteArray received,
                      const ResponseTargets& targets, RegexObject& regex) {
    Text& headers = *targets.returned_headers;
    headers = utf16_to_gbk(header_bytes);

    const int line_end = text_find(headers, kCrLf, 10);
    *targets.status_text = text_mid(headers, 10, line_end - 10);

    Text& returned_cookies = *targets.returned_cookies;
    for (const Text& line : text_split(headers, kCrLf)) {
        if (is_set_cookie_line(line)) {
            returned_cookies += set_cookie_item(line);
            returned_cookies += "; ";
        }
        if (text_compare(text_left(line, 10), "Location: ", false) == 0) {
            *targets.redirect_location = text_mid(line, 11, text_length(line) - 10);
        }
        process_pending_messages();
    }
    returned_cookies = text_left(returned_cookies, text_length(returned_cookies) - 2);

    if (targets.merge_cookies && targets.cookies != nullptr) {
        returned_cookies = merge_cookie_text(*targets.cookies, returned_cookies);
    }

    // The body goes to the caller's variable when one was given; otherwise it is only read,
    // and can be handed to the stream object without a copy.
    const ByteArray* body = &received;
    if (targets.returned_bytes != nullptr) {
        *targets.returned_bytes = std::move(received);
        body = targets.returned_bytes;
    }
    const std::span<const std::uint8_t> head =
        std::span(*body).first(std::min<std::size_t>(body->size(), kCharsetWindow));

    std::optional<Text> page;
    AutomationValue data;  // the body as the stream object is given it, when it is decoded
    // The stream object needs the thread initialised for the rest of this call; the result
    // does not matter here.
    const AutomationScope automation;
    if (regex.Execute(Text(kCharsetPattern), text_up_to_zero(head))) {
        const Text charset = regex.SubMatchText(1, 1);
        if (!charset.empty() && text_order(charset, "gbk") != 0 &&
            text_order(charset, "gb2312") != 0) {
            if (body == &received) {
                data.set(std::move(received));
                body = data.value().as_bytes();
            } else {
                data.set(*body);
            }
            if (body != nullptr) page = decode_through_stream(data, charset);
        }
    }
    if (!page) return body != nullptr ? text_up_to_zero(*body) : Text();
    return std::move(*page);
}

}  // namespace sorvane
