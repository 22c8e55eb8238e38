// The programs the application tests run (the exit probe): they end with the test process,
// however that ends, even by a crash or a sanitizer's halt.
#pragma once

#include <signal.h>
#include <sys/prctl.h>

#include <QProcess>

namespace sorvane::testing {

inline void end_with_the_test(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

}  // namespace sorvane::testing
