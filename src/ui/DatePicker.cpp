#include "DatePicker.h"

namespace brevane {

DatePicker::DatePicker(QWidget *parent)
    : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
}

QDateTime DatePicker::dateTime() const
{
    return QDateTime(date(), m_timeOfDay);
}

void DatePicker::setDateTime(const QDateTime &value)
{
    m_timeOfDay = value.time();
    QDateTimeEdit::setDateTime(value);
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // QDateTimeEdit would step through its day, month and year sections first.
    return QWidget::focusNextPrevChild(next);
}

} // namespace brevane
