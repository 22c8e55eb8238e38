#include "platform/sapi/text_cleaning.h"

#include <gtest/gtest.h>

namespace sorvane::platform::sapi {
namespace {

struct CleanCase {
    std::u16string input;
    std::string utf8;
    std::vector<std::int32_t> offsets;
};

const CleanCase kCleanCases[] = {
    {u"", "", {0}},
    {u"ab", "ab", {0, 1, 2}},
    // U+0001 would start an embedded command in the synthesizer even in plain-text mode.
    {u"a\u0001"
     u"50S",
     "a 50S",
     {0, 1, 2, 3, 4, 5}},
    // NUL would end the text early.
    {std::u16string(u"a\0b", 3), "a b", {0, 1, 2, 3}},
    {u"x\ty\n", "x y ", {0, 1, 2, 3, 4}},  // other C0 controls
    {u"\u007F\u0085", "  ", {0, 1, 2}},    // DEL and C1
    {u"\uFFFD\uFFFE", "  ", {0, 1, 2}},    // replacement char, noncharacter
    {u"\u4F60\u597D", "\xE4\xBD\xA0\xE5\xA5\xBD", {0, 1, 2}},
    // A surrogate pair is one code point spanning two UTF-16 units.
    {u"\U0001F600z", "\xF0\x9F\x98\x80z", {0, 2, 3}},
    // Unpaired surrogates, leading and trailing, each become one space.
    {std::u16string{char16_t(0xD800), u'a', char16_t(0xDC00)}, " a ", {0, 1, 2, 3}},
    {std::u16string{char16_t(0xDBFF)}, " ", {0, 1}},
    // Markup characters are plain text: markup input is never enabled.
    {u"<speak>", "<speak>", {0, 1, 2, 3, 4, 5, 6, 7}},
};

TEST(CleanSpeechText, BlanksUnsafeCharactersAndKeepsPositions) {
    for (const CleanCase& c : kCleanCases) {
        const SpeechText t = clean_speech_text(c.input);
        EXPECT_EQ(t.utf8, c.utf8);
        EXPECT_EQ(t.offsets, c.offsets);
    }
}

TEST(CleanSpeechText, PositionLookupClampsIntoTheText) {
    const SpeechText t = clean_speech_text(u"\U0001F600ab");
    EXPECT_EQ(t.utf16_position(0), 0);
    EXPECT_EQ(t.utf16_position(1), 2);
    EXPECT_EQ(t.utf16_position(3), 4);
    EXPECT_EQ(t.utf16_position(99), 4);
    EXPECT_EQ(t.utf16_position(-1), 0);
}

}  // namespace
}  // namespace sorvane::platform::sapi
