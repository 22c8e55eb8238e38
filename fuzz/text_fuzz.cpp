// The text primitives on arbitrary bytes: no read past a buffer, no result longer than its
// inputs allow, and the scans agree with each other.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "text/text.h"

using namespace sorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const int start = in.number();
    const int count = in.number();
    const bool flag = in.flag();
    const std::string_view text = in.text();
    const std::string_view sought = in.text();
    const std::string_view other = in.text();

    const int found = text_find(text, sought, start, flag);
    if (found != -1 && (found < 1 || found > static_cast<int>(text.size()))) std::abort();
    if (found != -1 && !flag && text.substr(found - 1, sought.size()) != sought) std::abort();

    const Text replaced = text_replace(text, sought, other, start, count, flag);
    if (sought.empty() && replaced != text) std::abort();
    (void)text_replace(text, sought, other, start, std::nullopt, true);

    for (const Text& part : text_split(text, sought, count)) {
        if (part.size() > text.size()) std::abort();
    }
    (void)text_split(text, sought);

    if (text_trim(text).size() > text.size()) std::abort();
    if (text_upper(text).size() != text.size()) std::abort();
    if (text_between(text, sought, other, start, flag).size() > text.size()) std::abort();
    if (text_mid(text, start, count).size() > text.size()) std::abort();
    (void)text_left(text, count);
    (void)text_right(text, count);
    (void)text_compare(text, sought, flag);
    (void)text_order(text, sought);
    return 0;
}
