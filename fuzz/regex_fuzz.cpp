// RegexObject over arbitrary GBK pages with the program's two patterns, every match and group
// read back and compared with plain matchers of those patterns; then an arbitrary short
// pattern over an arbitrary short text, which must finish (a compile error or the matching
// limits give false) and whose matches must lie in the text.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/page_patterns.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "text/regex_object.h"

using namespace sorvane;
namespace codepage = platform::codepage;

namespace {

using fuzz::check;

// Match positions count UTF-16 units, not page bytes, so expected text is sliced from the units
// and converted here before it is compared.
Text gbk(std::u16string_view units) {
    return codepage::from_utf16(codepage::kGbk, units);
}

// `charset` picks the matcher and must agree with `pattern`. For "x<meta charset=gbk>y" the whole
// match is [1, 18) and the group [15, 18), so `rest` ends up as "x>y".
void check_known(std::string_view pattern, bool charset, std::string_view page) {
    const std::u16string units = codepage::to_utf16(codepage::kGbk, page);
    const std::vector<fuzz::PatternMatch> expected =
        charset ? fuzz::charset_matches(units) : fuzz::topic_link_matches(units);

    RegexObject regex;
    // Execute must succeed even when the page holds no match; the count is then 0.
    check(regex.Execute(pattern, page));
    const int count = regex.MatchCount();
    // Equal counts also keep the index i - 1 below inside `expected`.
    check(count == static_cast<int>(expected.size()));
    Text rest;  // the page without its matches
    std::size_t kept_from = 0;
    for (int i = 1; i <= count; ++i) {
        const fuzz::PatternMatch& m = expected[static_cast<std::size_t>(i - 1)];
        const std::u16string_view whole =
            std::u16string_view(units).substr(m.whole.begin, m.whole.end - m.whole.begin);
        check(regex.MatchText(i) == gbk(whole));
        if (charset) {
            const std::u16string_view name =
                std::u16string_view(units).substr(m.group.begin, m.group.end - m.group.begin);
            check(regex.SubMatchText(i, 1) == gbk(name));
        } else {
            // The topic link pattern has no group, so group 1 reads as empty instead of failing.
            check(regex.SubMatchText(i, 1).empty());
        }
        check(regex.SubMatchText(i, 2).empty());
        // Matches come in order without overlap, so `kept_from` never passes the next begin and
        // the subtraction cannot wrap.
        rest += gbk(std::u16string_view(units).substr(kept_from, m.whole.begin - kept_from));
        kept_from = m.whole.end;
    }
    rest += gbk(std::u16string_view(units).substr(kept_from));
    // Without a match the group count is 0, even for the pattern that has a group.
    check(regex.SubMatchCount() == (count > 0 && charset ? 1 : 0));
    check(regex.MatchText(0).empty());
    check(regex.MatchText(count + 1).empty());
    check(regex.SubMatchText(count + 1, 1).empty());
    check(regex.Replace("") == rest);
    // The expected text is the page after its trip through UTF-16, not the raw bytes, which need
    // not survive conversion.
    check(regex.Replace("$&") == gbk(units));
}

void check_arbitrary(std::string_view pattern, std::string_view text, int options) {
    RegexObject regex;
    if (!regex.Execute(pattern, text,
                       {.case_sensitive = (options & 1) != 0,
                        .multiline = (options & 2) != 0,
                        .global = (options & 4) != 0,
                        .quote_marks = (options & 8) != 0})) {
        check(regex.MatchCount() == 0);
        check(regex.MatchText(1).empty());
        return;
    }
    const std::u16string units = codepage::to_utf16(codepage::kGbk, text);
    const Text subject = gbk(units);
    const int count = regex.MatchCount();
    // One match per position at most, the end included: an empty pattern over "ab" can match 3
    // times.
    check(count >= 0 && count <= static_cast<int>(units.size()) + 1);
    if (!(options & 4)) check(count <= 1);
    for (int i = 1; i <= count; ++i) {
        // An empty match passes, since an empty string is found at 0.
        check(subject.find(regex.MatchText(i)) != Text::npos);
        const int groups = regex.SubMatchCount();
        for (int g = 1; g <= groups && g <= 4; ++g)
            check(subject.find(regex.SubMatchText(i, g)) != Text::npos);
    }
    // Replacing every match by itself changes nothing, when the run does not stop at a limit.
    const Text same = regex.Replace("$&");
    check(same.empty() || same == subject);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static local's initializer runs once per process, so registration precedes the first
    // RegexObject.
    static const bool ready = [] {
        platform::com::initialize();
        platform::regexp::register_classes();
        return true;
    }();
    (void)ready;

    fuzz::FuzzInput in(data, size);
    const int mode = in.number();
    switch (mode & 3) {
        case 0:
            check_known(fuzz::kTopicLinkPattern, false, in.text());
            break;
        case 1:
            check_known(fuzz::kCharsetPattern, true, in.text());
            break;
        default: {
            // Reading the pattern in its own statement fixes the input order; two text() calls
            // among one call's arguments could run in either order. The caps on both lengths bound
            // the matching work.
            const std::string_view pattern = in.text().substr(0, 48);
            // The bits above the lowest two become the options: mode 22 lands here (22 & 3 = 2)
            // and passes 5, case-sensitive and global.
            check_arbitrary(pattern, in.text().substr(0, 512), mode >> 2);
        }
    }
    return 0;
}
