#include "platform/codepage/iconv_handle.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/codepage/codepage.h"

namespace sorvane::platform::codepage {

IconvHandle::IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

IconvHandle::~IconvHandle() {
    if (valid()) iconv_close(cd_);
}

std::optional<std::string> IconvHandle::convert_exactly(std::string_view in) const {
    if (!valid()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        src_left != 0) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(dst - buffer));
}

std::optional<std::u16string> decode_with_iconv(const char* charset,
                                                std::span<const std::uint8_t> in) {
    IconvHandle cd("UTF-16LE", charset);
    if (!cd.valid()) return std::nullopt;
    std::u16string out;
    std::vector<std::uint8_t> buffer(4096);
    std::size_t pos = 0;
    auto flush = [&](const char* end) {
        const auto produced =
            static_cast<std::size_t>(end - reinterpret_cast<char*>(buffer.data()));
        out += bytes_to_utf16(std::span(buffer).first(produced));
    };
    while (pos < in.size()) {
        char* src = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data() + pos));
        std::size_t src_left = in.size() - pos;
        char* dst = reinterpret_cast<char*>(buffer.data());
        std::size_t dst_left = buffer.size();
        const std::size_t rc = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
        const int error = errno;
        pos = in.size() - src_left;
        flush(dst);
        if (rc != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        if (error == EILSEQ) {
            out += u'\uFFFD';
            ++pos;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        if (error == EINVAL) {  // a sequence cut off by the end of the input
            out += u'\uFFFD';
            break;
        }
        return std::nullopt;
    }
    // Whatever a stateful encoding still holds.
    char* dst = reinterpret_cast<char*>(buffer.data());
    std::size_t dst_left = buffer.size();
    if (iconv(cd.get(), nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1))
        return std::nullopt;
    flush(dst);
    return out;
}

}  // namespace sorvane::platform::codepage
