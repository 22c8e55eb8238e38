// The speech text cleaning on arbitrary UTF-16: the UTF-8 it gives is well formed, holds
// exactly one code point per code point (or unpaired surrogate) of the input, each either
// the input's own or a space where the input's was unsafe, and the position map is a strictly
// increasing table from 0 to the input's length in steps of one unit or one surrogate pair.
// The pieces the synthesizer renders it in cover it whole, in order, each non-empty, within
// the size of a piece and cut only between characters.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/sapi/synthesizer.h"
#include "platform/sapi/text_cleaning.h"

using namespace sorvane::platform::sapi;

namespace {

using sorvane::fuzz::check;

// The characters the synthesizer must never see, as the cleaning promises them.
bool unsafe(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1
    if (c == 0xFFFD) return true;
    if (c >= 0xFDD0 && c <= 0xFDEF) return true;
    if ((c & 0xFFFF) >= 0xFFFE) return true;  // U+xFFFE and U+xFFFF in every plane
    return c >= 0xD800 && c <= 0xDFFF;        // an unpaired surrogate reaches here alone
}

// Decodes one strictly well-formed UTF-8 sequence at `i`; aborts on anything else.
char32_t next_utf8(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) {
        check(k < s.size());
        return static_cast<unsigned char>(s[k]);
    };
    const unsigned char b = byte(i);
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
        c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, c = b & 0x07, min = 0x10000;
    } else {
        std::abort();
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char t = byte(i + k);
        check((t & 0xC0) == 0x80);
        c = (c << 6) | (t & 0x3F);
    }
    check(c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
    i += 1 + extra;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    const SpeechText out = clean_speech_text(text);
    check(!out.offsets.empty());
    check(out.offsets.front() == 0);
    check(out.offsets.back() == static_cast<std::int32_t>(text.size()));

    std::size_t byte = 0;
    for (std::int32_t i = 0; i < out.code_points(); ++i) {
        const auto at = static_cast<std::size_t>(out.offsets[static_cast<std::size_t>(i)]);
        const auto step = out.offsets[static_cast<std::size_t>(i) + 1] - out.offsets[i];
        check(at < text.size());
        // The input's code point at this position, and the units it spans.
        char32_t original = text[at];
        std::int32_t width = 1;
        if (text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() &&
            text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
            original = 0x10000 + ((char32_t{text[at]} - 0xD800) << 10) + (text[at + 1] - 0xDC00);
            width = 2;
        }
        check(step == width);
        const char32_t spoken = next_utf8(out.utf8, byte);
        check(spoken == (unsafe(original) ? U' ' : original));
        check(!unsafe(spoken));
    }
    check(byte == out.utf8.size());

    // Small pieces, so that short inputs are cut too.
    constexpr std::size_t kLimit = 16;
    for (std::size_t at = 0; at < out.utf8.size();) {
        const std::size_t end = piece_end(out.utf8, at, kLimit);
        check(end > at && end <= out.utf8.size() && end - at <= kLimit);
        check(end == out.utf8.size() || (static_cast<unsigned char>(out.utf8[end]) & 0xC0) != 0x80);
        at = end;
    }

    check(out.utf16_position(-1) == 0);
    check(out.utf16_position(out.code_points() + 7) == static_cast<std::int32_t>(text.size()));
    return 0;
}
