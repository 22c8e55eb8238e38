/*
 * Builds the 播报设置 form and moves a BroadcastSettings into its widgets and back. The constructor
 * creates, describes and lays out the widgets, then fills them through show_settings. 确定 runs
 * on_ok, which reads them with entered and passes the result to the accepted_ callback. Words over
 * their limits or a failed save keep the window open, with the reason in the hint label.
 */
#include "app/broadcast_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/accessibility.h"
#include "app/day_time_box.h"
#include "app/desktop_look.h"
#include "app/main_window.h"

namespace sorvane {
namespace {

// Zero means no limit and gets its own wording; 5 gives "前5条".
QString count_text(int count) {
    return count == 0 ? QStringLiteral("全部") : QStringLiteral("前%1条").arg(count);
}

// Returns the widget it was given, so that creating, naming and storing it fit in one expression.
template <class Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// A label that names `control`, for a screen reader too.
QLabel* label_for(QWidget* control, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    return label;
}

}  // namespace

BroadcastSettingsWindow::BroadcastSettingsWindow(
    const BroadcastSettings& shown, std::function<SaveOutcome(const BroadcastSettings&)> accepted,
    QWidget* parent)
    : QWidget(parent), accepted_(std::move(accepted)) {
    setObjectName(QStringLiteral("BroadcastSettingsWindow"));
    // close() also deletes the window, so a plain pointer kept to it dangles after 取消, Escape or a
    // successful 确定.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("播报设置"));
    setWindowFlags(secondary_window_flags());
    // A window of its own takes no font from the main window unless told.
    setFont(main_window_font());

    // Comes before the combo box below is created, so that no toolkit interface can already exist
    // for it.
    name_combo_boxes_for_screen_readers();
    // No tab order is set in this window, so Tab follows the order in which the widgets are
    // created; a new field belongs here at its place on the screen.
    组合框_每次播报条数 = named(new QComboBox(this), "组合框_每次播报条数");
    for (const int count : kTopicCountChoices)
        组合框_每次播报条数->addItem(count_text(count), count);

    编辑框_屏蔽词语 = named(new QPlainTextEdit(this), "编辑框_屏蔽词语");
    // Otherwise Tab would type a tab character into the words instead of moving on to the next
    // field.
    编辑框_屏蔽词语->setTabChangesFocus(true);
    编辑框_屏蔽词语->setFixedSize(320, 120);

    选择框_不播报置顶话题 =
        named(new QCheckBox(QStringLiteral("不播报置顶话题"), this), "选择框_不播报置顶话题");

    时间框_开始 = named(new DayTimeBox(false, this), "时间框_开始");
    时间框_结束 = named(new DayTimeBox(true, this), "时间框_结束");

    选择框_只读新话题 =
        named(new QCheckBox(QStringLiteral("定时播报只读新话题"), this), "选择框_只读新话题");

    标签_提示 = named(new QLabel(this), "标签_提示");
    标签_提示->setTextFormat(Qt::PlainText);
    标签_提示->setWordWrap(true);
    // While hidden the label takes no room in the layout; when on_ok shows it, the window grows to
    // fit.
    标签_提示->hide();

    按钮组_确定取消 = named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this),
        "按钮组_确定取消");
    按钮组_确定取消->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    按钮组_确定取消->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("按钮_确定"));
    按钮组_确定取消->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    按钮组_确定取消->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("按钮_取消"));
    connect(按钮组_确定取消, &QDialogButtonBox::accepted, this, &BroadcastSettingsWindow::on_ok);
    // This path never reaches accepted_, so whatever was edited goes away with the widgets.
    connect(按钮组_确定取消, &QDialogButtonBox::rejected, this, &QWidget::close);

    describe(组合框_每次播报条数, QStringLiteral("每次播报条数"),
             QStringLiteral("一次播报最多读出的话题数"));
    describe(编辑框_屏蔽词语, QStringLiteral("不播报含有以下词语的话题"),
             QStringLiteral("每行一个词语，最多%1个，每个不超过%2个字；"
                            "标题或导语含有其中一个的话题不播报")
                 .arg(kMaxBlockedWords)
                 .arg(kMaxBlockedWordLength));
    describe(选择框_不播报置顶话题, 选择框_不播报置顶话题->text(),
             QStringLiteral("不读排在第一名之前的置顶话题"));
    describe(时间框_开始, QStringLiteral("定时播报时段开始"),
             QStringLiteral("定时播报从这个时间开始，时:分；上下键调整光标所在的时或分"));
    describe(时间框_结束, QStringLiteral("定时播报时段结束"),
             QStringLiteral("定时播报到这个时间为止，时:分，24:00 为一天的结束；"
                            "早于开始时间时跨过午夜"));
    describe(选择框_只读新话题, 选择框_只读新话题->text(),
             QStringLiteral("定时播报只读上次定时播报后新出现的话题，没有新话题时不播报"));
    describe(标签_提示, QStringLiteral("提示"), QStringLiteral("设置为什么没有保存"));
    describe(按钮组_确定取消->button(QDialogButtonBox::Ok), QStringLiteral("确定"),
             QStringLiteral("使设置生效并保存，关闭窗口"));
    describe(按钮组_确定取消->button(QDialogButtonBox::Cancel), QStringLiteral("取消"),
             QStringLiteral("不改变设置，关闭窗口"));

    auto* period = new QHBoxLayout();
    period->addWidget(时间框_开始);
    period->addWidget(label_for(时间框_结束, QStringLiteral("至"), this));
    period->addWidget(时间框_结束);
    period->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(label_for(组合框_每次播报条数, QStringLiteral("每次播报条数："), this), 0, 0);
    layout->addWidget(组合框_每次播报条数, 0, 1, Qt::AlignLeft);
    layout->addWidget(
        label_for(编辑框_屏蔽词语, QStringLiteral("不播报含有以下词语的话题（每行一个）："), this),
        1, 0, 1, 2);
    layout->addWidget(编辑框_屏蔽词语, 2, 0, 1, 2);
    layout->addWidget(选择框_不播报置顶话题, 3, 0, 1, 2);
    layout->addWidget(label_for(时间框_开始, QStringLiteral("定时播报时段："), this), 4, 0);
    layout->addLayout(period, 4, 1);
    layout->addWidget(选择框_只读新话题, 5, 0, 1, 2);
    layout->addWidget(标签_提示, 6, 0, 1, 2);
    layout->addWidget(按钮组_确定取消, 7, 0, 1, 2);
    // Fixed at the size its contents ask for in the program's font.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Has to come last, since it writes to the input widgets created above.
    show_settings(shown);
}

void BroadcastSettingsWindow::show_settings(const BroadcastSettings& settings) {
    // A count the file holds but the window does not offer is shown as one more choice.
    int index = 组合框_每次播报条数->findData(settings.max_topics);
    // With 7 in the file, findData gives -1, "前7条" is appended at index 4 and selected; showing 7
    // again finds that item and adds no second one.
    if (index < 0) {
        组合框_每次播报条数->addItem(count_text(settings.max_topics), settings.max_topics);
        index = 组合框_每次播报条数->count() - 1;
    }
    组合框_每次播报条数->setCurrentIndex(index);
    编辑框_屏蔽词语->setPlainText(settings.blocked_words.join(QLatin1Char('\n')));
    选择框_不播报置顶话题->setChecked(settings.skip_pinned);
    选择框_只读新话题->setChecked(settings.timed_only_new);
    时间框_开始->show_minutes(settings.period.from);
    // An end of 0 appears as "24:00" and is then read back as 1440; BroadcastPeriod::contains
    // answers the same for both.
    时间框_结束->show_minutes(settings.period.to);
}

std::optional<BroadcastSettings> BroadcastSettingsWindow::entered() const {
    const auto words = blocked_words_from_lines(编辑框_屏蔽词语->toPlainText());
    if (!words) return std::nullopt;
    BroadcastSettings settings;
    // The count comes from the item's data, so the wording and position of the choices can change
    // freely.
    settings.max_topics = 组合框_每次播报条数->currentData().toInt();
    settings.blocked_words = *words;
    settings.skip_pinned = 选择框_不播报置顶话题->isChecked();
    settings.timed_only_new = 选择框_只读新话题->isChecked();
    settings.period.from = 时间框_开始->minutes();
    settings.period.to = 时间框_结束->minutes();
    return settings;
}

void BroadcastSettingsWindow::keyPressEvent(QKeyEvent* event) {
    // As a dialog's Escape: 取消.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Other keys, and Escape held with a modifier, take the toolkit's usual path.
    QWidget::keyPressEvent(event);
}

void BroadcastSettingsWindow::on_ok() {
    const auto settings = entered();
    if (!settings) {
        标签_提示->setText(QStringLiteral("词语最多%1个，每个不超过%2个字。")
                               .arg(kMaxBlockedWords)
                               .arg(kMaxBlockedWordLength));
        标签_提示->show();
        return;
    }
    // Calling an empty std::function would throw, so without a callback 确定 just closes the window.
    if (!accepted_) {
        close();
        return;
    }
    // Each press of 确定 with acceptable words calls accepted_ again, so after a failed save the
    // user can correct the cause and press it once more.
    if (const SaveOutcome saved = accepted_(*settings); !saved.saved()) {
        const QString why = unsaved_reason(saved);
        // The line break is added only together with a reason, so an empty one leaves no blank
        // second line.
        标签_提示->setText(QStringLiteral("设置已生效，但未能保存到配置文件。") +
                           (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
        标签_提示->show();
        return;
    }
    close();
}

}  // namespace sorvane
