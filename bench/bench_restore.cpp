// The restore as brevane-restore runs it - the archive opened, a session on the aliases,
// ArchiveRestore over every purged item (its checks, each database's part of an item in one
// transaction, the restore recorded in the archive) - against a raw baseline: the same rows
// inserted through SQLite's C interface, one prepared INSERT per table, every value bound as
// the archive holds it (text as UTF-8), each database's part of an item in one transaction as
// the restore does, every call checked. The raw side's rows are read from its archive before
// the clock starts, so it only inserts.
//
// The archives come from the real window: Delete pressed over a fresh set of ticked items,
// untimed, before each turn. Databases of 100,000 items on a real disk (TMPDIR, or beside this
// program when TMPDIR is in memory) with the engine's default journal and synchronous setting,
// as the program's session opens them. The parties take turns in rounds whose order turns
// (raw, restore; restore, raw; ...) on disjoint item sets; a dry run of the raw party's archive
// (the restore's reads and checks alone, nothing written) is timed beside them to show where
// the time goes. Median of 5 turns (BREVANE_BENCH_RESTORE_TURNS, at least 3), min and max.
// On PostgreSQL likewise through libpq (text parameters, the server inferring their types), on
// the durable server of scripts/bench.sh (BREVANE_BENCH_PG_DURABLE_*) when it is there.
//
//   bench_restore [sqlite] [postgres] [--items N] [--quick]
// --items: items a turn restores (1,000); --quick: 100.

#include "BenchStats.h"
#include "AliasConfig.h"
#include "ArchiveRestore.h"
#include "Error.h"
#include "ModalAnswerer.h"
#include "Purge.h"
#include "PurgeArchive.h"
#include "Session.h"
#include "TestDatabases.h"
#include "Tfrm_Brevane.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <sys/vfs.h>
#include <vector>

using namespace brevane;
using namespace benchstats;

namespace {

constexpr int itemCount = 100000;

int turnCount()
{
    const int asked = qEnvironmentVariableIntValue("BREVANE_BENCH_RESTORE_TURNS");
    return asked > 0 ? std::max(3, asked) : 5;
}

QString code(int i)
{
    return QStringLiteral("P%1").arg(i, 7, 10, QLatin1Char('0'));
}

void run(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Error(query.lastError().text() + QStringLiteral(" [") + sql + u']');
}

// As bench_purge: one row per item in each table, every item a candidate of the default day.
void generate(TestDatabases &dbs)
{
    const bool postgres = dbs.server() == QLatin1String("postgres");
    // Only whole numbers and fixed texts enter these statements.
    const auto fill = [postgres](QSqlDatabase db, const QString &table, const QString &column, const QString &suffix) {
        run(db,
            (postgres ? QStringLiteral("INSERT INTO %1 (%2) SELECT 'P' || lpad(g::text, 7, '0') || '%3' "
                                       "FROM generate_series(1, %4) g")
                      : QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq "
                                       "WHERE i < %4) INSERT INTO %1 (%2) SELECT printf('P%07d', i) || '%3' FROM seq"))
                .arg(table, column, suffix)
                .arg(itemCount));
    };
    QSqlDatabase app = dbs.app();
    app.transaction();
    for (const QString &table : Purge::appCodeTables())
        fill(app, table, QStringLiteral("M_PluCode"), QString());
    for (const QString &table : Purge::appLinkTables())
        fill(app, table, QStringLiteral("M_PluLinkId"), QStringLiteral("-1"));
    app.commit();
    QSqlDatabase stock = dbs.stock();
    stock.transaction();
    for (const QString &table : Purge::stockCodeTables())
        fill(stock, table, QStringLiteral("S_PluCode"), QString());
    run(stock, QStringLiteral("UPDATE Stk_Movement SET S_BALANCE = 0"));
    run(stock,
        QStringLiteral("INSERT INTO POS_SALESDTL (SDTL_PLUNO, SDTL_SHORTDESC, SDTL_CLOSEDATE) "
                       "SELECT S_PluCode, 'ITEM ' || S_PluCode, '2017/01/05' FROM Stk_Movement"));
    stock.commit();
    if (postgres) {
        // Settled statistics, and no autovacuum waking in the middle of a measurement.
        for (QSqlDatabase db : { app, stock }) {
            for (const QString &table : db.tables())
                run(db, QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(table));
            run(db, QStringLiteral("VACUUM ANALYZE"));
        }
    }
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The window, as the operator purges: the search, the items ticked, Delete pressed and
// confirmed. Leaves one archive per purge in the configured directory.
class Window
{
public:
    explicit Window(TestDatabases &dbs)
    {
        QDir::setCurrent(dbs.directory());
        m_frm = std::make_unique<Tfrm_Brevane>(dbs.config());
        m_frm->show();
        settle();
        m_search = m_frm->findChild<QPushButton *>(QStringLiteral("btnSearch"));
        m_delete = m_frm->findChild<QPushButton *>(QStringLiteral("btnDelete"));
        if (!m_search || !m_delete)
            throw Error(QStringLiteral("the window's controls are not found"));
    }

    void purge(const std::vector<int> &items)
    {
        m_search->click();
        settle();
        WorkingTable &table = m_frm->tblTmpTable();
        QSet<QString> codes;
        for (const int item : items)
            codes.insert(code(item));
        int ticked = 0;
        {
            WorkingTable::Batch batch(table);
            for (int row = 0; row < table.recordCount(); ++row) {
                if (!codes.contains(table.visibleValue(row, Field::PluCode).toString()))
                    continue;
                table.moveTo(row);
                table.edit();
                table.setValue(Field::Sel, QStringLiteral("T"));
                table.post();
                ++ticked;
            }
        }
        if (ticked != int(items.size()))
            throw Error(QStringLiteral("%1 of %2 items found to tick").arg(ticked).arg(items.size()));
        ModalAnswerer answers({ QStringLiteral("&Yes"), QStringLiteral("OK") });
        m_delete->click();
        settle();
        if (answers.texts()
            != QStringList { QString::fromLatin1(Purge::confirmText), QString::fromLatin1(Purge::doneText) })
            throw Error(QStringLiteral("the purge showed: ") + answers.texts().join(QStringLiteral(" / ")));
    }

private:
    std::unique_ptr<Tfrm_Brevane> m_frm;
    QPushButton *m_search = nullptr;
    QPushButton *m_delete = nullptr;
};

// The archive the last purge left: the one file not seen before.
QString newArchive(const QString &directory, QSet<QString> &seen)
{
    for (const QString &file : PurgeArchive::filesIn(directory)) {
        if (!seen.contains(file)) {
            seen.insert(file);
            return file;
        }
    }
    throw Error(QStringLiteral("the purge left no archive in ") + directory);
}

void check(sqlite3 *db, int rc, int wanted = SQLITE_OK)
{
    if (rc != wanted)
        throw Error(QStringLiteral("raw: ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

// One table's archived rows, each value as the archive's SQLite file holds it.
struct RawTableRows
{
    QString table;
    bool onApp = true;
    QByteArray insert; // the prepared INSERT's text
    // Per item in purge order: its rows, each a row of values.
    std::vector<std::vector<std::vector<sqlite3_value *>>> items;
};

// The raw side: the rows read from an archive (untimed), then inserted (timed).
class RawRestore
{
public:
    explicit RawRestore(const QString &archiveFile)
    {
        sqlite3 *archive = nullptr;
        check(archive, sqlite3_open_v2(archiveFile.toUtf8().constData(), &archive, SQLITE_OPEN_READONLY, nullptr));
        std::vector<sqlite3_int64> itemIds;
        {
            sqlite3_stmt *items = nullptr;
            check(archive, sqlite3_prepare_v2(archive, "SELECT item FROM item WHERE outcome = 'purged' ORDER BY item",
                               -1, &items, nullptr));
            int rc;
            while ((rc = sqlite3_step(items)) == SQLITE_ROW)
                itemIds.push_back(sqlite3_column_int64(items, 0));
            check(archive, rc, SQLITE_DONE);
            sqlite3_finalize(items);
        }
        for (const PurgeTarget &target : Purge::targets()) {
            RawTableRows rows;
            rows.table = target.table;
            rows.onApp = target.databaseName == QLatin1String(Session::appDatabaseName);
            const QByteArray select = "SELECT * FROM \"" + PurgeArchive::rowsTable(target.table).toUtf8()
                + "\" WHERE archive_item = ? ORDER BY rowid";
            sqlite3_stmt *query = nullptr;
            check(archive, sqlite3_prepare_v2(archive, select.constData(), -1, &query, nullptr));
            QByteArrayList names, marks;
            for (int c = 1; c < sqlite3_column_count(query); ++c) {
                names << QByteArray("\"") + sqlite3_column_name(query, c) + '"';
                marks << "?";
            }
            rows.insert = "INSERT INTO " + target.table.toUtf8() + " (" + names.join(", ") + ") VALUES ("
                + marks.join(", ") + ")";
            for (const sqlite3_int64 id : itemIds) {
                check(archive, sqlite3_bind_int64(query, 1, id));
                std::vector<std::vector<sqlite3_value *>> itemRows;
                int rc;
                while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
                    std::vector<sqlite3_value *> row;
                    for (int c = 1; c < sqlite3_column_count(query); ++c) {
                        sqlite3_value *value = sqlite3_value_dup(sqlite3_column_value(query, c));
                        if (!value)
                            throw Error(QStringLiteral("raw: out of memory"));
                        row.push_back(value);
                    }
                    itemRows.push_back(std::move(row));
                }
                check(archive, rc, SQLITE_DONE);
                sqlite3_reset(query);
                rows.items.push_back(std::move(itemRows));
            }
            sqlite3_finalize(query);
            m_tables.push_back(std::move(rows));
        }
        m_items = int(itemIds.size());
        sqlite3_close(archive);
    }
    ~RawRestore()
    {
        for (RawTableRows &table : m_tables)
            for (auto &item : table.items)
                for (auto &row : item)
                    for (sqlite3_value *value : row)
                        sqlite3_value_free(value);
    }
    int items() const { return m_items; }

    // Timed: the connections opened, the statements prepared, every item's rows put back.
    void insert(const QString &appFile, const QString &stockFile)
    {
        sqlite3 *app = nullptr;
        sqlite3 *stock = nullptr;
        check(app, sqlite3_open_v2(appFile.toUtf8().constData(), &app, SQLITE_OPEN_READWRITE, nullptr));
        check(stock, sqlite3_open_v2(stockFile.toUtf8().constData(), &stock, SQLITE_OPEN_READWRITE, nullptr));
        std::vector<sqlite3_stmt *> prepared;
        for (const RawTableRows &table : m_tables) {
            sqlite3 *db = table.onApp ? app : stock;
            sqlite3_stmt *statement = nullptr;
            check(db, sqlite3_prepare_v3(db, table.insert.constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
            prepared.push_back(statement);
        }
        for (int item = 0; item < m_items; ++item) {
            for (sqlite3 *db : { app, stock }) {
                check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
                for (std::size_t t = 0; t < m_tables.size(); ++t) {
                    if ((m_tables[t].onApp ? app : stock) != db)
                        continue;
                    sqlite3_stmt *statement = prepared[t];
                    for (const std::vector<sqlite3_value *> &row : m_tables[t].items[item]) {
                        for (std::size_t c = 0; c < row.size(); ++c)
                            check(db, sqlite3_bind_value(statement, int(c) + 1, row[c]));
                        check(db, sqlite3_step(statement), SQLITE_DONE);
                        check(db, sqlite3_reset(statement));
                    }
                }
                check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
            }
        }
        for (sqlite3_stmt *statement : prepared)
            sqlite3_finalize(statement);
        check(app, sqlite3_close(app));
        check(stock, sqlite3_close(stock));
    }

    // The same through libpq: one prepared INSERT per table ($n placeholders, the server
    // inferring each type from its column), text parameters in UTF-8 (binary for a BLOB),
    // BEGIN and COMMIT around each database's part of an item.
    void insertPostgres(const QString &appDatabase, const QString &stockDatabase)
    {
        PGconn *app = connectPostgres(appDatabase);
        PGconn *stock = connectPostgres(stockDatabase);
        for (std::size_t t = 0; t < m_tables.size(); ++t) {
            QByteArray sql = m_tables[t].insert;
            QByteArray numbered;
            int n = 0;
            for (const char c : sql)
                numbered += c == '?' ? "$" + QByteArray::number(++n) : QByteArray(1, c);
            PGconn *db = m_tables[t].onApp ? app : stock;
            checkPg(db, PQprepare(db, ("t" + QByteArray::number(int(t))).constData(), numbered.constData(), 0, nullptr),
                PGRES_COMMAND_OK);
        }
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
        std::vector<int> lengths, formats;
        for (int item = 0; item < m_items; ++item) {
            for (PGconn *db : { app, stock }) {
                checkPg(db, PQexec(db, "BEGIN"), PGRES_COMMAND_OK);
                for (std::size_t t = 0; t < m_tables.size(); ++t) {
                    if ((m_tables[t].onApp ? app : stock) != db)
                        continue;
                    const QByteArray name = "t" + QByteArray::number(int(t));
                    for (const std::vector<sqlite3_value *> &row : m_tables[t].items[item]) {
                        texts.assign(row.size(), QByteArray());
                        values.assign(row.size(), nullptr);
                        lengths.assign(row.size(), 0);
                        formats.assign(row.size(), 0);
                        for (std::size_t c = 0; c < row.size(); ++c) {
                            sqlite3_value *value = row[c];
                            switch (sqlite3_value_type(value)) {
                            case SQLITE_NULL:
                                continue;
                            case SQLITE_INTEGER:
                                texts[c] = QByteArray::number(qint64(sqlite3_value_int64(value)));
                                break;
                            case SQLITE_FLOAT:
                                texts[c] = QByteArray::number(sqlite3_value_double(value), 'g', 17);
                                break;
                            case SQLITE_BLOB:
                                texts[c] = QByteArray(static_cast<const char *>(sqlite3_value_blob(value)),
                                    sqlite3_value_bytes(value));
                                formats[c] = 1;
                                break;
                            default:
                                texts[c] = QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                    sqlite3_value_bytes(value));
                            }
                            values[c] = texts[c].constData();
                            lengths[c] = int(texts[c].size());
                        }
                        checkPg(db,
                            PQexecPrepared(db, name.constData(), int(row.size()), values.data(), lengths.data(),
                                formats.data(), 0),
                            PGRES_COMMAND_OK);
                    }
                }
                checkPg(db, PQexec(db, "COMMIT"), PGRES_COMMAND_OK);
            }
        }
        PQfinish(app);
        PQfinish(stock);
    }

private:
    static PGconn *connectPostgres(const QString &database)
    {
        QFile passFile(qEnvironmentVariable("BREVANE_TEST_PG_PASSFILE"));
        if (!passFile.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("raw: cannot read the password file"));
        const QByteArray password = passFile.readLine().trimmed();
        const QByteArray host = qgetenv("BREVANE_TEST_PG_HOST"), port = qgetenv("BREVANE_TEST_PG_PORT"),
                         user = qgetenv("BREVANE_TEST_PG_USER"), name = database.toUtf8();
        const char *keys[] = { "host", "port", "user", "password", "dbname", "client_encoding", nullptr };
        const char *values[] = { host.constData(), port.constData(), user.constData(), password.constData(),
            name.constData(), "UTF8", nullptr };
        PGconn *db = PQconnectdbParams(keys, values, 0);
        if (PQstatus(db) != CONNECTION_OK) {
            const QString message = QString::fromUtf8(PQerrorMessage(db));
            PQfinish(db);
            throw Error(QStringLiteral("raw: ") + message);
        }
        return db;
    }

    static void checkPg(PGconn *db, PGresult *result, ExecStatusType wanted)
    {
        const bool ok = PQresultStatus(result) == wanted;
        PQclear(result);
        if (!ok)
            throw Error(QStringLiteral("raw: ") + QString::fromUtf8(PQerrorMessage(db)));
    }

    std::vector<RawTableRows> m_tables;
    int m_items = 0;
};

// brevane-restore's work on one archive: opened, a session on the aliases, every item put
// back (or, dry, checked); the outcomes must be all restored (or would restore).
void restore(const AliasConfig &config, const QString &file, bool dryRun, int items)
{
    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(file);
    Session session(config);
    ArchiveRestore restore(session, *archive, Purge::targets());
    const std::vector<ArchiveRestore::Result> results = restore.run({}, dryRun);
    const QString wanted = dryRun ? QStringLiteral("would restore") : QStringLiteral("restored");
    int done = 0;
    for (const ArchiveRestore::Result &result : results) {
        if (result.outcome != wanted)
            throw Error(QStringLiteral("restore of %1: %2 %3").arg(result.code, result.outcome, result.message));
        ++done;
    }
    if (done != items)
        throw Error(QStringLiteral("%1 of %2 items restored").arg(done).arg(items));
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The durable PostgreSQL of scripts/bench.sh (BREVANE_BENCH_PG_DURABLE_*) in place of the
// throwaway one while it lives; without it the throwaway one, labelled NOT durable.
class PostgresServer
{
public:
    PostgresServer()
    {
        m_durable = !qEnvironmentVariableIsEmpty("BREVANE_BENCH_PG_DURABLE_HOST");
        if (!m_durable)
            return;
        for (const char *name : { "HOST", "PORT", "USER", "PASSFILE" }) {
            const QByteArray to = QByteArray("BREVANE_TEST_PG_") + name;
            m_saved.push_back({ to, qgetenv(to.constData()) });
            qputenv(to.constData(), qgetenv((QByteArray("BREVANE_BENCH_PG_DURABLE_") + name).constData()));
        }
    }
    ~PostgresServer()
    {
        for (const auto &[name, value] : m_saved)
            qputenv(name.constData(), value);
    }
    bool durable() const { return m_durable; }

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_saved;
    bool m_durable = false;
};

void benchEngine(const QString &engine, int count, int turns)
{
    const bool postgres = engine == QLatin1String("postgres");
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    PostgresServer server;
    const char *durability = !postgres || server.durable() ? "durable" : "NOT durable";
    QString why;
    if (!TestDatabases::available(&why)) {
        std::printf("| %s | %s | skipped (%s) |\n", qPrintable(engine), durability, qPrintable(why));
        std::fflush(stdout);
        return;
    }
    TestDatabases dbs;
    generate(dbs);
    const AliasConfig config = dbs.config();
    const QString archives = config.purgeArchiveDirectory();
    Window window(dbs);
    QSet<QString> seen;
    const int stride = itemCount / (2 * turns + 2) / count;
    if (stride < 1)
        throw Error(QStringLiteral("too many items a turn"));
    int nextSet = 0;
    // Disjoint sets: item 1 + (set + k * (2 turns + 2)) * stride for k below count.
    const auto purgeSet = [&] {
        std::vector<int> items;
        for (int k = 0; k < count; ++k)
            items.push_back(1 + (nextSet + k * (2 * turns + 2)) * stride);
        ++nextSet;
        window.purge(items);
        return newArchive(archives, seen);
    };
    std::vector<double> program, raw, dry;
    // One unmeasured turn each first: warm caches, the pages the restores touch read once.
    for (int turn = -1; turn < turns; ++turn) {
        for (int k = 0; k < 2; ++k) {
            const bool rawFirst = (turn + 1) % 2 == 0;
            const bool isRaw = (k == 0) == rawFirst;
            const QString file = purgeSet();
            QElapsedTimer timer;
            if (isRaw) {
                timer.start();
                restore(config, file, true, count);
                const double dryMs = msSince(timer);
                RawRestore rows(file);
                if (rows.items() != count)
                    throw Error(QStringLiteral("raw: %1 items in the archive").arg(rows.items()));
                timer.start();
                if (postgres)
                    rows.insertPostgres(dbs.appDatabaseName(), dbs.stockDatabaseName());
                else
                    rows.insert(dbs.app().databaseName(), dbs.stock().databaseName());
                if (turn >= 0) {
                    raw.push_back(msSince(timer) / count);
                    dry.push_back(dryMs / count);
                }
            } else {
                timer.start();
                restore(config, file, false, count);
                if (turn >= 0)
                    program.push_back(msSince(timer) / count);
            }
        }
    }
    const Spread p = spread(program), r = spread(raw), d = spread(dry);
    std::printf("| %s | %s | %d | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.2f |\n", qPrintable(engine),
        durability, count, p.median, p.min, p.max, d.median, d.min, d.max, r.median, r.min, r.max, p.median / r.median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000;
    QStringList engines;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--quick"))
            count = 100;
        else if (arguments.at(i) == QLatin1String("--items") && i + 1 < arguments.size())
            count = arguments.at(++i).toInt();
        else
            engines << arguments.at(i);
    }
    if (engines.isEmpty())
        engines = { QStringLiteral("sqlite"), QStringLiteral("postgres") };
    // SQLite's files, the working table and the archives on a real disk.
    qputenv("TMPDIR", QFile::encodeName(diskDirectory()));
    const int turns = turnCount();
    std::printf("bench_restore: %d items a turn; median of %d interleaved turns (min-max); goal: restore <= 1.3x raw\n"
                "| engine | durability | items | restore ms/item | dry run ms/item | raw insert ms/item | ratio |\n"
                "|---|---|---|---|---|---|---|\n",
        count, turns);
    std::fflush(stdout);
    try {
        for (const QString &engine : engines)
            benchEngine(engine, count, turns);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_restore: %s\n", error.what());
        return 1;
    }
    return 0;
}
