// Code page 936 texts to and from the UTF-16LE bytes the HTTP service takes and gives.
#pragma once

#include "text/text.h"

namespace sorvane {

// The text converted from code page 936 (whatever the system's code page is), with its
// terminating zero unit unless `strip_terminator`. The empty text gives the empty array.
ByteArray gbk_to_utf16(std::string_view text, bool strip_terminator = false);

// The bytes taken as UTF-16LE units (an odd last byte ignored) and converted to code page
// 936; the result ends at the first zero byte of the conversion.
Text utf16_to_gbk(const ByteArray& bytes);

}  // namespace sorvane
