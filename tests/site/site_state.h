// What the site tests change of the process-wide state, put back when a test ends: the
// object model for this thread, the service origins and the visitor pass. The second sources
// (the JSON ranking and the detail pages) point at a loopback port nothing listens on unless
// a test points them elsewhere, so that no test reaches the real service. A fixture holds
// one as its first member, so that it is set up before and put back after everything else.
#pragma once

#include "platform/com/com.h"
#include "site/origins.h"
#include "site/visitor_pass.h"

namespace sorvane::testing {

class SiteState {
public:
    SiteState()
        : origin_(hot_search_origin()),
          visitor_origin_(visitor_origin()),
          side_origin_(side_origin()),
          topic_detail_origin_(topic_detail_origin()) {
        platform::com::initialize();
        visitor_pass().forget();
        set_side_origin(kNowhere);
        set_topic_detail_origin(kNowhere);
    }
    ~SiteState() {
        visitor_pass().forget();
        set_hot_search_origin(origin_);
        set_visitor_origin(visitor_origin_);
        set_side_origin(side_origin_);
        set_topic_detail_origin(topic_detail_origin_);
        platform::com::uninitialize();
    }
    SiteState(const SiteState&) = delete;
    SiteState& operator=(const SiteState&) = delete;

    // Where nothing listens: a request there fails at once.
    static constexpr const char* kNowhere = "http://127.0.0.1:1";

private:
    Text origin_, visitor_origin_, side_origin_, topic_detail_origin_;
};

}  // namespace sorvane::testing
