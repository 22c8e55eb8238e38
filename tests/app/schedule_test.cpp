// The timed broadcast: the schedule's rhythm with a fake press, the real window pressed by the
// schedule against the sample service, the one setting, and the menu in a fake tray and on
// the fetch button's right-click. Minutes last a few milliseconds here; every check is on the
// order of events, never on how long something took.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/broadcast_settings_window.h"
#include "app/main_window.h"
#include "app/schedule.h"
#include "app/scheduled_broadcast.h"
#include "app/settings_file.h"
#include "app/settings_schema.h"
#include "app/tray.h"
#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"
#include "site/origins.h"
#include "speech/speech_engine.h"
#include "tests/app/fake_tray.h"
#include "tests/app/settings_fixtures.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::LogLine;
using testing::RecordingVoice;
using testing::SampleService;
using testing::SampleTopic;
using Level = platform::log::Level;

constexpr int kWaitMs = 20000;
// Fifteen minutes are 60 ms, an hour 240 ms.
const ScheduleTiming kShortTiming{4ms, 5ms};
using testing::kRankingPath;

// ---- the schedule alone -----------------------------------------------------------------------

TEST(ScheduleTest, ATickWaitsWhileBusyThenPressesOnceAndTheRhythmStaysFixed) {
    bool busy = true;
    struct Press {
        Schedule::Clock::time_point at, next_due;
    };
    std::vector<Press> presses;
    Schedule* pressing = nullptr;
    Schedule schedule(
        [&] {
            presses.push_back({Schedule::Clock::now(), pressing->next_tick_due()});
        },
        [&] { return busy; }, kShortTiming);
    pressing = &schedule;
    schedule.set_interval_minutes(15);
    const auto interval = 15 * kShortTiming.minute;
    const auto start = schedule.switched_on_at();
    EXPECT_EQ(schedule.next_tick_due(), start + interval);

    // Busy through several ticks: they all wait, and nothing is pressed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return schedule.next_tick_due() >= start + 4 * interval; }, kWaitMs));
    EXPECT_TRUE(schedule.tick_waiting());
    EXPECT_TRUE(presses.empty());

    // Free again: the waiting ticks make one press. The next tick is still on the grid of
    // whole intervals from the switch, not one interval after the late press.
    busy = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presses.empty(); }, kWaitMs));
    const Press first = presses.front();
    EXPECT_EQ((first.next_due - start) % interval, Schedule::Clock::duration::zero());
    EXPECT_GT(first.next_due, first.at);

    // No backlog: the second press comes only when the next tick falls due.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.size() >= 2; }, kWaitMs));
    EXPECT_GE(presses[1].at, first.next_due);
    EXPECT_EQ(presses[1].next_due, first.next_due + interval);

    schedule.set_interval_minutes(0);
    EXPECT_FALSE(schedule.timer_running());
    EXPECT_FALSE(schedule.tick_waiting());
}

TEST(ScheduleTest, OnlyTheOfferedIntervalsSwitchItOn) {
    int presses = 0;
    Schedule schedule([&] { ++presses; }, [] { return false; }, kShortTiming);
    EXPECT_EQ(schedule.interval_minutes(), 0);
    EXPECT_FALSE(schedule.timer_running());
    for (const int minutes : {15, 30, 60}) {
        schedule.set_interval_minutes(minutes);
        EXPECT_EQ(schedule.interval_minutes(), minutes);
        EXPECT_TRUE(schedule.timer_running());
    }
    for (const int minutes : {45, -15, 1}) {
        schedule.set_interval_minutes(60);
        schedule.set_interval_minutes(minutes);
        EXPECT_EQ(schedule.interval_minutes(), 0) << minutes;
        EXPECT_FALSE(schedule.timer_running()) << minutes;
    }
    // A negative check: switched off, the schedule reports nothing, so the bound is time
    // itself: past the moment the longest interval's first tick would have fallen due.
    QTest::qWait(300);
    EXPECT_EQ(presses, 0);
}

TEST(ScheduleTest, AfterAClockJumpTheNextTickIsTheNextWholeIntervalNeverABurst) {
    struct Case {
        const char* what;
        Schedule::Clock::duration jump;  // in the test's minutes
    };
    const auto minute = kShortTiming.minute;
    const Case cases[] = {
        {"the clock set forward past many ticks, or a wake-up after hours", 127 * minute},
        {"the clock set back to before the switch-on", -185 * minute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Schedule::Clock::duration offset{};
        ScheduleTiming timing = kShortTiming;
        timing.clock_step = 20ms;
        timing.wall_clock = [&] { return Schedule::Clock::now() + offset; };
        std::vector<Schedule::Clock::time_point> presses;
        Schedule* schedule_seen = nullptr;
        Schedule schedule([&] { presses.push_back(schedule_seen->now()); }, [] { return false; },
                          timing);
        schedule_seen = &schedule;
        schedule.set_interval_minutes(15);
        const auto interval = 15 * minute;
        const auto start = schedule.switched_on_at();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !presses.empty(); }, kWaitMs));

        offset += c.jump;
        const size_t before = presses.size();
        schedule.check_clock();
        EXPECT_EQ(presses.size(), before) << "nothing is pressed for the jump itself";
        const auto due = schedule.next_tick_due();
        EXPECT_EQ((due - start) % interval, Schedule::Clock::duration::zero());
        EXPECT_GT(due, schedule.now());
        EXPECT_LE(due - schedule.now(), interval) << "no interval skipped beyond the one";

        // That tick comes, once, at its time on the wall clock.
        ASSERT_TRUE(QTest::qWaitFor([&] { return presses.size() > before; }, kWaitMs));
        EXPECT_GE(presses[before], due);
        EXPECT_EQ(schedule.next_tick_due(), due + interval);
    }
}

// ---- the setting ------------------------------------------------------------------------------

using testing::Place;
using testing::random_bytes;
using testing::write_file;

// The interval a start with the file at `path` finds.
int interval_in(const QString& path) {
    return UserSettings::load(path).number(kIntervalMinutes);
}

// A menu choice of `minutes` with the file at `path` as read at start-up.
bool save_interval(const QString& path, int minutes) {
    UserSettings settings = UserSettings::load(path);
    return settings.change(kIntervalMinutes, QString::number(minutes)).saved();
}

struct SettingCase {
    const char* what;
    QByteArray contents;  // the file's bytes
    int expected;
    bool warns;
    Place place = Place::file;
};

TEST(ScheduleSettingTest, AnythingButAnOfferedIntervalIsOff) {
    const SettingCase cases[] = {
        {"15", "[schedule]\ninterval_minutes=15\n", 15, false},
        {"30", "[schedule]\ninterval_minutes=30\n", 30, false},
        {"60", "[schedule]\ninterval_minutes=60\n", 60, false},
        {"0", "[schedule]\ninterval_minutes=0\n", 0, false},
        {"an empty file", "", 0, false},
        {"no key of ours", "[other]\nx=1\n", 0, false},
        {"another number", "[schedule]\ninterval_minutes=45\n", 0, true},
        {"a negative choice", "[schedule]\ninterval_minutes=-15\n", 0, true},
        {"not a number", "[schedule]\ninterval_minutes=abc\n", 0, true},
        {"a number with words", "[schedule]\ninterval_minutes=30 minutes\n", 0, true},
        {"a fraction", "[schedule]\ninterval_minutes=15.0\n", 0, true},
        {"a list", "[schedule]\ninterval_minutes=15, 30\n", 0, true},
        {"an empty value", "[schedule]\ninterval_minutes=\n", 0, true},
        // The parser still finds the value here; the file's format error must count.
        {"a broken section line", "[schedule\ninterval_minutes=30\n", 0, true},
        {"binary garbage", QByteArray("\x00\xff\xfe garbage\n[[[\n=\n", 18), 0, true},
        {"random bytes", random_bytes(4096), 0, true},
        {"a 1 MB file, its setting at the top",
         "[schedule]\ninterval_minutes=15\n" + QByteArray(1 << 20, '#'), 0, true},
        {"a folder in the file's place", {}, 0, true, Place::folder},
        // Opened for reading, a FIFO without a writer would wait for ever.
        {"a FIFO in the file's place", {}, 0, true, Place::fifo},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("sorvane.conf"));
        ASSERT_NO_FATAL_FAILURE(testing::lay_down(path, c.place, c.contents));
        LogCapture log;
        EXPECT_EQ(interval_in(path), c.expected);
        EXPECT_EQ(log.take_warnings().size(), c.warns ? 1u : 0u);
    }
}

TEST(ScheduleSettingTest, WritingChangesOneKeyAndNeverACorruptFile) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("folder/sorvane.conf"));
    LogCapture log;
    EXPECT_EQ(interval_in(path), 0);
    EXPECT_FALSE(QFile::exists(path)) << "reading never creates the file";

    // A file the reader does not take is left as it is, and said so.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    const QByteArray corrupt = "[schedule\njunk=1\n[other]\nx=2\n";
    ASSERT_NO_FATAL_FAILURE(write_file(path, corrupt));
    EXPECT_FALSE(save_interval(path, 30));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), corrupt);
    EXPECT_EQ(log.take_warnings().size(), 2u) << "read, then refused";

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(save_interval(path, 30));
    EXPECT_EQ(interval_in(path), 30);
    const QSettings written(path, QSettings::IniFormat);
    EXPECT_EQ(written.status(), QSettings::NoError);
    EXPECT_EQ(written.allKeys(), QStringList{QStringLiteral("schedule/interval_minutes")});
    EXPECT_TRUE(log.take_warnings().empty());

    // A file where a folder should be: not written, and said so.
    const QString blocked = dir.filePath(QStringLiteral("folder/sorvane.conf/sorvane.conf"));
    EXPECT_FALSE(save_interval(blocked, 15));
    EXPECT_EQ(log.take_warnings().size(), 1u);
    EXPECT_EQ(interval_in(path), 30);
    // No configuration folder at all: off, and nothing written anywhere.
    EXPECT_EQ(interval_in(QString()), 0);
    EXPECT_FALSE(save_interval(QString(), 15));
    EXPECT_EQ(log.take_warnings().size(), 1u);
}

// ---- the program's window pressed by the schedule ---------------------------------------------

using testing::FakeTray;
using testing::FakeTrayState;

QAction* find_action(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
        if (action->menu() != nullptr)
            if (QAction* inner = find_action(*action->menu(), text)) return inner;
    }
    return nullptr;
}

QStringList texts_of(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << action->text();
    return texts;
}

QMenu* interval_menu(QMenu& menu) {
    QAction* entry = find_action(menu, QString::fromUtf8(kScheduleMenuText));
    return entry != nullptr ? entry->menu() : nullptr;
}

QString checked_choice(QMenu& menu) {
    QMenu* intervals = interval_menu(menu);
    if (intervals == nullptr) return {};
    QString checked;
    for (const QAction* action : intervals->actions())
        if (action->isChecked()) checked += action->text();
    return checked;
}

class ScheduledWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration lives in a folder of the test's own, never in the real home.
        ASSERT_TRUE(config_home.isValid());
        previous_config_home_ = qgetenv("XDG_CONFIG_HOME");
        had_config_home_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_home.path().toLocal8Bit());
        settings_path = config_home.filePath(QStringLiteral("sorvane/sorvane.conf"));
        ASSERT_EQ(settings_file_path(), settings_path);

        platform::regexp::register_classes();
        platform::stream::register_classes();
    }

    void TearDown() override {
        close_window();
        if (had_config_home_) {
            qputenv("XDG_CONFIG_HOME", previous_config_home_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

    // The window against `service`, its voice created, with the schedule and its menu in a
    // fake tray (or, with `in_tray` false, on the fetch button). The setting is read from
    // the default place, which SetUp moved into the test's folder.
    void open_window(const SampleService& service, bool in_tray = true) {
        ASSERT_TRUE(service.running());
        set_hot_search_origin(service.origin());
        voice.emplace(3);
        engine = std::make_unique<SpeechEngine>();
        speech_engine = engine.get();
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->on_main_window_created();
        install(in_tray);
        // A press starts by emptying the list: at that moment nothing may still be going on,
        // not even the last sentence of the previous broadcast. (The first press finds the
        // list empty, so only later ones are seen here.)
        QObject::connect(window->超级列表框_热搜榜->model(),
                         &QAbstractItemModel::rowsAboutToBeRemoved, window.get(), [this] {
                             ++presses_after_the_first;
                             if (broadcasts_running() != 0 || !voice->idle())
                                 ++presses_into_a_broadcast;
                         });
        // Sampled throughout: never two broadcasts side by side.
        sampler = std::make_unique<QTimer>();
        QObject::connect(sampler.get(), &QTimer::timeout, [this] {
            most_broadcasts = std::max(most_broadcasts, broadcasts_running());
        });
        sampler->start(1);
    }

    void install(bool in_tray = true) {
        tray = std::make_shared<FakeTrayState>();
        // Read as the program does at start-up.
        user_settings = std::make_unique<UserSettings>(UserSettings::load(settings_file_path()));
        scheduled = std::make_unique<ScheduledBroadcast>(
            *window, in_tray ? std::make_unique<FakeTray>(tray) : nullptr, *user_settings, timing);
    }

    // Every broadcast has ended before the window and the engine go.
    void close_window() {
        sampler.reset();
        scheduled.reset();
        broadcast_active.store(0);
        EXPECT_TRUE(QTest::qWaitFor([] { return broadcasts_running() == 0; }, kWaitMs));
        window.reset();
        speech_engine = nullptr;
        engine.reset();
        voice.reset();
    }

    void choose(const char* text_utf8) {
        QAction* choice = find_action(scheduled->menu(), QString::fromUtf8(text_utf8));
        ASSERT_NE(choice, nullptr) << text_utf8;
        choice->trigger();
    }

    // As the schedule sees it (the recording voice plays on only while its status is read).
    static bool broadcast_over() { return !broadcast_in_progress(); }

    // The service's requests as "R" (the ranking) and "T" (a topic page), in arrival order.
    static std::string request_kinds(const SampleService& service) {
        std::string kinds;
        for (const std::string& path : service.requests())
            kinds += path == kRankingPath ? 'R' : 'T';
        return kinds;
    }

    static int rankings(const SampleService& service) {
        const std::string kinds = request_kinds(service);
        return static_cast<int>(std::count(kinds.begin(), kinds.end(), 'R'));
    }

    testing::ProgramState program_state_;
    QTemporaryDir config_home;
    QString settings_path;
    ScheduleTiming timing = kShortTiming;
    std::optional<RecordingVoice> voice;
    std::unique_ptr<SpeechEngine> engine;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<FakeTrayState> tray;
    std::unique_ptr<UserSettings> user_settings;
    std::unique_ptr<ScheduledBroadcast> scheduled;
    std::unique_ptr<QTimer> sampler;
    int most_broadcasts = 0;
    int presses_after_the_first = 0;
    int presses_into_a_broadcast = 0;

private:
    QByteArray previous_config_home_;
    bool had_config_home_ = false;
};

const std::vector<SampleTopic> kTwoTopics = {{"A", "x"}, {"B", "y"}};

TEST_F(ScheduledWindowTest, WithoutASettingNothingRunsAndNothingIsFetched) {
    const SampleService service{kTwoTopics};
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    EXPECT_EQ(scheduled->schedule().interval_minutes(), 0);
    EXPECT_FALSE(scheduled->schedule().timer_running());
    EXPECT_EQ(checked_choice(scheduled->menu()), QStringLiteral("关闭"));
    EXPECT_EQ(tray->tool_tip, QStringLiteral("Sorvane - 定时播报：关闭"));

    // A negative check: with nothing switched on there is no tick to wait for, so the bound
    // is time itself, about four of the longest intervals.
    QTest::qWait(1000);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(QFile::exists(settings_path)) << "nothing is written unless the user chooses";
    for (const LogLine& line : log.take()) EXPECT_NE(line.category, "sorvane.app") << line.message;
}

TEST_F(ScheduledWindowTest, TicksPressOneBroadcastAfterAnotherUntilSwitchedOff) {
    const SampleService service{kTwoTopics};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    LogCapture log;
    choose("每15分钟");
    EXPECT_EQ(checked_choice(scheduled->menu()), QStringLiteral("每15分钟"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rankings(service) >= 3; }, kWaitMs))
        << request_kinds(service);

    choose("关闭");
    EXPECT_FALSE(scheduled->schedule().timer_running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast_over(); }, kWaitMs));
    const std::string before = request_kinds(service);
    // A negative check after the broadcast has ended: switched off, the schedule reports
    // nothing, so the bound is time itself, five intervals.
    QTest::qWait(300);
    EXPECT_EQ(request_kinds(service), before) << "no tick after 关闭";

    // Each press's broadcast fetched both topic pages before the next press came.
    std::string expected;
    for (int i = 0; i < rankings(service); ++i) expected += "RTT";
    EXPECT_EQ(before, expected);
    EXPECT_EQ(presses_into_a_broadcast, 0);
    EXPECT_GE(presses_after_the_first, 2);
    EXPECT_LE(most_broadcasts, 1);
    EXPECT_EQ(scheduled->schedule().interval_minutes(), 0);

    // One line in sorvane.app for switching on, each press and switching off; no warning.
    std::vector<std::string> app_lines;
    for (const LogLine& line : log.take()) {
        EXPECT_NE(line.level, Level::warning) << line.category << ": " << line.message;
        if (line.category == "sorvane.app") app_lines.push_back(line.message);
    }
    std::vector<std::string> expected_lines = {"the timed broadcast is on, every 15 minutes"};
    expected_lines.insert(expected_lines.end(), static_cast<size_t>(rankings(service)),
                          "the timed broadcast presses the fetch button");
    expected_lines.push_back("the timed broadcast is off");
    EXPECT_EQ(app_lines, expected_lines);
}

TEST_F(ScheduledWindowTest, TicksDuringASlowRetrievalOrABroadcastWaitForItsEnd) {
    // Every answer takes 0.3 s: several ticks fall due during the ranking request, and more
    // while the broadcast fetches each topic page.
    const SampleService service{kTwoTopics, {}, testing::SampleFlavour::plain, 0, 0.3};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    bool waited_for_a_retrieval = false;
    bool waited_for_a_broadcast = false;
    QObject::connect(&scheduled->schedule(), &Schedule::changed, window.get(), [&] {
        if (!scheduled->schedule().tick_waiting()) return;
        waited_for_a_retrieval |= retrieval_in_progress();
        waited_for_a_broadcast |= broadcasts_running() > 0;
    });
    choose("每15分钟");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rankings(service) >= 2; }, kWaitMs))
        << request_kinds(service);
    choose("关闭");
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast_over(); }, kWaitMs));

    EXPECT_TRUE(waited_for_a_retrieval);
    EXPECT_TRUE(waited_for_a_broadcast);
    // The ticks that fell due during the first broadcast made one press, after it had ended.
    EXPECT_EQ(request_kinds(service), "RTTRTT");
    EXPECT_EQ(presses_after_the_first, 1);
    EXPECT_EQ(presses_into_a_broadcast, 0);
    EXPECT_LE(most_broadcasts, 1);
}

TEST_F(ScheduledWindowTest, AStopEndsTheBroadcastButNotTheSchedule) {
    const SampleService service{kTwoTopics, {}, testing::SampleFlavour::plain, 0, 0.3};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    choose("每15分钟");
    // During the first broadcast's first topic page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return request_kinds(service).size() >= 2; }, kWaitMs));
    QTest::mouseClick(window->按钮_停止, Qt::LeftButton);
    EXPECT_EQ(broadcast_active.load(), 0);
    EXPECT_EQ(scheduled->schedule().interval_minutes(), 15);
    // The stopped broadcast reads no further row; the schedule presses again afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rankings(service) >= 2; }, kWaitMs))
        << request_kinds(service);
    choose("关闭");
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast_over(); }, kWaitMs));
    // No further row after the stop: at most the page in hand, then the next press.
    const QString kinds = QString::fromStdString(request_kinds(service));
    EXPECT_TRUE(kinds.contains(QRegularExpression(QStringLiteral("^RTT?RTT$"))))
        << kinds.toStdString();
    EXPECT_EQ(presses_into_a_broadcast, 0);
    EXPECT_LE(most_broadcasts, 1);
}

TEST_F(ScheduledWindowTest, TicksOutsideTheBroadcastPeriodPressNothing) {
    const SampleService service{kTwoTopics};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    // A period that begins three hours from now and lasts an hour.
    const int now = QTime::currentTime().msecsSinceStartOfDay() / 60000;
    BroadcastSettings settings;
    settings.period = {(now + 180) % kMinutesPerDay, (now + 240) % kMinutesPerDay};
    scheduled->venue().accept(settings);
    choose("每15分钟");
    // Five ticks have fallen due and been taken; each press that got through would have
    // asked for the ranking before its tick returned.
    const auto fifth_tick = scheduled->schedule().switched_on_at() + 5 * 15 * timing.minute;
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduled->schedule().next_tick_due() > fifth_tick; },
                                kWaitMs));
    EXPECT_EQ(rankings(service), 0);
    // The tooltip names a tick inside the period, not the next one due.
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("下次播报：(\\d\\d:\\d\\d)")).match(tray->tool_tip);
    ASSERT_TRUE(shown.hasMatch()) << tray->tool_tip.toStdString();
    EXPECT_TRUE(settings.period.contains(QTime::fromString(shown.captured(1), "HH:mm")))
        << tray->tool_tip.toStdString();
}

// The hand's press takes the venue's rules in force from the window; without the timed
// broadcast a press reads every row again.
TEST_F(ScheduledWindowTest, APressByHandReadsByTheVenuesSettingsInForce) {
    const SampleService service{kTwoTopics};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    const auto press = [&] {
        const size_t before = voice->spoken().size();
        QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([] { return broadcasts_running() == 0; }, kWaitMs));
        std::vector<std::string> texts;
        const auto spoken = voice->spoken();
        for (size_t i = before + 1; i < spoken.size(); ++i)  // after the welcome
            texts.push_back(QString::fromStdU16String(spoken[i].text).toStdString());
        return texts;
    };
    BroadcastSettings settings;
    settings.max_topics = 1;
    scheduled->venue().accept(settings);
    EXPECT_EQ(press(), std::vector<std::string>{"第1条，A，x"});
    scheduled.reset();
    EXPECT_EQ(press(), (std::vector<std::string>{"第1条，A，x", "第2条，B，y"}));
}

TEST_F(ScheduledWindowTest, TheChosenIntervalSurvivesARestart) {
    const SampleService service{kTwoTopics};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    choose("每30分钟");
    choose("每60分钟");
    choose("每30分钟");
    const QSettings written(settings_path, QSettings::IniFormat);
    EXPECT_EQ(written.allKeys(), QStringList{QStringLiteral("schedule/interval_minutes")});
    EXPECT_EQ(written.value(QStringLiteral("schedule/interval_minutes")).toString(),
              QStringLiteral("30"));

    // A new start: the same choice, counted from the start.
    close_window();
    const int before = rankings(service);
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    Schedule& schedule = scheduled->schedule();
    EXPECT_EQ(schedule.interval_minutes(), 30);
    EXPECT_TRUE(schedule.timer_running());
    EXPECT_EQ(schedule.next_tick_due() - schedule.switched_on_at(), 30 * kShortTiming.minute);
    EXPECT_EQ(checked_choice(scheduled->menu()), QStringLiteral("每30分钟"));
    EXPECT_TRUE(tray->tool_tip.contains(
        QRegularExpression(QStringLiteral("^Sorvane - 下次播报：\\d\\d:\\d\\d（每30分钟）$"))))
        << tray->tool_tip.toStdString();
    // And it broadcasts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rankings(service) > before; }, kWaitMs));
}

TEST_F(ScheduledWindowTest, TheUsersLinesOutliveEveryMenuChoiceAndEveryOk) {
    const SampleService service{kTwoTopics};
    // Comments (one in GBK), the cookie, a section of another program, spacing of the user's.
    const QByteArray users =
        "; \xe6\x88\x91\xe7\x9a\x84\xe8\xae\xbe\xe7\xbd\xae\n"
        "# \xb9\xa4\xb5\xea\n"
        "[service]\n"
        "cookie = SUB=_2A25mine; SUBP=0033\n"
        "[other.program]\n"
        "colour=blue\n"
        "[schedule]\n"
        "interval_minutes = 0\n";
    ASSERT_NO_FATAL_FAILURE(write_file(settings_path, users));
    const auto file = [&] {
        QFile kept(settings_path);
        return kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    };
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    for (const char* choice : {"每15分钟", "每30分钟", "每60分钟", "关闭"}) {
        SCOPED_TRACE(choice);
        choose(choice);
        const int minutes = scheduled->schedule().interval_minutes();
        EXPECT_EQ(file(),
                  QByteArray(users).replace("interval_minutes = 0",
                                            "interval_minutes = " + QByteArray::number(minutes)));
    }

    const auto press_ok = [&](const std::function<void(BroadcastSettingsWindow&)>& change) {
        scheduled->venue().open_window();
        BroadcastSettingsWindow* settings = scheduled->venue().window();
        ASSERT_NE(settings, nullptr);
        change(*settings);
        settings->按钮组_确定取消->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scheduled->venue().window() == nullptr; }));
    };
    ASSERT_NO_FATAL_FAILURE(
        press_ok([](BroadcastSettingsWindow& w) { w.选择框_不播报置顶话题->setChecked(true); }));
    const QByteArray with_broadcast = users +
                                      "\n[broadcast]\nmax_topics=0\nblocked_words=\n"
                                      "skip_pinned=true\ntimed_only_new=false\n"
                                      "timed_from=00:00\ntimed_to=24:00\n";
    EXPECT_EQ(file(), with_broadcast);
    ASSERT_NO_FATAL_FAILURE(press_ok([](BroadcastSettingsWindow& w) {
        w.编辑框_屏蔽词语->setPlainText(QStringLiteral("广告\nAd"));
    }));
    EXPECT_EQ(file(),
              QByteArray(with_broadcast)
                  .replace("blocked_words=\n", "blocked_words=\xe5\xb9\xbf\xe5\x91\x8a|Ad\n"));
}

TEST_F(ScheduledWindowTest, AFileTheProgramCannotUseIsLeftAsItIsAndTheUserToldWhy) {
    const SampleService service{kTwoTopics};
    const QByteArray note = "[service]\ncookie=SUB=_2A25mine\na note of the user's\n";
    ASSERT_NO_FATAL_FAILURE(write_file(settings_path, note));
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    choose("每15分钟");
    EXPECT_EQ(scheduled->schedule().interval_minutes(), 15) << "in force all the same";
    EXPECT_EQ(tray->warnings, QStringList{QStringLiteral(
                                  "定时播报: 定时播报的设置未能保存：“每15分钟”只在本次运行中有效，"
                                  "下次启动时不会保留。\n配置文件第3行无法识别，为免丢失其中的"
                                  "内容，它未被改写。")});
    QFile kept(settings_path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), note);
}

TEST_F(ScheduledWindowTest, ACorruptSettingIsOffUntilTheUserChooses) {
    const SampleService service{kTwoTopics};
    ASSERT_TRUE(QDir().mkpath(config_home.filePath(QStringLiteral("sorvane"))));
    ASSERT_NO_FATAL_FAILURE(write_file(settings_path, "[schedule]\ninterval_minutes=20\n"));
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    EXPECT_EQ(log.take_warnings().size(), 1u);
    EXPECT_EQ(scheduled->schedule().interval_minutes(), 0);
    EXPECT_FALSE(scheduled->schedule().timer_running());
    EXPECT_EQ(checked_choice(scheduled->menu()), QStringLiteral("关闭"));

    choose("每15分钟");
    EXPECT_EQ(interval_in(settings_path), 15);
}

// ---- the menu ---------------------------------------------------------------------------------

TEST_F(ScheduledWindowTest, TheTrayMenuReachesTheButtonsHandlers) {
    const SampleService service{kTwoTopics};
    ASSERT_NO_FATAL_FAILURE(open_window(service));
    ASSERT_TRUE(tray->shown);
    ASSERT_EQ(tray->menu, &scheduled->menu());
    EXPECT_EQ(texts_of(*tray->menu),
              (QStringList{QStringLiteral("立即获取播报"), QStringLiteral("定时播报"),
                           QStringLiteral("播报设置"), QStringLiteral("下载自然语音…"),
                           QStringLiteral("停止"), QString(), QStringLiteral("显示主窗口")}));
    QMenu* intervals = interval_menu(*tray->menu);
    ASSERT_NE(intervals, nullptr);
    EXPECT_EQ(texts_of(*intervals),
              (QStringList{QStringLiteral("关闭"), QStringLiteral("每15分钟"),
                           QStringLiteral("每30分钟"), QStringLiteral("每60分钟")}));
    EXPECT_EQ(tray->menu->font(), window->font());
    EXPECT_EQ(intervals->font(), window->font());
    // With a tray the button keeps its own right-click.
    EXPECT_EQ(window->按钮_手动获取->contextMenuPolicy(), Qt::DefaultContextMenu);

    // 立即获取播报 is the fetch button: list filled, broadcast started.
    find_action(*tray->menu, QStringLiteral("立即获取播报"))->trigger();
    EXPECT_EQ(window->超级列表框_热搜榜->rowCount(), 2);
    EXPECT_EQ(broadcast_active.load(), 1);
    EXPECT_EQ(rankings(service), 1);
    // 停止 is the stop button: silence, and the flag cleared.
    find_action(*tray->menu, QStringLiteral("停止"))->trigger();
    EXPECT_EQ(broadcast_active.load(), 0);
    EXPECT_EQ(voice->all_calls().back().flags, 2);
    EXPECT_TRUE(voice->all_calls().back().text.empty());

    // 下载自然语音… does what the program gave it.
    int voices_opened = 0;
    scheduled->set_voices_handler([&] { ++voices_opened; });
    find_action(*tray->menu, QStringLiteral("下载自然语音…"))->trigger();
    EXPECT_EQ(voices_opened, 1);

    // 播报设置 opens the venue's settings.
    find_action(*tray->menu, QStringLiteral("播报设置"))->trigger();
    ASSERT_NE(scheduled->venue().window(), nullptr);
    EXPECT_TRUE(scheduled->venue().window()->isVisible());

    // 显示主窗口 and a click on the entry bring the minimised window back.
    for (const bool by_entry : {false, true}) {
        SCOPED_TRACE(by_entry ? "the entry" : "显示主窗口");
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        if (by_entry) {
            ASSERT_TRUE(tray->activated);
            tray->activated();
        } else {
            find_action(*tray->menu, QStringLiteral("显示主窗口"))->trigger();
        }
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(ScheduledWindowTest, WithoutATrayTheFetchButtonsRightClickOpensTheMenu) {
    const SampleService service{kTwoTopics};
    ASSERT_NO_FATAL_FAILURE(open_window(service, false));
    QPushButton* button = window->按钮_手动获取;
    EXPECT_EQ(button->contextMenuPolicy(), Qt::CustomContextMenu);

    // A right-click, as the window system hands it to the button.
    const QPoint at = button->rect().center();
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &right_click);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activePopupWidget() == &scheduled->menu(); }, kWaitMs));
    EXPECT_EQ(rankings(service), 0) << "a right-click does not fetch";
    QMenu& menu = scheduled->menu();
    QAction* fetch = find_action(menu, QStringLiteral("立即获取播报"));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(fetch).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rankings(service) == 1; }, kWaitMs));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(window->超级列表框_热搜榜->rowCount(), 2);

    // A left click still fetches, as always.
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast_over(); }, kWaitMs));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(rankings(service), 2);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Gone with the schedule: the button is as it was.
    scheduled.reset();
    EXPECT_EQ(button->contextMenuPolicy(), Qt::DefaultContextMenu);
}

// ---- a choice that cannot be kept, and the time shown ------------------------------------------

TEST_F(ScheduledWindowTest, AChoiceThatCannotBeSavedIsShownAndStaysInForceForThisRun) {
    const SampleService service{kTwoTopics};
    // A file where the settings folder should be: nothing can be written under it.
    ASSERT_NO_FATAL_FAILURE(write_file(config_home.filePath(QStringLiteral("sorvane")), "x"));
    const QString notice = QStringLiteral(
        "定时播报的设置未能保存：“每60分钟”只在本次运行中有效，下次启动时不会保留。");
    for (const bool in_tray : {true, false}) {
        SCOPED_TRACE(in_tray ? "with a tray" : "without a tray");
        ASSERT_NO_FATAL_FAILURE(open_window(service, in_tray));
        choose("每60分钟");
        EXPECT_EQ(scheduled->schedule().interval_minutes(), 60);
        EXPECT_EQ(checked_choice(scheduled->menu()), QStringLiteral("每60分钟"));
        if (in_tray) {
            EXPECT_EQ(tray->warnings, QStringList{QStringLiteral("定时播报: ") + notice});
            EXPECT_TRUE(tray->tool_tip.endsWith(QStringLiteral("（每60分钟）")))
                << tray->tool_tip.toStdString();
        } else {
            const auto boxes = window->findChildren<QMessageBox*>();
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0]->isVisible());
            EXPECT_EQ(boxes[0]->text(), notice);
            EXPECT_TRUE(window->按钮_手动获取->toolTip().endsWith(QStringLiteral("（每60分钟）")));
            boxes[0]->close();
        }
        // 关闭 that cannot be saved either still stops the timed broadcasts.
        choose("关闭");
        EXPECT_EQ(scheduled->schedule().interval_minutes(), 0);
        EXPECT_FALSE(scheduled->schedule().timer_running());
        EXPECT_EQ(checked_choice(scheduled->menu()), QStringLiteral("关闭"));
        close_window();
    }
    EXPECT_TRUE(QFileInfo(config_home.filePath(QStringLiteral("sorvane"))).isFile());
}

// The "HH:mm" in a tooltip.
QString shown_time(const QString& tool_tip) {
    const auto match =
        QRegularExpression(QStringLiteral("下次播报：(\\d\\d:\\d\\d)")).match(tool_tip);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString local_hh_mm(Schedule::Clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count()).toString(QStringLiteral("HH:mm"));
}

TEST_F(ScheduledWindowTest, TheNextTimeShownFollowsTheWallClockAfterAStep) {
    const SampleService service{kTwoTopics};
    Schedule::Clock::duration offset{};
    timing.clock_step = 20ms;
    timing.clock_check = 50ms;
    timing.wall_clock = [&] { return Schedule::Clock::now() + offset; };
    for (const bool in_tray : {true, false}) {
        SCOPED_TRACE(in_tray ? "the tray's tooltip" : "the fetch button's tooltip");
        offset = {};
        ASSERT_NO_FATAL_FAILURE(open_window(service, in_tray));
        choose("每60分钟");
        QPushButton* button = window->按钮_手动获取;
        const auto shown = [&] {
            if (in_tray) return tray->tool_tip;
            QHelpEvent hover(QEvent::ToolTip, button->rect().center(),
                             button->mapToGlobal(button->rect().center()));
            QApplication::sendEvent(button, &hover);
            return button->toolTip();
        };
        const QString before = shown_time(shown());
        ASSERT_FALSE(before.isEmpty()) << shown().toStdString();
        if (!in_tray) {
            EXPECT_TRUE(shown().startsWith(QString::fromUtf8(kMenuButtonHint) + '\n'));
        }

        // Five hours ahead: the time shown is the new wall clock's (within the interval of
        // 240 ms), at the latest by the next clock check for the tray, at once on hover.
        offset = std::chrono::hours(5);
        const Schedule::Clock::time_point stepped = Schedule::Clock::now() + offset;
        const QStringList expected = {local_hh_mm(stepped),
                                      local_hh_mm(stepped + 60 * kShortTiming.minute + 1s)};
        if (in_tray) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown_time(shown()) != before; }, kWaitMs));
        }
        EXPECT_TRUE(expected.contains(shown_time(shown())))
            << shown().toStdString() << " expected " << expected.join(' ').toStdString();
        choose("关闭");
        if (!in_tray) {
            EXPECT_EQ(shown(), QString::fromUtf8(kMenuButtonHint));
        }
        close_window();
    }
}

TEST(ProgramIconTest, TheIconIsInTheProgramsResources) {
    const QIcon icon = program_icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    EXPECT_GE(icon.availableSizes().size(), 2);
}

}  // namespace
}  // namespace sorvane
