// The main window's handlers driven through the real window on the offscreen platform, with a
// recording voice in the object model behind a speech engine of the test's own.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktop_look.h"
#include "app/main_window.h"
#include "app/window_controls.h"
#include "hotsearch/broadcast.h"
#include "hotsearch/globals.h"
#include "platform/com/com.h"
#include "platform/regexp/regexp.h"
#include "platform/stream/stream.h"
#include "site/origins.h"
#include "speech/speech_engine.h"
#include "tests/hotsearch/program_state.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_voice.h"
#include "tests/support/sample_service.h"

namespace sorvane {
namespace {

using testing::MissingVoice;
using testing::RecordingVoice;
using testing::SampleService;
using testing::SampleTopic;
using testing::VoiceCall;
using Kind = VoiceCall::Kind;

std::u16string u16(const char* utf8) {
    return QString::fromUtf8(utf8).toStdU16String();
}

VoiceCall speak(const char* utf8, int flags) {
    return {Kind::speak, u16(utf8), flags};
}
VoiceCall set(Kind kind, int value) {
    return {kind, {}, value};
}

std::string describe(const std::vector<VoiceCall>& calls) {
    std::string out;
    for (const VoiceCall& call : calls) out += to_string(call) + "; ";
    return out;
}

constexpr int kWaitMs = 20000;

class HandlersTest : public ::testing::Test {
protected:
    void TearDown() override { close_window(); }

    // A broadcast still running ends at its next check of the flag, and a worker of the speak
    // button once it has queued its text; their calls on the user-interface thread are
    // served meanwhile, before the window and the engine go.
    void close_window() {
        broadcast_active.store(0);
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return broadcasts_running() == 0 && speech_workers_running() == 0; }, kWaitMs));
        window.reset();
        speech_engine = nullptr;
        engine.reset();
        voice.reset();
        missing.reset();
        opened.clear();
    }

    // The voice, the engine as the program's speech_engine, and the window with its links
    // opened by a fake.
    void open_window(int status_reads_per_text = 3,
                     std::vector<std::u16string> names = {u"Voice A", u"Voice B"},
                     bool voice_available = true) {
        if (voice_available) {
            voice.emplace(status_reads_per_text, std::move(names));
        } else {
            missing.emplace();
        }
        engine = std::make_unique<SpeechEngine>();
        speech_engine = engine.get();
        window = std::make_unique<MainWindow>();
        window->link_opener = [this](const QUrl& link) { opened.push_back(link); };
        centre_on_screen(*window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window created against `service`, with what the retrieval needs besides the voice
    // registered as start-up registers it.
    void open_window_against(const SampleService& service, int status_reads_per_text = 3) {
        platform::regexp::register_classes();
        platform::stream::register_classes();
        ASSERT_TRUE(service.running());
        set_hot_search_origin(service.origin());
        open_window(status_reads_per_text);
        window->on_main_window_created();
    }

    // Appends rows (title, link, content) the way the retrieval and the broadcast do.
    void add_rows(const std::vector<std::array<const char*, 3>>& rows) {
        for (const auto& row : rows) {
            const int index = window->controls().append_row(to_text(QString::fromUtf8(row[0])));
            window->controls().set_cell_text(index, kLinkColumn,
                                             to_text(QString::fromUtf8(row[1])));
            window->controls().set_cell_text(index, kContentColumn,
                                             to_text(QString::fromUtf8(row[2])));
        }
    }

    // A point inside cell (row, column); row -1 means below the last row.
    QPoint point_in(int row, int column) {
        auto* list = window->超级列表框_热搜榜;
        if (row < 0) {
            const int last = list->rowCount() - 1;
            return QPoint(list->columnViewportPosition(0) + 20,
                          list->rowViewportPosition(last) + list->rowHeight(last) + 5);
        }
        return list->visualRect(list->model()->index(row, column)).center();
    }

    // Presses the speak button and waits until its worker has handed the text over.
    std::vector<VoiceCall> press_speak() {
        const size_t before = voice->history().size();
        QTest::mouseClick(window->按钮_播报, Qt::LeftButton);
        const bool handed_over = QTest::qWaitFor(
            [&] {
                const auto calls = voice->history();
                return calls.size() > before && calls.back().kind == Kind::speak &&
                       calls.back().value == 1;
            },
            kWaitMs);
        EXPECT_TRUE(handed_over);
        const auto calls = voice->history();
        return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
    }

    std::vector<std::u16string> spoken_texts() const { return voice->spoken_texts(); }

    testing::ProgramState program_state_;
    std::optional<RecordingVoice> voice;
    std::optional<MissingVoice> missing;
    std::unique_ptr<SpeechEngine> engine;
    std::unique_ptr<MainWindow> window;
    std::vector<QUrl> opened;
};

// ---- on_main_window_created -----------------------------------------------------------------

struct VoiceListCase {
    const char* what;
    std::vector<std::u16string> names;
    int selected;
};

TEST_F(HandlersTest, CreatedFillsTheVoiceListFromTheDescriptionsAndSelectsTheFirst) {
    const VoiceListCase cases[] = {
        {"two voices, in the engine's order", {u"Voice B", u"Voice A"}, 0},
        {"a Chinese description survives the GBK round trip", {u"中文女声"}, 0},
        {"no voices: no item 0, nothing selected", {}, -1},
    };
    for (const VoiceListCase& c : cases) {
        SCOPED_TRACE(c.what);
        open_window(3, c.names);
        window->组合框_语音包库->addItem("left over");  // the list is emptied first
        window->on_main_window_created();
        QComboBox* list = window->组合框_语音包库;
        ASSERT_EQ(list->count(), static_cast<int>(c.names.size()));
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(list->itemText(i).toStdU16String(), c.names[static_cast<size_t>(i)]);
        EXPECT_EQ(list->currentIndex(), c.selected);
        close_window();
    }
}

TEST_F(HandlersTest, CreatedWithoutAVoiceShowsOneProgramModalMessageBox) {
    // As at start-up: the toolkit's own texts in Chinese.
    const std::unique_ptr<QTranslator> chinese(install_translations(*QCoreApplication::instance()));
    ASSERT_NE(chinese, nullptr) << "qtbase_zh_CN.qm is not installed";
    open_window(3, {}, false);
    struct Seen {
        int boxes = 0;
        QString text, title, button_text;
        bool button_has_icon = true;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::Information;
        Qt::WindowModality modality = Qt::NonModal;
        bool has_owner = true;
        bool active_modal = false;
    } seen;
    // Runs inside the box's own event loop: looks at the box, then closes it with OK.
    QTimer inspector;
    inspector.setInterval(0);
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            ++seen.boxes;
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.buttons = box->standardButtons();
            seen.icon = box->icon();
            seen.modality = box->windowModality();
            seen.has_owner = box->parentWidget() != nullptr;
            seen.active_modal = QApplication::activeModalWidget() == box;
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                seen.button_text = ok->text();
                seen.button_has_icon = !ok->icon().isNull();
            }
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    inspector.start();
    window->on_main_window_created();  // returns once the box is closed
    inspector.stop();

    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.text, QStringLiteral("出错，请检查系统TTS语音引擎！"));
    EXPECT_EQ(seen.title, QStringLiteral("信息："));
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.button_text, QStringLiteral("确定"));
    EXPECT_FALSE(seen.button_has_icon);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_FALSE(seen.has_owner);
    EXPECT_TRUE(seen.active_modal);

    // The program stays open with an empty voice list; speak and stop still do no harm.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->组合框_语音包库->count(), 0);
    EXPECT_EQ(window->组合框_语音包库->currentIndex(), -1);
    QTest::mouseClick(window->按钮_播报, Qt::LeftButton);
    QTest::mouseClick(window->按钮_停止, Qt::LeftButton);
    EXPECT_EQ(broadcast_active.load(), 0);
}

TEST(TranslationsTest, WithoutTheTranslationFileTheStandardButtonsStayEnglish) {
    const QTemporaryDir no_translations;
    ASSERT_TRUE(no_translations.isValid());
    EXPECT_EQ(install_translations(*QCoreApplication::instance(), no_translations.path()), nullptr);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："), QStringLiteral("x"),
                    QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
}

// ---- the speak button ------------------------------------------------------------------------

struct SpeakCase {
    const char* what;
    int volume_position, rate_position, voice_index;
    QString test_text;
    std::vector<VoiceCall> expected;  // after the handler's own SelectVoice
};

TEST_F(HandlersTest, SpeakButtonPurgesAppliesTheControlsThenSpeaksTheTestText) {
    open_window();
    window->on_main_window_created();
    const SpeakCase cases[] = {
        {"start positions: rate 0, volume 80",
         80,
         10,
         0,
         QStringLiteral("我是驴"),
         {speak("", 2), set(Kind::volume, 80), set(Kind::rate, 0), set(Kind::voice, 0),
          speak("我是驴", 1)}},
        {"rate slider at 0 is rate -10",
         1,
         0,
         1,
         QStringLiteral("a"),
         {speak("", 2), set(Kind::volume, 1), set(Kind::rate, -10), set(Kind::voice, 1),
          speak("a", 1)}},
        {"rate slider at 20 is rate 10",
         100,
         20,
         0,
         QStringLiteral("b"),
         {speak("", 2), set(Kind::volume, 100), set(Kind::rate, 10), set(Kind::voice, 0),
          speak("b", 1)}},
        {"line breaks reach the voice as CR LF",
         80,
         13,
         1,
         QStringLiteral("一\n二"),
         {speak("", 2), set(Kind::volume, 80), set(Kind::rate, 3), set(Kind::voice, 1),
          speak("一\r\n二", 1)}},
        {"an empty test text is handed over unchanged",
         80,
         10,
         0,
         QString(),
         {speak("", 2), set(Kind::volume, 80), set(Kind::rate, 0), set(Kind::voice, 0),
          speak("", 1)}},
    };
    for (const SpeakCase& c : cases) {
        SCOPED_TRACE(c.what);
        window->滑块条_音量调节->setValue(c.volume_position);
        window->滑块条_语速调节->setValue(c.rate_position);
        window->组合框_语音包库->setCurrentIndex(c.voice_index);
        window->set_test_text(c.test_text);
        std::vector<VoiceCall> expected = {set(Kind::voice, c.voice_index)};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        const auto calls = press_speak();
        EXPECT_EQ(calls, expected) << describe(calls);
        EXPECT_EQ(broadcast_active.load(), 0) << "the test speech leaves the flag alone";
    }
}

TEST_F(HandlersTest, SpeakWorkerReadsTheControlsWhenItRunsNotWhenPressed) {
    open_window();
    window->on_main_window_created();
    // While this thread is busy the worker's reads wait; it sees what the controls hold
    // once they are served.
    const size_t before = voice->history().size();
    QTest::mouseClick(window->按钮_播报, Qt::LeftButton);
    window->滑块条_音量调节->setValue(42);
    window->set_test_text(QStringLiteral("later"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice->history().size() >= before + 6; }, kWaitMs));
    const auto calls = voice->history();
    EXPECT_EQ(calls[before + 2], set(Kind::volume, 42)) << describe(calls);
    EXPECT_EQ(calls[before + 5], speak("later", 1)) << describe(calls);
}

// ---- the stop button -------------------------------------------------------------------------

TEST_F(HandlersTest, StopPurgesTheVoiceAndClearsTheFlag) {
    open_window();
    window->on_main_window_created();
    for (const int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        broadcast_active.store(flag);
        const size_t before = voice->history().size();
        QTest::mouseClick(window->按钮_停止, Qt::LeftButton);
        const auto calls = voice->history();
        EXPECT_EQ(std::vector<VoiceCall>(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                         calls.end()),
                  std::vector<VoiceCall>{speak("", 2)})
            << describe(calls);
        EXPECT_EQ(broadcast_active.load(), 0);
    }
}

// ---- clicks on the list ----------------------------------------------------------------------

struct ListClickCase {
    const char* what;
    int row, column;       // where the click lands; row -1: below the last row
    const char* expected;  // test text afterwards; nullptr: unchanged
};

TEST_F(HandlersTest, ClickOnARowCopiesTitleAndContentIntoTheTestText) {
    open_window();
    add_rows({{"标题一", "https://s.weibo.com/weibo?q=%23A%23&Refer=", "内容一"},
              {"标题二", "https://s.weibo.com/weibo?q=%23B%23&Refer=", ""}});
    const ListClickCase cases[] = {
        {"a row's first cell: title, full-width colon, content", 0, 0, "标题一：内容一"},
        {"content not fetched yet: the text ends with the colon", 1, 0, "标题二："},
        {"below the last row: nothing selected, text kept", -1, 0, nullptr},
        {"a row's content cell selects nothing, text kept", 0, 2, nullptr},
    };
    for (const ListClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A row was selected before: the click's own selection is what counts.
        window->超级列表框_热搜榜->setCurrentCell(1, 0, QItemSelectionModel::ClearAndSelect);
        window->set_test_text(QStringLiteral("unchanged"));
        QTest::mouseClick(window->超级列表框_热搜榜->viewport(), Qt::LeftButton, {},
                          point_in(c.row, c.column));
        EXPECT_EQ(window->test_text(),
                  c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("unchanged"));
    }
    EXPECT_TRUE(opened.empty());
}

struct DoubleClickCase {
    const char* what;
    const char* link;  // the row's hidden link
    bool opened;
    const char* as = nullptr;  // the address handed over, when it is not `link` itself
};

TEST_F(HandlersTest, DoubleClickOpensOnlyAWebLinkOfTheSelectedRow) {
    open_window();
    const DoubleClickCase cases[] = {
        {"https link", "https://s.weibo.com/weibo?q=%23A%23&Refer=", true},
        {"http link with a port", "http://127.0.0.1:8080/weibo?q=%E5%A5%BD&Refer=", true},
        {"a keyword left unencoded is still a web link", "https://s.weibo.com/weibo?q=好&Refer=",
         true, "https://s.weibo.com/weibo?q=%E5%A5%BD&Refer="},
        {"upper-case markup kept in the link", "<A HREF=\"/weibo?q=%23B%23&Refer=", false},
        {"two links merged by the greedy pattern",
         "https://s.weibo.com/weibo?q=%23A%23&Refer=top\" target=\"_blank\">A</a> <a "
         "href=\"/weibo?q=%23B%23&Refer=",
         false},
        {"a file", "file:///etc/passwd", false},
        {"a script", "javascript:alert(1)", false},
        {"no host", "https:///weibo?q=x", false},
        {"an empty link", "", false},
    };
    for (const DoubleClickCase& c : cases) add_rows({{"t", c.link, "c"}});
    testing::LogCapture log;
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const DoubleClickCase& c = cases[row];
        SCOPED_TRACE(c.what);
        opened.clear();
        log.take();
        window->set_test_text(QStringLiteral("unchanged"));
        window->超级列表框_热搜榜->scrollToItem(window->超级列表框_热搜榜->item(row, kTitleColumn));
        const QPoint on_row = point_in(row, 0);
        ASSERT_TRUE(window->超级列表框_热搜榜->viewport()->rect().contains(on_row));
        QTest::mouseClick(window->超级列表框_热搜榜->viewport(), Qt::LeftButton, {}, on_row);
        QTest::mouseDClick(window->超级列表框_热搜榜->viewport(), Qt::LeftButton, {}, on_row);
        ASSERT_EQ(window->超级列表框_热搜榜->selected_row(), row);
        const auto warnings = log.take_warnings();
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
                      QString::fromUtf8(c.as ? c.as : c.link));
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_TRUE(opened.empty());
            // One line for whoever helps the user, never with the link's keyword.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].rfind("sorvane.app: the topic link was not opened", 0), 0u);
            EXPECT_EQ(warnings[0].find("q="), std::string::npos) << warnings[0];
        }
        // A double-click is also a click.
        EXPECT_EQ(window->test_text(), QStringLiteral("t：c"));
    }
}

TEST_F(HandlersTest, DoubleClickWithNoRowSelectedOpensNothing) {
    open_window();
    add_rows({{"t", "https://s.weibo.com/weibo?q=%23A%23&Refer=", "c"}});
    for (const int column : {-1, 2}) {  // below the last row; the row's content cell
        SCOPED_TRACE(column);
        window->超级列表框_热搜榜->setCurrentCell(0, 0, QItemSelectionModel::ClearAndSelect);
        const QPoint away = column < 0 ? point_in(-1, 0) : point_in(0, column);
        QTest::mouseClick(window->超级列表框_热搜榜->viewport(), Qt::LeftButton, {}, away);
        QTest::mouseDClick(window->超级列表框_热搜榜->viewport(), Qt::LeftButton, {}, away);
        EXPECT_EQ(window->超级列表框_热搜榜->selected_row(), -1);
        EXPECT_TRUE(opened.empty());
    }
    // The opener really is reached through a double-click on the row.
    QTest::mouseDClick(window->超级列表框_热搜榜->viewport(), Qt::LeftButton, {}, point_in(0, 0));
    EXPECT_EQ(opened.size(), 1u);
}

// ---- the buttons during a broadcast ----------------------------------------------------------

class BroadcastHandlersTest : public HandlersTest {
protected:
    void SetUp() override {
        HandlersTest::SetUp();
        // A sentence lasts this many status reads. The recording voice reports no events, so
        // the broadcast reads its status once per safety interval: about a second per
        // sentence, long enough for a press to land while it is being "heard".
        open_window_against(service, 50);
    }

    // Presses the fetch button and waits until the first row's sentence has been queued.
    void start_broadcast() {
        QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton);
        ASSERT_EQ(window->超级列表框_热搜榜->rowCount(), 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return spoken_texts().size() >= 2; }, kWaitMs));
        ASSERT_EQ(spoken_texts()[1], u16("第1条，A，x"));
    }

    SampleService service{std::vector<SampleTopic>{{"A", "x"}, {"B", "y"}, {"C", "z"}}};
};

TEST_F(BroadcastHandlersTest, SpeakButtonCutsTheSentenceOffAndTheBroadcastGoesOnAfterIt) {
    ASSERT_NO_FATAL_FAILURE(start_broadcast());
    window->set_test_text(QStringLiteral("测试"));
    QTest::mouseClick(window->按钮_播报, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spoken_texts().size() >= 5; }, kWaitMs))
        << describe(voice->history());

    // The purge drops the first row's sentence; the test text is heard; the broadcast waits
    // for it to end and then speaks its next rows.
    const std::vector<std::u16string> expected = {u16(kWelcomeTextUtf8), u16("第1条，A，x"),
                                                  u16("测试"), u16("第2条，B，y"),
                                                  u16("第3条，C，z")};
    EXPECT_EQ(spoken_texts(), expected) << describe(voice->history());
    // Right before the test text: the test speech's purge and settings, nothing between.
    const auto calls = voice->history();
    const auto test = std::find(calls.begin(), calls.end(), speak("测试", 1));
    ASSERT_GE(test - calls.begin(), 4);
    EXPECT_EQ(std::vector<VoiceCall>(test - 4, test),
              (std::vector<VoiceCall>{speak("", 2), set(Kind::volume, 80), set(Kind::rate, 0),
                                      set(Kind::voice, 0)}))
        << describe(calls);
    EXPECT_EQ(broadcast_active.load(), 1);
    EXPECT_EQ(window->controls().cell_text(2, kContentColumn), "z");
}

TEST_F(BroadcastHandlersTest, AnEmptyListSaysWhyUntilTheNextPressFillsIt) {
    EXPECT_EQ(window->超级列表框_热搜榜->empty_text(), kFirstPressHint) << "before the first press";
    set_hot_search_origin("http://127.0.0.1:1");  // nothing listens there
    QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton);
    EXPECT_EQ(window->超级列表框_热搜榜->rowCount(), 0);
    EXPECT_EQ(window->超级列表框_热搜榜->empty_text(),
              QStringLiteral("无法连接热搜服务，备用热搜接口也无法连接，请检查网络连接"));

    set_hot_search_origin(service.origin());
    QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton);
    EXPECT_EQ(window->超级列表框_热搜榜->rowCount(), 3);
    EXPECT_EQ(window->超级列表框_热搜榜->empty_text(), QString());
}

TEST_F(BroadcastHandlersTest, WhileTheRankingIsFetchedTheListSaysSoAndTheCursorIsBusy) {
    const SampleService slow{
        std::vector<SampleTopic>{{"A", "x"}}, {}, testing::SampleFlavour::plain, 0, 0.5};
    ASSERT_TRUE(slow.running());
    set_hot_search_origin(slow.origin());
    QString seen_text;
    Qt::CursorShape seen_cursor = Qt::ArrowCursor;
    // Runs inside the click, while the request waits for the slow answer.
    QTimer::singleShot(200, window.get(), [&] {
        seen_text = window->超级列表框_热搜榜->empty_text();
        seen_cursor = window->cursor().shape();
    });
    QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton);
    EXPECT_EQ(seen_text, QStringLiteral("正在获取热搜榜…"));
    EXPECT_EQ(seen_cursor, Qt::BusyCursor);
    EXPECT_EQ(window->超级列表框_热搜榜->rowCount(), 1);
    EXPECT_EQ(window->超级列表框_热搜榜->empty_text(), QString());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(BroadcastHandlersTest, StopSilencesTheBroadcastAndNoFurtherRowIsSpoken) {
    ASSERT_NO_FATAL_FAILURE(start_broadcast());
    QTest::mouseClick(window->按钮_停止, Qt::LeftButton);
    EXPECT_EQ(broadcast_active.load(), 0);
    EXPECT_EQ(voice->history().back(), speak("", 2));
    // Once the broadcast has ended, no later row can come.
    ASSERT_TRUE(QTest::qWaitFor([] { return broadcasts_running() == 0; }, kWaitMs));
    EXPECT_EQ(spoken_texts().size(), 2u) << describe(voice->history());
    EXPECT_EQ(voice->history().back(), speak("", 2));
}

// ---- the window during a slow ranking fetch ----------------------------------------------

class SlowServiceHandlersTest : public HandlersTest {
protected:
    void SetUp() override {
        HandlersTest::SetUp();
        open_window_against(service);
    }

    // Presses the fetch button with `during` queued to run 100 ms later, that is while the
    // service keeps the ranking request waiting; true when `during` ran before the press
    // came back.
    bool press_fetch_with(const std::function<void()>& during) {
        bool pressing = true;
        bool ran_inside = false;
        QTimer::singleShot(100, window.get(), [&] {
            ran_inside = pressing;
            during();
        });
        QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton);
        pressing = false;
        return ran_inside;
    }

    void expect_the_rows_of_one_press() {
        ASSERT_EQ(window->超级列表框_热搜榜->rowCount(), 3);
        const char* const names[] = {"A", "B", "C"};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(window->controls().cell_text(row, kTitleColumn), names[row]);
            EXPECT_EQ(window->controls().cell_text(row, kLinkColumn),
                      service.origin() + "/weibo?q=%23" + names[row] + "%23&Refer=");
        }
        const auto paths = service.requests();
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "/top/summary?cate=realtimehot"), 1);
    }

    // Every answer of this service comes a second late.
    SampleService service{std::vector<SampleTopic>{{"A", "x"}, {"B", "y"}, {"C", "z"}},
                          {},
                          testing::SampleFlavour::plain,
                          0,
                          1.0};
};

TEST_F(SlowServiceHandlersTest, EventsAreHandledWhileTheRankingIsFetched) {
    EXPECT_TRUE(press_fetch_with([] {}));
    expect_the_rows_of_one_press();
}

// 停止 ends the ranking request itself and the press with it: the list keeps what it had
// (nothing, since the press emptied it), says that it was stopped, and nothing is spoken.
TEST_F(SlowServiceHandlersTest, AStopDuringTheFetchEndsThePressInSilence) {
    EXPECT_TRUE(press_fetch_with([&] { QTest::mouseClick(window->按钮_停止, Qt::LeftButton); }));
    EXPECT_EQ(broadcast_active.load(), 0);
    EXPECT_EQ(window->超级列表框_热搜榜->rowCount(), 0);
    EXPECT_EQ(window->超级列表框_热搜榜->empty_text(), QStringLiteral("已停止获取热搜榜"));
    // The press has returned without starting a broadcast: nothing can speak any more.
    EXPECT_EQ(broadcasts_running(), 0);
    EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(SlowServiceHandlersTest, ASecondFetchPressDuringTheFetchIsIgnored) {
    EXPECT_TRUE(
        press_fetch_with([&] { QTest::mouseClick(window->按钮_手动获取, Qt::LeftButton); }));
    expect_the_rows_of_one_press();
    EXPECT_EQ(broadcast_active.load(), 1);
}

TEST_F(SlowServiceHandlersTest, TheSpeakButtonDuringTheFetchSpeaksAtOnce) {
    window->set_test_text(QStringLiteral("测试"));
    EXPECT_TRUE(press_fetch_with([&] {
        QTest::mouseClick(window->按钮_播报, Qt::LeftButton);
        // The test text is handed over while the ranking is still being fetched.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !spoken_texts().empty(); }, kWaitMs));
        EXPECT_EQ(spoken_texts().front(), u16("测试"));
    }));
    expect_the_rows_of_one_press();
}

}  // namespace
}  // namespace sorvane
