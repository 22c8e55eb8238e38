// A topic's lead text: the paragraph of its topic page between the lead markers, else what
// its detail page holds.
#pragma once

#include <optional>

#include "site/service_request.h"
#include "text/text.h"

namespace sorvane {

// Where a topic page holds its lead: the paragraph between these two markers, used unchanged.
// The left one is written here in UTF-8 and converted to GBK where used.
inline constexpr const char* kLeadLeftMarkerUtf8 = "<p><strong>导语：</strong>";
inline constexpr const char* kLeadRightMarker = "</p>";

struct TopicLead {
    Text lead;                 // GBK; the empty text when no lead came
    bool unreachable = false;  // the topic page could not be fetched at all (timed out too)
};

// The lead of the topic page at `link`: the text between kLeadLeftMarkerUtf8 and
// kLeadRightMarker, used unchanged. When the page gives none (no lead
// paragraph, the visitor system, a refused pass, an answer too large, a failure), the lead
// of the topic's detail page for `title` is asked for, once; an unreachable topic page is
// followed by the detail page only with `detail_when_unreachable`. nullopt when
// `context.stopped` ended either request: nothing of it may be used.
std::optional<TopicLead> fetch_topic_lead(const Text& link, const Text& title,
                                          bool detail_when_unreachable,
                                          const RequestContext& context);

}  // namespace sorvane
