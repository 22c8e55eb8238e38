// The program's one setting: the scheme and host of the hot-search service, without a
// trailing slash. Its default is fixed when the program is built; the shipped program never
// changes it. Tests and the demo point it at a loopback server.
#pragma once

#include "text/text.h"

namespace sorvane {

Text hot_search_origin();
void set_hot_search_origin(const Text& origin);

}  // namespace sorvane
