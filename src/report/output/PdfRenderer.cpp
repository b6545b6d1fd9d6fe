/*
 * Builds a ReportLayout, which does the first pass, and paints its pages one after another through
 * a single QPainter on a QPdfWriter.
 */
#include "PdfRenderer.h"

#include "Error.h"
#include "ReportLayout.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>

namespace brevane {

void PdfRenderer::render(const ReportDefinition &definition, WorkingTable &table, const QString &pdfPath,
    const QString &templateName)
{
    const ReportLayout layout(
        definition, table, QDateTime::currentDateTime(), QLocale::system(), templateName);
    QPdfWriter writer(pdfPath);
    // The page layout must be set before begin(), which opens the first page with it; that is also
    // why newPage() is called only from the second page on.
    writer.setPageLayout(layout.pageLayout());
    writer.setTitle(definition.printerSetup.documentName);
    writer.setCreator(QStringLiteral("Brevane"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Error(QStringLiteral("Cannot create file \"%1\"").arg(QDir::toNativeSeparators(pdfPath)));
    for (int page = 0; page < layout.pageCount(); ++page) {
        if (page > 0)
            writer.newPage();
        layout.paintPage(page, painter);
    }
    painter.end();
}

} // namespace brevane
