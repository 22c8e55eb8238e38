// The program's settings: the scheme and host of the hot-search service and of its visitor
// system, each without a trailing slash. Their defaults are fixed when the program is built;
// the shipped program never changes them. Tests and the demo point them at loopback servers.
#pragma once

#include "text/text.h"

namespace sorvane {

Text hot_search_origin();
void set_hot_search_origin(const Text& origin);

// The host that hands out visitor passes for the hot-search service.
Text visitor_origin();
void set_visitor_origin(const Text& origin);

}  // namespace sorvane
