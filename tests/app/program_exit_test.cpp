// The exit path of a real process: closing the main window ends it with exit code 0 through
// the exit routines, whatever else is going on.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct ExitCase {
    const char* mode;
    const char* what;
};
const ExitCase kExitCases[] = {
    {"plain", "nothing else running"},
    {"tip", "the tip window open"},
    {"workers", "workers running and waiting on the user-interface thread"},
};

TEST(ProgramExit, ClosingTheMainWindowEndsTheProcessWithExitCodeZero) {
    for (const ExitCase& exit_case : kExitCases) {
        SCOPED_TRACE(exit_case.what);
        for (int round = 0; round < 3; ++round) {
            QProcess probe;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            probe.setProcessEnvironment(environment);
            probe.start(SORVANE_EXIT_PROBE, {exit_case.mode});
            ASSERT_TRUE(probe.waitForStarted(10000));
            const bool ended = probe.waitForFinished(30000);
            if (!ended) probe.kill(), probe.waitForFinished(5000);
            ASSERT_TRUE(ended) << "hung";
            EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
            EXPECT_TRUE(probe.readAllStandardOutput().contains("exit path ran"));
        }
    }
}

}  // namespace
