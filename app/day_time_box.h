// A time of day as the window 播报设置 takes it: "HH:mm", typed or stepped, and for the end
// of a period also "24:00", the end of the day. One field, so Tab leaves it in one step
// whatever it shows.
#pragma once

#include <QSpinBox>

namespace sorvane {

// The value is minutes after midnight: 0 (00:00) to 1439 (23:59) for a period's start,
// 1 (00:01) to 1440 (24:00) for its end. Up and Down step the hours while the cursor is in
// them, else the minutes; a text typed that is not a whole time is put back as it was when
// the field loses the focus.
class DayTimeBox : public QSpinBox {
    Q_OBJECT

public:
    explicit DayTimeBox(bool period_end, QWidget* parent = nullptr);

    // 00:00 as a period's end is the end of the day, 24:00.
    void show_minutes(int minutes);
    int minutes() const { return value(); }

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& position) const override;
    void stepBy(int steps) override;

private:
    bool period_end_;
};

}  // namespace sorvane
