// How a request's address appears in a log line.
#pragma once

#include <string>
#include <string_view>

namespace sorvane {

// The address (GBK) as a log line may show it, in UTF-8: without its query and fragment,
// which carry the searched keyword and the service's parameters, and without any user name
// or password in front of the host. Scheme, host, port and path stay.
std::string address_for_log(std::string_view url);

}  // namespace sorvane
