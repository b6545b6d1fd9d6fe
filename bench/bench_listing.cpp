// The listing over a large working table: time from the press of Print to the first page on
// screen and the first pass (page count), for the deployed template and for a template grouped
// every 50 rows with a stretching memo and a bar code per row (medians of interleaved rounds);
// then painting every page, the PDF of every page and both text outputs, with the peak memory;
// each against the raw engine reading the same rows. Run under the offscreen platform.
#include "ListingPrint.h"
#include "PdfRenderer.h"
#include "Report.h"
#include "ReportLayout.h"
#include "ReportTextFileWriter.h"
#include "TextFileWriter.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

using namespace brevane;

namespace {

QTextStream out(stdout);

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Linux gives the figure in KiB. It is the highest use so far, so each printed peak also includes
// all earlier steps.
double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void fill(WorkingTable &table, int n)
{
    // Open until fill() returns, so the caller's time includes ending it.
    WorkingTable::Batch batch(table);
    // The values depend on i alone, so every start with the same row count prints the same
    // listing. Rows 0 to 49 carry 05/01/2017, rows 50 to 99 carry 06/01/2017, and 100000 rows make
    // 2000 groups.
    for (int i = 0; i < n; ++i) {
        table.append();
        table.setValue(Field::Sel, i % 2 ? QStringLiteral("T") : QStringLiteral("F"));
        table.setValue(Field::PluCode, QStringLiteral("%1").arg(100000 + i, 13, 10, QLatin1Char('0')));
        // Every fourth description wraps onto more lines in the grouped template's memo.
        table.setValue(Field::Desc,
            i % 4 ? QStringLiteral("ITEM %1 SHORT DESCRIPTION").arg(i)
                  : QStringLiteral("ITEM %1 WITH A LONGER DESCRIPTION THAT TAKES MORE THAN ONE LINE").arg(i));
        // Quarters, so that the two-decimal display format has something to show: row 5 gives
        // -1.25, and every third row gives 0.
        table.setValue(Field::Balance, i % 3 == 0 ? 0.0 : -double(i % 17) / 4);
        // A new date every 50 rows: the grouped template's break.
        table.setValue(Field::LastDate, QDate(2017, 1, 5).addDays(i / 50).toString(QStringLiteral("dd/MM/yyyy")));
        table.post();
    }
}

// A template grouped on the date, with a stretching memo and a bar code in the detail band.
QByteArray groupedTemplate()
{
    // Writes one object with its position and size. The extra properties must end with a line
    // break, because the closing "end" follows them directly. They are also filled in last, so a
    // percent sign inside them could not be taken for a placeholder.
    auto textObject = [](const char *cls, const char *name, int left, int top, int width, int height,
                          const QString &more) {
        return QStringLiteral("object %1: %2\nmmLeft = %3\nmmTop = %4\nmmWidth = %5\nmmHeight = %6\n%7end\n")
            .arg(QLatin1String(name), QLatin1String(cls))
            .arg(left)
            .arg(top)
            .arg(width)
            .arg(height)
            .arg(more);
    };
    // Opens the report object, which stays open until the last "end" of the text. Sizes are in
    // thousandths of a millimetre: 215900 by 279401 is a page of 8.5 by 11 inches.
    QString t = QStringLiteral("object ppListing: TppReport\nDataPipelineName = 'ppDBListing'\n"
                               "PrinterSetup.mmPaperHeight = 279401\nPrinterSetup.mmPaperWidth = 215900\n");
    t += QStringLiteral("object ppHeaderBand1: TppHeaderBand\nmmHeight = 12000\n")
        + textObject("TppLabel", "ppLabel1", 2000, 2000, 60000, 5000, QStringLiteral("Caption = 'Grouped listing'\n"))
        + textObject("TppSystemVariable", "ppSystemVariable1", 150000, 2000, 40000, 4000,
            QStringLiteral("VarType = vtPageSetDesc\n"))
        + QStringLiteral("end\n");
    // The memo is 45 mm wide and may stretch, so the long descriptions in every fourth row make
    // the row heights uneven. Pages then cannot be counted by dividing by a fixed height.
    t += QStringLiteral("object ppDetailBand1: TppDetailBand\nmmHeight = 9000\nPrintHeight = phDynamic\n")
        + textObject("TppDBText", "ppDBText1", 2000, 0, 30000, 4000, QStringLiteral("DataField = 'M_PLUCODE'\n"))
        + textObject("TppDBMemo", "ppDBMemo1", 34000, 0, 45000, 4000,
            QStringLiteral("DataField = 'M_DESC'\nStretch = True\n"))
        + textObject("TppDBBarCode", "ppDBBarCode1", 82000, 0, 60000, 8000,
            QStringLiteral("BarCodeType = bcCode128\nDataField = 'M_PLUCODE'\n"))
        + textObject("TppDBText", "ppDBText2", 150000, 0, 25000, 4000,
            QStringLiteral("DataField = 'M_BALANCE'\nDisplayFormat = '#,##0.00'\n"))
        + QStringLiteral("end\n");
    // The header and footer bands sit inside the group object, so the text closes with three ends:
    // the footer band, the group and the report. Both totals name ppGroup1 as the group that
    // resets them.
    t += QStringLiteral("object ppGroup1: TppGroup\nBreakName = 'M_LASTDATE'\nDataPipelineName = 'ppDBListing'\n")
        + QStringLiteral("object ppGroupHeaderBand1: TppGroupHeaderBand\nmmHeight = 6000\n")
        + textObject("TppDBText", "ppDBText3", 2000, 1000, 40000, 4000, QStringLiteral("DataField = 'M_LASTDATE'\n"))
        + QStringLiteral("end\nobject ppGroupFooterBand1: TppGroupFooterBand\nmmHeight = 6000\n")
        + textObject("TppDBCalc", "ppDBCalc1", 2000, 1000, 20000, 4000,
            QStringLiteral("DBCalcType = dcCount\nResetGroup = ppGroup1\n"))
        + textObject("TppDBCalc", "ppDBCalc2", 150000, 1000, 25000, 4000,
            QStringLiteral("DataField = 'M_BALANCE'\nResetGroup = ppGroup1\nDisplayFormat = '#,##0.00'\n"))
        + QStringLiteral("end\nend\nend\n");
    return t.toUtf8();
}

// Takes a copy, because sorting would disturb the caller's order of rounds. With an even count it
// picks the upper of the two middle values: 1, 2, 3 and 4 give 3. An empty list gives -1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The engine alone: every row of the file read once, five values each.
double rawRead(const QString &file)
{
    QElapsedTimer clock;
    clock.start();
    // Adding up the lengths makes use of every value read and shows afterwards whether anything
    // was read at all.
    qint64 bytes = 0;
    {
        // The block ends the query and the handle before removeDatabase(), which needs the
        // connection to be unused.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        // Set before the query runs; it spares Qt from keeping the rows already passed, which
        // would add cost that the engine itself does not have.
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE FROM TMP_TABLE"));
        while (q.next()) {
            for (int c = 0; c < 5; ++c)
                bytes += q.value(c).toString().size();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // A result of -1 means that no text came back. The connection's opening and closing are part
    // of the time.
    return bytes > 0 ? ms(clock) : -1;
}

// The name is padded to 44 characters on the right so that the figures line up. The caller divides
// by the same raw read throughout, which makes the ratios comparable with each other.
void line(const char *what, double milliseconds, double raw)
{
    out << QStringLiteral("%1 %2 ms   (%3 x raw read)   peak %4 MiB\n")
               .arg(QString::fromLatin1(what), -44)
               .arg(milliseconds, 9, 'f', 1)
               .arg(milliseconds / raw, 7, 'f', 2)
               .arg(peakMiB(), 0, 'f', 0);
    // Flushed at once, so that finished results are visible while a long step is still running.
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    // Outlives the table, which is declared after it and so destroyed first.
    QTemporaryDir dir;
    WorkingTable::createFile(dir.path());
    WorkingTable table;
    table.bind(dir.path());
    table.open();
    QElapsedTimer clock;
    clock.start();
    fill(table, rows);
    out << QStringLiteral("rows %1, filled in %2 ms, peak %3 MiB\n")
               .arg(rows)
               .arg(ms(clock), 0, 'f', 0)
               .arg(peakMiB(), 0, 'f', 0);

    // Reads the table's own file through a second connection, after the fill has ended its batch.
    const double raw = rawRead(table.filePath());
    line("raw engine: read every row", raw, raw);

    // The press: template load, first pass, preview up and its first page painted; then the
    // first pass alone. Each template in a directory of its own, in turns.
    QTemporaryDir groupedDir;
    QFile::copy(QStringLiteral(BREVANE_LISTING_TEMPLATE), dir.filePath(QStringLiteral("PLU_Listing.rtm")));
    {
        // The block closes the file, so its content is written out before the report loads it.
        QFile f(groupedDir.filePath(QStringLiteral("PLU_Listing.rtm")));
        f.open(QIODevice::WriteOnly);
        f.write(groupedTemplate());
    }
    Report report(table, nullptr);
    double firstPage = -1;
    // Installed on the application, it sees the events of every object but reacts only to a paint
    // of the widget named pvPage, and once for each callback set.
    struct FirstPaint : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("pvPage") && onPaint) {
                // The callback is taken out and cleared before it runs, so a further paint, even
                // one caused by the callback itself, does not fire it again.
                auto f = std::move(onPaint);
                onPaint = nullptr;
                f();
            }
            // The event is only observed; returning true would keep the page from being painted.
            return false;
        }
    } watcher;
    app.installEventFilter(&watcher);
    const int rounds = qEnvironmentVariableIsSet("BREVANE_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BREVANE_BENCH_ROUNDS") : 5;
    const QString names[2] = { QStringLiteral("deployed listing"), QStringLiteral("grouped, memo and bar code") };
    const QString dirs[2] = { dir.path(), groupedDir.path() };
    // Index 0 is the deployed template and index 1 the grouped one, as in names and dirs.
    std::vector<double> press[2], pass[2];
    int pageCounts[2] = { 0, 0 };
    // The templates take turns within each round, so a slow spell of the machine affects both and
    // not just one.
    for (int round = 0; round < rounds; ++round) {
        for (int v = 0; v < 2; ++v) {
            // Both templates have the same file name, so the current directory decides which one
            // is loaded.
            QDir::setCurrent(dirs[v]);
            // Stays -1 if no page is painted, so a round that never showed its preview cannot pass
            // off the previous round's time as its own.
            firstPage = -1;
            clock.restart();
            watcher.onPaint = [&] {
                firstPage = ms(clock);
                // The close waits for the next turn of the event loop, so that the paint in
                // progress is finished before its window goes away. Without it the preview would
                // stay open and the round would not end.
                QTimer::singleShot(0, [] {
                    if (QWidget *w = QApplication::activeModalWidget())
                        w->close();
                });
            };
            ListingPrint::run(report);
            press[v].push_back(firstPage);
            // Times the building of the layout alone, from the definition that the run above has
            // just loaded. The page count is read after the time is taken.
            clock.restart();
            const ReportLayout counted(report.definition(), table);
            pass[v].push_back(ms(clock));
            pageCounts[v] = counted.pageCount();
        }
    }
    // The later steps need no watching, and the filter would otherwise be called for each of their
    // events.
    app.removeEventFilter(&watcher);
    for (int v = 0; v < 2; ++v) {
        out << QStringLiteral("%1 (%2 pages), median of %3 [min, max]:\n").arg(names[v]).arg(pageCounts[v]).arg(rounds);
        for (auto [what, times] : { std::pair { "press to first page on screen", &press[v] },
                 std::pair { "first pass: pages counted", &pass[v] } })
            out << QStringLiteral("  %1 %2 ms [%3, %4]   (%5 x raw read)\n")
                       .arg(QString::fromLatin1(what), -32)
                       .arg(median(*times), 8, 'f', 1)
                       .arg(*std::min_element(times->begin(), times->end()), 0, 'f', 1)
                       .arg(*std::max_element(times->begin(), times->end()), 0, 'f', 1)
                       .arg(median(*times) / raw, 0, 'f', 2);
    }
    out << QStringLiteral("peak after both: %1 MiB\n").arg(peakMiB(), 0, 'f', 0);
    out.flush();

    // The grouped template's every page, once.
    {
        // The last round loaded the grouped template.
        const ReportLayout grouped(report.definition(), table);
        // The page at 96 dpi: 8.5 x 96 = 816 and 11 x 96 = 1056. The resolution is given per
        // metre, 96 / 0.0254, or about 3780.
        QImage image(816, 1056, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        clock.restart();
        for (int p = 0; p < grouped.pageCount(); ++p) {
            // One image serves all pages, so the previous page has to be wiped. The painter ends
            // with each turn of the loop, before the image is filled again.
            image.fill(Qt::white);
            QPainter painter(&image);
            grouped.paintPage(p, painter);
        }
        line("grouped: every page painted at 96 dpi", ms(clock), raw);
    }

    // The report still holds the grouped template, so the deployed one is loaded explicitly before
    // the layout below is built from it. The steps from here on use that layout or definition.
    QDir::setCurrent(dir.path());
    report.setTemplateFileName(dir.filePath(QStringLiteral("PLU_Listing.rtm")));
    report.loadFromFile();
    const ReportLayout layout(report.definition(), table);
    const int pages = layout.pageCount();

    // The second pass over every page, as a preview that rendered them all would.
    {
        QImage image(816, 1056, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        clock.restart();
        // Pages count from 0 for paintPage(), while the text writers below are given the range 1
        // to pages.
        for (int p = 0; p < pages; ++p) {
            image.fill(Qt::white);
            QPainter painter(&image);
            layout.paintPage(p, painter);
        }
        line("every page painted at 96 dpi", ms(clock), raw);
    }

    // Both text outputs reuse the finished layout, so their times do not include counting the
    // pages.
    clock.restart();
    TextFileWriter::write(layout, dir.filePath(QStringLiteral("listing.txt")), 1, pages);
    line("Text File", ms(clock), raw);
    clock.restart();
    ReportTextFileWriter::write(layout, dir.filePath(QStringLiteral("emulation.txt")), 1, pages);
    line("Report Emulation Text File", ms(clock), raw);

    // Setting the variable to anything, even an empty value, leaves the PDF out.
    if (!qEnvironmentVariableIsSet("BREVANE_BENCH_NO_PDF")) {
        clock.restart();
        // Given the definition and the table instead of the layout, so any layout work it does is
        // part of its time. It runs last, so its memory cannot raise the peaks printed for the
        // other outputs.
        PdfRenderer::render(report.definition(), table, dir.filePath(QStringLiteral("listing.pdf")));
        line("every page to PDF", ms(clock), raw);
    }
    return 0;
}
