#include "Report.h"

#include "MessageDialogs.h"
#include "PreviewDialog.h"
#include "PrintJob.h"
#include "ReportLayout.h"
#include "ReportPrintDialog.h"
#include "TemplateErrorDialog.h"
#include "TemplateLoader.h"

#include <QFileInfo>
#include <QWidget>

namespace brevane {

struct Report::Private {
    Private(WorkingTable &t, QWidget *parent)
        : table(t)
        , dialogParent(parent)
    {
    }
    WorkingTable &table;
    QWidget *dialogParent;
    ReportDefinition definition = ReportDefinition::builtInListing();
    QString templateFileName;
    QString loadedFileName; // of the template the definition was loaded from
    bool previewOpen = false;
    PreviewDialog::HandlerRunner handlerRunner;
};

Report::Report(WorkingTable &pipelineTable, QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(pipelineTable, dialogParent))
{
    setObjectName(QStringLiteral("ppListing"));
}

Report::~Report() = default;

const ReportDefinition &Report::definition() const
{
    return d->definition;
}

void Report::setDefinition(ReportDefinition definition)
{
    d->definition = std::move(definition);
    d->loadedFileName.clear();
}

void Report::setTemplateFileName(const QString &path)
{
    d->templateFileName = path;
}

QString Report::templateFileName() const
{
    return d->templateFileName;
}

void Report::loadFromFile()
{
    // The definition is replaced only by a load that went through; any error leaves it whole.
    TemplateErrorDialog dialog(d->dialogParent);
    ReportDefinition loaded = TemplateLoader::load(d->templateFileName, dialog);
    d->definition = std::move(loaded);
    d->loadedFileName = QFileInfo(d->templateFileName).fileName();
}

void Report::setDeviceType(const QString &deviceType)
{
    d->definition.deviceType = deviceType;
}

void Report::setAllowPrintToFile(bool allow)
{
    d->definition.allowPrintToFile = allow;
}

void Report::setHandlerRunner(PreviewDialog::HandlerRunner runner)
{
    d->handlerRunner = std::move(runner);
}

bool Report::isPreviewOpen() const
{
    return d->previewOpen;
}

void Report::print()
{
    if (d->previewOpen)
        return;
    // Its errors name the template the definition came from (none for the built-in one).
    const ReportLayout layout(
        d->definition, d->table, QDateTime::currentDateTime(), QLocale::system(), d->loadedFileName);
    if (layout.hasNoData()) {
        // The template's no-data setting: the dialog first, then a page only if it asks for one.
        if (layout.noData("ndMessageDialog"))
            MessageDialogs::information(d->dialogParent, ReportLayout::noDataMessage());
        if (!layout.noData("ndBlankPage") && !layout.noData("ndMessageOnPage")
            && !layout.noData("ndBlankReport"))
            return;
    }

    if (d->definition.deviceType.compare(QLatin1String("Printer"), Qt::CaseInsensitive) == 0) {
        PrintSettings settings;
        settings.toPage = layout.pageCount();
        if (d->definition.showPrintDialog) {
            ReportPrintDialog dialog(d->definition, layout.pageCount(), d->dialogParent);
            if (dialog.exec() != QDialog::Accepted)
                return;
            settings = dialog.settings();
        }
        PrintJob::run(layout, settings);
        return;
    }

    // Every other device shows the preview, from which the operator prints.
    PreviewDialog preview(layout, d->dialogParent, d->handlerRunner);
    d->previewOpen = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset { d->previewOpen };
    preview.exec();
}

} // namespace brevane
