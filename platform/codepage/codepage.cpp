#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace sorvane::platform::codepage {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kGbkDefault = '?';

// One iconv descriptor for the length of a conversion. A descriptor is not shared between
// threads, so every conversion opens its own.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

enum class Step { done, invalid, failed };

// Runs iconv over in[pos..) into out, growing out as needed. Stops at the end of the input
// (done), at an invalid or incomplete sequence with pos pointing at it (invalid), or on any
// other error (failed).
Step run_iconv(iconv_t cd, const char* in, std::size_t in_size, std::size_t& pos,
               std::vector<char>& out, std::size_t& out_used) {
    while (pos < in_size) {
        if (out.size() - out_used < 16) out.resize(out.size() * 2 + 64);
        char* src = const_cast<char*>(in + pos);
        std::size_t src_left = in_size - pos;
        char* dst = out.data() + out_used;
        std::size_t dst_left = out.size() - out_used;
        std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        pos = static_cast<std::size_t>(src - in);
        out_used = static_cast<std::size_t>(dst - out.data());
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // Drop any shift state left by the failed sequence; CP936 and UTF-16 have none,
            // but the reset costs nothing and keeps the next sequence independent.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return Step::invalid;
        }
        return Step::failed;
    }
    return Step::done;
}

bool is_gbk_lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool is_gbk_trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

std::optional<std::u16string> decode_gbk(std::string_view in) {
    IconvHandle cd("UTF-16LE", "CP936");
    if (!cd.valid()) return std::nullopt;
    std::vector<char> raw(in.size() * 2 + 64);
    std::size_t used = 0;
    std::size_t pos = 0;
    for (;;) {
        Step step = run_iconv(cd.get(), in.data(), in.size(), pos, raw, used);
        if (step == Step::done) break;
        if (step == Step::failed) return std::nullopt;
        // A well-formed but unassigned pair is replaced as a whole; otherwise only the one
        // byte that cannot start a character is, and the byte after it is decoded anew.
        auto b = static_cast<unsigned char>(in[pos]);
        bool pair = is_gbk_lead(b) && pos + 1 < in.size() &&
                    is_gbk_trail(static_cast<unsigned char>(in[pos + 1]));
        pos += pair ? 2 : 1;
        if (raw.size() - used < 2) raw.resize(raw.size() * 2 + 64);
        raw[used++] = static_cast<char>(kReplacement & 0xFF);
        raw[used++] = static_cast<char>(kReplacement >> 8);
    }
    std::u16string out(used / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    }
    return out;
}

bool is_high_surrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

std::optional<std::string> encode_gbk(std::u16string_view in) {
    IconvHandle cd("CP936", "UTF-16LE");
    if (!cd.valid()) return std::nullopt;
    std::vector<char> src(in.size() * 2);
    for (std::size_t i = 0; i < in.size(); ++i) {
        src[2 * i] = static_cast<char>(in[i] & 0xFF);
        src[2 * i + 1] = static_cast<char>(in[i] >> 8);
    }
    std::vector<char> raw(in.size() * 2 + 64);
    std::size_t used = 0;
    std::size_t pos = 0;
    for (;;) {
        Step step = run_iconv(cd.get(), src.data(), src.size(), pos, raw, used);
        if (step == Step::done) break;
        if (step == Step::failed) return std::nullopt;
        // iconv stops on a unit boundary; a character outside the code page (one unit, or a
        // surrogate pair) and an unpaired surrogate each become one default character.
        std::size_t unit = pos / 2;
        bool pair =
            is_high_surrogate(in[unit]) && unit + 1 < in.size() && is_low_surrogate(in[unit + 1]);
        pos = (unit + (pair ? 2 : 1)) * 2;
        if (raw.size() == used) raw.resize(raw.size() * 2 + 64);
        raw[used++] = kGbkDefault;
    }
    return std::string(raw.data(), used);
}

std::u16string decode_utf8(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lower = 0xA0;  // overlong
            if (b == 0xED) upper = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lower = 0x90;  // overlong
            if (b == 0xF4) upper = 0x8F;  // above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            auto c = static_cast<unsigned char>(in[j]);
            if (c < lower || c > upper) break;
            cp = (cp << 6) | (c & 0x3F);
            lower = 0x80;
            upper = 0xBF;
            ++j;
            ++got;
        }
        i = j;  // a valid prefix of a broken sequence is consumed with it
        if (got < need) {
            out.push_back(kReplacement);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string encode_utf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        char16_t u = in[i];
        if (is_high_surrogate(u) && i + 1 < in.size() && is_low_surrogate(in[i + 1])) {
            put(0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{in[i + 1]} - 0xDC00));
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            put(kReplacement);
        } else {
            put(u);
        }
    }
    return out;
}

std::optional<std::u16string> decode(unsigned code_page, std::string_view in) {
    switch (code_page) {
        case kAnsiCodePage:
        case kGbk:
            return decode_gbk(in);
        case kUtf8:
            return decode_utf8(in);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> encode(unsigned code_page, std::u16string_view in) {
    switch (code_page) {
        case kAnsiCodePage:
        case kGbk:
            return encode_gbk(in);
        case kUtf8:
            return encode_utf8(in);
        default:
            return std::nullopt;
    }
}

// Shared tail of both calls: the count, or the copy when it fits.
template <typename Out, typename Result>
int deliver(const std::optional<Result>& result, Out* output, int output_capacity) {
    if (!result || result->size() > static_cast<std::size_t>(INT_MAX)) return 0;
    int count = static_cast<int>(result->size());
    if (output_capacity == 0) return count;
    if (count > output_capacity) return 0;
    std::memcpy(output, result->data(), result->size() * sizeof(Out));
    return count;
}

}  // namespace

int multi_byte_to_wide_char(unsigned code_page, unsigned flags, const char* input, int input_length,
                            char16_t* output, int output_capacity) {
    if ((flags & ~kPrecomposed) != 0) return 0;
    if (input == nullptr || input_length == 0 || input_length < kUpToTerminator) return 0;
    if (output_capacity < 0 || (output == nullptr && output_capacity != 0)) return 0;
    std::size_t length = input_length == kUpToTerminator ? std::strlen(input) + 1
                                                         : static_cast<std::size_t>(input_length);
    return deliver(decode(code_page, std::string_view(input, length)), output, output_capacity);
}

int wide_char_to_multi_byte(unsigned code_page, unsigned flags, const char16_t* input,
                            int input_length, char* output, int output_capacity) {
    if ((flags & ~kCompositeCheck) != 0) return 0;
    if (input == nullptr || input_length == 0 || input_length < kUpToTerminator) return 0;
    if (output_capacity < 0 || (output == nullptr && output_capacity != 0)) return 0;
    std::size_t length = input_length == kUpToTerminator
                             ? std::char_traits<char16_t>::length(input) + 1
                             : static_cast<std::size_t>(input_length);
    return deliver(encode(code_page, std::u16string_view(input, length)), output, output_capacity);
}

std::u16string to_utf16(unsigned code_page, std::string_view bytes) {
    return decode(code_page, bytes).value_or(std::u16string());
}

std::string from_utf16(unsigned code_page, std::u16string_view units) {
    return encode(code_page, units).value_or(std::string());
}

}  // namespace sorvane::platform::codepage
