// url_decode and the code-page round trips on arbitrary bytes.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "text/url_decode.h"

using namespace sorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Text plain = url_decode(text, false);
    if (plain.size() > text.size()) std::abort();
    // A decoded zero byte appends nothing, so no zero byte appears that was not there.
    if (text.find('\0') == std::string_view::npos && plain.find('\0') != Text::npos) std::abort();
    (void)url_decode(text, true);
    (void)utf8_to_gbk(text);
    const ByteArray wide = text_to_utf16(text, 936);
    (void)utf16_to_text(wide, 0);
    (void)utf16_to_text(ByteArray(data, data + size), 65001);
    return 0;
}
