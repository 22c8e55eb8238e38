/*
 * Runs one fetch on its own thread and holds the outcome in a State shared with that thread. The
 * outcome is stored before the broadcasts are woken, so a woken one finds ready() true.
 */
#include "hotsearch/lead_fetch_ahead.h"

#include <exception>
#include <mutex>
#include <string>

#include "hotsearch/broadcast_turn.h"
#include "platform/log/log.h"

namespace sorvane {

namespace log = platform::log;

struct LeadFetchAhead::State {
    mutable std::mutex mutex;
    bool ready = false;
    std::optional<TopicLead> result;

    void finish(std::optional<TopicLead> got) {
        {
            std::lock_guard lock(mutex);
            result = std::move(got);
            ready = true;
        }
        wake_broadcasts();
    }
};

namespace {

// A fetch that runs out of memory gives no lead; the broadcast goes on with the title.
std::optional<TopicLead> run_guarded(const LeadFetchAhead::Fetch& fetch) {
    try {
        return fetch();
    } catch (const std::exception& e) {
        log::warning(log::kHotSearch, std::string("a topic page could not be read: ") + e.what());
        return TopicLead{};
    }
}

}  // namespace

LeadFetchAhead::LeadFetchAhead(Fetch fetch) : state_(std::make_shared<State>()) {
    try {
        // The thread takes its own copies of the state pointer and the fetch, so it uses nothing
        // of this object.
        thread_ = std::thread([state = state_, fetch] { state->finish(run_guarded(fetch)); });
    } catch (const std::exception& e) {
        log::warning(
            log::kHotSearch,
            std::string("the topic page is fetched in line, no thread could be started: ") +
                e.what());
        // The fetch then runs on the caller's thread, and ready() is already true when the
        // constructor returns.
        state_->finish(run_guarded(fetch));
    }
}

LeadFetchAhead::~LeadFetchAhead() {
    // Blocks until a running fetch returns, since destroying a joinable std::thread would
    // terminate the program.
    if (thread_.joinable()) thread_.join();
}

bool LeadFetchAhead::ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->ready;
}

std::optional<TopicLead> LeadFetchAhead::result() const {
    std::lock_guard lock(state_->mutex);
    // Also empty while the fetch is running, so only ready() tells that apart from a fetch that
    // returned nothing.
    return state_->result;
}

}  // namespace sorvane
