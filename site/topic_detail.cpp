#include "site/topic_detail.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage/ascii_case.h"
#include "platform/codepage/codepage.h"
#include "site/origins.h"
#include "text/url_decode.h"
#include "web/fetch_page.h"

namespace sorvane {
namespace {

namespace cp = platform::codepage;

constexpr std::string_view kDetailPath = "/topic/detail?q=";
constexpr std::string_view kBandId = "pl_topicband";
constexpr std::string_view kHostRowClass = "host-row";
constexpr const char* kNoneUtf8 = "暂无";

// The page is GBK, whose trail bytes are never below 0x40: every byte the markup is made
// of ("<", ">", "&", ";", "=", quotes, "/", "!", white space) stands for itself wherever
// it appears, so the page can be scanned byte by byte.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alnum(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9');
}
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           cp::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// A tag name longer than any the reader looks for is kept this long, and marked so that it
// matches no such name: a tag is never copied whole, however long the page makes it.
constexpr size_t kMaxTagName = 32;

struct Token {
    enum Kind { text, start_tag, end_tag } kind = text;
    std::string_view text_value;  // kind text
    std::string name;             // tags: lower case, at most kMaxTagName + 1 bytes
    bool self_closing = false;
    // The only attributes the reader uses, each the first of its name; the others are
    // passed over and never kept, so a tag costs the same however many it has.
    std::optional<std::string_view> id;
    std::optional<std::string_view> classes;
};

// Splits a page into text and tags. Comments, declarations and the contents of scripts and
// styles are skipped; a "<" that does not begin a tag is text; a tag cut off by the end of
// the page ends the page.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view page) : page_(page) {}

    std::optional<Token> next() {
        while (at_ < page_.size()) {
            if (!raw_end_.empty()) {
                skip_raw_text();
                continue;
            }
            if (page_[at_] != '<') return text_until_markup();
            const std::string_view rest = page_.substr(at_);
            if (rest.starts_with("<!--")) {
                skip_past(rest.find("-->", 4), 3);
            } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
                skip_past(rest.find('>'), 1);
            } else if (rest.size() > 2 && rest[1] == '/' && is_ascii_letter(rest[2])) {
                Token token;
                token.kind = Token::end_tag;
                at_ += 2;
                token.name = read_name();
                skip_past(page_.substr(at_).find('>'), 1);
                return token;
            } else if (rest.size() > 1 && is_ascii_letter(rest[1])) {
                return start_tag();
            } else {
                return text_until_markup(1);
            }
        }
        return std::nullopt;
    }

private:
    // The text up to the next "<" that can begin markup (a letter, "/", "!" or "?" after it).
    Token text_until_markup(size_t at_least = 0) {
        size_t end = at_ + at_least;
        for (;; ++end) {
            end = std::min(page_.find('<', end), page_.size());
            if (end + 1 >= page_.size()) {
                end = page_.size();
                break;
            }
            const char c = page_[end + 1];
            if (is_ascii_letter(c) || c == '/' || c == '!' || c == '?') break;
        }
        Token token;
        token.text_value = page_.substr(at_, end - at_);
        at_ = end;
        return token;
    }

    // Moves past a terminator found `found` bytes after the current position, or to the end.
    void skip_past(size_t found, size_t terminator_length) {
        at_ = found == std::string_view::npos ? page_.size() : at_ + found + terminator_length;
    }

    void skip_raw_text() {
        for (size_t from = at_;;) {
            const size_t close = page_.find("</", from);
            if (close == std::string_view::npos) {
                at_ = page_.size();
                break;
            }
            if (starts_with_ignoring_case(page_.substr(close + 2), raw_end_)) {
                at_ = close;
                break;
            }
            from = close + 2;
        }
        raw_end_.clear();
    }

    std::string read_name() {
        const size_t start = at_;
        while (at_ < page_.size() && !is_space(page_[at_]) && page_[at_] != '>' &&
               page_[at_] != '/')
            ++at_;
        const size_t length = at_ - start;
        std::string name = cp::ascii_lower(page_.substr(start, std::min(length, kMaxTagName)));
        if (length > kMaxTagName) name += '\x01';
        return name;
    }

    void skip_spaces() {
        while (at_ < page_.size() && is_space(page_[at_])) ++at_;
    }

    Token start_tag() {
        Token token;
        token.kind = Token::start_tag;
        ++at_;
        token.name = read_name();
        for (;;) {
            skip_spaces();
            if (at_ >= page_.size()) break;
            const char c = page_[at_];
            if (c == '>') {
                ++at_;
                break;
            }
            if (c == '/') {
                ++at_;
                token.self_closing = at_ < page_.size() && page_[at_] == '>';
                continue;
            }
            const size_t name_start = at_;
            while (at_ < page_.size() && !is_space(page_[at_]) && page_[at_] != '=' &&
                   page_[at_] != '>' && page_[at_] != '/')
                ++at_;
            if (at_ == name_start) ++at_;  // a lone "=": nothing to name
            const std::string_view name = page_.substr(name_start, at_ - name_start);
            std::string_view value;
            skip_spaces();
            if (at_ < page_.size() && page_[at_] == '=') {
                ++at_;
                skip_spaces();
                value = read_value();
            }
            if (!token.id && cp::equal_ignoring_ascii_case(name, "id")) token.id = value;
            if (!token.classes && cp::equal_ignoring_ascii_case(name, "class"))
                token.classes = value;
        }
        if (!token.self_closing && (token.name == "script" || token.name == "style"))
            raw_end_ = token.name;
        return token;
    }

    std::string_view read_value() {
        if (at_ >= page_.size()) return {};
        const char quote = page_[at_];
        if (quote == '"' || quote == '\'') {
            const size_t close = page_.find(quote, at_ + 1);
            const size_t end = close == std::string_view::npos ? page_.size() : close;
            const std::string_view value = page_.substr(at_ + 1, end - at_ - 1);
            at_ = close == std::string_view::npos ? page_.size() : close + 1;
            return value;
        }
        const size_t start = at_;
        while (at_ < page_.size() && !is_space(page_[at_]) && page_[at_] != '>') ++at_;
        return page_.substr(start, at_ - start);
    }

    std::string_view page_;
    size_t at_ = 0;
    std::string raw_end_;  // inside a script or style: the name that ends it
};

bool is_void_element(std::string_view name) {
    static constexpr std::string_view kVoid[] = {"area",   "base",  "br",    "col",  "embed",
                                                 "hr",     "img",   "input", "link", "meta",
                                                 "source", "track", "wbr"};
    return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

// Tags that separate words where they stand in a lead.
bool separates_text(std::string_view name) {
    static constexpr std::string_view kBreaking[] = {"br", "p",  "div", "li", "dd", "dt",
                                                     "dl", "ul", "ol",  "tr", "td"};
    return std::find(std::begin(kBreaking), std::end(kBreaking), name) != std::end(kBreaking);
}

bool has_class(std::optional<std::string_view> classes, std::string_view wanted) {
    if (!classes) return false;
    std::string_view rest = *classes;
    while (!rest.empty()) {
        while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
        size_t end = 0;
        while (end < rest.size() && !is_space(rest[end])) ++end;
        if (rest.substr(0, end) == wanted) return true;
        rest.remove_prefix(end);
    }
    return false;
}

// Code point `code_point` in GBK; "?" for one GBK lacks, and for zero, surrogates and values
// past Unicode.
Text code_point_text(std::uint32_t code_point) {
    if (code_point == 0 || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        return "?";
    if (code_point < 0x20 || code_point == 0x7F) return " ";
    std::string utf8;
    cp::append_utf8(utf8, code_point);
    return utf8_to_gbk(utf8);
}

std::optional<std::uint32_t> named_entity(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> kNamed[] = {
        {"amp", '&'},      {"lt", '<'},        {"gt", '>'},        {"quot", '"'},
        {"apos", '\''},    {"nbsp", ' '},      {"ldquo", 0x201C},  {"rdquo", 0x201D},
        {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"hellip", 0x2026}, {"mdash", 0x2014},
        {"ndash", 0x2013}, {"middot", 0x00B7}, {"times", 0x00D7},  {"bull", 0x2022},
    };
    for (const auto& [n, code_point] : kNamed)
        if (n == name) return code_point;
    return std::nullopt;
}

// The numeric value of "#123" or "#x1F"; none when it is not one. Too many digits give a
// value past Unicode.
std::optional<std::uint32_t> numeric_entity(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && cp::ascii_lower(c) >= 'a' && cp::ascii_lower(c) <= 'f') {
            digit = cp::ascii_lower(c) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        if (value > 0x10FFFF) value = 0x110000;  // stays past Unicode, never wraps
    }
    return value;
}

Text decode_entities(std::string_view text) {
    Text out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        size_t end = amp + 1;
        while (end < text.size() && end - amp <= 32 &&
               (is_ascii_alnum(text[end]) || text[end] == '#'))
            ++end;
        const std::string_view body = text.substr(amp + 1, end - amp - 1);
        std::optional<std::uint32_t> code_point;
        if (end < text.size() && text[end] == ';')
            code_point = body.starts_with('#') ? numeric_entity(body) : named_entity(body);
        if (code_point) {
            out += code_point_text(*code_point);
            at = end + 1;
        } else {
            out += '&';
            at = amp + 1;
        }
    }
    return out;
}

// Every run of white space one space, both ends trimmed; zero bytes, which no text of the
// program holds, dropped.
Text collapse_spaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    bool pending_space = false;
    for (const char c : text) {
        if (c == '\0') continue;
        if (is_space(c)) {
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out += c;
        }
    }
    return out;
}

}  // namespace

Text topic_detail_lead(std::string_view page) {
    Tokenizer tokens(page);

    // The element with the id, by its name and how deep its own kind nests inside it.
    std::string band;
    int band_depth = 0;
    while (auto token = tokens.next()) {
        if (token->kind != Token::start_tag) continue;
        const auto id = token->id;
        if (!id || text_trim(*id) != kBandId) continue;
        if (token->self_closing || is_void_element(token->name)) return {};
        band = token->name;
        band_depth = 1;
        break;
    }
    if (band.empty()) return {};

    int list_depth = 0;  // <dl> inside <dl> counts as one list
    int lists_seen = 0;
    bool in_target = false;
    std::optional<std::string> dd_text;  // the <dd> being read, while one is open
    bool dd_is_host_row = false;
    std::optional<std::string> lead;  // the last <dd> not a host row so far

    const auto close_dd = [&] {
        if (dd_text && !dd_is_host_row) lead = std::move(*dd_text);
        dd_text.reset();
    };

    while (auto token = tokens.next()) {
        if (token->kind == Token::text) {
            if (dd_text) dd_text->append(token->text_value);
            continue;
        }
        const std::string& name = token->name;
        const bool start = token->kind == Token::start_tag;
        if (name == band && !token->self_closing) {
            band_depth += start ? 1 : -1;
            if (band_depth == 0) break;
        }
        if (name == "dl" && !token->self_closing) {
            if (start) {
                if (++list_depth == 1) in_target = ++lists_seen == 2;
            } else if (list_depth > 0) {
                if (--list_depth == 0 && in_target) break;
            }
            if (dd_text) *dd_text += ' ';
            continue;
        }
        if (in_target && list_depth == 1 && (name == "dd" || name == "dt")) {
            // A <dd> ends at its end tag or where the next item of its list begins.
            close_dd();
            if (start && name == "dd" && !token->self_closing) {
                dd_text.emplace();
                dd_is_host_row = has_class(token->classes, kHostRowClass);
            }
            continue;
        }
        if (dd_text && separates_text(name)) *dd_text += ' ';
    }
    if (in_target) close_dd();
    if (!lead) return {};

    Text text = collapse_spaces(decode_entities(*lead));
    if (text == utf8_to_gbk(kNoneUtf8)) return {};
    return text;
}

Text fetch_topic_detail_lead(const Text& title, const StopCheck& stopped) {
    const Text keyword = text_replace(title, "#", "", 1, {}, true);
    if (keyword.empty()) return {};
    const ServiceAnswer answer = request_from_service(
        text_concat({topic_detail_origin(), kDetailPath, url_encode(cp::gbk_to_utf8(keyword))}),
        {.stopped = stopped});
    return answer.text.empty() ? Text() : topic_detail_lead(answer.text);
}

}  // namespace sorvane
