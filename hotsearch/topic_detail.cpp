#include "hotsearch/topic_detail.h"

namespace sorvane {

// Until the detail page is read, no lead comes from it.
Text fetch_topic_detail_lead(const Text&, const StopCheck&) {
    return {};
}

}  // namespace sorvane
