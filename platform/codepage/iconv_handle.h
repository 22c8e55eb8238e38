// The program's one use of iconv: a descriptor that is closed with its owner, and the
// conversions made with it. The code pages of codepage.h build their tables with it; a
// character set that has no table of its own (a page in Big5, Shift_JIS, a Latin one) is
// decoded with decode_with_iconv.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvane::platform::codepage {

// One descriptor for the length of a conversion. A descriptor is not shared between threads,
// so every conversion opens its own.
class IconvHandle {
public:
    // iconv's names, such as "UTF-16LE" and "CP936". valid() is false when iconv knows either
    // not.
    IconvHandle(const char* to, const char* from);
    ~IconvHandle();
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

    // Converts all of a short input from a fresh shift state; nullopt when iconv refuses any
    // of it or the result is longer than 16 bytes.
    std::optional<std::string> convert_exactly(std::string_view in) const;

private:
    iconv_t cd_;
};

// Decodes bytes of an iconv character set to UTF-16: an invalid sequence becomes U+FFFD and
// decoding goes on at the next byte, an incomplete sequence at the end becomes one U+FFFD.
// nullopt when iconv does not know the set or fails otherwise.
std::optional<std::u16string> decode_with_iconv(const char* charset,
                                                std::span<const std::uint8_t> bytes);

}  // namespace sorvane::platform::codepage
