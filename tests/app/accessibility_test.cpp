// The main window for a keyboard and a screen reader, and the row being read: names in the
// accessible tree, the Tab order, Enter and Space on buttons, Escape on the tip window, the
// list following the broadcast, and cells cut short with "…".
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

#include <map>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/plain_text.h"
#include "app/tip_window.h"
#include "app/window_controls.h"

namespace sorvane {
namespace {

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>();
        centre_on_screen(*window);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<MainWindow> window;
};

// Every object under `iface` in the accessible tree, by object name: (name, description).
void walk(QAccessibleInterface* iface, std::map<QString, std::pair<QString, QString>>& found) {
    if (iface == nullptr) return;
    if (QObject* object = iface->object(); object && !object->objectName().isEmpty())
        found[object->objectName()] = {iface->text(QAccessible::Name),
                                       iface->text(QAccessible::Description)};
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), found);
}

TEST_F(AccessibilityTest, TheAccessibleTreeNamesAndDescribesEveryControl) {
    std::map<QString, std::pair<QString, QString>> found;
    walk(QAccessible::queryAccessibleInterface(window.get()), found);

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
}

TEST_F(AccessibilityTest, TabGoesThroughTheWindowFromTheTopLeftPastTheAboutText) {
    window->超级列表框_热搜榜->setFocus(Qt::TabFocusReason);
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 12; ++i) {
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

TEST_F(AccessibilityTest, EnterReturnAndSpacePressTheFocusedButton) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        QPushButton* button = window->按钮_停止;
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(button, key);
        EXPECT_TRUE(clicked.count() == 1 || clicked.wait(2000));
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST_F(AccessibilityTest, EscapeClosesTheTipWindow) {
    window->按钮_赞赏作者->click();
    QPointer<TipWindow> tip = window->tip_window();
    ASSERT_FALSE(tip.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip.data()));
    QTest::keyClick(tip.data(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(tip.isNull(), 5000);
    EXPECT_EQ(window->tip_window(), nullptr);
}

class RowBeingReadTest : public AccessibilityTest {
protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        list = window->超级列表框_热搜榜;
        for (int i = 0; i < 20; ++i) {
            const int row = window->controls().append_row("row");
            window->controls().set_cell_text(row, kContentColumn, "x");
        }
    }
    bool row_in_view(int row) const {
        const int top = list->rowViewportPosition(row);
        return top >= 0 && top + list->rowHeight(row) <= list->viewport()->height();
    }

    HotSearchListView* list = nullptr;
};

TEST_F(RowBeingReadTest, TheRowIsSelectedAndScrolledIntoViewWithoutTakingTheFocus) {
    window->编辑框_播报文本->setFocus(Qt::OtherFocusReason);
    const QModelIndex current = list->currentIndex();
    const int across = list->horizontalScrollBar()->value();
    for (const int row : {15, 3, 19}) {  // down, back up, the last
        SCOPED_TRACE(row);
        window->controls().show_row_being_read(row);
        EXPECT_EQ(list->selected_row(), row);
        EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
        EXPECT_TRUE(row_in_view(row));
        EXPECT_EQ(QApplication::focusWidget(), window->编辑框_播报文本);
        EXPECT_EQ(list->currentIndex(), current);
        EXPECT_EQ(list->horizontalScrollBar()->value(), across);
    }
    // The user scrolls back to the top: the list stays there until the next row begins.
    list->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->selected_row(), 19);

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
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
        }
        const QRect cell = list->visualRect(list->model()->index(0, c.column));
        const QPoint at = cell.topLeft() + QPoint(10, cell.height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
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
        asked << name.toString();
        return {};
    }
};

TEST_F(RowBeingReadTest, ServiceTextInATooltipIsShownAsTextAndLoadsNothing) {
    const QString cut(40, QChar(0x70ED));  // makes every cell too long, so the tip shows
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
            ASSERT_TRUE(QToolTip::isVisible());
            NotingDocument shown;
            shown.setHtml(QToolTip::text());
            shown.size();  // laid out, as the tip is
            EXPECT_TRUE(shown.asked.isEmpty()) << shown.asked.join(u' ').toStdString();
            EXPECT_EQ(shown.toPlainText().remove(QChar(0)).simplified(),
                      QString(text + cut).remove(QChar(0)).simplified());
            QToolTip::hideText();
        }
    }
}

}  // namespace
}  // namespace sorvane
