// The program's two page patterns, and plain matchers that find what each must match, written
// from the pattern's meaning so a fuzz target can check the regular-expression object
// against them. Both run on UTF-16, case ignored for ASCII letters, every match collected:
//
//  * the topic link: the prefix, then as many characters but a line feed as possible, then
//    the suffix; so a match runs to the last suffix on the prefix's line;
//  * the meta charset: "<meta", at least one character but a line feed, as few as possible,
//    "charset=", at most one non-word character, then the name: a run of word characters
//    and hyphens (word characters are the ASCII letters, digits and the underscore).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace sorvane::fuzz {

inline constexpr std::string_view kTopicLinkPattern = "<a href=\"/weibo.*&Refer=";
inline constexpr std::string_view kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

struct Span {
    std::size_t begin = 0, end = 0;
    bool operator==(const Span&) const = default;
};
struct PatternMatch {
    Span whole;
    Span group;  // the charset name; empty for the topic link
    bool operator==(const PatternMatch&) const = default;
};

inline char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// `lower_ascii` is lower case.
inline bool starts_with_folded(std::u16string_view text, std::size_t at,
                               std::u16string_view lower_ascii) {
    if (at > text.size() || text.size() - at < lower_ascii.size()) return false;
    for (std::size_t i = 0; i < lower_ascii.size(); ++i)
        if (fold(text[at + i]) != lower_ascii[i]) return false;
    return true;
}

inline bool is_word(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

inline std::vector<PatternMatch> topic_link_matches(std::u16string_view t) {
    constexpr std::u16string_view prefix = u"<a href=\"/weibo";
    constexpr std::u16string_view suffix = u"&refer=";
    const std::size_t n = t.size();
    // last_suffix[i]: where the last suffix of the line holding position i starts (npos if
    // the line has none).
    std::vector<std::size_t> last_suffix(n + 1, std::u16string_view::npos);
    std::size_t last = std::u16string_view::npos;
    for (std::size_t i = n + 1; i-- > 0;) {
        if (i < n && t[i] == u'\n') last = std::u16string_view::npos;
        if (last == std::u16string_view::npos && starts_with_folded(t, i, suffix)) last = i;
        last_suffix[i] = last;
    }
    std::vector<PatternMatch> out;
    for (std::size_t s = 0; s < n;) {
        if (starts_with_folded(t, s, prefix)) {
            const std::size_t r = last_suffix[s];
            if (r != std::u16string_view::npos && r >= s + prefix.size()) {
                out.push_back({{s, r + suffix.size()}, {}});
                s = r + suffix.size();
                continue;
            }
        }
        ++s;
    }
    return out;
}

inline std::vector<PatternMatch> charset_matches(std::u16string_view t) {
    constexpr std::u16string_view open = u"<meta";
    constexpr std::u16string_view key = u"charset=";
    const std::size_t n = t.size();
    const auto run = [&](std::size_t from) {
        std::size_t k = from;
        while (k < n && (is_word(t[k]) || t[k] == u'-')) ++k;
        return k - from;
    };
    // The name a "charset=" at q gives, tried as the pattern backtracks: one non-word
    // character taken first, then none.
    const auto name_at = [&](std::size_t q) -> Span {
        if (!starts_with_folded(t, q, key)) return {};
        const std::size_t v = q + key.size();
        if (v < n && !is_word(t[v])) {
            if (const std::size_t len = run(v + 1)) return {v + 1, v + 1 + len};
        }
        if (const std::size_t len = run(v)) return {v, v + len};
        return {};
    };
    // next_name[i]: the first q >= i with a name, no line feed in [i, q).
    std::vector<std::size_t> next_name(n + 2, std::u16string_view::npos);
    std::vector<Span> name(n + 1);
    for (std::size_t i = n + 1; i-- > 0;) {
        name[i] = i < n ? name_at(i) : Span{};
        if (name[i].end != 0)
            next_name[i] = i;
        else if (i < n && t[i] == u'\n')
            next_name[i] = std::u16string_view::npos;
        else
            next_name[i] = next_name[i + 1];
    }
    std::vector<PatternMatch> out;
    for (std::size_t s = 0; s < n;) {
        if (starts_with_folded(t, s, open) && s + open.size() < n && t[s + open.size()] != u'\n') {
            const std::size_t q = next_name[s + open.size() + 1];
            if (q != std::u16string_view::npos) {
                out.push_back({{s, name[q].end}, name[q]});
                s = name[q].end;
                continue;
            }
        }
        ++s;
    }
    return out;
}

}  // namespace sorvane::fuzz
