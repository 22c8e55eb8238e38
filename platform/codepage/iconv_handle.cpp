#include "platform/codepage/iconv_handle.h"

#include <iconv.h>

#include <cerrno>
#include <type_traits>

namespace sorvane::platform::codepage {

static_assert(std::is_same_v<iconv_t, void*>, "the header keeps the descriptor as void*");

IconvHandle::IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

IconvHandle::~IconvHandle() {
    if (valid()) iconv_close(cd_);
}

bool IconvHandle::valid() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);
}

int IconvHandle::convert(char** in, std::size_t* in_left, char** out, std::size_t* out_left) const {
    if (iconv(cd_, in, in_left, out, out_left) != static_cast<std::size_t>(-1)) return 0;
    const int error = errno;
    return error != 0 ? error : -1;
}

std::optional<std::string> IconvHandle::convert_exactly(std::string_view in) const {
    if (!valid()) return std::nullopt;
    convert(nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    if (convert(&src, &src_left, &dst, &dst_left) != 0 || src_left != 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(dst - buffer));
}

}  // namespace sorvane::platform::codepage
