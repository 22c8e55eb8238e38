#include "site/origins.h"

#include <mutex>

namespace sorvane {
namespace {

struct Settings {
    std::mutex mutex;
    Text hot_search_origin = SORVANE_HOT_SEARCH_ORIGIN_DEFAULT;
    Text visitor_origin = SORVANE_VISITOR_ORIGIN_DEFAULT;
    Text side_origin = SORVANE_SIDE_ORIGIN_DEFAULT;
    Text topic_detail_origin = SORVANE_TOPIC_DETAIL_ORIGIN_DEFAULT;
};

// Never destroyed: worker threads may still run while the process exits.
Settings& settings() {
    static Settings* storage = new Settings();
    return *storage;
}

Text read(Text Settings::*field) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    return s.*field;
}

void write(Text Settings::*field, const Text& value) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.*field = value;
}

}  // namespace

Text hot_search_origin() {
    return read(&Settings::hot_search_origin);
}

void set_hot_search_origin(const Text& origin) {
    write(&Settings::hot_search_origin, origin);
}

Text visitor_origin() {
    return read(&Settings::visitor_origin);
}

void set_visitor_origin(const Text& origin) {
    write(&Settings::visitor_origin, origin);
}

Text side_origin() {
    return read(&Settings::side_origin);
}

void set_side_origin(const Text& origin) {
    write(&Settings::side_origin, origin);
}

Text topic_detail_origin() {
    return read(&Settings::topic_detail_origin);
}

void set_topic_detail_origin(const Text& origin) {
    write(&Settings::topic_detail_origin, origin);
}

}  // namespace sorvane
