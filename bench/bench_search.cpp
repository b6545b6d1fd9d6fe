// The candidate search and fill of 10,000 and 100,000 rows from generated stock databases, and
// Select All over 100,000 rows, each against the raw SQLite engine writing the same rows into
// a table file of the same settings in one transaction with one prepared statement, measured
// in the same run. Also the search query alone and the peak memory.
//
//   bench_search [sqlite] [postgres] [--quick]
// The stock database is SQLite, or the throwaway PostgreSQL server named by BREVANE_TEST_PG_*
// (scripts/bench.sh starts one; skipped with a message without it). The working table is
// always the local SQLite file. --quick runs 10,000 rows only.

#include "CandidateSearch.h"
#include "DemoData.h"
#include "Error.h"
#include "RecordingWindow.h"
#include "Session.h"
#include "TestDatabases.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <sys/resource.h>
#include <vector>

#ifdef BREVANE_BENCH_SQLITE_C
#include <sqlite3.h>
#endif

using namespace brevane;

namespace {

// Best of five: the figures are minima, which a loaded machine disturbs least.
constexpr int runs = 5;

// Text is held as UTF-8 bytes, the form the C library binds directly, so with that engine the raw
// fill's time holds no conversion. The Qt branch has to decode it again in bindText.
struct Row {
    QByteArray plu, desc, lastDate;
    double balance;
};

// One measured step: made ready untimed, then timed.
struct Step {
    std::function<void()> prepare;
    std::function<void()> work;
    // In milliseconds. The huge start value makes the first round's time replace it in std::min.
    double best = 1e300;
};

// Rounds of every step in turn, the best of each kept: a load that comes and goes on a shared
// machine then falls on all steps alike rather than on whichever ran at the time.
void measure(std::initializer_list<Step *> steps)
{
    // The steps come as pointers, so each best time stays in the caller's object after the rounds.
    // What a step changes (rows, flags, table contents) carries over to the steps and rounds after
    // it.
    for (int r = 0; r < runs; ++r) {
        for (Step *step : steps) {
            step->prepare();
            QElapsedTimer clock;
            clock.start();
            step->work();
            step->best = std::min(step->best, clock.nsecsElapsed() / 1e6);
        }
    }
}

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in kilobytes. It is the high-water mark of the whole process and never
    // falls, so a later size's figure also covers the runs before it.
    return usage.ru_maxrss;
}

// The raw engine on a table file made and opened with the settings the program uses.
class RawTable {
public:
    explicit RawTable(const QString &directory)
    {
        WorkingTable::createFile(directory);
        const QByteArray path = QDir(directory).filePath(QLatin1String(WorkingTable::fileName)).toUtf8();
#ifdef BREVANE_BENCH_SQLITE_C
        // Opened without SQLITE_OPEN_CREATE: if createFile left no file, this fails here instead
        // of starting an empty database without TMP_TABLE.
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw Error(QStringLiteral("raw: cannot open the table file"));
        exec("PRAGMA journal_mode=DELETE");
        // SQLite keeps this setting per connection, not in the file, so it has to be given after
        // each open. With FULL the commit waits for the disk, and the raw figures include that
        // wait.
        exec("PRAGMA synchronous=FULL");
#else
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-raw"));
        m_db.setDatabaseName(QString::fromUtf8(path));
        if (!m_db.open())
            throw Error(m_db.lastError().text());
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
#endif
    }
    ~RawTable()
    {
#ifdef BREVANE_BENCH_SQLITE_C
        sqlite3_close(m_db);
#else
        m_db.close();
        // The member's handle must go before removeDatabase, or Qt warns that the connection is
        // still in use. The queries are locals of exec and statement and are gone by now. Removing
        // the name lets the next RawTable add it again.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
#endif
    }

    static const char *kind()
    {
#ifdef BREVANE_BENCH_SQLITE_C
        return "SQLite C library";
#else
        return "SQLite through Qt's driver";
#endif
    }

    // Used between fills, outside the clock. Without it every fill would add its rows to those of
    // the round before.
    void empty()
    {
        exec("DELETE FROM TMP_TABLE");
    }

    void fill(const std::vector<Row> &rows)
    {
        // One transaction around all the inserts: otherwise each INSERT would commit, and wait for
        // the disk, on its own.
        exec("BEGIN");
        // The lambda takes the statement as auto &, so the same binding code serves a sqlite3_stmt
        // pointer and a QSqlQuery. Positions count from 1 in both.
        statement(
            "INSERT INTO TMP_TABLE (SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE) VALUES ('F', ?, ?, ?, ?)",
            rows.size(), [&](auto &s, size_t i) {
                bindText(s, 1, rows[i].plu);
                bindText(s, 2, rows[i].desc);
                bindDouble(s, 3, rows[i].balance);
                bindText(s, 4, rows[i].lastDate);
            });
        exec("COMMIT");
    }

    // Updates row ids 1 to rows, so the table must hold exactly one fill made after empty(). An
    // UPDATE that matches no row still succeeds, so wrong row ids would show up as a faster time,
    // not as an error.
    void flagAll(const QByteArray &flag, size_t rows)
    {
        exec("BEGIN");
        statement("UPDATE TMP_TABLE SET SEL = ? WHERE rowid = ?", rows, [&](auto &s, size_t i) {
            bindText(s, 1, flag);
            // The index counts from 0 and row ids from 1: index 0 updates row 1, index 9,999 row
            // 10,000.
            bindInt(s, 2, qint64(i + 1));
        });
        exec("COMMIT");
    }

private:
#ifdef BREVANE_BENCH_SQLITE_C
    sqlite3 *m_db = nullptr;
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    // Prepares once, then binds and runs for each index from 0 to rows - 1. Transactions are the
    // caller's business.
    template <typename Bind> void statement(const char *sql, size_t rows, Bind bind)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
        for (size_t i = 0; i < rows; ++i) {
            bind(s, i);
            if (sqlite3_step(s) != SQLITE_DONE)
                throw Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    static void bindText(sqlite3_stmt *s, int i, const QByteArray &v)
    {
        // SQLITE_STATIC makes the engine use the bytes in place without copying them, so they must
        // outlive the step. They do: the callers' rows and flag live until statement returns.
        sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_STATIC);
    }
    static void bindDouble(sqlite3_stmt *s, int i, double v)
    {
        sqlite3_bind_double(s, i, v);
    }
    static void bindInt(sqlite3_stmt *s, int i, qint64 v)
    {
        sqlite3_bind_int64(s, i, v);
    }
#else
    QSqlDatabase m_db;
    void exec(const char *sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(sql)))
            throw Error(q.lastError().text());
    }
    template <typename Bind> void statement(const char *sql, size_t rows, Bind bind)
    {
        QSqlQuery q(m_db);
        if (!q.prepare(QString::fromLatin1(sql)))
            throw Error(q.lastError().text());
        for (size_t i = 0; i < rows; ++i) {
            bind(q, i);
            if (!q.exec())
                throw Error(q.lastError().text());
        }
    }
    static void bindText(QSqlQuery &q, int i, const QByteArray &v)
    {
        // Callers number positions from 1 as the C library does, while Qt's bindValue counts from
        // 0.
        q.bindValue(i - 1, QString::fromUtf8(v));
    }
    static void bindDouble(QSqlQuery &q, int i, double v)
    {
        q.bindValue(i - 1, v);
    }
    static void bindInt(QSqlQuery &q, int i, qint64 v)
    {
        q.bindValue(i - 1, v);
    }
#endif
};

// The search query alone, every value read as the search reads it.
std::vector<Row> runQuery(Session &session, const RecordingWindow &window)
{
    QSqlQuery query(session.database(QString::fromLatin1(Session::stockDatabaseName)));
    // Must be set before exec. It tells the driver that rows are read once in order, so it need
    // not keep them for going back.
    query.setForwardOnly(true);
    query.prepare(session.dialect(QString::fromLatin1(Session::stockDatabaseName)).searchQuery(false));
    query.bindValue(QStringLiteral(":from"), CandidateSearch::dateText(window.from.date(), u'/'));
    query.bindValue(QStringLiteral(":to"), CandidateSearch::dateText(window.to.date(), u'/'));
    if (!query.exec())
        throw Error(query.lastError().text());
    std::vector<Row> rows;
    while (query.next()) {
        // The query gives the balance in column 2 and the last date in column 3, but Row declares
        // lastDate before balance, hence the order 0, 1, 3, 2.
        rows.push_back(
            { query.value(0).toString().trimmed().toUtf8(), query.value(1).toString().trimmed().toUtf8(),
                query.value(3).toString().trimmed().toUtf8(), query.value(2).toDouble() });
    }
    return rows;
}

// Generates one stock database, times the steps against it and prints the figures. An unavailable
// engine is reported and skipped without an error, so the remaining ones still run.
void benchOne(const QString &engine, int candidates, bool selectAll)
{
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    QString why;
    if (!TestDatabases::available(&why)) {
        std::printf("%-8s %7d rows: skipped (%s)\n", qPrintable(engine), candidates, qPrintable(why));
        return;
    }
    TestDatabases dbs;
    DemoData::Options options;
    // A quarter more items than candidates: 10,000 candidates are generated with 12,500 items,
    // 100,000 with 125,000.
    options.items = candidates + candidates / 4;
    options.candidates = candidates;
    options.application = false;
    QElapsedTimer clock;
    clock.start();
    DemoData::write(dbs.app(), dbs.stock(), options);
    // PostgreSQL plans from collected statistics, which a freshly loaded table lacks until it is
    // analysed. The time this takes counts as generation, not as query.
    if (engine == QLatin1String("postgres"))
        TestDatabases::exec(dbs.stock(), QStringLiteral("ANALYZE"));
    const double generated = clock.elapsed() / 1000.0;

    // The program's table file, made as a deployment makes it.
    QFile::remove(QDir(dbs.directory()).filePath(QLatin1String(WorkingTable::fileName)));
    WorkingTable::createFile(dbs.directory());
    QTemporaryDir rawDir;
    // Both table files have the same name, so the raw one needs a directory of its own. As raw is
    // declared after rawDir, it closes its file before the directory is deleted.
    RawTable raw(rawDir.path());

    Session session(dbs.config());
    RecordingWindow window;
    WorkingTable table;
    table.bind(dbs.directory());
    table.emptyTable();
    table.open();
    CandidateSearch search(session, table, window);

    // Run once untimed, so that rows is filled before any step that writes it. The query step then
    // replaces it with the same result each round.
    std::vector<Row> rows = runQuery(session, window);
    Step query { [] {}, [&] { rows = runQuery(session, window); } };
    Step rawFill { [&] { raw.empty(); }, [&] { raw.fill(rows); } };
    Step fill { [&] { table.reset(); }, [&] { search.run(); } };
    // The table's share: the same rows appended and posted without the query.
    Step tableOnly { [&] { table.reset(); },
        [&] {
            // The batch ends with the lambda, so whatever its closing costs is inside the measured
            // time.
            WorkingTable::Batch batch(table);
            for (const Row &row : rows) {
                table.append();
                table.setValue(Field::Sel, QStringLiteral("F"));
                table.setValue(Field::PluCode, QString::fromUtf8(row.plu));
                table.setValue(Field::Desc, QString::fromUtf8(row.desc));
                table.setValue(Field::Balance, row.balance);
                table.setValue(Field::LastDate, QString::fromUtf8(row.lastDate));
                table.post();
            }
        } };
    measure({ &query, &rawFill, &fill, &tableOnly });
    // The last measured step was tableOnly, which left rows it had copied itself. The search has
    // to run again for the count below to be the search's own.
    table.reset();
    search.run();
    if (size_t(table.recordCount()) != rows.size())
        throw Error(QStringLiteral("the search found %1 rows, the query %2")
                        .arg(table.recordCount())
                        .arg(rows.size()));

    std::printf("%-8s %7zu rows: query alone %8.1f ms | search and fill %8.1f ms | raw %s write %8.1f ms\n",
        qPrintable(engine), rows.size(), query.best, fill.best, RawTable::kind(), rawFill.best);
    // With a query of 40 ms, a search and fill of 100 ms and a raw write of 50 ms, the fill ratio
    // is (100 - 40) / 50 = 1.20 and the whole ratio 100 / (40 + 50) = 1.11.
    std::printf("%-8s %7zu rows:   fill ratio (search and fill - query) / raw write = %.2f;"
                " whole ratio search and fill / (query + raw write) = %.2f  [data generated in %.1f s]\n",
        qPrintable(engine), rows.size(), (fill.best - query.best) / rawFill.best,
        fill.best / (query.best + rawFill.best), generated);
    std::printf(
        "%-8s %7zu rows:   of which the working table's appends and posts alone %8.1f ms (ratio %.2f)\n",
        qPrintable(engine), rows.size(), tableOnly.best, tableOnly.best / rawFill.best);

    if (selectAll) {
        // Both start from the same rows, all "F"; each run flips every flag.
        raw.empty();
        raw.fill(rows);
        table.reset();
        search.run();
        QByteArray rawFlag = "F";
        QString tableFlag = QStringLiteral("F");
        // The flag flips in the untimed part, so the five rounds write T, F, T, F, T and each
        // update changes the stored value. The window's table below keeps its own flag and goes
        // through the same sequence.
        Step rawFlags { [&] { rawFlag = rawFlag == "T" ? "F" : "T"; },
            [&] { raw.flagAll(rawFlag, rows.size()); } };
        Step flagStep { [&] { tableFlag = tableFlag == QLatin1String("T") ? "F" : "T"; },
            [&] { table.setEverySelectionFlag(tableFlag); } };
        measure({ &rawFlags, &flagStep });
        const double flags = flagStep.best;
        const double rawFlagsBest = rawFlags.best;
        std::printf("%-8s %7zu rows: Select All %8.1f ms | raw update %8.1f ms | ratio %.2f\n",
            qPrintable(engine), rows.size(), flags, rawFlagsBest, flags / rawFlagsBest);
    }
    std::printf("%-8s %7zu rows: peak memory so far %ld MB\n", qPrintable(engine), rows.size(),
        peakKilobytes() / 1024);
    // Output to a pipe or file is buffered: flushing shows this size's figures before the next,
    // longer run begins.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList engines;
    bool quick = false;
    // Anything other than --quick is taken as an engine name, and engines run in the order given.
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--quick"))
            quick = true;
        else
            engines << arg;
    }
    if (engines.isEmpty())
        engines = { QStringLiteral("sqlite"), QStringLiteral("postgres") };
    std::printf("bench_search: best of %d runs; the goal is a ratio of at most 1.5\n", runs);
    try {
        for (const QString &engine : engines) {
            benchOne(engine, 10000, false);
            // Select All is measured at this size only, so --quick leaves it out as well.
            if (!quick)
                benchOne(engine, 100000, true);
        }
    } catch (const Error &e) {
        // The first Error ends the whole run: later sizes and engines are not measured, and the
        // exit code is 1.
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
