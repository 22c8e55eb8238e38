#pragma once

#include <string>

#include "platform/codepage/codepage.h"
#include "text/pending_messages.h"
#include "text/text.h"

namespace sorvane::test {

// GBK text of a UTF-8 literal.
inline Text gbk(std::string_view utf8) {
    namespace cp = platform::codepage;
    return cp::from_utf16(cp::kGbk, cp::to_utf16(cp::kUtf8, utf8));
}

inline std::u16string u16(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Counts the pending-message pumps while it lives.
class PumpCounter {
public:
    PumpCounter() : previous_(set_message_pump(&PumpCounter::pump)) { count_ = 0; }
    ~PumpCounter() { set_message_pump(previous_); }
    int count() const { return count_; }

private:
    static void pump() { ++count_; }
    static inline int count_ = 0;
    MessagePump previous_;
};

}  // namespace sorvane::test
