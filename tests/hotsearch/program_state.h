// What the hot-search tests change of the program's process-wide state, put back when a
// test ends: the object model for this thread, the service origins, the visitor pass, the
// broadcast flag and the broadcast's safety interval. The second sources (the JSON ranking
// and the detail pages) point at a loopback port nothing listens on unless a test points
// them elsewhere, so that no test reaches the real service. A fixture holds one as its first
// member, so that it is set up before and put back after everything else.
#pragma once

#include "hotsearch/broadcast_turn.h"
#include "hotsearch/globals.h"
#include "site/origins.h"
#include "site/visitor_pass.h"
#include "platform/com/com.h"

namespace sorvane::testing {

class ProgramState {
public:
    ProgramState()
        : origin_(hot_search_origin()),
          visitor_origin_(visitor_origin()),
          side_origin_(side_origin()),
          topic_detail_origin_(topic_detail_origin()),
          interval_(broadcast_safety_interval()) {
        platform::com::initialize();
        visitor_pass().forget();
        broadcast_active.store(0);
        set_side_origin(kNowhere);
        set_topic_detail_origin(kNowhere);
    }
    ~ProgramState() {
        visitor_pass().forget();
        set_broadcast_safety_interval(interval_);
        set_hot_search_origin(origin_);
        set_visitor_origin(visitor_origin_);
        set_side_origin(side_origin_);
        set_topic_detail_origin(topic_detail_origin_);
        platform::com::uninitialize();
    }
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // Where nothing listens: a request there fails at once.
    static constexpr const char* kNowhere = "http://127.0.0.1:1";

private:
    Text origin_, visitor_origin_, side_origin_, topic_detail_origin_;
    std::chrono::milliseconds interval_;
};

}  // namespace sorvane::testing
