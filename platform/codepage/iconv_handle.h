// The program's one use of iconv, private to the code pages: a descriptor that is closed with
// its owner. codepage.cpp builds its tables with it and decodes the character sets that have
// no table of their own (a page in Big5, Shift_JIS, a Latin one) through it. iconv's own
// header stays in iconv_handle.cpp.
#pragma once

#include <cstddef>
#include <optional>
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

    bool valid() const;

    // One call of iconv on the descriptor, with iconv's contract: converts from `*in` into
    // `*out`, moving both on and counting down what is left of each. With a null `in` it
    // writes what a stateful encoding still holds and returns to the initial state (with a
    // null `out` too, only the latter). 0 when all of it went; otherwise iconv's errno
    // (E2BIG, EILSEQ, EINVAL, ...).
    int convert(char** in, std::size_t* in_left, char** out, std::size_t* out_left) const;

    // Converts all of a short input from a fresh shift state; nullopt when iconv refuses any
    // of it or the result is longer than 16 bytes.
    std::optional<std::string> convert_exactly(std::string_view in) const;

private:
    void* cd_;  // iconv_t
};

}  // namespace sorvane::platform::codepage
