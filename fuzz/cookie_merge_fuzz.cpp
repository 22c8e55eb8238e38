// The cookie merge and its helpers on arbitrary texts. The merge writes the trimmed new
// cookies back, gives the caller the result, and the result holds each item once, no deleted
// item, every live item of the response, the first live caller item of each name the
// response did not set, and nothing else.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "web/response.h"

using namespace sorvane;

namespace {

using fuzz::check;

bool contains(const TextList& list, const Text& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// True when no item in front of `old_items[i]` has its name: the merge keeps only the first
// of the caller's items of one name, as each one is checked against the list being built.
bool first_of_its_name(const TextList& old_items, std::size_t i) {
    const Text name = cookie_name(old_items[i]);
    for (std::size_t k = 0; k < i; ++k)
        if (cookie_name(old_items[k]) == name) return false;
    return true;
}

bool deleted(const Text& item) {
    return item.size() >= 8 && item.ends_with("=deleted");
}

void check_merge(std::string_view cookies_in, std::string_view new_in) {
    Text cookies(cookies_in), new_cookies(new_in);
    const Text result = merge_cookie_text(cookies, new_cookies);
    check(cookies == result);
    check(new_cookies == text_trim(new_in));

    const TextList old_items = text_split(text_trim(cookies_in), ";");
    const TextList new_items = text_split(new_cookies, ";");
    const TextList merged = text_split(result, ";");
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const Text& item = merged[i];
        check(std::find(merged.begin() + static_cast<long>(i) + 1, merged.end(), item) ==
              merged.end());
        check(!deleted(item));
        if (!contains(new_items, item)) {
            // A caller's item survives only when the response did not set its name.
            const auto at = std::find(old_items.begin(), old_items.end(), item);
            check(at != old_items.end());
            check(first_of_its_name(old_items, static_cast<std::size_t>(at - old_items.begin())));
            check(!has_cookie_named(new_items, cookie_name(item)));
        }
    }
    for (const Text& item : new_items) {
        if (!item.empty() && !deleted(item)) check(contains(merged, item));
    }
    for (std::size_t i = 0; i < old_items.size(); ++i) {
        const Text& item = old_items[i];
        if (!item.empty() && !deleted(item) && !has_cookie_named(new_items, cookie_name(item)) &&
            first_of_its_name(old_items, i))
            check(contains(merged, item));
    }
}

void check_helpers(std::string_view a, std::string_view b, int start, bool flag) {
    const Text name = cookie_name(a);
    check(text_find(name, "=") == -1 || text_find(a, "=") == -1);
    check(name == text_trim(name));

    const Text before = text_before(a, b, start, flag);
    check(before.size() <= a.size() && a.starts_with(before));

    const TextList parts = text_split(a, b.empty() ? ";" : b);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int at = index_of_text(parts, parts[i]);
        check(at >= 1 && at <= static_cast<int>(i) + 1);
        check(parts[static_cast<std::size_t>(at) - 1] == parts[i]);
        check(has_cookie_named(parts, cookie_name(parts[i])));
    }
    check(index_of_text({}, a) == -1);

    // Each part once, in order of first appearance, and only parts that were there.
    const Text unique = unique_items(a, ";");
    TextList seen;
    for (const Text& part : text_split(unique, ";")) {
        check(!contains(seen, part));
        check(contains(text_split(a, ";"), part));
        seen.push_back(part);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const int start = in.number();
    const bool flag = in.flag();
    const std::string_view a = in.text();
    const std::string_view b = in.text();
    check_merge(a, b);
    check_merge(b, a);
    check_helpers(a, b, start, flag);
    return 0;
}
