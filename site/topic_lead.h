// A row's lead text, fetched ahead of the voice: while one row's sentence is spoken, the next
// row's topic page is read on a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "site/service_request.h"
#include "text/text.h"

namespace sorvane {

struct TopicLead {
    Text lead;                 // GBK; the empty text when no lead came
    bool unreachable = false;  // the topic page could not be fetched at all (timed out too)
};

// The lead of the topic page at `link`: the text between kLeadLeftMarkerUtf8 and
// kLeadRightMarker (broadcast.h), used unchanged. When the page gives none (no lead
// paragraph, the visitor system, a refused pass, an answer too large, a failure), the lead
// of the topic's detail page for `title` is asked for, once; an unreachable topic page is
// followed by the detail page only with `detail_when_unreachable`. nullopt when `stopped`
// ended either request: nothing of it may be used.
std::optional<TopicLead> fetch_topic_lead(const Text& link, const Text& title,
                                          bool detail_when_unreachable, const StopCheck& stopped);

// One fetch under way on a thread of its own. It begins in the constructor; when it ends,
// every waiting broadcast is woken (wake_broadcasts), so a broadcast can wait for it and for
// a stop at once. When no thread can be started, the fetch runs in the constructor instead.
class LeadFetchAhead {
public:
    using Fetch = std::function<std::optional<TopicLead>()>;
    explicit LeadFetchAhead(Fetch fetch);
    // Waits for the thread: a fetch whose StopCheck says stop ends within a second.
    ~LeadFetchAhead();
    LeadFetchAhead(const LeadFetchAhead&) = delete;
    LeadFetchAhead& operator=(const LeadFetchAhead&) = delete;

    bool ready() const;
    // What the fetch gave; only once ready().
    std::optional<TopicLead> result() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace sorvane
