// The venue's broadcast settings: the keys of [broadcast] as read and written, the window
// 播报设置 round-tripping them through the file, the timed broadcast's period with a clock the
// test sets, and two timed broadcasts in a row that read only what is new.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/broadcast_settings.h"
#include "app/broadcast_settings_window.h"
#include "app/day_time_box.h"
#include "app/main_window.h"
#include "app/settings_file.h"
#include "app/settings_schema.h"
#include "app/venue_broadcast.h"
#include "app/window_controls.h"
#include "hotsearch/globals.h"
#include "hotsearch/retrieval.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"
#include "site/origins.h"
#include "speech/speech_engine.h"
#include "tests/app/settings_fixtures.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/broadcast_waiter.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_controls.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

using testing::LogCapture;
using testing::u16;

using testing::write_file;

// The settings a start with the file at `path` finds.
BroadcastSettings broadcast_settings_in(const QString& path) {
    // Loads the file afresh, so the result is what is on disk and not what a VenueBroadcast holds
    // in memory.
    return broadcast_settings_from(UserSettings::load(path));
}

// `lines` goes in as it stands, so each key needs its own newline. Another section may be put in
// front, as the round-trip test does.
QByteArray broadcast_section(const char* lines) {
    return QByteArray("[broadcast]\n") + lines;
}

// ---- the file ---------------------------------------------------------------------------------

struct FileCase {
    const char* what;
    QByteArray contents;
    BroadcastSettings expected;
    // Looked for inside the text of the one warning the case expects.
    const char* warned_key;  // nullptr: no warning
};

// Every case compares the whole BroadcastSettings, so a bad key that disturbed another setting
// would show as well as one that kept its bad value.
TEST(BroadcastSettingsFileTest, EachBadValueReadsAsItsDefaultWithAWarning) {
    const BroadcastSettings defaults;
    // Works on a copy of the defaults, so a case names just the fields that differ and the
    // defaults stay untouched for the cases after it.
    const auto with = [&](auto change) {
        BroadcastSettings s = defaults;
        change(s);
        return s;
    };
    // The row where 24:00 ends the day changes only `from`: 24:00 reads as the end the default
    // period already has. The same 24:00 is refused as a start, and a refused time leaves the
    // whole period at its default.
    const FileCase cases[] = {
        {"no file's section", "[schedule]\ninterval_minutes=15\n", defaults, nullptr},
        {"every key",
         broadcast_section("max_topics=7\nblocked_words= 广告 |Ad||减肥\nskip_pinned=true\n"
                           "timed_only_new=true\ntimed_from=22:00\ntimed_to=02:30\n"),
         with([](BroadcastSettings& s) {
             s.max_topics = 7;
             // Written as " 广告 |Ad||减肥": the spaces around a word are trimmed and the empty piece
             // between the two bars is dropped, which leaves three words.
             s.blocked_words = {QStringLiteral("广告"), QStringLiteral("Ad"),
                                QStringLiteral("减肥")};
             s.skip_pinned = s.timed_only_new = true;
             // Times are minutes since midnight: 22:00 is 1320 and 02:30 is 150. An end smaller
             // than its start is a valid period and brings no warning.
             s.period = {22 * 60, 2 * 60 + 30};
         }),
         nullptr},
        {"24:00 ends the day", broadcast_section("timed_from=08:00\ntimed_to=24:00\n"),
         with([](BroadcastSettings& s) { s.period.from = 8 * 60; }), nullptr},
        {"a negative count", broadcast_section("max_topics=-5\n"), defaults, "max_topics"},
        {"a count with a leading zero", broadcast_section("max_topics=05\n"), defaults,
         "max_topics"},
        {"a count in words", broadcast_section("max_topics=ten\n"), defaults, "max_topics"},
        {"a flag not true or false", broadcast_section("skip_pinned=yes\n"), defaults,
         "skip_pinned"},
        {"a flag in capitals", broadcast_section("timed_only_new=TRUE\n"), defaults,
         "timed_only_new"},
        {"24:00 cannot start the period", broadcast_section("timed_from=24:00\n"), defaults,
         "timed_from"},
        {"an hour past the day", broadcast_section("timed_to=25:00\n"), defaults, "timed_to"},
        {"a time without its leading zero", broadcast_section("timed_from=8:00\n"), defaults,
         "timed_from"},
        {"a word longer than 50 characters",
         broadcast_section(("blocked_words=ok|" + std::string(51, 'x') + "\n").c_str()), defaults,
         "blocked_words"},
        {"more than 200 words",
         broadcast_section([] {
             // Makes w0 to w200, 201 different words and so one too many. The whole key then falls
             // back to its default; the first 200 are not kept. The string lives until the end of
             // the full expression, long enough for broadcast_section to copy it.
             std::string line = "blocked_words=";
             for (int i = 0; i < 201; ++i) line += "w" + std::to_string(i) + "|";
             return line + "\n";
         }()
                               .c_str()),
         defaults, "blocked_words"},
        // One bad key leaves the others as written.
        {"one bad key among good ones", broadcast_section("max_topics=x\nskip_pinned=true\n"),
         with([](BroadcastSettings& s) { s.skip_pinned = true; }), "max_topics"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so no case can read the file of the one before.
        const QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("sorvane.conf"));
        // A fatal failure inside a helper returns only from the helper. The wrapper ends the test
        // here, before a missing file could pass for one that holds the defaults.
        ASSERT_NO_FATAL_FAILURE(write_file(path, c.contents));
        // Starts capturing just before the load, so the warnings taken below are those of reading
        // this file.
        LogCapture log;
        EXPECT_EQ(broadcast_settings_in(path), c.expected);
        const auto warnings = log.take_warnings();
        if (c.warned_key == nullptr) {
            EXPECT_TRUE(warnings.empty());
        } else {
            // Must be fatal, since the next line indexes the first warning. Exactly one also means
            // that the good keys beside a bad one stay silent.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warned_key), std::string::npos) << warnings[0];
        }
    }
}

TEST(BroadcastSettingsFileTest, WordsFromTheBoxAndIntoTheRules) {
    // The box takes one word a line, and a bar splits too, as it does in the file. Spaces and the
    // blank line go, and the second 广告 is dropped while the first keeps its place.
    EXPECT_EQ(blocked_words_from_lines(QStringLiteral(" 广告 \n\n减肥|Ad\n广告\n")),
              (QStringList{QStringLiteral("广告"), QStringLiteral("减肥"), QStringLiteral("Ad")}));
    // Fifty characters is the longest word accepted; the check after it has one more, and that
    // text is refused instead of being cut to fit.
    EXPECT_EQ(blocked_words_from_lines(QString(50, QLatin1Char('x'))),
              QStringList{QString(50, QLatin1Char('x'))});
    EXPECT_FALSE(blocked_words_from_lines(QString(51, QLatin1Char('x'))));

    // A word without a GBK form can match no title.
    BroadcastSettings settings;
    settings.blocked_words = {QStringLiteral("广告"), QStringLiteral("😀")};
    // Only the word that cannot be converted is left out; the one before it still reaches the
    // rules.
    EXPECT_EQ(broadcast_rules(settings).blocked_words, std::vector<std::u16string>{u"广告"});
}

// ---- the period -------------------------------------------------------------------------------

struct PeriodCase {
    const char* what;
    // Start and end in minutes since midnight; {} is the default period, which covers the whole
    // day.
    BroadcastPeriod period;
    const char* time;
    bool inside;
};

// The start belongs to the period and the end does not. With the start after the end, a time is
// inside when it is at or past the start or before the end: for 1320 to 120, 23:30 (1410) and
// 01:59 (119) are inside, 02:00 (120) and 15:00 (900) are outside.
TEST(BroadcastPeriodTest, InsideOutsideAndAcrossMidnight) {
    const PeriodCase cases[] = {
        {"always, at midnight", {}, "00:00", true},
        {"always, at the day's last minute", {}, "23:59", true},
        {"the start is inside", {9 * 60, 18 * 60}, "09:00", true},
        {"the end is outside", {9 * 60, 18 * 60}, "18:00", false},
        {"before the start", {9 * 60, 18 * 60}, "08:59", false},
        {"past midnight, late", {22 * 60, 2 * 60}, "23:30", true},
        {"past midnight, early", {22 * 60, 2 * 60}, "01:59", true},
        {"past midnight, its end", {22 * 60, 2 * 60}, "02:00", false},
        {"past midnight, the afternoon", {22 * 60, 2 * 60}, "15:00", false},
        {"from equal to to is the whole day", {8 * 60, 8 * 60}, "03:00", true},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.period.contains(QTime::fromString(QString::fromUtf8(c.time), "HH:mm")),
                  c.inside);
    }
}

// The answer is the due tick plus whole intervals, never the period's start as such: from 18:10,
// sixteen steps of 15 minutes give 22:10, while the fifteenth, 21:55, is still too early. When no
// tick can ever land inside, the due tick comes back unchanged, so the search has to end by
// itself.
TEST(BroadcastPeriodTest, TheTooltipNamesTheNextTickInside) {
    const QDate day(2026, 12, 30);
    // `plus_days` is for results that fall past midnight, such as 19:00 plus 26 half hours, which
    // is 08:00 on the next day.
    const auto at = [&](int h, int m, int plus_days = 0) {
        return QDateTime(day.addDays(plus_days), QTime(h, m));
    };
    // Due 18:10, every 15 minutes, from 22:00: 22:10 keeps the rhythm.
    EXPECT_EQ(next_tick_inside(at(18, 10), 15, {22 * 60, 2 * 60}), at(22, 10));
    // Inside already.
    EXPECT_EQ(next_tick_inside(at(23, 0), 60, {22 * 60, 2 * 60}), at(23, 0));
    // After the end of a period past midnight: the next evening.
    EXPECT_EQ(next_tick_inside(at(2, 0), 60, {22 * 60, 2 * 60}), at(22, 0));
    // Into the next morning.
    EXPECT_EQ(next_tick_inside(at(19, 0), 30, {8 * 60, 9 * 60}), at(8, 0, 1));
    // A period no tick reaches (every hour on the hour, 08:10 to 08:20): the due tick.
    EXPECT_EQ(next_tick_inside(at(7, 0), 60, {8 * 60 + 10, 8 * 60 + 20}), at(7, 0));
}

// ---- the window -------------------------------------------------------------------------------

class BroadcastSettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Only names the file: neither it nor its folder exists yet. A test that wants a file
        // makes the folder first; the cancel test relies on there being none.
        path = dir.filePath(QStringLiteral("sorvane/sorvane.conf"));
    }

    // The check here does not stop the test, so callers assert on the pointer before using it. It
    // is good only until the window closes; after that, open again and take the new one.
    BroadcastSettingsWindow* open(VenueBroadcast& venue) {
        venue.open_window();
        BroadcastSettingsWindow* window = venue.window();
        EXPECT_NE(window, nullptr);
        return window;
    }
    // Clicks the real button, so the button box's own connections are tested too. The window may
    // still exist on return; callers wait until venue.window() is null.
    static void press(BroadcastSettingsWindow* window, QDialogButtonBox::StandardButton which) {
        window->按钮组_确定取消->button(which)->click();
    }

    // Deletes itself and the settings file with the fixture, which GoogleTest makes anew for each
    // test.
    QTemporaryDir dir;
    QString path;
};

// Goes from file to widgets, then saves with nothing changed, then saves with every widget
// changed. The second step catches a widget that cannot hold what the file had.
TEST_F(BroadcastSettingsWindowTest, TheWidgetsRoundTripEverySettingThroughTheFile) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // The [schedule] section is there for the last check, that saving rewrites no setting outside
    // [broadcast].
    ASSERT_NO_FATAL_FAILURE(write_file(
        path, "[schedule]\ninterval_minutes=30\n" +
                  broadcast_section("max_topics=7\nblocked_words=广告|Ad\nskip_pinned=true\n"
                                    "timed_only_new=false\ntimed_from=22:00\ntimed_to=02:00\n")));
    UserSettings settings = UserSettings::load(path);
    VenueBroadcast venue(settings);
    // A copy taken before the window opens, to compare with the file after the unchanged save.
    const BroadcastSettings in_file = venue.settings();
    EXPECT_EQ(venue.rules(), broadcast_rules(in_file)) << "in force from the start";

    BroadcastSettingsWindow* window = open(venue);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("播报设置"));
    EXPECT_EQ(window->font(), main_window_font());
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "a fixed size";
    EXPECT_EQ(window->按钮组_确定取消->button(QDialogButtonBox::Ok)->text(),
              QStringLiteral("确定"));
    EXPECT_EQ(window->按钮组_确定取消->button(QDialogButtonBox::Cancel)->text(),
              QStringLiteral("取消"));
    // What the file holds, shown: a count the window does not offer among them.
    EXPECT_EQ(window->组合框_每次播报条数->currentText(), QStringLiteral("前7条"));
    EXPECT_EQ(window->编辑框_屏蔽词语->toPlainText(), QStringLiteral("广告\nAd"));
    EXPECT_TRUE(window->选择框_不播报置顶话题->isChecked());
    EXPECT_FALSE(window->选择框_只读新话题->isChecked());
    EXPECT_EQ(window->时间框_开始->text(), QStringLiteral("22:00"));
    EXPECT_EQ(window->时间框_结束->text(), QStringLiteral("02:00"));
    // Opening it again brings the same window forward.
    venue.open_window();
    // The same pointer, so no second window was made that could overwrite the edits of the first.
    EXPECT_EQ(venue.window(), window);

    // 确定 without a change writes what was read.
    press(window, QDialogButtonBox::Ok);
    // The pointer turns null only once the window has really gone, which needs events to run.
    // qWaitFor runs them while it waits and gives up after five seconds by default.
    EXPECT_TRUE(QTest::qWaitFor([&] { return venue.window() == nullptr; }));
    // The count of 7 is the telling value: moving it to the nearest count on offer would change
    // the file although the user changed nothing.
    EXPECT_EQ(broadcast_settings_in(path), in_file);

    // Every widget changed, then 确定.
    window = open(venue);
    ASSERT_NE(window, nullptr);
    // findText gives -1 for a missing text, which would leave nothing selected; the comparison
    // with 10 below would then fail.
    window->组合框_每次播报条数->setCurrentIndex(
        window->组合框_每次播报条数->findText(QStringLiteral("前10条")));
    // The outer spaces and the blank line are meant to vanish: two words are expected back.
    window->编辑框_屏蔽词语->setPlainText(QStringLiteral("  减肥\n\n彩票 \n"));
    window->选择框_不播报置顶话题->setChecked(false);
    window->选择框_只读新话题->setChecked(true);
    window->时间框_开始->show_minutes(8 * 60 + 30);
    // Midnight as an end means the end of the day: 0 is shown as 24:00 and saved as 1440, not as
    // 0.
    window->时间框_结束->show_minutes(0);
    EXPECT_EQ(window->时间框_结束->text(), QStringLiteral("24:00"));
    press(window, QDialogButtonBox::Ok);
    EXPECT_TRUE(QTest::qWaitFor([&] { return venue.window() == nullptr; }));

    // Starts from the defaults, so skip_pinned is not set here: the cleared box has to match its
    // default.
    BroadcastSettings changed;
    changed.max_topics = 10;
    changed.blocked_words = {QStringLiteral("减肥"), QStringLiteral("彩票")};
    changed.timed_only_new = true;
    changed.period = {8 * 60 + 30, 24 * 60};
    EXPECT_EQ(broadcast_settings_in(path), changed);
    // The settings in memory and the rules made from them follow the save at once, without loading
    // the file again.
    EXPECT_EQ(venue.settings(), changed);
    EXPECT_EQ(venue.rules(), broadcast_rules(changed));
    EXPECT_EQ(SettingsFile::read(path).value(QStringLiteral("schedule"),
                                             QStringLiteral("interval_minutes")),
              QStringLiteral("30"))
        << "the file's other settings stay";
}

// Two ways to write nothing: 取消 closes the window and drops the edit, while 确定 with too many words
// keeps it open and shows the hint.
TEST_F(BroadcastSettingsWindowTest, CancelAndTooManyWordsWriteNothing) {
    UserSettings settings = UserSettings::load(path);
    VenueBroadcast venue(settings);
    EXPECT_EQ(venue.rules(), BroadcastRules{}) << "no file: the program as ever";

    BroadcastSettingsWindow* window = open(venue);
    ASSERT_NE(window, nullptr);
    window->选择框_不播报置顶话题->setChecked(true);
    press(window, QDialogButtonBox::Cancel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return venue.window() == nullptr; }));
    // Not even a file of defaults may appear, so a cancelled first visit leaves no trace on disk.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(venue.settings(), BroadcastSettings{});

    window = open(venue);
    ASSERT_NE(window, nullptr);
    QString words;
    // The bound is inclusive, which makes one word more than the limit. The words must differ,
    // since repeated ones are merged and would bring the count back under it.
    for (int i = 0; i <= kMaxBlockedWords; ++i) words += QStringLiteral("词%1\n").arg(i);
    window->编辑框_屏蔽词语->setPlainText(words);
    press(window, QDialogButtonBox::Ok);
    // The hint shows that the press was handled; a close it had asked for would be the
    // deferred deletion delivered here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->标签_提示->isHidden(); }));
    // qWaitFor returns as soon as its condition holds, perhaps before any deferred deletion has
    // run, so these are delivered by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(venue.window(), window) << "stays open to be corrected";
    EXPECT_FALSE(window->标签_提示->isHidden());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(venue.rules(), BroadcastRules{});
}

TEST(BlockedRowTest, TheListDrawsABlockedRowInGrey) {
    MainWindow window;
    WindowControls& controls = window.controls();
    controls.append_row(testing::gbk("读"));
    controls.append_row(testing::gbk("不读"));
    // Rows count from 0, so this is the second one; the first stays as the comparison.
    controls.mark_row_blocked(1);
    controls.mark_row_blocked(7);  // no such row: nothing happens
    const auto* list = window.超级列表框_热搜榜;
    // Taken from the list's own palette, so the test does not depend on the text being black.
    const QColor text = list->palette().color(QPalette::Text);
    // Each cell is an item with a brush of its own, so a row is grey only if every column was set.
    for (int column = 0; column < kHotSearchColumnCount; ++column) {
        EXPECT_EQ(list->item(0, column)->foreground().style(), Qt::NoBrush) << "as ever";
        const QColor shown = list->item(1, column)->foreground().color();
        EXPECT_EQ(list->item(1, column)->foreground().style(), Qt::SolidPattern);
        EXPECT_EQ(shown.red(), shown.green()) << "a grey";
        // Lightness runs from 0 to 255: with black text at 0, the grey must be above 60.
        EXPECT_GT(shown.lightness(), text.lightness() + 60) << "lighter than the text";
    }
}

// ---- timed broadcasts -------------------------------------------------------------------------

using testing::kWelcome;

class TimedBroadcastTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::regexp::register_classes();
        platform::stream::register_classes();
        ASSERT_TRUE(engine.Initialize());
    }
    void TearDown() override {
        // The flag is cleared before the wait, as a test that stopped at a failed assertion may
        // leave a broadcast on. Waiting here, and not in a destructor, keeps the engine, voice and
        // controls alive until it has ended.
        broadcast_active.store(0);
        EXPECT_TRUE(waiter.wait_all());
    }

    // A press of the fetch button against `service`, by hand (`venue` null) or by a tick;
    // returns what was handed to the voice for it, once its broadcast has ended and the
    // voice has played it out.
    std::vector<std::u16string> press(const testing::SampleService& service,
                                      VenueBroadcast* venue) {
        // The voice's record grows over the whole test; this marks where the present press begins.
        const size_t before = voice.spoken().size();
        set_hot_search_origin(service.origin());
        // Handed over as a callable, so that the venue decides whether to fetch at all and with
        // which rules. A press by hand calls it directly with empty rules.
        const auto fetch = [&](const BroadcastRules& rules) {
            return fetch_hot_search_list(controls, engine, rules, waiter.ended());
        };
        if (venue) {
            pressed = venue->timed_press(fetch);
        } else {
            fetch(BroadcastRules{});
        }
        EXPECT_TRUE(waiter.wait_all());
        // The end of the broadcast is not the end of the speech. The polled values go unused; only
        // the voice's own idle() settles the wait.
        EXPECT_TRUE(testing::eventually([&] {
            bool done = false;
            int position = 0, length = 0;
            engine.PollProgress(done, position, length);
            return voice.idle();
        }));
        std::vector<std::u16string> texts;
        const auto spoken = voice.spoken();
        for (size_t i = before; i < spoken.size(); ++i) texts.push_back(spoken[i].text);
        return texts;
    }

    // Members are destroyed in reverse order, so this one outlasts the others, and the voice
    // outlasts the engine declared after it.
    testing::ProgramState program_state_;
    QTemporaryDir dir;
    testing::RecordingVoice voice;
    SpeechEngine engine;
    testing::FakeControls controls;
    testing::BroadcastWaiter waiter;
    // The result of the latest timed press; a press by hand leaves it as it was.
    bool pressed = false;
};

using Texts = std::vector<std::u16string>;
using Topics = std::vector<testing::SampleTopic>;

// The order of the presses is the test: each timed one is compared with the timed one before it,
// and a press by hand in between must not change that.
TEST_F(TimedBroadcastTest, OnlyNewReadsWhatThePreviousTimedBroadcastDidNotList) {
    const QString path = dir.filePath(QStringLiteral("sorvane.conf"));
    ASSERT_NO_FATAL_FAILURE(write_file(path, broadcast_section("timed_only_new=true\n")));
    QDateTime now(QDate(2026, 12, 30), QTime(12, 0));
    UserSettings settings = UserSettings::load(path);
    VenueBroadcast venue(settings, [&] { return now; });
    const testing::SampleService two(Topics{{"A", "x"}, {"B", "y"}});
    // C stands between A and B, which moves B from rank 2 to rank 3. B must still count as already
    // listed, so rank cannot be what tells topics apart.
    const testing::SampleService three(Topics{{"A", "x"}, {"C", "z"}, {"B", "y"}});
    ASSERT_TRUE(two.running() && three.running());

    // The first timed broadcast of the run reads everything.
    EXPECT_EQ(press(two, &venue), (Texts{u16(kWelcome), u16("第1条，A，x"), u16("第2条，B，y")}));
    EXPECT_TRUE(pressed);
    // A press by hand reads everything and does not count as listed.
    EXPECT_EQ(press(three, nullptr).size(), 4u);
    // The second timed broadcast: only C is new, read with its rank in the list.
    EXPECT_EQ(press(three, &venue), (Texts{u16(kWelcome), u16("第2条，C，z")}));
    EXPECT_TRUE(venue.tool_tip_notice().isEmpty());
    // Nothing new: nothing said at all, not even the purge, and the tooltip says so.
    const size_t calls = voice.all_calls().size();
    EXPECT_EQ(press(two, &venue), Texts{});
    EXPECT_EQ(voice.all_calls().size(), calls);
    EXPECT_EQ(venue.tool_tip_notice(), QStringLiteral("\n上次播报后暂无新话题"));
    // The hand is never limited.
    EXPECT_EQ(press(two, nullptr).size(), 3u);
}

TEST_F(TimedBroadcastTest, ATickOutsideThePeriodPressesNothing) {
    const QString path = dir.filePath(QStringLiteral("sorvane.conf"));
    ASSERT_NO_FATAL_FAILURE(
        write_file(path, broadcast_section("timed_from=22:00\ntimed_to=02:00\n")));
    QDateTime now(QDate(2026, 12, 30), QTime(15, 0));
    UserSettings settings = UserSettings::load(path);
    // The clock holds `now` by reference, so setting it later moves the venue's time without a new
    // venue.
    VenueBroadcast venue(settings, [&] { return now; });
    const testing::SampleService service(Topics{{"A", "x"}});
    ASSERT_TRUE(service.running());

    EXPECT_EQ(press(service, &venue), Texts{});
    EXPECT_FALSE(pressed);
    // The tick is turned away before the fetch, so the service sees no request at all.
    EXPECT_TRUE(service.requests().empty());

    now = QDateTime(QDate(2026, 12, 31), QTime(1, 30));  // past midnight, inside
    EXPECT_EQ(press(service, &venue), (Texts{u16(kWelcome), u16("第1条，A，x")}));
    EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace sorvane
