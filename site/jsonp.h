// JSON answers of the service, parsed with bounds and without exceptions: a plain JSON text,
// or a JSONP answer that hands its JSON to a callback ("cb({...});").
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvane {

// The deepest nesting of arrays and objects parse_json accepts.
inline constexpr int kMaxJsonDepth = 64;

// The JSON text of a JSONP answer: what lies between the "(" that follows the first
// occurrence of the name `callback` (a whole name, spaces allowed before the "(") and the
// answer's last ")", after which only white space and ";" may come. Anything may stand
// before the call ("window.cb && cb({...});"). An empty `callback` takes the answer's first
// "(". std::nullopt when the answer holds no such call.
std::optional<std::string_view> jsonp_payload(std::string_view answer, std::string_view callback);

// `text` as one JSON value (UTF-8, white space around it allowed, arrays and objects nested at
// most `max_depth` deep, no zero byte anywhere: it is never part of a JSON text, and the
// parser would take one for the end); std::nullopt for anything else. Never throws.
std::optional<nlohmann::json> parse_json(std::string_view text, int max_depth = kMaxJsonDepth);

// jsonp_payload, then parse_json.
std::optional<nlohmann::json> parse_jsonp(std::string_view answer, std::string_view callback);

}  // namespace sorvane
