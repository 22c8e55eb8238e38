// Percent-coding of URL pieces and the conversions between texts and UTF-16 behind it.
#pragma once

#include "text/text.h"

namespace sorvane {

// Replaces every "%" followed by two hexadecimal digits (either case) with the byte they
// name; "+" stays "+", and every other byte, double-byte characters included, is copied as
// it is. An escape of 00 adds nothing, since texts hold no zero bytes. A "%" that is not
// followed by two hexadecimal digits is copied as it is, and decoding goes on right after
// it, so a stray "%" never swallows or garbles the bytes after it. With from_utf8 the
// decoded bytes are then read as UTF-8 and converted to GBK (utf8_to_gbk).
Text url_decode(std::string_view text, bool from_utf8 = false);

// Percent-encodes every byte but the unreserved ones (A-Z, a-z, 0-9, "-", ".", "_", "~"),
// with upper-case hexadecimal digits, so the result can stand as one query value.
Text url_encode(std::string_view bytes);

// The bytes of `text` read as UTF-8, converted to code page 936. Invalid UTF-8 sequences
// and characters GBK lacks come out as "?".
Text utf8_to_gbk(std::string_view text);

// The text (up to a zero byte, if it holds one) converted from `code_page` (65001, 936, or
// 0 for GBK) to little-endian UTF-16 units, followed by one zero unit. The empty text, and
// an unknown code page, give the empty array.
ByteArray text_to_utf16(std::string_view text, unsigned code_page = 65001);

// Little-endian UTF-16 units (an odd last byte is ignored) up to the first zero unit,
// converted to `code_page`; characters the code page cannot represent become its default
// character ("?" in GBK). The empty array, and an unknown code page, give the empty text.
Text utf16_to_text(const ByteArray& bytes, unsigned code_page = 0);

}  // namespace sorvane
