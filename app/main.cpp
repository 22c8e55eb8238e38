// Sorvane: reads the Weibo real-time hot-search ranking aloud.
#include "app/startup.h"

int main(int argc, char** argv) {
    static char fallback_name[] = "sorvane";
    return sorvane::run_program(argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name);
}
