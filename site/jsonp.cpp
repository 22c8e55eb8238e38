#include "site/jsonp.h"

#include <cstddef>
#include <exception>
#include <string>

#include "platform/log/log.h"

namespace sorvane {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when no array or object in `text` is nested deeper than `limit`. Brackets inside
// strings do not count; the text need not be valid JSON (the parser decides that).
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string_view> jsonp_payload(std::string_view answer, std::string_view callback) {
    std::size_t open = std::string_view::npos;
    if (callback.empty()) {
        open = answer.find('(');
    } else {
        for (std::size_t at = answer.find(callback); at != std::string_view::npos;
             at = answer.find(callback, at + 1)) {
            if (at > 0 && is_name_char(answer[at - 1])) continue;
            std::size_t next = at + callback.size();
            while (next < answer.size() && is_blank(answer[next])) ++next;
            if (next < answer.size() && answer[next] == '(') {
                open = next;
                break;
            }
        }
    }
    if (open == std::string_view::npos) return std::nullopt;

    std::size_t end = answer.size();
    while (end > open && (is_blank(answer[end - 1]) || answer[end - 1] == ';')) --end;
    if (end <= open + 1 || answer[end - 1] != ')') return std::nullopt;
    return answer.substr(open + 1, end - 1 - (open + 1));
}

std::optional<nlohmann::json> parse_json(std::string_view text, int max_depth) {
    // The parser itself does not recurse, but a value nested without bound is useless here
    // and costly to take apart.
    if (text.find('\0') != std::string_view::npos || !nesting_within(text, max_depth))
        return std::nullopt;
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr,
                                                     /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const std::exception& e) {
        // Only memory exhaustion is left to throw once exceptions are off.
        platform::log::warning(platform::log::kHotSearch,
                               std::string("a JSON answer could not be read: ") + e.what());
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parse_jsonp(std::string_view answer, std::string_view callback) {
    const auto payload = jsonp_payload(answer, callback);
    if (!payload) return std::nullopt;
    return parse_json(*payload);
}

}  // namespace sorvane
