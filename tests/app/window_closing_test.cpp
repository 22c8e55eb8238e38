// Closing the main window: at once without a timed broadcast; with one, hidden to the tray
// (said once, and 退出 in the tray menu) or, without a tray, only after the user agrees.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/scheduled_broadcast.h"
#include "app/settings_schema.h"
#include "app/tray.h"
#include "app/window_closing.h"
#include "tests/app/fake_tray.h"
#include "tests/hotsearch/program_state.h"

namespace sorvane {
namespace {

using testing::FakeTray;
using testing::FakeTrayState;

class WindowClosingTest : public ::testing::Test {
protected:
    // The window with its timed broadcast at `minutes`, its tray entry a fake one or none.
    // The question is answered `answer`.
    void open(int minutes, bool with_tray, bool answer = false) {
        ASSERT_TRUE(settings.isValid());
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        tray = std::make_shared<FakeTrayState>();
        user_settings = UserSettings::load(settings.filePath(QStringLiteral("sorvane.conf")));
        scheduled = std::make_unique<ScheduledBroadcast>(
            *window, with_tray ? std::make_unique<FakeTray>(tray) : nullptr, user_settings);
        scheduled->schedule().set_interval_minutes(minutes);
        closing = std::make_unique<WindowClosing>(
            *window, *scheduled, [this] { ++quits; },
            [this, answer](QWidget& asked_over) {
                EXPECT_EQ(&asked_over, window.get());
                ++questions;
                return answer;
            });
    }

    void TearDown() override {
        closing.reset();
        scheduled.reset();
        window.reset();
    }

    QAction* menu_entry(const char* text) {
        for (QAction* action : scheduled->menu().actions())
            if (action->text() == QString::fromUtf8(text)) return action;
        return nullptr;
    }

    testing::ProgramState program_state_;
    QTemporaryDir settings;
    UserSettings user_settings;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<FakeTrayState> tray;
    std::unique_ptr<ScheduledBroadcast> scheduled;
    std::unique_ptr<WindowClosing> closing;
    int quits = 0;
    int questions = 0;
};

struct CloseCase {
    const char* what;
    int minutes;
    bool tray;
    bool answer;  // to the question, if asked
    bool ends;
    bool asked;
    bool hidden;
};
const CloseCase kCloseCases[] = {
    {"no timed broadcast, a tray: ends as ever", 0, true, false, true, false, false},
    {"no timed broadcast, no tray: ends as ever", 0, false, false, true, false, false},
    {"a timed broadcast, a tray: hidden, going on", 15, true, false, false, false, true},
    {"a timed broadcast, no tray, 取消: stays", 15, false, false, false, true, false},
    {"a timed broadcast, no tray, 确定: ends", 60, false, true, true, true, false},
};

TEST_F(WindowClosingTest, ACloseEndsTheProgramOnlyWhenNoTimedBroadcastIsLostByIt) {
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.what);
        TearDown();
        quits = questions = 0;
        open(c.minutes, c.tray, c.answer);
        window->close();
        EXPECT_EQ(quits, c.ends ? 1 : 0);
        EXPECT_EQ(questions, c.asked ? 1 : 0);
        // A close that does not end the program leaves the window where it was, or hides it.
        EXPECT_EQ(window->isHidden(), c.hidden);
        EXPECT_EQ(scheduled->schedule().interval_minutes(), c.minutes) << "the schedule as it was";
        EXPECT_EQ(tray->information.size(), c.hidden ? 1 : 0);
        // 退出 is in the tray menu alone.
        EXPECT_EQ(menu_entry(kQuitText) != nullptr, c.tray);
    }
}

TEST_F(WindowClosingTest, HiddenToTheTrayItSaysSoOnceAndTheTrayBringsItBackOrQuits) {
    open(15, true);
    window->close();
    ASSERT_TRUE(window->isHidden());
    ASSERT_EQ(tray->information.size(), 1);
    EXPECT_EQ(tray->information.front(),
              QStringLiteral("定时播报: ") + QString::fromUtf8(kHiddenToTrayText));
    EXPECT_TRUE(tray->information.front().contains(QStringLiteral("退出")));

    // The tray entry shows it again; a second close hides it without a second message.
    ASSERT_TRUE(tray->activated);
    tray->activated();
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(tray->information.size(), 1);
    EXPECT_EQ(quits, 0);

    // 退出, the menu's last entry, ends the program whatever the schedule.
    QAction* quit = menu_entry(kQuitText);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(scheduled->menu().actions().last(), quit);
    quit->trigger();
    EXPECT_EQ(quits, 1);

    // Switched off, the close ends the program again.
    scheduled->schedule().set_interval_minutes(0);
    tray->activated();
    window->close();
    EXPECT_EQ(quits, 2);
}

TEST_F(WindowClosingTest, TheQuestionNamesWhatIsLostAndKeepsTheBroadcastUnlessConfirmed) {
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    struct Answer {
        const char* what;
        std::optional<QMessageBox::ButtonRole> button;  // nothing: Escape
        bool quit;
    };
    const Answer answers[] = {
        {"取消", QMessageBox::RejectRole, false},
        {"Escape", std::nullopt, false},
        {"确定", QMessageBox::AcceptRole, true},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        QString text, title, default_button;
        QStringList buttons;
        // Answered from inside the box's own loop.
        QTimer::singleShot(0, window.get(), [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            title = box->windowTitle();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (!answer.button) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == *answer.button) button->click();
        });
        EXPECT_EQ(confirm_quit_while_scheduled(*window), answer.quit);
        EXPECT_EQ(text, QStringLiteral("定时播报正在运行，关闭窗口将停止定时播报。确定退出吗？"));
        EXPECT_EQ(title, window->windowTitle());
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
        EXPECT_EQ(default_button, QStringLiteral("取消"));
    }
}

}  // namespace
}  // namespace sorvane
