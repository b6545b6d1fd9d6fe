#pragma once

#include <QDateTimeEdit>

namespace brevane {

// A drop-down calendar date picker (DateTimePicker1/2). It holds a full date-time and shows
// only its date. Tab leaves the control, as in a native date picker; the arrow keys and the
// calendar move within it.
class DatePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};

} // namespace brevane
