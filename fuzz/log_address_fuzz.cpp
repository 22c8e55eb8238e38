// address_for_log on arbitrary addresses: whatever the address holds, the log line shows
// nothing of its query or fragment and nothing of a user name or password in front of the
// host.
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "web/log_address.h"

using namespace sorvane;

namespace {

using fuzz::check;

// Markers that the logged address must never show; the input supplies everything around
// them, and a case counts only when the kept part does not hold a marker of its own.
constexpr std::string_view kQueryMarker = "QZQUERYZQ";
constexpr std::string_view kPasswordMarker = "PZPASSZP";

bool has(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view scheme = input.text();
    const std::string_view user = input.text();
    const std::string_view rest = input.text();
    const std::string_view query = input.text();
    const bool fragment = input.flag();

    // As it stands.
    (void)address_for_log(std::string_view(reinterpret_cast<const char*>(data), size));

    // rest + "?" or "#" + a query: the query never shows.
    const std::string with_query =
        std::string(rest) + (fragment ? "#" : "?") + std::string(kQueryMarker) + std::string(query);
    if (!has(rest, kQueryMarker)) check(!has(address_for_log(with_query), kQueryMarker));

    // scheme "://" user ":" password "@" rest: the password never shows, as long as the
    // user name holds no character that ends the authority (it would not be one then) and
    // the scheme no "://" of its own.
    const bool marker_elsewhere =
        has(scheme, kPasswordMarker) || has(user, kPasswordMarker) || has(rest, kPasswordMarker);
    if (!marker_elsewhere && user.find_first_of("/?#") == std::string_view::npos &&
        scheme.find("://") == std::string_view::npos) {
        const std::string with_password = std::string(scheme) + "://" + std::string(user) + ":" +
                                          std::string(kPasswordMarker) + "@" + std::string(rest);
        check(!has(address_for_log(with_password), kPasswordMarker));
    }
    return 0;
}
