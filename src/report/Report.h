#pragma once

#include "PreviewDialog.h"
#include "ReportDefinition.h"

#include <QObject>
#include <QString>
#include <memory>

class QWidget;

namespace brevane {

class WorkingTable;

// ppListing: the banded report over the working table (its pipeline ppDBListing). It holds a
// definition (the built-in one until the first successful load), loads templates, and prints
// to the screen preview, from which the operator prints on paper or to a file.
class Report : public QObject
{
    Q_OBJECT

public:
    Report(WorkingTable &pipelineTable, QWidget *dialogParent, QObject *parent = nullptr);
    ~Report() override;

    const ReportDefinition &definition() const;
    void setDefinition(ReportDefinition definition);

    // Template.FileName and LoadFromFile. Errors: "File not found: <path>",
    // "Cannot open file \"<path>\". <reason>", "Invalid Template Format"; a setting that cannot
    // be read asks "Error Reading Template" (Ignore / Cancel / Ignore All). A failed or
    // cancelled load keeps the previous definition.
    void setTemplateFileName(const QString &path);
    QString templateFileName() const;
    void loadFromFile();

    void setDeviceType(const QString &deviceType);
    void setAllowPrintToFile(bool allow);

    // With the device "Screen": the modal preview; returns when it is closed. Does nothing
    // while a preview of this report is open. Without data, the template's NoDataBehaviors:
    // ndMessageDialog shows the Information box first, and the report goes on to its page only
    // with ndBlankPage, ndMessageOnPage or ndBlankReport.
    void print();
    bool isPreviewOpen() const;
    // How the preview runs its own handlers (the window hands in HandlerGuard::run).
    void setHandlerRunner(PreviewDialog::HandlerRunner runner);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
