// What the hot-search tests change of the program's process-wide state, put back when a
// test ends: the site's state (tests/site/site_state.h: the object model, the origins, the
// visitor pass), the broadcast flag and the broadcast's safety interval. A fixture holds one
// as its first member, so that it is set up before and put back after everything else.
#pragma once

#include "hotsearch/broadcast_turn.h"
#include "hotsearch/globals.h"
#include "tests/site/site_state.h"

namespace sorvane::testing {

class ProgramState : public SiteState {
public:
    ProgramState() : interval_(broadcast_safety_interval()) { broadcast_active.store(0); }
    ~ProgramState() { set_broadcast_safety_interval(interval_); }
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

private:
    std::chrono::milliseconds interval_;
};

}  // namespace sorvane::testing
