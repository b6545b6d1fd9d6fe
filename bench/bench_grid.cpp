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

// Keeps the fraction, which the short steps need: 412000 ns is 0.412 ms.
double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Linux reports the peak resident size in KiB. It is a high-water mark for the whole process and
// never falls, so the order of the measurements matters.
long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The rows as the search appends them: one append, five fields, one post each, in one batch.
void fill(WorkingTable &table, int n)
{
    // Lives until fill() returns, so whatever ending the batch costs falls within the caller's
    // timing.
    WorkingTable::Batch batch(table);
    for (int i = 0; i < n; ++i) {
        table.append();
        table.setAsString(QStringLiteral("SEL"), QStringLiteral("F"));
        // Thirteen digits with leading zeros, a different code in each row: row 0 has
        // 0000000100000.
        table.setAsString(
            QStringLiteral("M_PLUCODE"), QStringLiteral("%1").arg(100000 + i, 13, 10, QLatin1Char('0')));
        table.setAsString(QStringLiteral("M_DESC"), QStringLiteral("ITEM %1 SHORT DESCRIPTION").arg(i));
        // Every third row has no balance and the others cycle through small negative values: row 3
        // gives 0, row 4 gives -4 and row 20 gives -3. rawFill() must use the same formulas, or
        // the two times no longer compare equal work.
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
        // The inner block ends the query and the database handle before removeDatabase(), which
        // requires that nothing still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(directory + QStringLiteral("/TMP_TABLE.DB"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // Started after the file is created and the settings are made, so the time covers the
        // transaction, the prepare and the rows.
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
        // Inside the timing, because with synchronous=FULL the commit waits for the data to reach
        // the disk.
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
        // The window is the grid's parent and deletes it, so the plain pointer needs no cleanup.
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
        // Pending events are handled first, so that changes queued by the table or the grid are in
        // what is painted. repaint() then draws at once, where update() would only queue the
        // drawing and leave it out of the measured time.
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        grid->verticalHeader()->viewport()->repaint();
    }
    void key(int k)
    {
        // Sent straight to the grid and handled before key() returns. A space carries its text, as
        // a real key press does; the other keys used here have none.
        QKeyEvent press(
            QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(grid, &press);
    }
    QWidget window;
    DBGrid *grid = nullptr;
};

} // namespace

// Best of a few runs: the machine may be busy with other work.
constexpr int runs = 3;

int main(int argc, char **argv)
{
    // Must come before the QApplication, which chooses its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    // Writes no line end, so that the caller can add a ratio or a note. Values below 10 get three
    // decimals and others one: 0.4123 shows as 0.412 and 153.27 as 153.3.
    const auto line = [](const QString &what, double value, const QString &unit = QStringLiteral("ms")) {
        out << what.leftJustified(34) << QString::number(value, 'f', value < 10 ? 3 : 1) << ' ' << unit;
    };
    try {
        out << "rows: " << n << ", best of " << runs << " runs\n";
        // Larger than any real time, so the first run always replaces it.
        double raw = 1e300;
        for (int r = 0; r < runs; ++r) {
            // A new directory for each run, so every raw fill starts from a freshly created file.
            QTemporaryDir rawDir;
            raw = std::min(raw, rawFill(rawDir.path(), n));
        }
        line(QStringLiteral("raw engine fill:"), raw);
        out << "\n";

        // Declared before the table, so it is destroyed after it and the files are removed only
        // once the table is gone.
        QTemporaryDir dir;
        WorkingTable::createFile(dir.path());
        WorkingTable table;
        table.bind(dir.path());
        table.open();
        QElapsedTimer clock;

        double unbound = 1e300;
        for (int r = 0; r < runs; ++r) {
            // Done before the clock starts, so clearing the previous run's rows is not counted as
            // filling.
            table.reset();
            clock.start();
            fill(table, n);
            unbound = std::min(unbound, ms(clock));
        }
        line(QStringLiteral("table fill, no grid:"), unbound);
        out << QStringLiteral("  (%1 x raw)\n").arg(unbound / raw, 0, 'f', 2);
        // Taken before the first grid exists; since the peak cannot fall, a reading at the end
        // alone could not tell the two apart.
        const long peakUnbound = peakKiB();

        double bound = 1e300;
        bool follows = true;
        for (int r = 0; r < runs; ++r) {
            table.reset();
            // A new window for each run, bound to the empty table and already painted when the
            // clock starts. It is gone again at the end of the round.
            Window w(&table);
            w.showAndPaint();
            clock.start();
            fill(table, n);
            // Part of the timing, so that work the grid put off during the fill is paid for here.
            w.paint();
            bound = std::min(bound, ms(clock));
            // One mismatch in any run keeps this false. It guards the figure: a grid that ignored
            // the table would look fast.
            follows = follows && w.grid->currentIndex().row() == table.currentRow();
        }
        line(QStringLiteral("table fill, grid bound and shown:"), bound);
        out << QStringLiteral("  (%1 x raw, %2 x unbound)%3\n")
                   .arg(bound / raw, 0, 'f', 2)
                   .arg(bound / unbound, 0, 'f', 2)
                   .arg(follows ? QString() : QStringLiteral("  THE GRID DOES NOT FOLLOW THE TABLE"));

        double selectBound = 1e300, selectUnbound = 1e300;
        {
            // Started before the window is built, so the first screen includes creating the grid
            // and binding it to the rows left by the last fill.
            clock.start();
            Window w(&table);
            w.showAndPaint();
            line(QStringLiteral("first screen:"), ms(clock));
            out << "\n";

            // Brings grid and table to the start and paints, all before the clock, so the first
            // page down is like the later ones.
            w.key(Qt::Key_Home);
            table.first();
            w.paint();
            // The printed time is the average over all presses: 1000 ms in total gives 5.000 ms
            // each. The row printed after it shows how far the presses really got.
            const int pages = 200;
            clock.start();
            for (int i = 0; i < pages; ++i) {
                w.key(Qt::Key_PageDown);
                w.paint();
            }
            line(QStringLiteral("page down, painted:"), ms(clock) / pages);
            out << QStringLiteral(" each (to row %1)\n").arg(table.currentRow());

            // Works in the middle of the table, at row 50000 of the default 100000. The row is
            // printed afterwards to show where the flips took place.
            table.moveTo(n / 2);
            w.paint();
            const int flips = 200;
            clock.start();
            for (int i = 0; i < flips; ++i) {
                w.key(Qt::Key_Space);
                w.paint();
            }
            line(QStringLiteral("flag flip, painted:"), ms(clock) / flips);
            out << QStringLiteral(" each (row %1)\n").arg(table.currentRow());
            // A single measurement, since only the first move away from the flipped row has it to
            // post.
            clock.start();
            w.key(Qt::Key_Down); // posts the flipped row
            w.paint();
            line(QStringLiteral("Down posting the flipped row:"), ms(clock));
            out << "\n";

            for (int r = 0; r < runs; ++r) {
                clock.start();
                // The fill left the flags at F, so going to T, F and T gives each bound run rows
                // to change.
                table.setEverySelectionFlag(r % 2 ? QStringLiteral("F") : QStringLiteral("T"));
                w.paint();
                selectBound = std::min(selectBound, ms(clock));
            }
        }
        // The window ended with the block above, so no grid is attached to the table here.
        for (int r = 0; r < runs; ++r) {
            clock.start();
            table.setEverySelectionFlag(r % 2 ? QStringLiteral("F") : QStringLiteral("T"));
            selectUnbound = std::min(selectUnbound, ms(clock));
        }
        line(QStringLiteral("Select All, no grid:"), selectUnbound);
        out << "\n";
        line(QStringLiteral("Select All, grid bound and shown:"), selectBound);
        out << QStringLiteral("  (%1 x unbound)\n").arg(selectBound / selectUnbound, 0, 'f', 2);
        // Both figures are peaks in KiB divided by 1024; the difference is what the grid and the
        // later steps added to the high-water mark.
        out << QStringLiteral("peak memory: %1 MiB after the unbound fills, %2 MiB at the end\n")
                   .arg(peakUnbound / 1024.0, 0, 'f', 1)
                   .arg(peakKiB() / 1024.0, 0, 'f', 1);
    } catch (const brevane::Error &e) {
        out << "error: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
