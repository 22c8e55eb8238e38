#include "text/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/codepage/ascii_case.h"
#include "text/url_decode.h"

namespace sorvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_lead(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Letters folded, as unsigned bytes so that folded texts order as bytes do.
unsigned char fold(char c) {
    return static_cast<unsigned char>(platform::codepage::ascii_lower(c));
}

bool equal_folded(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The first position in [boundary, p] from which every byte up to p is 0x80 or above, and
// which is itself a character boundary of a scan that began at `boundary`. Any position
// right after a byte below 0x80 is a boundary: that byte was either a character of its own
// or the trail of one.
std::size_t last_safe_boundary(const char* data, std::size_t boundary, std::size_t p) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t k = p;
    while (k > boundary) {
        if (k - boundary >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + k - 8, sizeof word);
            if ((word & kHigh) == kHigh) {
                k -= 8;
                continue;
            }
        }
        if (!is_lead(data[k - 1])) return k;
        --k;
    }
    return boundary;
}

// The character scan with an exact comparison. A byte search proposes candidates; a
// candidate counts only if it is a character boundary as seen from `from`, which is known
// from the parity of the run of high bytes in front of it. `boundary` only moves forward,
// so the whole scan stays linear.
std::size_t find_exact(std::string_view text, std::string_view sought, std::size_t from) {
    const char* data = text.data();
    const std::size_t n = text.size();
    const std::size_t m = sought.size();
    std::size_t boundary = from;
    std::size_t pos = from;
    while (pos <= n && n - pos >= m) {
        const void* hit = memmem(data + pos, n - pos, sought.data(), m);
        if (hit == nullptr) return npos;
        auto p = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        std::size_t safe = last_safe_boundary(data, boundary, p);
        if ((p - safe) % 2 == 0) return p;
        // p is the trail of a double-byte character; the next one starts right after it.
        boundary = p + 1;
        pos = p + 1;
    }
    return npos;
}

// The character scan with ASCII letters folded, transcribed directly.
std::size_t find_folded(std::string_view text, std::string_view sought, std::size_t from) {
    const std::size_t n = text.size();
    const std::size_t m = sought.size();
    std::size_t i = from;
    const auto first = fold(sought[0]);
    while (i <= n && n - i >= m) {
        if (fold(text[i]) == first && equal_folded(text.data() + i, sought.data(), m)) return i;
        i += is_lead(text[i]) ? 2 : 1;
    }
    return npos;
}

// 0-based position of the first match of a non-empty `sought` found by a character scan
// that starts at `from`, or npos.
std::size_t scan(std::string_view text, std::string_view sought, std::size_t from,
                 bool ignore_case) {
    if (from >= text.size()) return npos;
    return ignore_case ? find_folded(text, sought, from) : find_exact(text, sought, from);
}

bool space_at(std::string_view text, std::size_t i, std::size_t& width) {
    if (text[i] == ' ') {
        width = 1;
        return true;
    }
    if (static_cast<unsigned char>(text[i]) == 0xA1 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xA1) {
        width = 2;
        return true;
    }
    return false;
}

}  // namespace

int text_length(std::string_view text) {
    return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
}

Text text_left(std::string_view text, int n) {
    if (n <= 0) return Text();
    return Text(text.substr(0, static_cast<std::size_t>(n)));
}

Text text_right(std::string_view text, int n) {
    if (n <= 0) return Text();
    auto k = std::min(text.size(), static_cast<std::size_t>(n));
    return Text(text.substr(text.size() - k));
}

Text text_mid(std::string_view text, int start, int n) {
    if (start < 1 || n <= 0 || static_cast<std::size_t>(start) > text.size()) return Text();
    return Text(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(n)));
}

int text_find(std::string_view text, std::string_view sought, int start, bool ignore_case) {
    std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (from >= text.size()) return -1;
    if (sought.empty()) return 1;
    std::size_t p = scan(text, sought, from, ignore_case);
    return p == npos ? -1 : static_cast<int>(p + 1);
}

Text text_replace(std::string_view text, std::string_view sought, std::string_view replacement,
                  int start, std::optional<int> count, bool case_sensitive) {
    std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (text.empty() || sought.empty() || from >= text.size() || count == 0) return Text(text);
    Text out;
    out.reserve(text.size());
    out.append(text.substr(0, from));
    int left = count.value_or(-1);
    std::size_t pos = from;
    while (left != 0) {
        std::size_t p = scan(text, sought, pos, !case_sensitive);
        if (p == npos) break;
        out.append(text.substr(pos, p - pos));
        out.append(replacement);
        pos = p + sought.size();
        if (left > 0) --left;
    }
    out.append(text.substr(pos));
    return out;
}

TextList text_split(std::string_view text, std::string_view delimiter,
                    std::optional<int> max_count) {
    TextList parts;
    if (text.empty() || (max_count && *max_count <= 0)) return parts;
    if (delimiter.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    const std::size_t limit = max_count ? static_cast<std::size_t>(*max_count) : SIZE_MAX;
    std::size_t pos = 0;
    while (parts.size() < limit) {
        std::size_t p = scan(text, delimiter, pos, false);
        if (p == npos) break;
        parts.emplace_back(text.substr(pos, p - pos));
        pos = p + delimiter.size();
    }
    if (parts.size() < limit && pos < text.size()) parts.emplace_back(text.substr(pos));
    return parts;
}

Text text_trim(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t begin = 0;
    std::size_t width = 0;
    while (begin < n && space_at(text, begin, width)) begin += width;
    std::size_t end = n;
    std::size_t run = npos;  // where the current run of spaces began
    std::size_t i = begin;
    while (i < n) {
        if (is_lead(text[i]) && i + 1 == n) {
            end = i;  // incomplete character: dropped
            break;
        }
        if (space_at(text, i, width)) {
            if (run == npos) run = i;
            i += width;
        } else {
            run = npos;
            i += is_lead(text[i]) ? 2 : 1;
        }
    }
    if (run != npos) end = run;
    return Text(text.substr(begin, end - begin));
}

Text text_upper(std::string_view text) {
    Text out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (is_lead(out[i])) {
            ++i;
        } else if (out[i] >= 'a' && out[i] <= 'z') {
            out[i] = static_cast<char>(out[i] - ('a' - 'A'));
        }
    }
    return out;
}

Text text_spaces(int n) {
    return n <= 0 ? Text() : Text(static_cast<std::size_t>(n), ' ');
}

Text text_from_code(int code) {
    auto byte = static_cast<unsigned char>(code & 0xFF);
    return byte == 0 ? Text() : Text(1, static_cast<char>(byte));
}

int text_compare(std::string_view a, std::string_view b, bool case_sensitive) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size()) {
        // Inside a double-byte character (a lead on either side, then its trail) the bytes
        // compare exactly; elsewhere letters may be folded.
        bool exact = case_sensitive || is_lead(a[i]) || is_lead(b[i]);
        std::size_t width = (is_lead(a[i]) || is_lead(b[i])) ? 2 : 1;
        for (std::size_t k = 0; k < width && i < a.size() && i < b.size(); ++k, ++i) {
            unsigned char x = exact ? static_cast<unsigned char>(a[i]) : fold(a[i]);
            unsigned char y = exact ? static_cast<unsigned char>(b[i]) : fold(b[i]);
            if (x != y) return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int text_order(std::string_view a, std::string_view b) {
    int c = a.compare(b);  // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Text text_concat(std::initializer_list<std::string_view> parts) {
    std::size_t total = 0;
    for (auto part : parts) total += part.size();
    Text out;
    out.reserve(total);
    for (auto part : parts) out.append(part);
    return out;
}

const Text& quote_marker() {
    static const Text marker = utf8_to_gbk(kQuoteMarkerUtf8);
    return marker;
}

Text text_between(std::string_view text, std::string_view left, std::string_view right, int start,
                  bool ignore_case) {
    const Text l = text_replace(left, quote_marker(), "\"", 1, {}, true);
    const Text r = text_replace(right, quote_marker(), "\"", 1, {}, true);
    int p = text_find(text, l, start, ignore_case);
    if (p == -1) return Text();
    p += text_length(l);
    int q = text_find(text, r, p, ignore_case);
    if (q == -1) return Text();
    return text_mid(text, p, q - p);
}

Text to_text(int value) {
    return std::to_string(value);
}

Text to_text(const ByteArray& bytes) {
    return bytes_read_text(bytes);
}

int bytes_length(const ByteArray& bytes) {
    return static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
}

ByteArray bytes_left(const ByteArray& bytes, int n) {
    if (n <= 0) return ByteArray();
    auto k = std::min(bytes.size(), static_cast<std::size_t>(n));
    return ByteArray(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
}

ByteArray bytes_zeroed(int n) {
    return n <= 0 ? ByteArray() : ByteArray(static_cast<std::size_t>(n), 0);
}

ByteArray bytes_from_text(std::string_view text) {
    return ByteArray(text.begin(), text.end());
}

ByteArray bytes_from_memory(const void* address, int n) {
    if (address == nullptr || n <= 0) return ByteArray();
    const auto* p = static_cast<const std::uint8_t*>(address);
    return ByteArray(p, p + n);
}

ByteArray bytes_concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::size_t total = 0;
    for (auto part : parts) total += part.size();
    ByteArray out;
    out.reserve(total);
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Text bytes_read_text(const ByteArray& bytes) {
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return Text(bytes.begin(), end);
}

int truncate_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);  // conversion truncates toward zero
}

}  // namespace sorvane
