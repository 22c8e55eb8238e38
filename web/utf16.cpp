#include "web/utf16.h"

#include "platform/codepage/codepage.h"

namespace sorvane {

namespace cp = platform::codepage;

ByteArray gbk_to_utf16(std::string_view text, bool strip_terminator) {
    if (text.empty()) return {};
    std::u16string units = cp::to_utf16(cp::kGbk, text);
    if (units.empty()) return {};
    if (!strip_terminator) units.push_back(u'\0');
    return cp::utf16_to_bytes(units);
}

Text utf16_to_gbk(const ByteArray& bytes) {
    Text text = cp::from_utf16(cp::kGbk, cp::bytes_to_utf16(bytes));
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

}  // namespace sorvane
