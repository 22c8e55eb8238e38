// The main window's choices kept between runs: every key written when the user changes it and
// set again by the next run, values the program cannot use, a kept voice the list no longer
// has or has elsewhere, a position on no screen, and writes that wait for the user to finish.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/kept_choices.h"
#include "app/main_window.h"
#include "app/settings_file.h"
#include "app/settings_schema.h"
#include "app/window_controls.h"
#include "hotsearch/globals.h"
#include "hotsearch/voice_settings.h"
#include "speech/speech_engine.h"
#include "tests/app/settings_fixtures.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"

namespace sorvane {
namespace {

using testing::LogCapture;

const QStringList kVoiceNames{QStringLiteral("普通话"), QStringLiteral("粤语"),
                              QStringLiteral("英语")};
const QStringList kVoiceIds{QStringLiteral("Voices\\Tokens\\cmn"),
                            QStringLiteral("Voices\\Tokens\\yue"),
                            QStringLiteral("Voices\\Tokens\\en")};

// One run of the program as far as its kept choices go: the settings read at start, the window
// placed and shown, its voice list filled with `ids` (named after kVoiceNames).
class ProgramRun {
public:
    ProgramRun(const QString& path, QStringList ids = kVoiceIds,
               std::chrono::milliseconds delay = std::chrono::milliseconds(10))
        : settings(UserSettings::load(path)), ids_(std::move(ids)) {
        kept.emplace(
            window, settings, [this] { return ids_; }, delay);
        kept->place_window();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (qsizetype i = 0; i < ids_.size(); ++i)
            window.组合框_语音包库->addItem(kVoiceNames.value(i, ids_[i]));
        window.组合框_语音包库->setCurrentIndex(0);
        emit window.voice_list_filled();
    }
    // As the program ends: what is still waiting is written.
    void end() { window.before_closing(); }

    UserSettings settings;
    MainWindow window;
    std::optional<KeptChoices> kept;

private:
    QStringList ids_;
};

// The choices a window shows when nothing kept applies: the defaults, and the window centred.
void expect_default_choices(const MainWindow& window) {
    EXPECT_EQ(window.滑块条_音量调节->value(), 80);
    EXPECT_EQ(window.滑块条_语速调节->value(), 10);
    EXPECT_TRUE(window.选择框_是否读排序数字->isChecked());
    EXPECT_TRUE(window.选择框_读热搜标题的内容->isChecked());
    EXPECT_EQ(window.test_text(), kInitialTestText);
    MainWindow centred;
    centre_on_screen(centred);
    EXPECT_EQ(window.pos(), centred.pos());
}

class KeptChoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("sorvane.conf"));
    }
    std::optional<QString> in_file(const Setting& key) const {
        return SettingsFile::read(path).value(
            QString::fromUtf8(key.section.data(), key.section.size()),
            QString::fromUtf8(key.key.data(), key.key.size()));
    }

    QTemporaryDir dir;
    QString path;
    LogCapture log;
};

struct RoundTrip {
    const char* what;
    const Setting& key;
    std::function<void(MainWindow&)> change;
    const char* in_file;  // UTF-8
    std::function<bool(MainWindow&)> restored;
};

const RoundTrip kRoundTrips[] = {
    {"the voice, by its identity", kVoice,
     [](MainWindow& w) { w.组合框_语音包库->setCurrentIndex(1); }, "Voices\\Tokens\\yue",
     [](MainWindow& w) { return w.组合框_语音包库->currentIndex() == 1; }},
    {"the volume", kVolume, [](MainWindow& w) { w.滑块条_音量调节->setValue(21); }, "21",
     [](MainWindow& w) { return w.滑块条_音量调节->value() == 21; }},
    {"the rate as the voice's rate", kSpeakingRate,
     [](MainWindow& w) { w.滑块条_语速调节->setValue(0); }, "-10",
     [](MainWindow& w) { return w.滑块条_语速调节->value() == 0; }},
    {"读热搜排序 off", kReadRankNumbers,
     [](MainWindow& w) { w.选择框_是否读排序数字->setChecked(false); }, "false",
     [](MainWindow& w) { return !w.选择框_是否读排序数字->isChecked(); }},
    {"读热搜标题的内容 off", kReadContents,
     [](MainWindow& w) { w.选择框_读热搜标题的内容->setChecked(false); }, "false",
     [](MainWindow& w) { return !w.选择框_读热搜标题的内容->isChecked(); }},
    {"a test text of two lines, spaces at its end and a backslash", kTestText,
     [](MainWindow& w) { w.set_test_text(QStringLiteral("欢迎光临\n今日特价 a\\b  ")); },
     "欢迎光临\\n今日特价 a\\\\b \\u0020",
     [](MainWindow& w) { return w.test_text() == QStringLiteral("欢迎光临\r\n今日特价 a\\b  "); }},
    {"the window's position", kWindowPosition,
     [](MainWindow& w) { w.move(w.pos() + QPoint(37, 23)); }, nullptr, nullptr},
};

TEST_F(KeptChoicesTest, EachChoiceIsWrittenAloneAndTheNextRunStartsWithIt) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QPoint moved_to;
        {
            ProgramRun first(path);
            c.change(first.window);
            moved_to = first.window.pos();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !first.kept->save_pending(); }));
            first.end();
        }
        const QString expected = c.in_file
                                     ? QString::fromUtf8(c.in_file)
                                     : QStringLiteral("%1,%2").arg(moved_to.x()).arg(moved_to.y());
        EXPECT_EQ(in_file(c.key), expected);
        // Only what was changed.
        for (const Setting* other : kSettingsSchema) {
            if (other == &c.key) continue;
            EXPECT_FALSE(in_file(*other).has_value()) << other->key;
        }

        ProgramRun next(path);
        if (c.restored) {
            EXPECT_TRUE(c.restored(next.window));
        } else {
            EXPECT_EQ(next.window.pos(), moved_to);
        }
    }
    EXPECT_TRUE(log.take_warnings().empty());
}

TEST_F(KeptChoicesTest, WithoutAFileAndWithoutAChangeNothingIsWrittenAndAllIsAsEver) {
    {
        ProgramRun run(path);
        expect_default_choices(run.window);
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), 0);
        run.end();
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.take_warnings().empty());
}

struct BadValue {
    const char* line;  // in [voice] or [window]
    const char* section;
};
const BadValue kBadValues[] = {
    {"volume=0", "voice"},        {"volume=80.5", "voice"},     {"volume=", "voice"},
    {"rate=11", "voice"},         {"rate=+3", "voice"},         {"read_rank_numbers=yes", "voice"},
    {"read_contents=1", "voice"}, {"test_text=a\\qb", "voice"}, {"test_text=a\\u12", "voice"},
    {"position=1,2,3", "window"}, {"position=x,y", "window"},
};

TEST_F(KeptChoicesTest, AValueThatCannotBeUsedReadsAsItsDefaultWithAWarning) {
    for (const BadValue& bad : kBadValues) {
        SCOPED_TRACE(bad.line);
        ASSERT_NO_FATAL_FAILURE(
            testing::write_file(path, QByteArray("[") + bad.section + "]\n" + bad.line + "\n"));
        ProgramRun run(path);
        expect_default_choices(run.window);
        EXPECT_EQ(log.take_warnings().size(), 1u);
        // Left as it was for the user to see, until a change of that choice replaces it.
        run.end();
        EXPECT_TRUE(SettingsFile::read(path).bytes().contains(bad.line));
    }
}

TEST_F(KeptChoicesTest, TheVoiceIsFoundByItsIdentityWhereverTheListHasIt) {
    ASSERT_NO_FATAL_FAILURE(testing::write_file(path, "[voice]\nvoice=Voices\\Tokens\\yue\n"));
    {
        // Another voice installed before it, and the list in another order.
        ProgramRun run(path,
                       {QStringLiteral("Voices\\Tokens\\en"), QStringLiteral("Voices\\Tokens\\new"),
                        QStringLiteral("Voices\\Tokens\\yue")});
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), 2);
        EXPECT_TRUE(log.take_warnings().empty());
    }
    {
        // Gone: the first voice, said once, and the kept one stays for the day it is back.
        ProgramRun run(
            path, {QStringLiteral("Voices\\Tokens\\en"), QStringLiteral("Voices\\Tokens\\cmn")});
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), 0);
        EXPECT_EQ(log.take_warnings().size(), 1u);
        run.window.滑块条_音量调节->setValue(50);
        run.end();
        EXPECT_EQ(in_file(kVoice), QStringLiteral("Voices\\Tokens\\yue"));
        EXPECT_EQ(in_file(kVolume), QStringLiteral("50"));
    }
    {
        // No voices at all (no speech engine): nothing to choose, nothing written.
        ProgramRun run(path, {});
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), -1);
        run.end();
        EXPECT_EQ(in_file(kVoice), QStringLiteral("Voices\\Tokens\\yue"));
    }
}

TEST_F(KeptChoicesTest, ANewlyInstalledVoiceIsTheChoiceOnceAndTheUsersChoiceThenHolds) {
    const QString natural = QStringLiteral("piper\\Voices\\Tokens\\zh_CN-chaowen-medium");
    const QStringList with_it{natural, kVoiceIds[0], kVoiceIds[1]};
    {
        // The user picked 粤语; the download ends before that choice was written.
        ProgramRun run(path, kVoiceIds, std::chrono::hours(1));
        run.window.组合框_语音包库->setCurrentIndex(1);
        run.kept->choose_new_voice(QStringLiteral("zh_CN-chaowen-medium"));
        run.end();
        EXPECT_EQ(in_file(kVoice), natural);
    }
    {
        // The next start lists it and speaks with it; the user then goes back to 普通话.
        ProgramRun run(path, with_it);
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), 0);
        run.window.组合框_语音包库->setCurrentIndex(1);
        run.end();
        EXPECT_EQ(in_file(kVoice), kVoiceIds[0]);
    }
    {
        ProgramRun run(path, with_it);
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), 1);
    }
    {
        // Its files gone: the first voice, with a warning, and the choice kept in the file.
        ASSERT_NO_FATAL_FAILURE(testing::write_file(
            path, "[voice]\nvoice=piper\\Voices\\Tokens\\zh_CN-chaowen-medium\n"));
        ProgramRun run(path, kVoiceIds);
        EXPECT_EQ(run.window.组合框_语音包库->currentIndex(), 0);
        EXPECT_EQ(log.take_warnings().size(), 1u);
        run.end();
        EXPECT_EQ(in_file(kVoice), natural);
    }
}

TEST_F(KeptChoicesTest, APositionOnNoScreenIsNotUsed) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint at;
        bool used;
    };
    const Case cases[] = {
        {area.topLeft() + QPoint(40, 30), true},
        {area.bottomRight() - QPoint(300, 40), true},  // partly off, its title bar on
        {area.bottomRight() + QPoint(50, 50), false},
        {QPoint(-20000, -20000), false},
        {area.topLeft() - QPoint(0, 200), false},  // its title bar above the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x());
        ASSERT_NO_FATAL_FAILURE(testing::write_file(
            path,
            QStringLiteral("[window]\nposition=%1,%2\n").arg(c.at.x()).arg(c.at.y()).toUtf8()));
        ProgramRun run(path);
        if (c.used) {
            EXPECT_EQ(run.window.pos(), c.at);
        } else {
            MainWindow centred;
            centre_on_screen(centred);
            EXPECT_EQ(run.window.pos(), centred.pos());
        }
        EXPECT_TRUE(log.take_warnings().empty()) << "a screen gone is no fault of the file";
    }
}

TEST_F(KeptChoicesTest, ASliderDraggedIsWrittenOnceWhenTheUserStopsOrAtTheEnd) {
    ProgramRun run(path, kVoiceIds, std::chrono::hours(1));
    for (int volume = 79; volume >= 30; --volume) run.window.滑块条_音量调节->setValue(volume);
    EXPECT_TRUE(run.kept->save_pending());
    EXPECT_FALSE(QFile::exists(path)) << "not at every step";
    run.end();
    EXPECT_EQ(in_file(kVolume), QStringLiteral("30"));
    EXPECT_FALSE(run.kept->save_pending());

    // The file's other lines stay as they were.
    ASSERT_NO_FATAL_FAILURE(testing::write_file(
        path, "# mine\n[schedule]\ninterval_minutes=15\n\n[voice]\n volume = 30\nunknown=1\n"));
    ProgramRun again(path, kVoiceIds, std::chrono::hours(1));
    again.window.滑块条_音量调节->setValue(64);
    again.end();
    EXPECT_EQ(SettingsFile::read(path).bytes(),
              QByteArray(
                  "# mine\n[schedule]\ninterval_minutes=15\n\n[voice]\n volume = 64\nunknown=1\n"));
}

// The whole way: the voices from the speech engine, the voice set from the controls as every
// speech and broadcast sets it.
TEST_F(KeptChoicesTest, RestartedTheProgramSpeaksWithTheVoiceVolumeRateAndModeLeft) {
    testing::ProgramState program_state;
    const auto run = [&](const std::vector<std::u16string>& names,
                         const std::function<void(MainWindow&, testing::RecordingVoice&)>& act) {
        testing::RecordingVoice voice(3, names);
        SpeechEngine engine;
        speech_engine = &engine;
        {
            UserSettings settings = UserSettings::load(path);
            MainWindow window;
            KeptChoices kept(window, settings);  // the engine's own voice identities
            kept.place_window();
            window.show();
            window.on_main_window_created();
            act(window, voice);
            window.before_closing();
        }
        speech_engine = nullptr;
    };
    run({u"普通话", u"粤语", u"英语"}, [](MainWindow& w, testing::RecordingVoice&) {
        w.组合框_语音包库->setCurrentIndex(1);
        w.滑块条_音量调节->setValue(21);
        w.滑块条_语速调节->setValue(7);
        w.选择框_读热搜标题的内容->setChecked(false);
    });
    EXPECT_EQ(in_file(kVoice),
              QString::fromStdU16String(testing::kRecordingVoiceIdPrefix) + QStringLiteral("粤语"));
    // A voice added before it since.
    run({u"新语音", u"普通话", u"粤语", u"英语"},
        [](MainWindow& w, testing::RecordingVoice& voice) {
            EXPECT_EQ(w.组合框_语音包库->currentText(), QStringLiteral("粤语"));
            EXPECT_FALSE(w.controls().read_contents()) << "content mode off: titles only";
            EXPECT_TRUE(w.controls().read_rank_numbers());
            silence_and_apply_voice_settings(w.controls(), *speech_engine);
            EXPECT_EQ(voice.selected_voice(), 2);
            EXPECT_EQ(voice.volume(), 21);
            EXPECT_EQ(voice.rate(), -3);
        });
}

TEST(KeptTextTest, ATextOfAnyKindComesBackAsItWas) {
    const QString texts[] = {
        QString(),
        QStringLiteral(" 前后有空格 "),
        QStringLiteral("a\\nb"),
        QStringLiteral("一\n二\n\n三"),
        QStringLiteral("tab\there"),
        QString(QChar(0x1B)) + QStringLiteral("x"),
        QStringLiteral("\\"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString kept = kept_text(text);
        for (const QChar c : kept)
            EXPECT_GE(c.unicode(), 0x20) << "no control character in the file";
        EXPECT_EQ(kept.trimmed(), kept) << "nothing the file would trim";
        EXPECT_EQ(text_from_kept(kept), text);
    }
    EXPECT_FALSE(is_kept_test_text(kept_text(QString(kMaxKeptTestText + 1, QLatin1Char('x')))));
}

}  // namespace
}  // namespace sorvane
