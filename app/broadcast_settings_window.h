// The window "播报设置": the venue's broadcast settings (broadcast_settings.h) as the user
// changes them. Like the tip window it is an independent window of fixed size in the
// program's font, and exists only while it is open. 确定 hands what it shows to the program
// and closes it; 取消 and Escape close it and change nothing. Every field has an accessible
// name and description, and Tab goes through them in the order they are shown.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "app/broadcast_settings.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QKeyEvent;
class QPlainTextEdit;

namespace sorvane {

class DayTimeBox;

class BroadcastSettingsWindow : public QWidget {
    Q_OBJECT

public:
    // `accepted` takes the settings on 确定; saved when they were also written, which closes
    // the window (otherwise it stays open and says that they could not be saved, and why).
    BroadcastSettingsWindow(const BroadcastSettings& shown,
                            std::function<SaveOutcome(const BroadcastSettings&)> accepted,
                            QWidget* parent = nullptr);

    // Shows `settings` in the widgets.
    void show_settings(const BroadcastSettings& settings);
    // What the widgets hold; nothing when the words break their limits.
    std::optional<BroadcastSettings> entered() const;

    QComboBox* 组合框_每次播报条数 = nullptr;
    QPlainTextEdit* 编辑框_屏蔽词语 = nullptr;
    QCheckBox* 选择框_不播报置顶话题 = nullptr;
    DayTimeBox* 时间框_开始 = nullptr;
    DayTimeBox* 时间框_结束 = nullptr;  // up to "24:00", the end of the day
    QCheckBox* 选择框_只读新话题 = nullptr;
    QLabel* 标签_提示 = nullptr;  // why 确定 did not close the window
    QDialogButtonBox* 按钮组_确定取消 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void on_ok();

    std::function<SaveOutcome(const BroadcastSettings&)> accepted_;
};

}  // namespace sorvane
