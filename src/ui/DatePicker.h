#pragma once

#include <QDateTimeEdit>

namespace brevane {

// A drop-down calendar date picker (DateTimePicker1/2). It holds a full date-time and shows
// only its date; choosing another day keeps the time of day. It edits like a native date
// picker: a click selects the day, month or year under it and typing replaces it; Left and
// Right (with or without Ctrl) select the previous or next part; Up and Down change the
// selected part; Tab leaves the control. A click on the frame changes nothing.
class DatePicker : public QDateTimeEdit
{
    Q_OBJECT
    // QDateTimeEdit drops the time when its format shows none, so the picker keeps it.
    Q_PROPERTY(QDateTime dateTime READ dateTime WRITE setDateTime USER true)

public:
    explicit DatePicker(QWidget *parent = nullptr);

    QDateTime dateTime() const;
    void setDateTime(const QDateTime &value);

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectSection(int index);

    QTime m_timeOfDay { 0, 0 };
};

} // namespace brevane
