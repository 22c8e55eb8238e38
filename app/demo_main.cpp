// The demo program: Sorvane pointed at the hot-search service given as its first argument
// (for example a sample service on loopback), instead of the built-in origin, and at the
// service's visitor system given as its second, when there is one. The second sources (the
// JSON ranking and the topics' detail pages) are asked of the first, as the sample service
// serves them there too.
#include <cstdio>

#include "app/startup.h"
#include "site/origins.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: %s ORIGIN [VISITOR_ORIGIN]   (for example http://127.0.0.1:8080)\n",
                     argc > 0 ? argv[0] : "sorvane_demo");
        return 2;
    }
    sorvane::set_hot_search_origin(argv[1]);
    sorvane::set_side_origin(argv[1]);
    sorvane::set_topic_detail_origin(argv[1]);
    if (argc == 3) sorvane::set_visitor_origin(argv[2]);
    return sorvane::run_program(argv[0]);
}
