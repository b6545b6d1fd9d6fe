#include "DatePicker.h"

namespace brevane {

DatePicker::DatePicker(QWidget *parent)
    : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // QDateTimeEdit would step through its day, month and year sections first.
    return QWidget::focusNextPrevChild(next);
}

} // namespace brevane
