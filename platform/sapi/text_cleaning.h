// The one form in which caller text reaches the synthesizer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform::sapi {

struct SpeechText {
    // UTF-8, safe to hand to the synthesizer as plain text.
    std::string utf8;
    // offsets[i] is the position, in UTF-16 units of the caller's text, of code point i of
    // utf8; one extra entry at the end holds the caller's text length. Every code point of
    // the caller's text (and every unpaired surrogate) becomes exactly one code point here,
    // so the map is a plain table.
    std::vector<std::int32_t> offsets;

    std::int32_t code_points() const { return static_cast<std::int32_t>(offsets.size()) - 1; }
    // UTF-16 position of code point i, clamped into the text.
    std::int32_t utf16_position(std::int32_t code_point) const;
};

// Text comes from web pages and is never trusted. The synthesizer reads U+0001 as the start
// of an embedded command even in plain-text mode, and NUL would end the text early, so
// every control character (C0, DEL, C1), U+FFFD, noncharacters and unpaired surrogates
// become spaces. Markup and phoneme input are never enabled, so nothing else is special.
SpeechText clean_speech_text(std::u16string_view text);

}  // namespace sorvane::platform::sapi
