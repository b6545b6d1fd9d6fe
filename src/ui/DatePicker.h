#pragma once

#include <QDateTimeEdit>

namespace brevane {

// A drop-down calendar date picker (DateTimePicker1/2). It holds a full date-time and shows
// only its date; choosing another day keeps the time of day. Tab leaves the control, as in a
// native date picker; the arrow keys and the calendar move within it.
class DatePicker : public QDateTimeEdit {
    Q_OBJECT
    // QDateTimeEdit drops the time when its format shows none, so the picker keeps it.
    Q_PROPERTY(QDateTime dateTime READ dateTime WRITE setDateTime USER true)

public:
    explicit DatePicker(QWidget *parent = nullptr);

    QDateTime dateTime() const;
    void setDateTime(const QDateTime &value);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QTime m_timeOfDay { 0, 0 };
};

} // namespace brevane
