#include "app/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <iterator>

#include "app/main_window.h"

namespace sorvane {

void describe(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

namespace {

// Return and Enter on a focused push button press it, as Space does. Outside a dialog the
// toolkit leaves both keys to the window, which does nothing with them.
class EnterPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!enter || button == nullptr || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        button->animateClick();
        return true;
    }
};

// The toolkit's own combo box interface names a box by its current item on this platform, so
// a screen reader would announce "普通话" where the control is "语音包库". This one names a box
// by its accessible name and gives the current item as its value; the dropped list is its one
// child, as in the toolkit's.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return box()->currentText();
        // A box without a name of its own is known by its item, as the toolkit has it.
        if (kind == QAccessible::Name && box()->accessibleName().isEmpty())
            return box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return box()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || box()->view() == nullptr) return nullptr;
        return QAccessible::queryAccessibleInterface(box()->view());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == box()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view() != nullptr && box()->view()->isVisible();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (box()->view() != nullptr && box()->view()->isVisible()) {
            box()->hidePopup();
        } else {
            box()->showPopup();
        }
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// For a box that cannot be typed in (one that can keeps the toolkit's interface, with its
// line edit as a child). The interface is made once, perhaps before the box has its name, so
// the name is looked at when it is asked for.
QAccessibleInterface* named_combo_box(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    if (box == nullptr || box->isEditable()) return nullptr;
    return new NamedComboBox(box);
}

}  // namespace

void name_combo_boxes_for_screen_readers() {
    // Once per process; the toolkit keeps its factories until it ends.
    static const bool installed = [] {
        QAccessible::installFactory(named_combo_box);
        return true;
    }();
    (void)installed;
}

void make_accessible(MainWindow& w) {
    name_combo_boxes_for_screen_readers();
    describe(w.超级列表框_热搜榜, QStringLiteral("热搜榜"),
             QStringLiteral("微博实时热搜：每行一个话题的标题和导语，正在播报的一行被选中"));
    describe(w.组合框_语音包库, QStringLiteral("语音包库"), QStringLiteral("播报所用的语音"));
    describe(w.滑块条_音量调节, QStringLiteral("音量"), QStringLiteral("播报的音量，1 到 100"));
    describe(w.滑块条_语速调节, QStringLiteral("语速"),
             QStringLiteral("播报的语速，0 最慢，10 正常，20 最快"));
    describe(w.编辑框_播报文本1, QStringLiteral("关于"), QStringLiteral("关于本程序的说明"));
    describe(w.编辑框_播报文本, QStringLiteral("自定义测试播报文本"),
             QStringLiteral("按“播报”读出这段文字"));
    describe(w.按钮_播报, w.按钮_播报->text(), QStringLiteral("读出自定义测试播报文本"));
    describe(w.按钮_停止, w.按钮_停止->text(), QStringLiteral("停止朗读，结束正在进行的播报"));
    describe(w.单选框_微博热搜, w.单选框_微博热搜->text(), QStringLiteral("播报微博实时热搜"));
    describe(w.选择框_是否读排序数字, w.选择框_是否读排序数字->text(),
             QStringLiteral("播报时在每个标题前读出它的排名"));
    describe(w.选择框_读热搜标题的内容, w.选择框_读热搜标题的内容->text(),
             QStringLiteral("逐条读出标题和导语；不选时只读标题"));
    describe(w.按钮_手动获取, w.按钮_手动获取->text(), QStringLiteral("获取热搜榜并开始播报"));
    describe(w.按钮_赞赏作者, w.按钮_赞赏作者->text(), QStringLiteral("打开赞赏作者窗口"));

    // Each label names its control for a screen reader as well (the "labelled by" relation).
    w.透明标签2->setBuddy(w.组合框_语音包库);
    w.透明标签1->setBuddy(w.滑块条_音量调节);
    w.透明标签3->setBuddy(w.滑块条_语速调节);

    auto* enter = new EnterPressesButton(&w);
    for (QPushButton* button : {w.按钮_播报, w.按钮_停止, w.按钮_手动获取, w.按钮_赞赏作者})
        button->installEventFilter(enter);

    // The about text can still be clicked into, to select and copy it, but Tab passes it by.
    w.编辑框_播报文本1->setFocusPolicy(Qt::ClickFocus);
    // Top left first, then each group from the top: the voice settings, the test text, the
    // kind of ranking and its buttons.
    QWidget* const order[] = {w.超级列表框_热搜榜,
                              w.组合框_语音包库,
                              w.滑块条_音量调节,
                              w.滑块条_语速调节,
                              w.编辑框_播报文本,
                              w.按钮_播报,
                              w.按钮_停止,
                              w.单选框_微博热搜,
                              w.选择框_是否读排序数字,
                              w.选择框_读热搜标题的内容,
                              w.按钮_手动获取,
                              w.按钮_赞赏作者};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace sorvane
