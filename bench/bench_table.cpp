// Fill and Select All of the working table against the raw engine writing the same rows:
// one prepared statement, one transaction, measured in the same run on the same settings.
#include "Error.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

#ifdef BREVANE_BENCH_SQLITE_C
#include <sqlite3.h>
#endif

using brevane::Field;
using brevane::WorkingTable;

namespace {

// The texts are QStrings, so Qt's driver takes them as they are and the C interface can bind their
// UTF-16 data directly.
struct Item
{
    QString plu, desc, lastDate;
    double balance;
};

// Makes the same rows on each call. For i = 5 the code is 0000000100005, padded to 13 digits, and
// the balance -5. Every third row has balance 0, and the others lie between -16 and 0.
std::vector<Item> makeItems(int n)
{
    std::vector<Item> items;
    items.reserve(n);
    for (int i = 0; i < n; ++i)
        items.push_back({QStringLiteral("%1").arg(100000 + i, 13, 10, QLatin1Char('0')),
                         QStringLiteral("ITEM %1 SHORT DESCRIPTION").arg(i), QStringLiteral("2017/01/05"),
                         i % 3 == 0 ? 0.0 : -double(i % 17)});
    return items;
}

// Best of several runs, the contenders taking turns so that a busy machine slows them alike.
struct Timing
{
    double best = 1e300;
    // Only work is timed. The caller makes the contenders take turns by calling run on each Timing
    // once per round.
    void run(const std::function<void()> &prepare, const std::function<void()> &work)
    {
        prepare();
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
};

// The call that yields ok has finished before this body runs, and q is a reference, so lastError
// belongs to that call.
void check(bool ok, const QSqlQuery &q)
{
    if (!ok)
        throw brevane::Error(q.lastError().text());
}

// The raw engine through Qt's driver: the same file settings as the table uses.
struct RawQt
{
    QSqlDatabase db;
    explicit RawQt(const QString &path)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        // The settings hold for this connection only, so RawC sets them again on its own.
        check(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")), q);
        check(q.exec(QStringLiteral("PRAGMA synchronous=FULL")), q);
    }
    void empty()
    {
        QSqlQuery q(db);
        check(q.exec(QStringLiteral("DELETE FROM TMP_TABLE")), q);
    }
    void fill(const std::vector<Item> &items)
    {
        // Without the surrounding transaction each insert would be committed and synced alone, and
        // the figure would measure commits instead of writes.
        db.transaction();
        QSqlQuery q(db);
        check(q.prepare(QStringLiteral("INSERT INTO TMP_TABLE (SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE) "
                                       "VALUES (?, ?, ?, ?, ?)")),
              q);
        // Built once outside the loop, so the constant flag costs no new string for each row.
        const QVariant f(QStringLiteral("F"));
        for (const Item &it : items) {
            q.bindValue(0, f);
            q.bindValue(1, it.plu);
            q.bindValue(2, it.desc);
            q.bindValue(3, it.balance);
            q.bindValue(4, it.lastDate);
            check(q.exec(), q);
        }
        db.commit();
    }
    // Expects rowids 1 to n, which a fill of n rows into the emptied table gives.
    void selectAll(int n)
    {
        db.transaction();
        QSqlQuery q(db);
        check(q.prepare(QStringLiteral("UPDATE TMP_TABLE SET SEL = ? WHERE rowid = ?")), q);
        const QVariant t(QStringLiteral("T"));
        for (int i = 1; i <= n; ++i) {
            q.bindValue(0, t);
            q.bindValue(1, i);
            check(q.exec(), q);
        }
        db.commit();
    }
};

#ifdef BREVANE_BENCH_SQLITE_C
// The raw engine through its own C interface.
struct RawC
{
    sqlite3 *db = nullptr;
    // Opens the same file as RawQt while that connection stays open. They do not block each other
    // because each one commits before the other gets its turn.
    explicit RawC(const QByteArray &path)
    {
        sqlite3_open(path.constData(), &db);
        // sqlite3_exec runs the statements of one string in turn, so a single call makes both
        // settings.
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    ~RawC() { sqlite3_close(db); }
    void empty() { sqlite3_exec(db, "DELETE FROM TMP_TABLE", nullptr, nullptr, nullptr); }
    void fill(const std::vector<Item> &items)
    {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO TMP_TABLE (SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE) VALUES (?, ?, ?, ?, ?)",
                           -1, &s, nullptr);
        for (const Item &it : items) {
            // The length is in bytes, two for each UTF-16 unit: 2 for the flag, 26 for a 13-digit
            // code. SQLITE_STATIC means no copy is made, which holds because the items outlive the
            // loop.
            sqlite3_bind_text16(s, 1, u"F", 2, SQLITE_STATIC);
            sqlite3_bind_text16(s, 2, it.plu.utf16(), int(it.plu.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(s, 3, it.desc.utf16(), int(it.desc.size() * 2), SQLITE_STATIC);
            sqlite3_bind_double(s, 4, it.balance);
            sqlite3_bind_text16(s, 5, it.lastDate.utf16(), int(it.lastDate.size() * 2), SQLITE_STATIC);
            sqlite3_step(s);
            // Needed before the next round can bind again. The bindings themselves survive a reset
            // and are simply overwritten.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Writes one row per statement by rowid like RawQt::selectAll, so the two differ only in the
    // layer they go through.
    void selectAll(int n)
    {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "UPDATE TMP_TABLE SET SEL = ? WHERE rowid = ?", -1, &s, nullptr);
        for (int i = 1; i <= n; ++i) {
            sqlite3_bind_text16(s, 1, u"T", 2, SQLITE_STATIC);
            sqlite3_bind_int64(s, 2, i);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};
#endif

// Sets the fields by column name, unlike the grid ticks below, which use Field::Sel. The batch
// closes on return, while the caller's clock is still running.
void tableFill(WorkingTable &t, const std::vector<Item> &items)
{
    WorkingTable::Batch batch(t);
    for (const Item &it : items) {
        t.append();
        t.setAsString(QStringLiteral("SEL"), QStringLiteral("F"));
        t.setAsString(QStringLiteral("M_PLUCODE"), it.plu);
        t.setAsString(QStringLiteral("M_DESC"), it.desc);
        t.setAsFloat(QStringLiteral("M_BALANCE"), it.balance);
        t.setAsString(QStringLiteral("M_LASTDATE"), it.lastDate);
        t.post();
    }
}

// Ticks made one at a time in the grid: each post is committed on its own, so this is what a
// commit costs on the table's storage settings.
void tableTicks(WorkingTable &t, int ticks, const QString &flag)
{
    // Spreads the ticks over the table instead of hitting neighbouring rows: 100,000 rows and 200
    // ticks give a step of 500, so rows 0, 500 and so on up to 99,500 are changed.
    const int step = std::max(1, t.recordCount() / ticks);
    for (int i = 0; i < ticks; ++i) {
        t.moveTo(i * step);
        // No Batch is open here, unlike in tableFill, so the posts are not gathered into one
        // transaction.
        t.edit();
        t.setValue(Field::Sel, flag);
        t.post();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int runs = 5;
    try {
        QTemporaryDir tableDir, rawDir;
        WorkingTable::createFile(tableDir.path());
        // The raw file comes from the same createFile call as the table's own, so both sides write
        // to the same table layout.
        WorkingTable::createFile(rawDir.path());
        const QString rawPath = rawDir.filePath(QLatin1String(WorkingTable::fileName));
        WorkingTable table;
        table.bind(tableDir.path());
        table.reset();

        RawQt rawQt(rawPath);
#ifdef BREVANE_BENCH_SQLITE_C
        RawC rawC(rawPath.toUtf8());
#endif
        for (int n : {10000, 100000}) {
            const std::vector<Item> items = makeItems(n);
            Timing fill, select, qtFill, qtSelect, cFill, cSelect;
            // The order within a round matters: each Select All works on the n rows that the fill
            // before it left with flag F, which is why it has nothing to prepare.
            for (int r = 0; r < runs; ++r) {
                fill.run([&] { table.reset(); }, [&] { tableFill(table, items); });
                qtFill.run([&] { rawQt.empty(); }, [&] { rawQt.fill(items); });
                select.run([] {}, [&] { table.setEverySelectionFlag(QStringLiteral("T")); });
                qtSelect.run([] {}, [&] { rawQt.selectAll(n); });
#ifdef BREVANE_BENCH_SQLITE_C
                // Clears the rows RawQt has just written, as both raw contenders share one file.
                cFill.run([&] { rawC.empty(); }, [&] { rawC.fill(items); });
                cSelect.run([] {}, [&] { rawC.selectAll(n); });
#endif
            }
            // The ratio is the working table's best time over the raw one, so 30 ms against 20 ms
            // prints 1.50 and a value below 1 means the table was faster.
            auto line = [&](const char *what, const Timing &ours, const char *engine, const Timing &raw) {
                out << QStringLiteral("%1 rows  %2 %3 ms  raw %4 %5 ms  ratio %6\n")
                           .arg(n)
                           .arg(QLatin1String(what))
                           .arg(ours.best, 0, 'f', 1)
                           .arg(QLatin1String(engine))
                           .arg(raw.best, 0, 'f', 1)
                           .arg(ours.best / raw.best, 0, 'f', 2);
            };
#ifdef BREVANE_BENCH_SQLITE_C
            line("fill      ", fill, "(C interface)", cFill);
            line("Select All", select, "(C interface)", cSelect);
#endif
            line("fill      ", fill, "(Qt driver)  ", qtFill);
            line("Select All", select, "(Qt driver)  ", qtSelect);
            out.flush();
        }
        {
            // Grid ticks over the 100,000 rows left by the last fill.
            const int ticks = 200;
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer clock;
                clock.start();
                tableTicks(table, ticks, r % 2 ? QStringLiteral("F") : QStringLiteral("T"));
                // The average cost of one tick in this run, including the move and the edit: 500
                // ms for 200 ticks gives 2.5 ms.
                times.push_back(clock.nsecsElapsed() / 1e6 / ticks);
            }
            // Once sorted, the front is the minimum, the back the maximum and, with five runs,
            // index 5 / 2 = 2 the median.
            std::sort(times.begin(), times.end());
            out << QStringLiteral("grid tick, committed alone: median %1 ms  min %2  max %3 (%4 ticks x %5 runs)\n")
                       .arg(times[times.size() / 2], 0, 'f', 3)
                       .arg(times.front(), 0, 'f', 3)
                       .arg(times.back(), 0, 'f', 3)
                       .arg(ticks)
                       .arg(runs);
        }
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        // ru_maxrss is in kilobytes on Linux and covers the whole process, so the raw contenders
        // and the generated items count towards it as well as the table.
        out << QStringLiteral("peak memory %1 MB\n").arg(usage.ru_maxrss / 1024.0, 0, 'f', 1);
    } catch (const brevane::Error &e) {
        QTextStream(stderr) << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
