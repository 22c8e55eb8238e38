/*
 * Narrows views of the address step by step, query and fragment first, then joins scheme and
 * remainder for conversion.
 */
#include "web/log_address.h"

#include <algorithm>

#include "platform/codepage/codepage.h"
#include "text/text.h"

namespace sorvane {

std::string address_for_log(std::string_view url) {
    std::string_view rest = url.substr(0, url.find_first_of("?#"));
    std::string_view scheme;
    if (const size_t end = rest.find("://"); end != std::string_view::npos) {
        scheme = rest.substr(0, end + 3);
        rest.remove_prefix(end + 3);
    }
    const size_t authority_end = std::min(rest.find('/'), rest.size());
    // Searching backwards within the authority turns "u:p@q@h/a@b" into "h/a@b": an "@" in the
    // path is kept.
    if (const size_t at = rest.substr(0, authority_end).rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return platform::codepage::gbk_to_utf8(text_concat({scheme, rest}));
}

}  // namespace sorvane
