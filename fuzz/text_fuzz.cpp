// The text primitives on arbitrary bytes: no read past a buffer, no result longer than its
// inputs allow, and the scans agree with each other.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "text/text.h"

using namespace sorvane;

namespace {

// text_find as its contract reads: from the start position, character by character (a byte
// of 0x80 or above takes the next byte with it), the first place the sought bytes stand.
int find_by_characters(std::string_view text, std::string_view sought, int start) {
    std::size_t i = static_cast<std::size_t>(std::max(start, 1) - 1);
    while (i < text.size()) {
        if (text.substr(i, sought.size()) == sought) return static_cast<int>(i) + 1;
        i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
    }
    return -1;
}

}  // namespace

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

    if (!sought.empty()) {
        if (text_find(text, sought, start) != find_by_characters(text, sought, start)) std::abort();
    }

    // Without a limit the parts and the delimiters between them give back the text, less at
    // most one trailing delimiter.
    if (!sought.empty() && !text.empty()) {
        Text joined;
        const TextList parts = text_split(text, sought);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) joined += sought;
            joined += parts[i];
        }
        if (!text.starts_with(joined)) std::abort();
        const std::size_t left = text.size() - joined.size();
        if (left != 0 && !(left == sought.size() && text.ends_with(sought))) std::abort();
    }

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
