// A second place for a topic's lead: the topic's detail page on topic_detail_origin.
#pragma once

#include "hotsearch/service_request.h"
#include "text/text.h"

namespace sorvane {

// The lead of the topic titled `title` (GBK, as the list shows it) from its detail page, in
// GBK; the empty text when the page gives none or could not be fetched. Bounded like every
// request of the program; `stopped` ends it early.
Text fetch_topic_detail_lead(const Text& title, const StopCheck& stopped = {});

}  // namespace sorvane
