#include "platform/codepage/codepage.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/codepage/iconv_handle.h"

namespace sorvane::platform::codepage {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kGbkDefault = '?';

bool is_gbk_lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool is_gbk_trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// Both directions of code page 936 as lookup tables, filled once from iconv's CP936, so a
// conversion costs one lookup per character and gives exactly iconv's mapping.
struct GbkTables {
    // Single bytes 0x00..0x80 (0x80 is the euro sign); 0 where the byte is not a character
    // on its own (except byte 0 itself, which is U+0000).
    char16_t single[256] = {};
    // Pairs: index (lead - 0x81) * 256 + trail; 0 where no character is assigned.
    std::vector<char16_t> pairs = std::vector<char16_t>(126 * 256, 0);
    // BMP units to GBK: 0 for none, else the byte (< 0x100) or lead << 8 | trail.
    std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);
    bool valid = false;
};

// The one character a short GBK sequence decodes to; 0 when iconv refuses it or makes more
// than one unit of it.
char16_t gbk_character(const IconvHandle& cd, std::string_view bytes) {
    const auto converted = cd.convert_exactly(bytes);
    if (!converted || converted->size() != 2) return 0;
    return bytes_to_utf16(
        std::span(reinterpret_cast<const std::uint8_t*>(converted->data()), 2))[0];
}

GbkTables* build_gbk_tables() {
    auto* t = new GbkTables;
    const IconvHandle cd("UTF-16LE", "CP936");
    if (!cd.valid()) return t;
    for (int b = 0; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        t->single[b] = gbk_character(cd, std::string_view(&byte, 1));
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!is_gbk_trail(static_cast<unsigned char>(trail))) continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            t->pairs[(lead - 0x81) * 256 + trail] = gbk_character(cd, std::string_view(pair, 2));
        }
    }
    // The reverse direction from iconv too, so that it agrees with iconv wherever two byte
    // forms decode to one character.
    const IconvHandle back("CP936", "UTF-16LE");
    if (!back.valid()) return t;
    std::u16string every_unit(0x10000, u'\0');
    for (std::uint32_t u = 0; u < 0x10000; ++u) every_unit[u] = static_cast<char16_t>(u);
    const std::vector<std::uint8_t> every_unit_bytes = utf16_to_bytes(every_unit);
    for (std::uint32_t u = 1; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) continue;
        const auto out = back.convert_exactly(
            std::string_view(reinterpret_cast<const char*>(every_unit_bytes.data()) + 2 * u, 2));
        if (!out) continue;
        if (out->size() == 1) {
            t->encode[u] = static_cast<unsigned char>((*out)[0]);
        } else if (out->size() == 2) {
            t->encode[u] = static_cast<std::uint16_t>((static_cast<unsigned char>((*out)[0]) << 8) |
                                                      static_cast<unsigned char>((*out)[1]));
        }
    }
    t->valid = true;
    return t;
}

// Built on first use and never destroyed: worker threads may still convert while the
// process exits.
const GbkTables& gbk_tables() {
    static const GbkTables* tables = build_gbk_tables();
    return *tables;
}

// Builds a conversion's result a block at a time: the converters write into a small
// block of their own, appended to the result whenever it fills. The result is reserved once
// for the whole conversion and each of its units written once, never zero-filled first.
// A step may write up to kSlack units past kBlock before the block is flushed.
template <class Unit>
class BlockOutput {
public:
    static constexpr std::size_t kBlock = 4096;
    static constexpr std::size_t kSlack = 64;

    BlockOutput(std::basic_string<Unit>& result, std::size_t bound) : result_(result) {
        result_.clear();
        result_.reserve(bound);
    }
    BlockOutput(const BlockOutput&) = delete;
    BlockOutput& operator=(const BlockOutput&) = delete;

    // The block, and how many units may be written to it from `used` on.
    Unit* block() { return block_; }
    static constexpr std::size_t room(std::size_t used) { return kBlock + kSlack - used; }
    // Appends the block's first `used` units to the result when the block is full (or
    // `always`), and gives the new count of units in the block.
    std::size_t flush(std::size_t used, bool always = false) {
        if (used < kBlock && !always) return used;
        result_.append(block_, used);
        return 0;
    }

private:
    std::basic_string<Unit>& result_;
    Unit block_[kBlock + kSlack];
};

// Copies the ASCII bytes at the start of `p` as UTF-16 units and returns how many it
// copied. Pages are mostly ASCII markup, so this is the common path. It works in blocks of
// 16 and may write units past the ones it reports, up to 16 units from `out`, which the
// caller's buffer has room for whenever 16 bytes remain (it never holds more units than
// bytes read); those units are overwritten afterwards.
std::size_t widen_ascii(const unsigned char* p, std::size_t size, char16_t* out) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (i + 32 <= size) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;  // the blocks of 16 find where
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 24), _mm_unpackhi_epi8(b, zero));
        i += 32;
    }
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
        const int high = _mm_movemask_epi8(bytes);  // a bit for each byte of 0x80 or above
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
        i += 16;
    }
#endif
    while (i < size && p[i] < 0x80) {
        out[i] = p[i];
        ++i;
    }
    return i;
}

std::optional<std::u16string> decode_gbk(std::string_view in) {
    const GbkTables& t = gbk_tables();
    if (!t.valid) return std::nullopt;
    // Never more units than bytes; the ASCII runs are widened in blocks.
    std::u16string result;
    BlockOutput<char16_t> output(result, in.size());
    char16_t* const out = output.block();
    std::size_t n = 0;
    std::size_t i = 0;
    const std::size_t size = in.size();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    while (i < size) {
        const std::size_t copied = widen_ascii(p + i, std::min(size - i, output.room(n)), out + n);
        i += copied;
        n += copied;
        while (i < size && p[i] >= 0x80 && n < BlockOutput<char16_t>::kBlock) {
            const auto b = p[i];
            if (b == 0x80) {
                out[n++] = t.single[b] ? t.single[b] : kReplacement;
                ++i;
                continue;
            }
            // A well-formed but unassigned pair is replaced as a whole; otherwise only the
            // one byte that cannot start a character is, and the byte after it is decoded
            // anew.
            if (is_gbk_lead(b) && i + 1 < size && is_gbk_trail(p[i + 1])) {
                const char16_t unit = t.pairs[(b - 0x81) * 256 + p[i + 1]];
                out[n++] = unit ? unit : kReplacement;
                i += 2;
            } else {
                out[n++] = kReplacement;
                ++i;
            }
        }
        n = output.flush(n);
    }
    output.flush(n, true);
    return result;
}

// Copies the ASCII units at the start of `p` as bytes and returns how many it copied; with
// kToZero a zero unit is not copied either, so the caller finds the end of the text at it.
// Like widen_ascii it works in blocks of 16 and may write up to 16 bytes from `out` whatever
// it reports, never past `size` bytes from `out`.
template <bool kToZero>
std::size_t narrow_ascii(const char16_t* p, std::size_t size, char* out) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        // Packing saturates, so only the units found ASCII below are copied faithfully.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
        __m128i copy_a = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
        __m128i copy_b = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
        if constexpr (kToZero) {
            copy_a = _mm_andnot_si128(_mm_cmpeq_epi16(a, zero), copy_a);
            copy_b = _mm_andnot_si128(_mm_cmpeq_epi16(b, zero), copy_b);
        }
        // A bit for each unit copied.
        const int copied = _mm_movemask_epi8(_mm_packs_epi16(copy_a, copy_b));
        if (copied != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~copied));
        i += 16;
    }
#endif
    while (i < size && p[i] < 0x80 && (!kToZero || p[i] != 0)) {
        out[i] = static_cast<char>(p[i]);
        ++i;
    }
    return i;
}

// With kExact a character outside the code page fails the conversion instead of becoming the
// default character; with kToZero the text ends at its first zero unit.
template <bool kExact, bool kToZero = false>
std::optional<std::string> encode_gbk(std::u16string_view in) {
    const GbkTables& t = gbk_tables();
    if (!t.valid) return std::nullopt;
    const char16_t* const p = in.data();
    const std::size_t n = in.size();
    // At most two bytes for a unit, one for each ASCII unit. Reserved for a text mostly of
    // ASCII, as pages of markup are, without a pass to count first; any other grows once.
    std::string result;
    BlockOutput<char> output(result, n + n / 8);
    char* const out = output.block();
    std::size_t o = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t copied =
            narrow_ascii<kToZero>(p + i, std::min(n - i, output.room(o)), out + o);
        i += copied;
        o += copied;
        if (kToZero && i < n && p[i] == 0) break;
        for (; i < n && p[i] >= 0x80 && o < BlockOutput<char>::kBlock; ++i) {
            const char16_t u = p[i];
            // A character outside the code page (one unit, or a surrogate pair) and an
            // unpaired surrogate each become one default character.
            if (is_high_surrogate(u) && i + 1 < n && is_low_surrogate(p[i + 1])) {
                if constexpr (kExact) return std::nullopt;
                out[o++] = kGbkDefault;
                ++i;
                continue;
            }
            const std::uint16_t code = t.encode[u];
            if (code == 0) {
                if constexpr (kExact) return std::nullopt;
                out[o++] = kGbkDefault;
            } else if (code < 0x100) {
                out[o++] = static_cast<char>(code);
            } else {
                out[o++] = static_cast<char>(code >> 8);
                out[o++] = static_cast<char>(code & 0xFF);
            }
        }
        o = output.flush(o);
    }
    output.flush(o, true);
    return result;
}

// Well-formed two- and three-byte sequences (the bulk of CJK text) from bytes[i] on, decoded
// straight through; stops at anything else, which decode_utf8_sequence takes.
void decode_utf8_common(const unsigned char* bytes, std::size_t n, std::size_t& i, char16_t* out,
                        std::size_t& o, std::size_t o_limit) {
    while (i + 2 < n && o < o_limit) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = bytes[i + 1];
        if ((b0 & 0xF0) == 0xE0) {
            const unsigned b2 = bytes[i + 2];
            const unsigned cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            // Continuation bytes, neither overlong nor a surrogate: one test, so that a run
            // of such characters costs no mispredicted branch.
            const bool well_formed = (((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) == 0 &&
                                     cp >= 0x800 && cp - 0xD800 >= 0x800;
            if (!well_formed) return;
            out[o++] = static_cast<char16_t>(cp);
            i += 3;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && (b1 & 0xC0) == 0x80) {
            out[o++] = static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
            i += 2;
        } else {
            return;
        }
    }
}

// What a lead byte promises: how many continuation bytes follow, the bits it carries, and
// the range the first continuation byte must fall in (narrower where a sequence would be
// overlong, a surrogate or above U+10FFFF).
struct Utf8Lead {
    int need = 0;
    char32_t bits = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
};

std::optional<Utf8Lead> utf8_lead(unsigned char b) {
    Utf8Lead lead;
    if (b >= 0xC2 && b <= 0xDF) {
        lead.need = 1;
        lead.bits = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        lead.need = 2;
        lead.bits = b & 0x0F;
        if (b == 0xE0) lead.lower = 0xA0;  // overlong
        if (b == 0xED) lead.upper = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        lead.need = 3;
        lead.bits = b & 0x07;
        if (b == 0xF0) lead.lower = 0x90;  // overlong
        if (b == 0xF4) lead.upper = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    return lead;
}

// One sequence from the byte at i (not ASCII) by the general rules: a well-formed one becomes
// its unit or surrogate pair, a maximal ill-formed subsequence one U+FFFD; either is consumed.
void decode_utf8_sequence(const unsigned char* bytes, std::size_t n, std::size_t& i, char16_t* out,
                          std::size_t& o) {
    const auto lead = utf8_lead(bytes[i]);
    if (!lead) {
        out[o++] = kReplacement;
        ++i;
        return;
    }
    char32_t cp = lead->bits;
    unsigned char lower = lead->lower;
    unsigned char upper = lead->upper;
    std::size_t j = i + 1;
    int got = 0;
    while (got < lead->need && j < n) {
        const unsigned char c = bytes[j];
        if (c < lower || c > upper) break;
        cp = (cp << 6) | (c & 0x3F);
        lower = 0x80;
        upper = 0xBF;
        ++j;
        ++got;
    }
    i = j;  // a valid prefix of a broken sequence is consumed with it
    if (got < lead->need) {
        out[o++] = kReplacement;
    } else if (cp >= 0x10000) {
        cp -= 0x10000;
        out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out[o++] = static_cast<char16_t>(cp);
    }
}

std::u16string decode_utf8(std::string_view in) {
    // Never more units than bytes; ASCII runs are widened in blocks.
    std::u16string result;
    BlockOutput<char16_t> output(result, in.size());
    char16_t* const out = output.block();
    std::size_t o = 0;
    std::size_t i = 0;
    const std::size_t n = in.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    while (i < n) {
        o = output.flush(o);
        const std::size_t copied = widen_ascii(bytes + i, std::min(n - i, output.room(o)), out + o);
        i += copied;
        o += copied;
        if (i == n) break;
        if (o >= BlockOutput<char16_t>::kBlock) continue;  // the block is flushed first
        // Each sequence writes at most two units.
        decode_utf8_common(bytes, n, i, out, o, BlockOutput<char16_t>::kBlock);
        if (i == n || bytes[i] < 0x80) continue;
        decode_utf8_sequence(bytes, n, i, out, o);
    }
    output.flush(o, true);
    return result;
}

// With kExact an unpaired surrogate fails the conversion instead of becoming U+FFFD.
template <bool kExact>
std::optional<std::string> encode_utf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char16_t u = in[i];
        if (is_high_surrogate(u) && i + 1 < in.size() && is_low_surrogate(in[i + 1])) {
            append_utf8(out, code_point_of_pair(u, in[i + 1]));
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            if constexpr (kExact) return std::nullopt;
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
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

template <bool kExact = false, bool kToZero = false>
std::optional<std::string> encode(unsigned code_page, std::u16string_view in) {
    switch (code_page) {
        case kAnsiCodePage:
        case kGbk:
            return encode_gbk<kExact, kToZero>(in);
        case kUtf8:
            if constexpr (kToZero) in = in.substr(0, std::min(in.find(u'\0'), in.size()));
            return encode_utf8<kExact>(in);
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

std::string from_utf16_up_to_zero(unsigned code_page, std::u16string_view units) {
    return encode<false, true>(code_page, units).value_or(std::string());
}

namespace {

// Code points of the Basic Multilingual Plane to the bytes encode_gbk gives each of them on
// its own: the byte (below 0x100) or lead << 8 | trail, the default character included.
// Every entry is made by that encoder, so a conversion through this table cannot differ
// from one through UTF-16. Characters above the plane all become the default character.
struct Utf8GbkTable {
    std::vector<std::uint16_t> code = std::vector<std::uint16_t>(0x10000, 0);
    bool valid = false;
};

Utf8GbkTable* build_utf8_gbk_table() {
    auto* t = new Utf8GbkTable;
    if (!gbk_tables().valid) return t;
    for (std::uint32_t u = 0x80; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) continue;
        const auto bytes = encode_gbk<false>(std::u16string_view(&unit, 1));
        if (!bytes || bytes->empty() || bytes->size() > 2) return t;
        const auto lead = static_cast<unsigned char>((*bytes)[0]);
        t->code[u] =
            bytes->size() == 1
                ? lead
                : static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>((*bytes)[1]));
    }
    t->valid = true;
    return t;
}

// Built on first use and never destroyed, as the GBK tables are.
const Utf8GbkTable& utf8_gbk_table() {
    static const Utf8GbkTable* table = build_utf8_gbk_table();
    return *table;
}

// The ASCII bytes at the start of `p` other than zero: how many there are, and with kCopy
// also copied to `out`. Like widen_ascii it works in blocks of 16 and may write up to 16
// bytes from `out` whatever it reports, never past `size` bytes from `out`.
template <bool kCopy>
std::size_t ascii_to_zero(const unsigned char* p, std::size_t size, char* out) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    // Runs of 64 first, tested as a whole: any byte of 0x80 or above sets the sign of their
    // union, and any zero makes their minimum zero.
    while (i + 64 <= size) {
        const auto* in = reinterpret_cast<const __m128i*>(p + i);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
        if ((_mm_movemask_epi8(any) | _mm_movemask_epi8(_mm_cmpeq_epi8(least, zero))) != 0)
            break;  // the blocks of 16 find where
        if constexpr (kCopy) {
            auto* to = reinterpret_cast<__m128i*>(out + i);
            _mm_storeu_si128(to, a);
            _mm_storeu_si128(to + 1, b);
            _mm_storeu_si128(to + 2, c);
            _mm_storeu_si128(to + 3, d);
        }
        i += 64;
    }
    while (i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        // A bit for each byte of 0x80 or above, and for each zero.
        const int stop = _mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero));
        if (stop != 0) return i + static_cast<std::size_t>(__builtin_ctz(stop));
        i += 16;
    }
#endif
    while (i < size && p[i] < 0x80 && p[i] != 0) {
        if constexpr (kCopy) out[i] = static_cast<char>(p[i]);
        ++i;
    }
    return i;
}

#ifdef __SSE2__
// Converts a run of three-byte sequences that each become two GBK bytes, the bulk of a
// Chinese text, four at a time while the next twelve bytes are four of them: their bytes
// gathered into a lane each, the code points made in the lanes. Anything else, the run's last
// few characters included, is left at `i` to the character-by-character path. A step writes
// eight bytes at `out + o` where it takes twelve from `p + i`.
void convert_three_byte_runs(const unsigned char* p, std::size_t n, std::size_t& i,
                             const std::uint16_t* code, char* out, std::size_t& o) {
    const __m128i form_bits = _mm_set1_epi32(0x00C0C0F0);
    const __m128i form = _mm_set1_epi32(0x008080E0);
    while (i + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Lane k holds bytes 3k .. 3k + 3; the fourth is masked off below.
        const __m128i lanes = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3)),
            _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9)));
        const __m128i well_formed = _mm_cmpeq_epi32(_mm_and_si128(lanes, form_bits), form);
        const __m128i cp = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0x0F)), 12),
                         _mm_srli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0x3F00)), 2)),
            _mm_srli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0x3F0000)), 16));
        // Overlong forms and surrogates are left to the general rules.
        const __m128i refused =
            _mm_or_si128(_mm_cmplt_epi32(cp, _mm_set1_epi32(0x800)),
                         _mm_cmpeq_epi32(_mm_srli_epi32(cp, 11), _mm_set1_epi32(0xD800 >> 11)));
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(refused, well_formed))) != 0xF)
            return;
        alignas(16) std::uint32_t points[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(points), cp);
        const std::uint16_t c0 = code[points[0]];
        const std::uint16_t c1 = code[points[1]];
        const std::uint16_t c2 = code[points[2]];
        const std::uint16_t c3 = code[points[3]];
        if ((c0 < 0x100) | (c1 < 0x100) | (c2 < 0x100) | (c3 < 0x100)) return;
        // Each pair lead byte first; SSE2 means a little-endian machine.
        const std::uint64_t pairs =
            std::uint64_t{__builtin_bswap16(c0)} | std::uint64_t{__builtin_bswap16(c1)} << 16 |
            std::uint64_t{__builtin_bswap16(c2)} << 32 | std::uint64_t{__builtin_bswap16(c3)} << 48;
        std::memcpy(out + o, &pairs, sizeof pairs);
        o += 8;
        i += 12;
    }
}
#endif

}  // namespace

std::string utf8_to_gbk_up_to_zero(std::string_view in) {
    const Utf8GbkTable& table = utf8_gbk_table();
    if (!table.valid) return {};
    const std::uint16_t* const code = table.code.data();
    // Never more bytes than taken: ASCII is itself, a sequence of two bytes or more gives at
    // most two, and each ill-formed subsequence one default character. So the result is
    // written in place, in a buffer of the input's size; every step that writes past what it
    // reports stays within the bytes still to be taken.
    std::string result(in.size(), '\0');
    char* const out = result.data();
    const auto put = [out](std::size_t& o, std::uint16_t c) {
        if (c < 0x100) {
            out[o++] = static_cast<char>(c);
        } else {
            out[o++] = static_cast<char>(c >> 8);
            out[o++] = static_cast<char>(c & 0xFF);
        }
    };
    std::size_t o = 0;
    std::size_t i = 0;
    const std::size_t n = in.size();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    while (i < n) {
        const std::size_t copied = ascii_to_zero<true>(p + i, n - i, out + o);
        i += copied;
        o += copied;
        // A zero byte always decodes to a zero character of its own, where the text ends.
        if (i == n || p[i] == 0) break;
#ifdef __SSE2__
        convert_three_byte_runs(p, n, i, code, out, o);
#endif
        while (i < n && p[i] >= 0x80) {
            const unsigned b0 = p[i];
            if ((b0 & 0xF0) == 0xE0 && i + 2 < n) {
                const unsigned b1 = p[i + 1];
                const unsigned b2 = p[i + 2];
                const unsigned cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
                if ((((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) == 0 && cp >= 0x800 &&
                    cp - 0xD800 >= 0x800) {
                    put(o, code[cp]);
                    i += 3;
                    continue;
                }
            } else if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                put(o, code[((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F)]);
                i += 2;
                continue;
            }
            // Everything else by the general rules; a surrogate pair is a character above
            // the plane.
            char16_t units[2];
            std::size_t made = 0;
            decode_utf8_sequence(p, n, i, units, made);
            if (made == 2) {
                out[o++] = kGbkDefault;
            } else {
                put(o, code[units[0]]);
            }
        }
    }
    result.resize(o);
    return result;
}

namespace {

// True when every character of the GBK bytes decodes to a unit that encodes back to the
// same bytes, and none is a zero.
bool gbk_round_trips(std::string_view in) {
    const GbkTables& t = gbk_tables();
    if (!t.valid) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t size = in.size();
    for (std::size_t i = 0; i < size;) {
        i += ascii_to_zero<false>(p + i, size - i, nullptr);  // ASCII is itself
        if (i == size) break;
        const unsigned char b = p[i];
        if (b == 0) return false;
        if (b == 0x80) {
            if (t.single[b] == 0 || t.encode[t.single[b]] != b) return false;
            ++i;
            continue;
        }
        if (!is_gbk_lead(b) || i + 1 >= size || !is_gbk_trail(p[i + 1])) return false;
        const char16_t unit = t.pairs[(b - 0x81) * 256 + p[i + 1]];
        if (unit == 0 || t.encode[unit] != ((b << 8) | p[i + 1])) return false;
        i += 2;
    }
    return true;
}

}  // namespace

std::string through_utf16(unsigned code_page, std::string_view bytes) {
    if ((code_page == kGbk || code_page == kAnsiCodePage) && gbk_round_trips(bytes))
        return std::string(bytes);
    return from_utf16_up_to_zero(code_page, to_utf16(code_page, bytes));
}

std::optional<std::string> from_utf16_exact(unsigned code_page, std::u16string_view units) {
    return encode<true>(code_page, units);
}

std::string convert(unsigned from_code_page, unsigned to_code_page, std::string_view bytes) {
    return from_utf16(to_code_page, to_utf16(from_code_page, bytes));
}

std::vector<std::uint8_t> utf16_to_bytes(std::u16string_view units) {
    std::vector<std::uint8_t> bytes(units.size() * 2);
    if constexpr (std::endian::native == std::endian::little) {
        if (!units.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
    } else {
        for (std::size_t i = 0; i < units.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
        }
    }
    return bytes;
}

std::optional<std::u16string> decode_with_iconv(const char* charset,
                                                std::span<const std::uint8_t> in) {
    IconvHandle cd("UTF-16LE", charset);
    if (!cd.valid()) return std::nullopt;
    std::u16string out;
    std::vector<std::uint8_t> buffer(4096);
    std::size_t pos = 0;
    auto flush = [&](const char* end) {
        const auto produced =
            static_cast<std::size_t>(end - reinterpret_cast<char*>(buffer.data()));
        out += bytes_to_utf16(std::span(buffer).first(produced));
    };
    while (pos < in.size()) {
        char* src = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data() + pos));
        std::size_t src_left = in.size() - pos;
        char* dst = reinterpret_cast<char*>(buffer.data());
        std::size_t dst_left = buffer.size();
        const int error = cd.convert(&src, &src_left, &dst, &dst_left);
        pos = in.size() - src_left;
        flush(dst);
        if (error == 0 || error == E2BIG) continue;
        if (error == EILSEQ) {
            out += u'\uFFFD';
            ++pos;
            cd.convert(nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        if (error == EINVAL) {  // a sequence cut off by the end of the input
            out += u'\uFFFD';
            break;
        }
        return std::nullopt;
    }
    // Whatever a stateful encoding still holds.
    char* dst = reinterpret_cast<char*>(buffer.data());
    std::size_t dst_left = buffer.size();
    if (cd.convert(nullptr, nullptr, &dst, &dst_left) != 0) return std::nullopt;
    flush(dst);
    return out;
}

std::u16string bytes_to_utf16(std::span<const std::uint8_t> bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
    } else {
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return units;
}

}  // namespace sorvane::platform::codepage
