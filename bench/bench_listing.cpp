// The listing over a large working table: time from the press of Print to the first page on
// screen, the first pass (page count), painting every page, the PDF of every page and both text
// outputs, with the peak memory; each against the raw engine reading the same rows. Run under
// the offscreen platform.
#include "ListingPrint.h"
#include "PdfRenderer.h"
#include "Report.h"
#include "ReportLayout.h"
#include "ReportTextFileWriter.h"
#include "TextFileWriter.h"
#include "WorkingTable.h"

#include <QApplication>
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
#include <sys/resource.h>

using namespace brevane;

namespace {

QTextStream out(stdout);

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void fill(WorkingTable &table, int n)
{
    WorkingTable::Batch batch(table);
    for (int i = 0; i < n; ++i) {
        table.append();
        table.setValue(Field::Sel, i % 2 ? QStringLiteral("T") : QStringLiteral("F"));
        table.setValue(Field::PluCode, QStringLiteral("%1").arg(100000 + i, 13, 10, QLatin1Char('0')));
        table.setValue(Field::Desc, QStringLiteral("ITEM %1 SHORT DESCRIPTION").arg(i));
        table.setValue(Field::Balance, i % 3 == 0 ? 0.0 : -double(i % 17) / 4);
        table.setValue(Field::LastDate, QStringLiteral("05/01/2017"));
        table.post();
    }
}

// The engine alone: every row of the file read once, five values each.
double rawRead(const QString &file)
{
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE FROM TMP_TABLE"));
        while (q.next()) {
            for (int c = 0; c < 5; ++c)
                bytes += q.value(c).toString().size();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return bytes > 0 ? ms(clock) : -1;
}

void line(const char *what, double milliseconds, double raw)
{
    out << QStringLiteral("%1 %2 ms   (%3 x raw read)   peak %4 MiB\n")
               .arg(QString::fromLatin1(what), -44)
               .arg(milliseconds, 9, 'f', 1)
               .arg(milliseconds / raw, 7, 'f', 2)
               .arg(peakMiB(), 0, 'f', 0);
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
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

    const double raw = rawRead(table.filePath());
    line("raw engine: read every row", raw, raw);

    // The press: template load, first pass, preview up and its first page painted.
    QFile::copy(QStringLiteral(BREVANE_LISTING_TEMPLATE), dir.filePath(QStringLiteral("PLU_Listing.rtm")));
    QDir::setCurrent(dir.path());
    Report report(table, nullptr);
    double firstPage = -1;
    int pages = 0;
    struct FirstPaint : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("pvPage") && onPaint) {
                auto f = std::move(onPaint);
                onPaint = nullptr;
                f();
            }
            return false;
        }
    } watcher;
    app.installEventFilter(&watcher);
    clock.restart();
    watcher.onPaint = [&] {
        firstPage = ms(clock);
        QTimer::singleShot(0, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
    };
    ListingPrint::run(report);
    app.removeEventFilter(&watcher);
    line("press to first page on screen", firstPage, raw);

    clock.restart();
    const ReportLayout layout(report.definition(), table);
    pages = layout.pageCount();
    line(qPrintable(QStringLiteral("first pass: %1 pages counted").arg(pages)), ms(clock), raw);

    // The second pass over every page, as a preview that rendered them all would.
    {
        QImage image(816, 1056, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        clock.restart();
        for (int p = 0; p < pages; ++p) {
            image.fill(Qt::white);
            QPainter painter(&image);
            layout.paintPage(p, painter);
        }
        line("every page painted at 96 dpi", ms(clock), raw);
    }

    clock.restart();
    TextFileWriter::write(layout, dir.filePath(QStringLiteral("listing.txt")), 1, pages);
    line("Text File", ms(clock), raw);
    clock.restart();
    ReportTextFileWriter::write(layout, dir.filePath(QStringLiteral("emulation.txt")), 1, pages);
    line("Report Emulation Text File", ms(clock), raw);

    if (!qEnvironmentVariableIsSet("BREVANE_BENCH_NO_PDF")) {
        clock.restart();
        PdfRenderer::render(report.definition(), table, dir.filePath(QStringLiteral("listing.pdf")));
        line("every page to PDF", ms(clock), raw);
    }
    return 0;
}
