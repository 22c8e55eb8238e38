// The detail page's lead on arbitrary bytes taken as a GBK page. Checks: the lead is never
// longer than the page, holds no zero byte, no white space but single spaces between words
// and none at either end, and is never "暂无"; the same page gives the same lead.
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "site/topic_detail.h"
#include "text/url_decode.h"

using namespace sorvane;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const Text lead = topic_detail_lead(page);
    check(lead.size() <= page.size());
    check(lead.find('\0') == Text::npos);
    check(lead.find_first_of("\t\n\r\f\v") == Text::npos);
    check(lead.find("  ") == Text::npos);
    if (!lead.empty()) check(lead.front() != ' ' && lead.back() != ' ');
    static const Text none = utf8_to_gbk("暂无");
    check(lead != none);
    check(topic_detail_lead(page) == lead);
    return 0;
}
