// The data grid over a large working table: time to the first painted screen, per page down,
// per flag flip, and the fill of the table with the grid bound and shown against the same fill
// unbound and against the raw engine writing the same rows. Run under the offscreen platform.
#include "DBGrid.h"
#include "Error.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <sys/resource.h>

using brevane::DBGrid;
using brevane::Field;
using brevane::WorkingTable;

namespace {

QTextStream out(stdout);

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The rows as the search appends them: one append, five fields, one post each, in one batch.
void fill(WorkingTable &table, int n)
{
    WorkingTable::Batch batch(table);
    for (int i = 0; i < n; ++i) {
        table.append();
        table.setAsString(QStringLiteral("SEL"), QStringLiteral("F"));
        table.setAsString(
            QStringLiteral("M_PLUCODE"), QStringLiteral("%1").arg(100000 + i, 13, 10, QLatin1Char('0')));
        table.setAsString(QStringLiteral("M_DESC"), QStringLiteral("ITEM %1 SHORT DESCRIPTION").arg(i));
        table.setAsFloat(QStringLiteral("M_BALANCE"), i % 3 == 0 ? 0.0 : -double(i % 17));
        table.setAsString(QStringLiteral("M_LASTDATE"), QStringLiteral("2017/01/05"));
        table.post();
    }
}

// The same rows straight into the engine: one prepared statement, one transaction.
double rawFill(const QString &directory, int n)
{
    WorkingTable::createFile(directory);
    double elapsed = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(directory + QStringLiteral("/TMP_TABLE.DB"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        QElapsedTimer clock;
        clock.start();
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO TMP_TABLE (SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE) "
                                 "VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < n; ++i) {
            q.bindValue(0, QStringLiteral("F"));
            q.bindValue(1, QStringLiteral("%1").arg(100000 + i, 13, 10, QLatin1Char('0')));
            q.bindValue(2, QStringLiteral("ITEM %1 SHORT DESCRIPTION").arg(i));
            q.bindValue(3, i % 3 == 0 ? 0.0 : -double(i % 17));
            q.bindValue(4, QStringLiteral("2017/01/05"));
            if (!q.exec())
                throw brevane::Error(q.lastError().text());
        }
        db.commit();
        elapsed = ms(clock);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return elapsed;
}

// The grid as the window holds it, 537 x 283 on a window of its own.
struct Window {
    explicit Window(WorkingTable *table)
    {
        window.resize(569, 471);
        grid = new DBGrid(&window);
        grid->setGeometry(8, 38, 537, 283);
        grid->setTable(table);
    }
    void showAndPaint()
    {
        window.show();
        grid->setFocus();
        paint();
    }
    void paint()
    {
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        grid->verticalHeader()->viewport()->repaint();
    }
    void key(int k)
    {
        QKeyEvent press(
            QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(grid, &press);
    }
    QWidget window;
    DBGrid *grid = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    try {
        QTemporaryDir rawDir, dir;
        out << "rows: " << n << "\n";
        const double raw = rawFill(rawDir.path(), n);
        out << QStringLiteral("raw engine fill:                 %1 ms\n").arg(raw, 0, 'f', 1);

        WorkingTable::createFile(dir.path());
        WorkingTable table;
        table.bind(dir.path());
        table.open();

        QElapsedTimer clock;
        clock.start();
        fill(table, n);
        const double unbound = ms(clock);
        out << QStringLiteral("table fill, no grid:             %1 ms  (%2 x raw)\n")
                   .arg(unbound, 0, 'f', 1)
                   .arg(unbound / raw, 0, 'f', 2);
        const long peakUnbound = peakKiB();

        {
            table.reset();
            Window w(&table);
            w.showAndPaint();
            clock.restart();
            fill(table, n);
            w.paint();
            const double bound = ms(clock);
            out << QStringLiteral("table fill, grid bound, shown:   %1 ms  (%2 x raw, %3 x unbound)\n")
                       .arg(bound, 0, 'f', 1)
                       .arg(bound / raw, 0, 'f', 2)
                       .arg(bound / unbound, 0, 'f', 2);
            if (w.grid->currentIndex().row() != table.currentRow())
                out << "  (the grid's current row does not follow the table)\n";
        }

        {
            clock.restart();
            Window w(&table);
            w.showAndPaint();
            const double first = ms(clock);
            out << QStringLiteral("first screen of %1 rows:     %2 ms\n").arg(n).arg(first, 0, 'f', 1);

            w.key(Qt::Key_Home);
            table.first();
            const int pages = 200;
            clock.restart();
            for (int i = 0; i < pages; ++i) {
                w.key(Qt::Key_PageDown);
                w.paint();
            }
            out << QStringLiteral("page down (with paint):          %1 ms each, at row %2\n")
                       .arg(ms(clock) / pages, 0, 'f', 3)
                       .arg(table.currentRow());

            for (int i = 0; i < 3000; ++i)
                table.next();
            w.paint();
            const int flips = 200;
            clock.restart();
            for (int i = 0; i < flips; ++i) {
                w.key(Qt::Key_Space);
                w.paint();
            }
            out << QStringLiteral("flag flip (with paint):          %1 ms each\n")
                       .arg(ms(clock) / flips, 0, 'f', 3);
            clock.restart();
            w.key(Qt::Key_Down); // posts the flipped row
            w.paint();
            out << QStringLiteral("post of the flipped row:         %1 ms\n").arg(ms(clock), 0, 'f', 3);

            clock.restart();
            table.setEverySelectionFlag(QStringLiteral("T"));
            w.paint();
            const double selectAll = ms(clock);
            out << QStringLiteral("Select All, grid bound:          %1 ms\n").arg(selectAll, 0, 'f', 1);
        }
        clock.restart();
        table.setEverySelectionFlag(QStringLiteral("F"));
        out << QStringLiteral("Select All, no grid:             %1 ms\n").arg(ms(clock), 0, 'f', 1);

        out << QStringLiteral("peak memory: %1 MiB after the unbound fill, %2 MiB at the end\n")
                   .arg(peakUnbound / 1024.0, 0, 'f', 1)
                   .arg(peakKiB() / 1024.0, 0, 'f', 1);
    } catch (const brevane::Error &e) {
        out << "error: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
