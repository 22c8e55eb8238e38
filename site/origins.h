// The program's settings: the scheme and host of the hot-search service, of its visitor
// system, of the site's JSON ranking and of the topics' detail pages, each without a trailing
// slash. Their defaults are fixed when the program is built;
// the shipped program never changes them. Tests and the demo point them at loopback servers.
#pragma once

#include "text/text.h"

namespace sorvane {

Text hot_search_origin();
void set_hot_search_origin(const Text& origin);

// The host that hands out visitor passes for the hot-search service.
Text visitor_origin();
void set_visitor_origin(const Text& origin);

// The site whose JSON ranking ("/ajax/side/hotSearch") is the second source of the list.
Text side_origin();
void set_side_origin(const Text& origin);

// The host of the topics' detail pages ("/topic/detail?q="), a second place for a lead.
Text topic_detail_origin();
void set_topic_detail_origin(const Text& origin);

}  // namespace sorvane
