// The JSON ranking's parser on arbitrary bytes. Checks: at most the row limit; every row a
// non-empty title without a zero byte and a link to the origin's topic search whose keyword
// is percent-encoded throughout; the same rows for the same answer.
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "site/side_ranking.h"

using namespace sorvane;
using fuzz::check;

namespace {

constexpr std::string_view kOrigin = "https://s.example";
constexpr std::string_view kPrefix = "https://s.example/weibo?q=";
constexpr std::string_view kSuffix = "&Refer=";

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool is_encoded(std::string_view keyword) {
    for (size_t i = 0; i < keyword.size(); ++i) {
        const char c = keyword[i];
        if (c == '%') {
            if (i + 2 >= keyword.size() || !is_hex(keyword[i + 1]) || !is_hex(keyword[i + 2]))
                return false;
            i += 2;
        } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~')) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const auto rows = parse_side_ranking(json, kOrigin);
    check(rows.size() <= kSideRankingMaxRows);
    for (const SideRankingRow& row : rows) {
        check(!row.title.empty());
        check(row.title.find('\0') == Text::npos);
        check(row.link.starts_with(kPrefix) && row.link.ends_with(kSuffix));
        check(row.link.size() > kPrefix.size() + kSuffix.size());
        check(is_encoded(std::string_view(row.link).substr(
            kPrefix.size(), row.link.size() - kPrefix.size() - kSuffix.size())));
    }
    const auto again = parse_side_ranking(json, kOrigin);
    check(again.size() == rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        check(again[i].title == rows[i].title && again[i].link == rows[i].link);
    return 0;
}
