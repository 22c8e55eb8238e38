// Both windows and 播报设置 for a keyboard and a screen reader, and the row being read: names
// in the accessible tree, the Tab order, Enter and Space on buttons, Escape on the tip window
// and 播报设置, where they open, the list following the broadcast, and cells cut short with
// "…".
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "app/broadcast_settings.h"
#include "app/broadcast_settings_window.h"
#include "app/day_time_box.h"
#include "app/main_window.h"
#include "app/plain_text.h"
#include "app/tip_window.h"
#include "app/venue_broadcast.h"
#include "app/window_controls.h"
#include "tests/support/test_texts.h"

namespace sorvane {
namespace {

// Shows a real main window and waits until it is active, because the tests send their keys to
// QApplication::focusWidget(), which is null while the application has no active window. The two
// fixtures further down derive from this one and call its SetUp before adding their own state.
// Tests then work on the window's widgets directly, through its WindowControls, or through Qt's
// accessibility interfaces, which is the view a screen reader gets.
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>();
        // The test of where 播报设置 opens counts on this: a window in the middle of the screen leaves
        // room around it, so the one centred over it needs no shifting.
        centre_on_screen(*window);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<MainWindow> window;
};

// Every object under `iface` in the accessible tree, by object name: (name, description).
void walk(QAccessibleInterface* iface, std::map<QString, std::pair<QString, QString>>& found) {
    // Covers both a failed query for the top widget and a child() that gives nothing.
    if (iface == nullptr) return;
    // An element without an object or an object name is left out of the map, but its children are
    // still visited. A parent is stored before its children, so if two objects share a name the
    // one visited later replaces the other.
    if (QObject* object = iface->object(); object && !object->objectName().isEmpty())
        found[object->objectName()] = {iface->text(QAccessible::Name),
                                       iface->text(QAccessible::Description)};
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), found);
}

// Each (object, name) of `names` is in the tree under `top`, with that name and a
// description.
void expect_named(QWidget* top, std::initializer_list<std::pair<const char*, const char*>> names) {
    // The ASSERT in the loop leaves only this function: after a missing object the remaining pairs
    // go unchecked, while the calling test carries on.
    std::map<QString, std::pair<QString, QString>> found;
    walk(QAccessible::queryAccessibleInterface(top), found);
    for (const auto& [object, name] : names) {
        SCOPED_TRACE(object);
        const auto it = found.find(QString::fromUtf8(object));
        ASSERT_NE(it, found.end()) << "not in the accessible tree";
        EXPECT_EQ(it->second.first, QString::fromUtf8(name));
        EXPECT_FALSE(it->second.second.isEmpty()) << "no description";
    }
}

TEST_F(AccessibilityTest, TheAccessibleTreeNamesAndDescribesEveryControl) {
    // A voice chosen: the box is still named for what it is, the voice is its value.
    window->组合框_语音包库->addItem(QStringLiteral("普通话"));
    window->组合框_语音包库->setCurrentIndex(0);
    std::map<QString, std::pair<QString, QString>> found;
    walk(QAccessible::queryAccessibleInterface(window.get()), found);

    // Pairs of object name and the name to be read out. The second cannot be derived from the
    // first: 编辑框_播报文本1, for one, has to be read as 关于.
    const std::pair<const char*, const char*> kNames[] = {
        {"超级列表框_热搜榜", "热搜榜"},
        {"组合框_语音包库", "语音包库"},
        {"滑块条_音量调节", "音量"},  // both sliders sit in the group "语音调节"
        {"滑块条_语速调节", "语速"},
        {"编辑框_播报文本1", "关于"},
        {"编辑框_播报文本", "自定义测试播报文本"},
        {"按钮_播报", "播报"},
        {"按钮_停止", "停止"},
        {"单选框_微博热搜", "微博热搜(默认)"},
        {"选择框_是否读排序数字", "读热搜排序"},
        {"选择框_读热搜标题的内容", "读热搜标题的内容"},
        {"按钮_手动获取", "手动获取播报"},
        {"按钮_赞赏作者", "赞赏作者"},
    };
    for (const auto& [object, name] : kNames) {
        SCOPED_TRACE(object);
        const auto it = found.find(QString::fromUtf8(object));
        ASSERT_NE(it, found.end()) << "not in the accessible tree";
        EXPECT_EQ(it->second.first, QString::fromUtf8(name));
        EXPECT_FALSE(it->second.second.isEmpty()) << "no description";
    }
    QAccessibleInterface* voices = QAccessible::queryAccessibleInterface(window->组合框_语音包库);
    EXPECT_EQ(voices->role(), QAccessible::ComboBox);
    EXPECT_EQ(voices->text(QAccessible::Value), QStringLiteral("普通话"));
    EXPECT_EQ(voices->childCount(), 1) << "the dropped list";
    // Each label names its control as well.
    for (auto [label, control] :
         {std::pair<QLabel*, QWidget*>{window->透明标签2, window->组合框_语音包库},
          {window->透明标签1, window->滑块条_音量调节},
          {window->透明标签3, window->滑块条_语速调节}})
        EXPECT_EQ(label->buddy(), control) << label->text().toStdString();
}

TEST_F(AccessibilityTest, TheHiddenLinkIsReadAsTheLinkOfItsTopicNotAsAnAddress) {
    // The title and the link go into different columns of one row, so the link cell can only get
    // its spoken name by looking at its neighbour: the prefix 热搜链接： followed by the title 春节 放假.
    WindowControls& controls = window->controls();
    const int row = controls.append_row(testing::gbk("春节 放假"));
    controls.set_cell_text(row, kLinkColumn,
                           "https://s.weibo.com/weibo?q=%23%E6%98%A5%E8%8A%82%23&Refer=top");
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(window->超级列表框_热搜榜)->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* link = table->cellAt(row, kLinkColumn);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("热搜链接：春节 放假"));
    EXPECT_EQ(table->cellAt(row, kTitleColumn)->text(QAccessible::Name),
              QStringLiteral("春节 放假"));
    // What a double-click opens is still the address itself.
    EXPECT_EQ(controls.cell_text(row, kLinkColumn),
              "https://s.weibo.com/weibo?q=%23%E6%98%A5%E8%8A%82%23&Refer=top");
}

// Twelve presses from the list give thirteen names, the last equal to the first, which shows that
// the order is a closed ring of twelve stops. A table view can also keep Tab for moving between
// its cells; if this one did, the second name would again be the list.
TEST_F(AccessibilityTest, TabGoesThroughTheWindowFromTheTopLeftPastTheAboutText) {
    window->超级列表框_热搜榜->setFocus(Qt::TabFocusReason);
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 12; ++i) {
        // The key goes to whichever widget has the focus at that moment, so each press continues
        // from where the one before it ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited,
              (QStringList{"超级列表框_热搜榜", "组合框_语音包库", "滑块条_音量调节",
                           "滑块条_语速调节", "编辑框_播报文本", "按钮_播报", "按钮_停止",
                           "单选框_微博热搜", "选择框_是否读排序数字", "选择框_读热搜标题的内容",
                           "按钮_手动获取", "按钮_赞赏作者", "超级列表框_热搜榜"}));
    // The about text still takes the focus from a click, so it can be selected and copied.
    QTest::mouseClick(window->编辑框_播报文本1->viewport(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), window->编辑框_播报文本1);
}

// A QPushButton reacts to Space by itself, but to Return and Enter only when it is a default or
// auto-default button, so these two keys do not work without being arranged for.
TEST_F(AccessibilityTest, EnterReturnAndSpacePressTheFocusedButton) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        QPushButton* button = window->按钮_停止;
        button->setFocus(Qt::TabFocusReason);
        // A new spy for each key starts again at 0, so a click from the key before is not counted.
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(button, key);
        // The count is looked at first because wait() reacts only to a signal still to come; for a
        // click already delivered during keyClick it would run into its time limit. The check
        // after it catches a key that clicks twice.
        EXPECT_TRUE(clicked.count() == 1 || clicked.wait(2000));
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST_F(AccessibilityTest, TheTipWindowTakesTheKeyboardSoEscapeClosesIt) {
    window->按钮_赞赏作者->click();
    // QPointer turns null when the window is deleted, so the wait further down proves that the tip
    // window is gone and not merely hidden.
    QPointer<TipWindow> tip = window->tip_window();
    ASSERT_FALSE(tip.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowActive(tip.data()));
    // The key goes where the keyboard is now, not to the tip window by hand.
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->window(), tip.data());
    QTest::keyClick(keyboard, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(tip.isNull(), 5000);
    EXPECT_EQ(window->tip_window(), nullptr);
}

// ---- 播报设置 -----------------------------------------------------------------------------------

class SettingsWindowKeyboardTest : public AccessibilityTest {
protected:
    // The settings file lies in a new temporary folder, so nothing is there to load and each test
    // begins with the default settings, on which the expected 24:00 and 全部 depend. The folder has
    // to be valid before a path in it is used, and user_settings loaded before venue is built from
    // it.
    void SetUp() override {
        AccessibilityTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        user_settings = UserSettings::load(dir.filePath(QStringLiteral("sorvane.conf")));
        venue.emplace(user_settings);
        open();
    }
    // Ends the broadcast object, and with it the use of the settings, while the main window,
    // user_settings and the folder still exist.
    void TearDown() override { venue.reset(); }

    // Also called by the Escape test to open the window again after closing it. The ASSERTs leave
    // only this function, so a caller in mid-test has to check for a fatal failure itself.
    void open() {
        venue->open_window(window.get());
        settings = venue->window();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    }
    // The field of 播报设置 that holds the keyboard (a time field's own line edit is the field).
    QString field_with_the_keyboard() const {
        // Climbs from the focused widget to the first one whose parent is the window or its button
        // box. With the keyboard in the line edit inside 时间框_结束, the first step does not match and
        // the second gives the time field. Without the test for the button box, 确定 and 取消 would
        // both come out as the box. The result is empty if the focus is nowhere or in another
        // window.
        for (QWidget* widget = QApplication::focusWidget(); widget != nullptr;
             widget = widget->parentWidget())
            if (widget->parentWidget() == settings ||
                widget->parentWidget() == settings->按钮组_确定取消)
                return widget->objectName();
        return {};
    }

    QTemporaryDir dir;
    UserSettings user_settings;
    std::optional<VenueBroadcast> venue;
    BroadcastSettingsWindow* settings = nullptr;
};

TEST_F(SettingsWindowKeyboardTest, EveryFieldIsNamedAndDescribed) {
    expect_named(settings, {
                               {"组合框_每次播报条数", "每次播报条数"},
                               {"编辑框_屏蔽词语", "不播报含有以下词语的话题"},
                               {"选择框_不播报置顶话题", "不播报置顶话题"},
                               {"时间框_开始", "定时播报时段开始"},
                               {"时间框_结束", "定时播报时段结束"},
                               {"选择框_只读新话题", "定时播报只读新话题"},
                               {"按钮_确定", "确定"},
                               {"按钮_取消", "取消"},
                           });
    QAccessibleInterface* count =
        QAccessible::queryAccessibleInterface(settings->组合框_每次播报条数);
    // The values are those of the default settings: no limit on the count, and a period that ends
    // with the day.
    EXPECT_EQ(count->text(QAccessible::Value), QStringLiteral("全部"));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(settings->时间框_结束)->text(QAccessible::Value),
        QStringLiteral("24:00"));
}

TEST_F(SettingsWindowKeyboardTest, TabGoesThroughEveryFieldWithTheEndOfTheDayShown) {
    ASSERT_EQ(settings->时间框_结束->text(), QStringLiteral("24:00")) << "the default period";
    settings->组合框_每次播报条数->setFocus(Qt::TabFocusReason);
    const QStringList fields{"组合框_每次播报条数", "编辑框_屏蔽词语", "选择框_不播报置顶话题",
                             "时间框_开始",         "时间框_结束",     "选择框_只读新话题"};
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        settings->组合框_每次播报条数->setFocus(Qt::TabFocusReason);
        QStringList visited{field_with_the_keyboard()};
        // Six fields and two buttons make eight stops, so the ninth name has to be the first
        // again. A time field that stopped once at its hours and once at its minutes would shift
        // every later name and fail the comparison.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            visited << field_with_the_keyboard();
        }
        ASSERT_EQ(visited.size(), 9);
        EXPECT_EQ(visited.front(), visited.back())
            << "round the window: " << visited.join(' ').toStdString();
        // Backwards the stops come as 0, 7, 6, 5, 4, 3, 2, 1. Reversing all but the first gives 0
        // to 7, so both directions can be compared with the same list.
        QStringList in_order = visited.mid(0, 8);
        if (key == Qt::Key_Backtab) {
            std::reverse(in_order.begin() + 1, in_order.end());
        }
        EXPECT_EQ(in_order.mid(0, 6), fields) << visited.join(' ').toStdString();
        // QDialogButtonBox arranges its buttons by the platform's custom, so their order is not
        // fixed here. Sorting puts 取消 first, as 取 (U+53D6) comes before 确 (U+786E).
        QStringList buttons = in_order.mid(6, 2);
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"按钮_取消", "按钮_确定"}))
            << visited.join(' ').toStdString();
    }
}

struct TypedTime {
    bool end;           // which field
    const char* typed;  // over the whole text, then Tab
    int minutes;        // what the field holds afterwards
};
// Times are in minutes from midnight: 22:30 is 22 * 60 + 30 = 1350. Before each row the test sets
// an end to 24:00 and a start to 00:00, which is why an end that is put back is expected at 1440
// and a start at 0.
const TypedTime kTypedTimes[] = {
    {true, "22:30", 22 * 60 + 30},
    {true, "24:00", 24 * 60},  // the end of the day, typed
    {false, "24:00", 0},       // no start at the end of the day: put back
    {true, "25:00", 24 * 60},  // no such time: put back
    {false, "7:5", 0},         // not a whole time: put back
    {false, "07:05", 7 * 60 + 5},
};

TEST_F(SettingsWindowKeyboardTest, TheTimeFieldsTakeTypedAndSteppedTimes) {
    for (const TypedTime& t : kTypedTimes) {
        SCOPED_TRACE(t.typed);
        DayTimeBox* field = t.end ? settings->时间框_结束 : settings->时间框_开始;
        // Sets the starting value anew, so a row does not depend on what the row before it typed
        // into the same field.
        field->show_minutes(t.end ? 24 * 60 : 0);
        field->setFocus(Qt::TabFocusReason);
        // The keys are typed into the line edit inside the time field, as that is where the text
        // and the cursor are.
        QLineEdit* edit = field->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(t.typed));
        QTest::keyClick(edit, Qt::Key_Tab);
        // Read after Tab has moved the focus on, so this is the value that stays once the field is
        // left. The text is compared too, because refused input such as 25:00 must not remain on
        // show beside a correct number.
        EXPECT_EQ(field->minutes(), t.minutes);
        EXPECT_EQ(field->text(), period_time_text(t.minutes));
    }

    // Up and Down step the part the cursor is in: the hours, then the minutes.
    DayTimeBox* start = settings->时间框_开始;
    start->show_minutes(8 * 60 + 30);
    start->setFocus(Qt::TabFocusReason);
    QLineEdit* edit = start->findChild<QLineEdit*>();
    // Position 0 lies in the hours, so two steps up turn 08:30 into 10:30. Position 5, used next,
    // is behind the last digit, so the step down changes the minutes to 10:29.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(start->text(), QStringLiteral("10:30"));
    edit->setCursorPosition(5);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(start->text(), QStringLiteral("10:29"));
    // The end of the day is as far as the end goes.
    DayTimeBox* end = settings->时间框_结束;
    // Midnight given as an end means the end of that day, so 0 is shown as 24:00 and the field
    // then holds 1440. A step up from there must neither pass it nor wrap round to the morning.
    end->show_minutes(0);
    EXPECT_EQ(end->text(), QStringLiteral("24:00")) << "00:00 as an end";
    end->setFocus(Qt::TabFocusReason);
    QTest::keyClick(end->findChild<QLineEdit*>(), Qt::Key_Up);
    EXPECT_EQ(end->minutes(), 24 * 60);
}

TEST_F(SettingsWindowKeyboardTest, EscapeInAnyFieldClosesItAndChangesNothing) {
    for (const char* name : {"组合框_每次播报条数", "编辑框_屏蔽词语", "选择框_不播报置顶话题",
                             "时间框_开始", "时间框_结束", "选择框_只读新话题", "按钮_确定"}) {
        SCOPED_TRACE(name);
        // The fixture has already opened the window for the first name; from the second name on,
        // the pass before has closed it and it must be opened again.
        if (settings == nullptr) {
            ASSERT_NO_FATAL_FAILURE(open());
        }
        QPointer<BroadcastSettingsWindow> shown = settings;
        auto* field = settings->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(field, nullptr);
        // Without a changed field, closing with Escape and accepting the dialog would leave equal
        // settings, and the comparison with BroadcastSettings{} could not tell them apart.
        settings->选择框_不播报置顶话题->setChecked(true);  // a change Escape drops
        field->setFocus(Qt::TabFocusReason);
        // Sent to the focused widget, which may be a part inside the named field. The field has to
        // let Escape through to the window, or the window stays and the wait runs out.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), 5000);
        EXPECT_EQ(venue->window(), nullptr);
        EXPECT_EQ(venue->settings(), BroadcastSettings{});
        // The window it pointed to has been deleted. Null keeps the next pass from using it and
        // makes that pass open a new one.
        settings = nullptr;
    }
}

TEST_F(SettingsWindowKeyboardTest, ItOpensCentredOverTheMainWindowOrOnTheScreenWithoutIt) {
    // Sum of the horizontal and vertical distance between two centres. QRect works in whole
    // pixels, so the centres of an odd and an even size can differ by one even when the placing is
    // right; the limit of 4 leaves room for that.
    const auto centre_distance = [](const QRect& a, const QRect& b) {
        return (a.center() - b.center()).manhattanLength();
    };
    // Well inside the screen, so that nothing has to be moved to stay on it. Centres meet to
    // within the halving of odd sizes.
    EXPECT_LE(centre_distance(settings->frameGeometry(), window->frameGeometry()), 4);

    settings->close();
    // Waits for the first window to be gone, so that the one measured below is newly placed and
    // not the old one in its old position.
    QTRY_VERIFY_WITH_TIMEOUT(venue->window() == nullptr, 5000);
    // The main window still exists and is still passed to open_window; being hidden is what must
    // make the new window use the screen.
    window->hide();
    venue->open_window(window.get());
    settings = venue->window();
    ASSERT_NE(settings, nullptr);
    // Being exposed is enough here, since only the position is measured and no keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    const QRect screen = settings->screen()->availableGeometry();
    EXPECT_LE(centre_distance(settings->frameGeometry(), screen), 4);
}

class RowBeingReadTest : public AccessibilityTest {
protected:
    // Adds rows 0 to 19. The tests count on 19 being the last row and 20 not existing, and on row
    // 0 having cells whose text they can replace.
    void SetUp() override {
        AccessibilityTest::SetUp();
        list = window->超级列表框_热搜榜;
        for (int i = 0; i < 20; ++i) {
            const int row = window->controls().append_row("row");
            window->controls().set_cell_text(row, kContentColumn, "x");
        }
    }
    bool row_in_view(int row) const {
        // The position counts from the top edge of the visible area and is negative for a row
        // scrolled off above it. A row cut by either edge does not count: 30 pixels high at 80 in
        // an area of 100 ends at 110, so it is not in view.
        const int top = list->rowViewportPosition(row);
        return top >= 0 && top + list->rowHeight(row) <= list->viewport()->height();
    }

    HotSearchListView* list = nullptr;
};

TEST_F(RowBeingReadTest, TheRowIsSelectedAndScrolledIntoViewWithoutTakingTheFocus) {
    window->编辑框_播报文本->setFocus(Qt::OtherFocusReason);
    // The current cell, the sideways scroll position and the focus belong to the user. They are
    // noted here so that each step of the reading can be shown to move the selection and the
    // vertical position without disturbing them.
    const QModelIndex current = list->currentIndex();
    const int across = list->horizontalScrollBar()->value();
    for (const int row : {15, 3, 19}) {  // down, back up, the last
        SCOPED_TRACE(row);
        window->controls().show_row_being_read(row);
        EXPECT_EQ(list->selected_row(), row);
        // Guards against selections piling up: after a second row has been shown, the first must
        // no longer be selected.
        EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
        EXPECT_TRUE(row_in_view(row));
        EXPECT_EQ(QApplication::focusWidget(), window->编辑框_播报文本);
        EXPECT_EQ(list->currentIndex(), current);
        EXPECT_EQ(list->horizontalScrollBar()->value(), across);
    }
    // The user scrolls back to the top: the list stays there until the next row begins.
    list->verticalScrollBar()->setValue(0);
    // Lets queued events run, so that a delayed scroll back to the row being read would show up in
    // the next check.
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->selected_row(), 19);

    // The rows end at 19. A number past the end has to be ignored, leaving the earlier selection
    // rather than clearing it.
    window->controls().show_row_being_read(20);  // no such row
    EXPECT_EQ(list->selected_row(), 19);
}

TEST_F(RowBeingReadTest, ACellTooLongForWhatIsSeenOfItsColumnEndsInAnEllipsisAndTellsItAll) {
    const QString long_title(40, QChar(0x70ED));  // wider than the 200 px title column
    // Narrower than the 400 px content column, wider than the part of it inside the list.
    const QString past_the_edge(28, QChar(0x70ED));
    struct Case {
        int column;
        QString text;
        bool cut;
    };
    // The third text would fit its column, but part of that column lies beyond the edge of the
    // list, so the cut must follow the visible width and not the column width. The uncut case
    // stands first, so that no tip from another case can be on the screen when none is expected.
    const Case cases[] = {
        {kTitleColumn, QStringLiteral("短标题"), false},
        {kTitleColumn, long_title, true},
        {kContentColumn, past_the_edge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        list->item(0, c.column)->setText(c.text);
        const QString shown = list->shown_text(0, c.column);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Without its last character, the ellipsis, the shown text must be an unchanged
            // beginning of the full one.
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
        }
        const QRect cell = list->visualRect(list->model()->index(0, c.column));
        const QPoint at = cell.topLeft() + QPoint(10, cell.height() / 2);
        // This is the event Qt sends when the mouse rests on a widget; sending it directly saves
        // moving the mouse and waiting. It goes to the viewport, whose coordinates visualRect
        // uses, at a point 10 pixels inside the cell.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        // A hidden tip counts as empty text, so one comparison covers both the cut cells, which
        // need a tip with the full text, and the uncut one, which must have none.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
                  c.cut ? plain_tool_tip(c.text) : QString());
        QToolTip::hideText();
    }
}

// A tooltip's text laid out as the tip lays it out, with every resource it asks for noted.
class NotingDocument : public QTextDocument {
public:
    QStringList asked;

protected:
    QVariant loadResource(int, const QUrl& name) override {
        // Notes the name and hands back an empty value, so the test sees what would have been
        // fetched without opening it.
        asked << name.toString();
        return {};
    }
};

TEST_F(RowBeingReadTest, ServiceTextInATooltipIsShownAsTextAndLoadsNothing) {
    const QString cut(40, QChar(0x70ED));  // makes every cell too long, so the tip shows
    // Each text tries a different way for markup to take effect: a tag, a link, entities that must
    // appear as typed and not be decoded, a style rule, a null character before a tag, and a very
    // long run of opening brackets.
    const QString hostile[] = {
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("<b>粗</b><a href=\"file:///etc/passwd\">链接</a>"),
        QStringLiteral("&lt;img src=x&gt; &amp; &#x3c;b&#x3e;"),
        QStringLiteral("<style>*{background:url(/dev/zero)}</style>"),
        QStringLiteral("前") + QChar(0) + QStringLiteral("<img src=/dev/zero>后"),
        QString(10000, QLatin1Char('<')) + QStringLiteral("img src=/dev/zero>"),
    };
    for (const QString& text : hostile) {
        SCOPED_TRACE(text.left(60).toStdString());
        for (const int column : {kTitleColumn, kContentColumn}) {
            list->item(0, column)->setText(text + cut);
            const QRect cell = list->visualRect(list->model()->index(0, column));
            const QPoint at = cell.topLeft() + QPoint(10, cell.height() / 2);
            QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &help);
            // Has to hold before the text is examined: with no tip the text would be empty, and
            // the check that nothing was asked for would pass without proving anything.
            ASSERT_TRUE(QToolTip::isVisible());
            NotingDocument shown;
            shown.setHtml(QToolTip::text());
            // Asking for the size forces the layout, during which images are requested; setHtml
            // alone might leave the list empty too early.
            shown.size();  // laid out, as the tip is
            EXPECT_TRUE(shown.asked.isEmpty()) << shown.asked.join(u' ').toStdString();
            // Null characters are taken out and runs of white space reduced on both sides, so
            // differences in line breaks or spacing do not count. Everything else must match,
            // including each bracket and ampersand of the original text.
            EXPECT_EQ(shown.toPlainText().remove(QChar(0)).simplified(),
                      QString(text + cut).remove(QChar(0)).simplified());
            QToolTip::hideText();
        }
    }
}

}  // namespace
}  // namespace sorvane
