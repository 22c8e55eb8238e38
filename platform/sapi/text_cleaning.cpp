/*
 * Converts UTF-16 text to UTF-8 in one pass and notes where each output code point began in the
 * input, so a mark counted in code points can be traced back to the caller's text. Unwanted
 * characters are replaced rather than dropped, which keeps text and table in step.
 */
#include "platform/sapi/text_cleaning.h"

#include <algorithm>

#include "platform/codepage/codepage.h"

namespace sorvane::platform::sapi {

namespace {

bool must_blank(char32_t c) {
    if (c < 0x20 || c == 0x7F) return true;       // C0 controls and DEL
    if (c >= 0x80 && c <= 0x9F) return true;      // C1 controls
    if (c == 0xFFFD) return true;                 // a sequence already lost
    if (c >= 0xFDD0 && c <= 0xFDEF) return true;  // noncharacters
    // Clearing the lowest bit catches both: 0x1FFFF & 0xFFFE is 0xFFFE, in any plane.
    if ((c & 0xFFFE) == 0xFFFE) return true;      // U+xFFFE, U+xFFFF
    return false;
}

}  // namespace

std::int32_t SpeechText::utf16_position(std::int32_t code_point) const {
    if (offsets.empty()) return 0;
    const auto last = static_cast<std::int32_t>(offsets.size()) - 1;
    return offsets[static_cast<std::size_t>(std::clamp(code_point, 0, last))];
}

SpeechText clean_speech_text(std::u16string_view text) {
    SpeechText out;
    // Three bytes per unit is the worst case, since a surrogate pair needs four for two units.
    out.utf8.reserve(text.size() * 3);
    out.offsets.reserve(text.size() + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t unit = text[i];
        out.offsets.push_back(static_cast<std::int32_t>(i));
        char32_t c = unit;
        std::size_t width = 1;
        if (codepage::is_high_surrogate(unit) && i + 1 < text.size() &&
            codepage::is_low_surrogate(text[i + 1])) {
            c = codepage::code_point_of_pair(unit, text[i + 1]);
            width = 2;
        } else if (codepage::is_high_surrogate(unit) || codepage::is_low_surrogate(unit)) {
            // Width stays 1, so the unit after a lone high surrogate is still read by itself.
            c = 0xFFFD;  // unpaired surrogate
        }
        codepage::append_utf8(out.utf8, must_blank(c) ? U' ' : c);
        i += width;
    }
    out.offsets.push_back(static_cast<std::int32_t>(text.size()));
    return out;
}

}  // namespace sorvane::platform::sapi
