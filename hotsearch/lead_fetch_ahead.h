// A row's lead text, fetched ahead of the voice: while one row's sentence is spoken, the next
// row's topic page is read on a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "site/topic_lead.h"

namespace sorvane {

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
