#include <gtest/gtest.h>

#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"

// The site's readers reach the regular expressions and the character-set stream by name.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sorvane::platform::regexp::register_classes();
    sorvane::platform::stream::register_classes();
    return RUN_ALL_TESTS();
}
