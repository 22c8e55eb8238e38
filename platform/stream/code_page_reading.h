// What the stream object offers beside its automation members: ReadText's text read
// straight into code page 936 (GBK), as the program keeps its texts, without the UTF-16
// value in between. A caller reaches it by casting the object it holds; an object that does
// not offer it (a test's stand-in) is read through ReadText.
#pragma once

#include <string>

#include "platform/com/com.h"

namespace sorvane::platform::stream {

class CodePageReading {
public:
    // ReadText without a count, its text then converted into code page 936 up to its first
    // zero character (a character that code page cannot hold becomes "?"): the same
    // outcome, the same text and the same position afterwards. `text` is written only when
    // the read succeeds.
    virtual com::Status read_text_in_code_page(std::string& text) = 0;

protected:
    ~CodePageReading() = default;
};

}  // namespace sorvane::platform::stream
