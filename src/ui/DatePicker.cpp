#include "DatePicker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace brevane {

DatePicker::DatePicker(QWidget *parent)
    : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
    lineEdit()->installEventFilter(this);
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

void DatePicker::selectSection(int index)
{
    index = std::clamp(index, 0, sectionCount() - 1);
    setCurrentSectionIndex(index);
    setSelectedSection(sectionAt(index));
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    // The arrows move between the parts whole; with Ctrl QDateTimeEdit would hand them to
    // focusNextPrevChild, which here leaves the control.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)
        && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        selectSection(currentSectionIndex() + (event->key() == Qt::Key_Right ? 1 : -1));
        event->accept();
        return;
    }
    QDateTimeEdit::keyPressEvent(event);
}

void DatePicker::mousePressEvent(QMouseEvent *event)
{
    // With the calendar drop-down, QDateTimeEdit hit-tests the parts of a combo box but reads
    // the result as a spin box's: the frame comes out as the up button and the text's margin
    // as the down button, so a click there would step the day. Only the arrow acts.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QStyle::SubControl part
        = style()->hitTestComplexControl(QStyle::CC_ComboBox, &option, event->position().toPoint(), this);
    if (part == QStyle::SC_ComboBoxArrow) {
        QDateTimeEdit::mousePressEvent(event);
        return;
    }
    event->accept();
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    // A click in the text selects the part under it, so that typing replaces it (the line
    // editor would only place its cursor there, and the digits typed would not fit). A
    // drag still selects what it covers.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
        const bool handled = QDateTimeEdit::eventFilter(watched, event);
        selectSection(currentSectionIndex());
        return handled;
    }
    return QDateTimeEdit::eventFilter(watched, event);
}

} // namespace brevane
