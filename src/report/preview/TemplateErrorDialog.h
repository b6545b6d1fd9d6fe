#pragma once

#include "TemplateLoader.h"

class QWidget;

namespace brevane {

// "Error Reading Template": the error, then "Ignore the error and continue?", with the buttons
// "&Ignore" (default), "Cancel" and "Ignore &All". Closing the box counts as Cancel.
class TemplateErrorDialog : public TemplateErrorHandler {
public:
    explicit TemplateErrorDialog(QWidget *parent = nullptr);
    Choice settingError(const QString &message) override;

private:
    QWidget *m_parent;
};

} // namespace brevane
