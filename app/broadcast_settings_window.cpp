#include "app/broadcast_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "app/desktop_look.h"
#include "app/main_window.h"

namespace sorvane {
namespace {

constexpr const char* kTimeFormat = "HH:mm";

QString count_text(int count) {
    return count == 0 ? QStringLiteral("全部") : QStringLiteral("前%1条").arg(count);
}

template <class Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

}  // namespace

BroadcastSettingsWindow::BroadcastSettingsWindow(
    const BroadcastSettings& shown, std::function<bool(const BroadcastSettings&)> accepted,
    QWidget* parent)
    : QWidget(parent), accepted_(std::move(accepted)) {
    setObjectName(QStringLiteral("BroadcastSettingsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("播报设置"));
    setWindowFlags(secondary_window_flags());
    // A window of its own takes no font from the main window unless told.
    setFont(main_window_font());

    组合框_每次播报条数 = named(new QComboBox(this), "组合框_每次播报条数");
    for (const int count : kTopicCountChoices)
        组合框_每次播报条数->addItem(count_text(count), count);

    编辑框_屏蔽词语 = named(new QPlainTextEdit(this), "编辑框_屏蔽词语");
    编辑框_屏蔽词语->setTabChangesFocus(true);
    编辑框_屏蔽词语->setFixedSize(320, 120);

    选择框_不播报置顶话题 =
        named(new QCheckBox(QStringLiteral("不播报置顶话题"), this), "选择框_不播报置顶话题");

    时间框_开始 = named(new QTimeEdit(this), "时间框_开始");
    时间框_结束 = named(new QTimeEdit(this), "时间框_结束");
    for (QTimeEdit* field : {时间框_开始, 时间框_结束}) field->setDisplayFormat(kTimeFormat);
    // The end of the day is the field's lowest value under another name.
    时间框_结束->setSpecialValueText(QStringLiteral("24:00"));

    选择框_只读新话题 =
        named(new QCheckBox(QStringLiteral("定时播报只读新话题"), this), "选择框_只读新话题");

    标签_提示 = named(new QLabel(this), "标签_提示");
    标签_提示->setWordWrap(true);
    标签_提示->hide();

    按钮组_确定取消 = named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this),
        "按钮组_确定取消");
    按钮组_确定取消->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    按钮组_确定取消->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(按钮组_确定取消, &QDialogButtonBox::accepted, this, &BroadcastSettingsWindow::on_ok);
    connect(按钮组_确定取消, &QDialogButtonBox::rejected, this, &QWidget::close);

    auto* period = new QHBoxLayout();
    period->addWidget(时间框_开始);
    period->addWidget(new QLabel(QStringLiteral("至"), this));
    period->addWidget(时间框_结束);
    period->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("每次播报条数："), this), 0, 0);
    layout->addWidget(组合框_每次播报条数, 0, 1, Qt::AlignLeft);
    layout->addWidget(new QLabel(QStringLiteral("不播报含有以下词语的话题（每行一个）："), this), 1,
                      0, 1, 2);
    layout->addWidget(编辑框_屏蔽词语, 2, 0, 1, 2);
    layout->addWidget(选择框_不播报置顶话题, 3, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("定时播报时段："), this), 4, 0);
    layout->addLayout(period, 4, 1);
    layout->addWidget(选择框_只读新话题, 5, 0, 1, 2);
    layout->addWidget(标签_提示, 6, 0, 1, 2);
    layout->addWidget(按钮组_确定取消, 7, 0, 1, 2);
    // Fixed at the size its contents ask for in the program's font.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    show_settings(shown);
}

void BroadcastSettingsWindow::show_settings(const BroadcastSettings& settings) {
    // A count the file holds but the window does not offer is shown as one more choice.
    int index = 组合框_每次播报条数->findData(settings.max_topics);
    if (index < 0) {
        组合框_每次播报条数->addItem(count_text(settings.max_topics), settings.max_topics);
        index = 组合框_每次播报条数->count() - 1;
    }
    组合框_每次播报条数->setCurrentIndex(index);
    编辑框_屏蔽词语->setPlainText(settings.blocked_words.join(QLatin1Char('\n')));
    选择框_不播报置顶话题->setChecked(settings.skip_pinned);
    选择框_只读新话题->setChecked(settings.timed_only_new);
    const auto time_of = [](int minutes) {
        return QTime(minutes / 60 % 24, minutes % 60);  // 24:00 is the end field's 00:00
    };
    时间框_开始->setTime(time_of(settings.period.from));
    时间框_结束->setTime(time_of(settings.period.to));
}

std::optional<BroadcastSettings> BroadcastSettingsWindow::entered() const {
    const auto words = blocked_words_from_lines(编辑框_屏蔽词语->toPlainText());
    if (!words) return std::nullopt;
    BroadcastSettings settings;
    settings.max_topics = 组合框_每次播报条数->currentData().toInt();
    settings.blocked_words = *words;
    settings.skip_pinned = 选择框_不播报置顶话题->isChecked();
    settings.timed_only_new = 选择框_只读新话题->isChecked();
    const auto minutes_of = [](QTime time) { return time.hour() * 60 + time.minute(); };
    settings.period.from = minutes_of(时间框_开始->time());
    const int to = minutes_of(时间框_结束->time());
    settings.period.to = to == 0 ? kMinutesPerDay : to;
    return settings;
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
    if (accepted_ && !accepted_(*settings)) {
        标签_提示->setText(QStringLiteral("设置已生效，但未能保存到配置文件。"));
        标签_提示->show();
        return;
    }
    close();
}

}  // namespace sorvane
