// Splits one fuzzer input into several texts and small numbers, so a target can drive an
// operation with more than one argument from arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sorvane::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // The bytes up to the next NUL separator (or the end).
    std::string_view text() {
        const auto cut = rest_.find('\0');
        std::string_view part = rest_.substr(0, cut);
        rest_ = cut == std::string_view::npos ? std::string_view() : rest_.substr(cut + 1);
        return part;
    }
    // One byte as a small signed number around the interesting range (-8 .. 247).
    int number() {
        if (rest_.empty()) return 1;
        const int value = static_cast<unsigned char>(rest_.front()) - 8;
        rest_.remove_prefix(1);
        return value;
    }
    bool flag() { return number() & 1; }
    // The next `n` bytes (fewer at the end), zero bytes included.
    std::string_view take(std::size_t n) {
        std::string_view part = rest_.substr(0, n);
        rest_.remove_prefix(part.size());
        return part;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

}  // namespace sorvane::fuzz
