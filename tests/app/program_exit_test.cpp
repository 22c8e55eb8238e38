// The exit path of a real process: closing the main window ends it with exit code 0 through
// the exit routines, whatever else is going on; so does a quit signal.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/app/probe_process.h"
#include "tests/support/sample_service.h"

namespace {

struct ExitCase {
    const char* mode;
    const char* what;
};
const ExitCase kExitCases[] = {
    {"plain", "nothing else running"},
    {"tip", "the tip window open"},
    {"workers", "workers running and waiting on the user-interface thread"},
    {"hidden", "the tip window closed while the main window was hidden"},
};

TEST(ProgramExit, ClosingTheMainWindowEndsTheProcessWithExitCodeZero) {
    for (const ExitCase& exit_case : kExitCases) {
        SCOPED_TRACE(exit_case.what);
        for (int round = 0; round < 3; ++round) {
            QProcess probe;
            sorvane::testing::end_with_the_test(probe);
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
            const QByteArray output = probe.readAllStandardOutput();
            EXPECT_TRUE(output.contains("exit path ran"));
            EXPECT_FALSE(output.contains("loop ended")) << "it ended before the window closed";
        }
    }
}

struct SignalCase {
    int signal;
    const char* mode;
    double service_delay_seconds;  // how late the service answers
    const char* what;
    const char* settings = "";  // sorvane.conf
};
const SignalCase kSignalCases[] = {
    {SIGTERM, "signal-broadcast", 0, "SIGTERM while the broadcast is read"},
    {SIGINT, "signal-broadcast", 0, "Ctrl+C while the broadcast is read"},
    {SIGHUP, "signal-idle", 0, "the terminal closed while idle"},
    {SIGTERM, "signal-dialog", 0, "a logout with a dialog open"},
    {SIGTERM, "signal-fetching", 5, "a logout while the ranking is fetched"},
    // Without a tray, a close by hand would ask first; a signal asks nothing.
    {SIGTERM, "signal-idle", 0, "a logout with a timed broadcast on",
     "[schedule]\ninterval_minutes=15\n"},
};

// The audio library once took these signals for itself once anything had been spoken, so
// the broadcast rows are the ones that matter most. The process is given far longer than
// the second it takes; what is checked is that it ends, normally and with 0.
TEST(ProgramExit, AQuitSignalEndsTheProcessThroughTheExitPathWithExitCodeZero) {
    for (const SignalCase& c : kSignalCases) {
        SCOPED_TRACE(c.what);
        sorvane::testing::SampleService service({}, {}, sorvane::testing::SampleFlavour::plain, 0,
                                                c.service_delay_seconds);
        ASSERT_TRUE(service.running());
        QProcess probe;
        sorvane::testing::end_with_the_test(probe);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("SDL_AUDIODRIVER", "dummy");
        QTemporaryDir config_home;
        ASSERT_TRUE(config_home.isValid());
        if (*c.settings != '\0') {
            QFile file(config_home.filePath("sorvane/sorvane.conf"));
            ASSERT_TRUE(QDir().mkpath(config_home.filePath("sorvane")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.settings), static_cast<qint64>(std::strlen(c.settings)));
        }
        environment.insert("XDG_CONFIG_HOME", config_home.path());
        probe.setProcessEnvironment(environment);
        probe.start(SORVANE_EXIT_PROBE, {c.mode, QString::fromStdString(service.origin())});
        ASSERT_TRUE(probe.waitForStarted(10000));
        QByteArray output;
        while (!output.contains("ready\n") && probe.state() == QProcess::Running) {
            probe.waitForReadyRead(1000);
            output += probe.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("ready\n")) << probe.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), c.signal), 0);
        const bool ended = probe.waitForFinished(30000);
        if (!ended) probe.kill(), probe.waitForFinished(5000);
        ASSERT_TRUE(ended) << "the signal did not end it";
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        const QByteArray errors = probe.readAllStandardError();
        EXPECT_EQ(probe.exitCode(), 0) << errors.toStdString();
        // Not through the fallback for a window that did not take the signal.
        if (*c.settings != '\0') {
            EXPECT_FALSE(errors.contains("found the window busy"));
        }
        output += probe.readAllStandardOutput();
        EXPECT_TRUE(output.contains("exit path ran"));
        EXPECT_FALSE(output.contains("loop ended"));
    }
}

}  // namespace
