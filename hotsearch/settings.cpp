#include "hotsearch/settings.h"

#include <mutex>

namespace sorvane {
namespace {

std::mutex origin_mutex;

// Never destroyed: worker threads may still run while the process exits.
Text& origin_storage() {
    static Text* origin = new Text(SORVANE_HOT_SEARCH_ORIGIN_DEFAULT);
    return *origin;
}

}  // namespace

Text hot_search_origin() {
    std::lock_guard lock(origin_mutex);
    return origin_storage();
}

void set_hot_search_origin(const Text& origin) {
    std::lock_guard lock(origin_mutex);
    origin_storage() = origin;
}

}  // namespace sorvane
