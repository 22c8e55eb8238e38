// The program's diagnostics lines in Qt's logging: each category of its own, warnings on by
// default, info lines only when a logging rule turns them on.
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/diagnostics.h"
#include "app/version.h"
#include "platform/log/log.h"
#include "tests/app/probe_process.h"

namespace sorvane {
namespace {

namespace log = platform::log;

struct QtLine {
    QtMsgType type;
    std::string category;
    std::string message;
    // Lets whole vectors be compared, so a check covers the order of the lines and any line too
    // many.
    bool operator==(const QtLine&) const = default;
};

// Guards g_lines, since Qt calls the handler on whichever thread logs. Both are globals because a
// Qt message handler is a plain function with no place for a context pointer.
std::mutex g_mutex;
std::vector<QtLine> g_lines;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(g_mutex);
    // The category can be null, and a std::string must not be built from a null pointer.
    g_lines.push_back({type, context.category ? context.category : "", message.toStdString()});
}

// Routes the diagnostics into Qt and captures what Qt's handler receives.
class QtRouting : public ::testing::Test {
protected:
    void SetUp() override {
        // Saves the sink in use before the routing replaces it, so that TearDown can put it back.
        previous_sink_ = log::set_sink(nullptr);
        route_diagnostics_to_qt();
        previous_handler_ = qInstallMessageHandler(capture);
        // Drops lines left over from earlier, so each test starts empty.
        take();
    }
    void TearDown() override {
        qInstallMessageHandler(previous_handler_);
        // Filter rules hold for the whole process; without this reset, one test's rules would
        // decide what the next one sees.
        QLoggingCategory::setFilterRules(QString());
        log::set_sink(previous_sink_);
    }
    static std::vector<QtLine> take() {
        std::lock_guard lock(g_mutex);
        // Empties the list as it returns it, so each check sees only the lines since the one
        // before.
        return std::exchange(g_lines, {});
    }

private:
    log::Sink previous_sink_ = nullptr;
    QtMessageHandler previous_handler_ = nullptr;
};

TEST_F(QtRouting, WarningsReachTheirCategoryAndInfoWaitsForARule) {
    log::warning(log::kWeb, "GET https://s.example/top/summary failed: 712 服务器未响应!");
    log::info(log::kHotSearch, "20 topics");
    log::debug(log::kAudio, "queued");
    log::warning("sorvane.other", "a category of a later library");
    // The info and debug lines are missing because no rule turned them on. A category outside the
    // named constants arrives under its own name all the same.
    EXPECT_EQ(take(), (std::vector<QtLine>{
                          {QtWarningMsg, "sorvane.web",
                           "GET https://s.example/top/summary failed: 712 服务器未响应!"},
                          {QtWarningMsg, "sorvane.other", "a category of a later library"},
                      }));

    QLoggingCategory::setFilterRules(QStringLiteral("sorvane.*.info=true"));
    log::info(log::kHotSearch, "20 topics");
    log::info("sorvane.other", "also");
    log::debug(log::kHotSearch, "still off");
    EXPECT_EQ(take(), (std::vector<QtLine>{{QtInfoMsg, "sorvane.hotsearch", "20 topics"},
                                           {QtInfoMsg, "sorvane.other", "also"}}));

    // Setting rules replaces the earlier ones, so the info rule is gone. This one silences a
    // single category and leaves the warnings of the others on.
    QLoggingCategory::setFilterRules(QStringLiteral("sorvane.audio.warning=false"));
    log::warning(log::kAudio, "turned off");
    log::warning(log::kSpeech, "still on");
    EXPECT_EQ(take(), (std::vector<QtLine>{{QtWarningMsg, "sorvane.speech", "still on"}}));
}

TEST_F(QtRouting, ALinkThatIsNotOpenedIsShownWithoutItsQuery) {
    // Both the query and the fragment must be gone from the line, while the path stays so the link
    // can be recognised.
    log_link_not_opened(QUrl(QStringLiteral("file:///home/u/x?q=secret#f"), QUrl::StrictMode));
    log_link_not_opened(QUrl());
    EXPECT_EQ(take(),
              (std::vector<QtLine>{
                  {QtWarningMsg, "sorvane.app",
                   "the topic link was not opened, it is not a web address: file:///home/u/x"},
                  {QtWarningMsg, "sorvane.app",
                   "the topic link was not opened, it is not a web address: an empty address"}}));
}

// The real start-up: the desktop entry is named and the program's lines go through Qt, so
// that QT_LOGGING_RULES reaches them.
TEST(ProgramIdentity, TheProgramNamesItsDesktopEntryAndLogsThroughQt) {
    // Needs a process of its own: Qt reads the logging variables from the environment, and the
    // start-up under test is the whole program's.
    QProcess probe;
    sorvane::testing::end_with_the_test(probe);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_LOGGING_RULES", "sorvane.*.info=true");
    // Fixes the form of each line, so the last check can look for type, category and text
    // together.
    environment.insert("QT_MESSAGE_PATTERN", "%{type} %{category}: %{message}");
    probe.setProcessEnvironment(environment);
    probe.start(SORVANE_EXIT_PROBE, {"identity"});
    ASSERT_TRUE(probe.waitForStarted(10000));
    const bool ended = probe.waitForFinished(30000);
    // Waits again after the kill so that the process has ended before the failed assertion leaves
    // the test.
    if (!ended) probe.kill(), probe.waitForFinished(5000);
    ASSERT_TRUE(ended) << "hung";
    EXPECT_TRUE(probe.readAllStandardOutput().contains(QByteArray("desktop entry ") + kAppId));
    // Qt's default handler writes here to standard error, while the probe prints the desktop entry
    // to standard output itself.
    EXPECT_TRUE(probe.readAllStandardError().contains("info sorvane.hotsearch: probe line"));
}

}  // namespace
}  // namespace sorvane
