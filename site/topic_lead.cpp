#include "site/topic_lead.h"

#include "site/topic_detail.h"
#include "site/visitor_pass.h"
#include "text/url_decode.h"

namespace sorvane {

std::optional<TopicLead> fetch_topic_lead(const Text& link, const Text& title,
                                          bool detail_when_unreachable,
                                          const RequestContext& context) {
    const StopCheck& stopped = context.stopped;
    const ServicePage page = visitor_pass().fetch(link, context);
    if (page.outcome == PageOutcome::stopped) return std::nullopt;
    TopicLead got;
    got.unreachable = page.outcome == PageOutcome::unreachable;
    got.lead = text_between(page.text, utf8_to_gbk(kLeadLeftMarkerUtf8), kLeadRightMarker);
    got.lead = cut_to_characters(got.lead, kMaxLeadCharacters);
    if (!got.lead.empty() || (got.unreachable && !detail_when_unreachable)) return got;

    got.lead = cut_to_characters(fetch_topic_detail_lead(title, stopped), kMaxLeadCharacters);
    if (stopped && stopped()) return std::nullopt;
    return got;
}

}  // namespace sorvane
