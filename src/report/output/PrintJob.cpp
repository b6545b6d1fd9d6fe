/*
 * Routes a finished layout to one of the file writers or to a printer. run() settles the
 * destination, and printPages() sets up the QPrinter and paints the range, repeating it when the
 * printer makes no copies itself.
 */
#include "PrintJob.h"

#include "ArchiveFileWriter.h"
#include "Error.h"
#include "ReportLayout.h"
#include "ReportTextFileWriter.h"
#include "TextFileWriter.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace brevane {

void PrintJob::run(const ReportLayout &layout, const PrintSettings &settings)
{
    // Printer name and copies play no part here, and a device name other than the two tested falls
    // through to the plain text file.
    if (settings.toFile) {
        if (settings.fileDevice == QLatin1String("ReportTextFile"))
            ReportTextFileWriter::write(layout, settings.fileName, settings.fromPage, settings.toPage);
        else if (settings.fileDevice == QLatin1String("ArchiveFile"))
            ArchiveFileWriter::write(layout, settings.fileName, settings.fromPage, settings.toPage);
        else
            TextFileWriter::write(layout, settings.fileName, settings.fromPage, settings.toPage);
        return;
    }
    const QPrinterInfo info = settings.printerName.isEmpty()
        ? QPrinterInfo::defaultPrinter()
        : QPrinterInfo::printerInfo(settings.printerName);
    if (info.isNull())
        throw Error(QStringLiteral("There is no printer installed"));
    QPrinter printer(info, QPrinter::HighResolution);
    printPages(layout, printer, settings.fromPage, settings.toPage, settings.copies);
}

void PrintJob::printPages(const ReportLayout &layout, QPrinter &printer, int fromPage, int toPage, int copies)
{
    // Turns the 1-based range into 0-based pages within the report. From page 5 of a three-page
    // report gives first 4, last 2, and nothing is sent.
    const int first = std::max(1, fromPage) - 1;
    const int last = std::min(layout.pageCount(), toPage) - 1;
    if (first > last)
        return;
    printer.setFullPage(true); // the painter's origin is the paper's corner, as the layout expects
    printer.setPageLayout(layout.pageLayout());
    printer.setDocName(layout.definition().printerSetup.documentName);
    // Where the printer cannot make copies itself, the pages are sent again.
    int passes = 1;
    if (printer.supportsMultipleCopies())
        printer.setCopyCount(std::max(1, copies));
    else
        passes = std::max(1, copies);

    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("Printing to \"%1\" could not start").arg(printer.printerName()));
    painter.setRenderHint(QPainter::Antialiasing);
    // begin() has already opened the first sheet, so newPage() goes before every later one, across
    // passes too: pages 1-2 in 3 passes come out as 1 2 1 2 1 2.
    bool firstPage = true;
    for (int pass = 0; pass < passes; ++pass) {
        for (int page = first; page <= last; ++page) {
            if (!firstPage)
                printer.newPage();
            firstPage = false;
            layout.paintPage(page, painter);
        }
    }
    if (!painter.end())
        throw Error(QStringLiteral("Printing to \"%1\" failed").arg(printer.printerName()));
}

} // namespace brevane
