#include "app/day_time_box.h"

#include <QLineEdit>
#include <QRegularExpression>

#include "app/broadcast_period.h"

namespace sorvane {
namespace {

// The hours are the text's first two characters, the minutes its last two.
constexpr int kHoursEnd = 2;
constexpr int kMinutesStart = 3;

}  // namespace

DayTimeBox::DayTimeBox(bool period_end, QWidget* parent)
    : QSpinBox(parent), period_end_(period_end) {
    if (period_end_) {
        setRange(1, kMinutesPerDay);
    } else {
        setRange(0, kMinutesPerDay - 1);
    }
    setSingleStep(1);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void DayTimeBox::show_minutes(int minutes) {
    setValue(period_end_ && minutes == 0 ? kMinutesPerDay : minutes);
}

QString DayTimeBox::textFromValue(int value) const {
    return period_time_text(value);
}

int DayTimeBox::valueFromText(const QString& text) const {
    const auto minutes = parse_period_time(text.trimmed(), period_end_);
    return minutes ? *minutes : value();
}

QValidator::State DayTimeBox::validate(QString& input, int&) const {
    const auto minutes = parse_period_time(input, period_end_);
    if (minutes && *minutes >= minimum() && *minutes <= maximum()) return QValidator::Acceptable;
    // On the way to a time: up to two digits, a colon, up to two digits.
    static const QRegularExpression partial(QStringLiteral("^[0-9]{0,2}(:[0-9]{0,2})?$"));
    return partial.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void DayTimeBox::stepBy(int steps) {
    const bool hours = lineEdit()->cursorPosition() <= kHoursEnd;
    QSpinBox::stepBy(hours ? steps * 60 : steps);
    // The part stepped stays selected, so the next step moves it again.
    if (hours) {
        lineEdit()->setSelection(0, kHoursEnd);
    } else {
        lineEdit()->setSelection(kMinutesStart, 2);
    }
}

}  // namespace sorvane
