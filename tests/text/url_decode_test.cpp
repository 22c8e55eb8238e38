#include "text/url_decode.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

struct DecodeCase {
    std::string text;
    bool from_utf8;
    std::string expected;
    const char* why;
};

const DecodeCase kDecodeCases[] = {
    {"%E4%B8%AD%E6%96%87", true, "\xD6\xD0\xCE\xC4", "UTF-8 keyword to GBK"},
    {"%e4%b8%ad", true, "\xD6\xD0", "lower-case digits, UTF-8"},
    {"a%2fb", false, "a/b", "lower-case digits"},
    {"a+b", true, "a+b", "plus is not a space"},
    {"%23abc%23", true, "#abc#", "hash signs"},
    {"plain text", false, "plain text", "nothing to decode"},
    {"\xD6\xD0%41", false,
     "\xD6\xD0"
     "A",
     "double-byte characters pass through"},
    {"", true, "", "empty"},
    {"a%00b", false, "ab", "an escaped zero adds nothing"},
    {"100%", false, "100%", "lone % at the end is kept"},
    {"%4", false, "%4", "one digit at the end is kept"},
    {"%zzabc", false, "%zzabc", "non-hex digits: kept, nothing swallowed"},
    {"%%41", false, "%A", "stray % does not hide the escape after it"},
    {"%4%41", false, "%4A", "half an escape before a whole one"},
    {"%C3%28", true, "?(", "invalid UTF-8 becomes the default character"},
    {"%F0%9F%98%80!", true, "?!", "character outside GBK becomes the default character"},
    {"%E2%82%AC", true, "\x80", "euro sign is 0x80 in GBK"},
};

TEST(UrlDecode, Table) {
    for (const auto& c : kDecodeCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(url_decode(c.text, c.from_utf8), c.expected);
    }
}

TEST(UrlEncode, OnlyUnreservedBytesStayAndEverythingDecodesBack) {
    const std::string all_bytes = [] {
        std::string s;
        for (int b = 1; b < 256; ++b) s.push_back(static_cast<char>(b));
        return s;
    }();
    EXPECT_EQ(url_encode("https://s.example/top?a=1&b=2 #"),
              "https%3A%2F%2Fs.example%2Ftop%3Fa%3D1%26b%3D2%20%23");
    EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(url_encode("\xD6\xD0+"), "%D6%D0%2B");  // GBK bytes and "+" are escaped
    EXPECT_EQ(url_decode(url_encode(all_bytes)), all_bytes);
}

TEST(CodePages, TextToUtf16KeepsOneZeroUnit) {
    EXPECT_EQ(text_to_utf16("\xE4\xB8\xAD"
                            "a"),
              (ByteArray{0x2D, 0x4E, 0x61, 0x00, 0x00, 0x00}));
    EXPECT_EQ(text_to_utf16("\xD6\xD0", 936), (ByteArray{0x2D, 0x4E, 0x00, 0x00}));
    EXPECT_EQ(text_to_utf16("\xD6\xD0", 0), (ByteArray{0x2D, 0x4E, 0x00, 0x00}));
    EXPECT_EQ(text_to_utf16(""), ByteArray{});
    EXPECT_EQ(text_to_utf16("a", 1252), ByteArray{});
    // A text ends at a zero byte: what follows is not converted.
    EXPECT_EQ(text_to_utf16(std::string("a\0b", 3), 936), (ByteArray{0x61, 0, 0, 0}));
    // Four-byte UTF-8 becomes a surrogate pair.
    EXPECT_EQ(text_to_utf16("\xF0\x9F\x98\x80"), (ByteArray{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
}

TEST(CodePages, Utf16ToTextStopsAtTheFirstZeroUnit) {
    EXPECT_EQ(utf16_to_text(ByteArray{0x2D, 0x4E, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00}),
              "\xD6\xD0"
              "a");
    EXPECT_EQ(utf16_to_text(ByteArray{0x2D, 0x4E}, 65001), "\xE4\xB8\xAD");
    EXPECT_EQ(utf16_to_text(ByteArray{0x61, 0x00, 0x62}), "a");  // odd last byte ignored
    EXPECT_EQ(utf16_to_text(ByteArray{0x01, 0x0E, 0x61, 0x00}, 936), "?a");
    EXPECT_EQ(utf16_to_text(ByteArray{0x00, 0x00, 0x61, 0x00}), "");
    EXPECT_EQ(utf16_to_text(ByteArray{}), "");
    EXPECT_EQ(utf16_to_text(ByteArray{0x61, 0x00}, 1252), "");
    EXPECT_EQ(utf8_to_gbk("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(utf8_to_gbk(""), "");
}

TEST(CodePages, GbkRoundTripThroughUtf16) {
    const std::string text =
        "\xC8\xC8\xCB\xD1 top10 \x80 \xA1\xA1";  // 热搜, euro, full-width space
    EXPECT_EQ(utf16_to_text(text_to_utf16(text, 936), 936), text);
    EXPECT_EQ(utf8_to_gbk(utf16_to_text(text_to_utf16(text, 936), 65001)), text);
}

}  // namespace
}  // namespace sorvane
