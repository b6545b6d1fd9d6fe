// The restore as brevane-restore runs it - the archive opened, a session on the aliases,
// ArchiveRestore over every purged item (its checks, each database's part of an item in one
// transaction, the restore recorded in the archive) - against a raw baseline: the same rows
// inserted through the engine's C library (SQLite's C interface, libpq, MariaDB Connector/C,
// the Firebird client), one prepared INSERT per table, every value bound as the archive holds
// it (text as UTF-8), each database's part of an item in one transaction as the restore does,
// every call checked. The raw side's rows are read from its archive before the clock starts,
// so it only inserts.
//
// The archives come from the real window: Delete pressed over a fresh set of ticked items,
// untimed, before each turn. Databases of 100,000 items (PurgeData.h); SQLite's files on a
// real disk (TMPDIR, or beside this program when TMPDIR is in memory) with the engine's
// default journal and synchronous setting, as the program's session opens them. The parties
// take turns in rounds whose order turns (raw, restore; restore, raw; ...) on disjoint item
// sets; a dry run of the raw party's archive (the restore's reads and checks alone, nothing
// written) is timed beside them to show where the time goes. Median of 5 turns
// (BREVANE_BENCH_RESTORE_TURNS, at least 3), min and max.
// PostgreSQL runs on the durable server of scripts/bench.sh (BREVANE_BENCH_PG_DURABLE_*) when
// it is there; MariaDB and Firebird on the servers of BREVANE_TEST_MY_* and BREVANE_TEST_FB_*,
// each labelled durable or not as the server says it is (a log flush at every commit, forced
// writes).
//
//   bench_restore [sqlite] [postgres] [mariadb] [firebird] [--items N] [--quick]
// --items: items a turn restores (1,000); --quick: 100.

#include "BenchStats.h"
#include "PurgeData.h"
#include "RawServerSearch.h"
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
#include <cstring>
#include <ibase.h>
#include <libpq-fe.h>
#include <memory>
#include <mysql.h>
#include <sqlite3.h>
#include <vector>

using namespace brevane;
using namespace benchstats;

namespace {

using purgebench::code;
using purgebench::itemCount;

// Unset, unreadable, zero or negative values come back as 0 or less and give 5 turns. A positive
// value is raised to at least 3, so 1 gives 3 and 8 stays 8.
int turnCount()
{
    const int asked = qEnvironmentVariableIntValue("BREVANE_BENCH_RESTORE_TURNS");
    return asked > 0 ? std::max(3, asked) : 5;
}

// The second pass gives work queued while the first one ran a chance to be delivered before the
// caller looks at the widgets again.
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
    // Changes the working directory of the whole process to the databases' directory before the
    // window is built, and does not change it back.
    explicit Window(TestDatabases &dbs)
    {
        QDir::setCurrent(dbs.directory());
        m_frm = std::make_unique<Tfrm_Brevane>(dbs.config());
        m_frm->show();
        settle();
        // The buttons are looked up by object name, and a missing one comes back null. They are
        // checked once here, so purge() uses the pointers without testing them.
        m_search = m_frm->findChild<QPushButton *>(QStringLiteral("btnSearch"));
        m_delete = m_frm->findChild<QPushButton *>(QStringLiteral("btnDelete"));
        if (!m_search || !m_delete)
            throw Error(QStringLiteral("the window's controls are not found"));
    }

    // Searches again, ticks the rows whose code belongs to items, presses Delete and answers the
    // dialogs. It throws unless each item was found and the dialogs were the expected ones, so a
    // normal return means the window reported the purge as done.
    void purge(const std::vector<int> &items)
    {
        m_search->click();
        settle();
        WorkingTable &table = m_frm->tblTmpTable();
        // The item numbers become codes in a set, so the scan below does one hash lookup per
        // listed row instead of comparing each row with up to a thousand items.
        QSet<QString> codes;
        for (const int item : items)
            codes.insert(code(item));
        int ticked = 0;
        {
            // The batch covers the ticking alone: its block ends before the count is checked and
            // Delete is pressed.
            WorkingTable::Batch batch(table);
            for (int row = 0; row < table.recordCount(); ++row) {
                if (!codes.contains(table.visibleValue(row, Field::PluCode).toString()))
                    continue;
                // The row must be the current one before edit(), and the tick is complete only
                // with post(). The scan goes by row index, so the row at that index is the one
                // moved to.
                table.moveTo(row);
                table.edit();
                table.setValue(Field::Sel, QStringLiteral("T"));
                table.post();
                ++ticked;
            }
        }
        // The set drops duplicates and a code missing from the search result is never ticked, so
        // both make the count fall short. With 1,000 items asked and 999 found this throws before
        // anything is deleted.
        if (ticked != int(items.size()))
            throw Error(QStringLiteral("%1 of %2 items found to tick").arg(ticked).arg(items.size()));
        // The answerer has to exist before the click, because the dialogs open while click() is
        // still running and the call would otherwise wait for an operator.
        ModalAnswerer answers({ QStringLiteral("&Yes"), QStringLiteral("OK") });
        m_delete->click();
        settle();
        // The texts are compared as a whole list: the confirmation first, the closing message
        // second. An additional dialog, a missing one or a different order counts as a failed
        // purge, and the texts shown go into the error.
        if (answers.texts()
            != QStringList { QString::fromLatin1(Purge::confirmText), QString::fromLatin1(Purge::doneText) })
            throw Error(QStringLiteral("the purge showed: ") + answers.texts().join(QStringLiteral(" / ")));
    }

private:
    std::unique_ptr<Tfrm_Brevane> m_frm;
    // Both buttons belong to the window and go with m_frm; these pointers own nothing.
    QPushButton *m_search = nullptr;
    QPushButton *m_delete = nullptr;
};

// The archive the last purge left: the one file not seen before.
QString newArchive(const QString &directory, QSet<QString> &seen)
{
    // Works when called once after each purge: the file returned is added to seen, so the next
    // call passes over it. If a call were left out, two files would be new and the first one
    // listed would be returned.
    for (const QString &file : PurgeArchive::filesIn(directory)) {
        if (!seen.contains(file)) {
            seen.insert(file);
            return file;
        }
    }
    throw Error(QStringLiteral("the purge left no archive in ") + directory);
}

// The message is read from db, so db must be the connection that produced rc, and no other call
// may be made on it in between. Steps that should finish a statement pass SQLITE_DONE as wanted.
void check(sqlite3 *db, int rc, int wanted = SQLITE_OK)
{
    if (rc != wanted)
        throw Error(QStringLiteral("raw: ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

// One table's archived rows, each value as the archive's SQLite file holds it.
struct RawTableRows
{
    // Used as it stands in the INSERT, and through PurgeArchive::rowsTable() to find the archive's
    // copy.
    QString table;
    // Chooses the connection: true for the application database, false for the stock database.
    bool onApp = true;
    // In the same order as the values of a row, so position c names column c in each row of items.
    QByteArrayList names; // the columns, as the archive names them
    // Per item in purge order: its rows, each a row of values.
    std::vector<std::vector<std::vector<sqlite3_value *>>> items;
};

// The raw side: the rows read from an archive (untimed), then inserted (timed).
class RawRestore
{
public:
    // Collects the purged items first, then reads each target table item by item with one query
    // that is bound again for each id. Entry i of a table's items therefore belongs to the same
    // item in all tables.
    explicit RawRestore(const QString &archiveFile)
    {
        sqlite3 *archive = nullptr;
        // The archive is just a source here, so it is opened read-only and nothing of the measured
        // work can land in it.
        check(archive, sqlite3_open_v2(archiveFile.toUtf8().constData(), &archive, SQLITE_OPEN_READONLY, nullptr));
        std::vector<sqlite3_int64> itemIds;
        {
            sqlite3_stmt *items = nullptr;
            // Items archived with another outcome are left out, so items() counts the purged ones.
            // The order by item fixes the position that each item has in all tables.
            check(archive, sqlite3_prepare_v2(archive, "SELECT item FROM item WHERE outcome = 'purged' ORDER BY item",
                               -1, &items, nullptr));
            int rc;
            // rc is declared outside the loop because the loop ends in the same way at the last
            // row and on an error. The check below tells the two apart by asking for SQLITE_DONE.
            while ((rc = sqlite3_step(items)) == SQLITE_ROW)
                itemIds.push_back(sqlite3_column_int64(items, 0));
            check(archive, rc, SQLITE_DONE);
            sqlite3_finalize(items);
        }
        // The order of the targets becomes the order of m_tables, and so the order in which the
        // inserts run inside each transaction.
        for (const PurgeTarget &target : Purge::targets()) {
            RawTableRows rows;
            rows.table = target.table;
            rows.onApp = target.databaseName == QLatin1String(Session::appDatabaseName);
            // The table name is quoted because it is put together at run time; the item id is a
            // bound parameter, so one prepared query serves all items. Ordering by rowid keeps the
            // rows in the same order on each reading.
            const QByteArray select = "SELECT * FROM \"" + PurgeArchive::rowsTable(target.table).toUtf8()
                + "\" WHERE archive_item = ? ORDER BY rowid";
            sqlite3_stmt *query = nullptr;
            check(archive, sqlite3_prepare_v2(archive, select.constData(), -1, &query, nullptr));
            // Starts at 1 here and in the value loop below. Column 0 is taken to be archive_item,
            // the archive's own key, which has no place in the INSERT. With columns archive_item,
            // A and B, the names are A and B.
            for (int c = 1; c < sqlite3_column_count(query); ++c)
                rows.names << sqlite3_column_name(query, c);
            for (const sqlite3_int64 id : itemIds) {
                check(archive, sqlite3_bind_int64(query, 1, id));
                std::vector<std::vector<sqlite3_value *>> itemRows;
                int rc;
                while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
                    std::vector<sqlite3_value *> row;
                    for (int c = 1; c < sqlite3_column_count(query); ++c) {
                        // The value from sqlite3_column_value() lasts only until the next step or
                        // reset. The duplicate keeps type and content, stays usable after the
                        // archive is closed, and has to be freed by this object.
                        sqlite3_value *value = sqlite3_value_dup(sqlite3_column_value(query, c));
                        if (!value)
                            throw Error(QStringLiteral("raw: out of memory"));
                        row.push_back(value);
                    }
                    itemRows.push_back(std::move(row));
                }
                check(archive, rc, SQLITE_DONE);
                // A statement that has been stepped takes no new bindings until it is reset, so
                // without this the bind for the next id would fail.
                sqlite3_reset(query);
                // An item with no rows in this table still gets an empty entry. Skipping it would
                // shift the later items and put their rows in the wrong transaction.
                rows.items.push_back(std::move(itemRows));
            }
            // Finalized before the archive is closed, since an open statement would keep the
            // connection from closing.
            sqlite3_finalize(query);
            m_tables.push_back(std::move(rows));
        }
        m_items = int(itemIds.size());
        sqlite3_close(archive);
    }
    // Frees the duplicates made by the constructor. They belong to this one object, so it is used
    // in place and not copied.
    ~RawRestore()
    {
        for (RawTableRows &table : m_tables)
            for (auto &item : table.items)
                for (auto &row : item)
                    for (sqlite3_value *value : row)
                        sqlite3_value_free(value);
    }
    // The caller compares this with the number of items it purged before it starts the clock.
    int items() const { return m_items; }

    // The INSERT of table t with "?" placeholders, its columns quoted by quote.
    QByteArray insertSql(std::size_t t, char quote) const
    {
        // Names and marks grow together, so their counts match. For table T with columns A and B
        // and the quote '"' the result is INSERT INTO T ("A", "B") VALUES (?, ?). The table name
        // stays unquoted; MariaDB is given a backtick as the quote.
        QByteArrayList names, marks;
        for (const QByteArray &name : m_tables[t].names) {
            names << quote + name + quote;
            marks << "?";
        }
        return "INSERT INTO " + m_tables[t].table.toUtf8() + " (" + names.join(", ") + ") VALUES (" + marks.join(", ")
            + ")";
    }

    // Timed: the connections opened, the statements prepared, every item's rows put back.
    void insert(const QString &appFile, const QString &stockFile)
    {
        // Opened for writing but without the create flag, so a wrong path is an error instead of a
        // new, empty database.
        sqlite3 *app = nullptr;
        sqlite3 *stock = nullptr;
        check(app, sqlite3_open_v2(appFile.toUtf8().constData(), &app, SQLITE_OPEN_READWRITE, nullptr));
        check(stock, sqlite3_open_v2(stockFile.toUtf8().constData(), &stock, SQLITE_OPEN_READWRITE, nullptr));
        std::vector<sqlite3_stmt *> prepared;
        // Statement t has to belong to table t, because the insert loop uses one index for both.
        // prepared.size() is that index here: each pass adds exactly one statement.
        for (const RawTableRows &table : m_tables) {
            sqlite3 *db = table.onApp ? app : stock;
            sqlite3_stmt *statement = nullptr;
            const QByteArray sql = insertSql(prepared.size(), '"');
            // The persistent flag tells SQLite that the statement will be kept and used many
            // times.
            check(db, sqlite3_prepare_v3(db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
            prepared.push_back(statement);
        }
        for (int item = 0; item < m_items; ++item) {
            // Each item costs two transactions, the application database first and then the stock
            // database, even when the item has no rows in one of them. 1,000 items make 2,000
            // commits, which is where a durable disk spends much of its time.
            for (sqlite3 *db : { app, stock }) {
                check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
                for (std::size_t t = 0; t < m_tables.size(); ++t) {
                    // Tables of the other database are passed over here; they get their turn in
                    // the other pass of the loop around this one.
                    if ((m_tables[t].onApp ? app : stock) != db)
                        continue;
                    sqlite3_stmt *statement = prepared[t];
                    for (const std::vector<sqlite3_value *> &row : m_tables[t].items[item]) {
                        // SQLite counts parameters from 1, so column 0 goes to parameter 1.
                        // Binding the stored value itself keeps its storage class, NULL included.
                        for (std::size_t c = 0; c < row.size(); ++c)
                            check(db, sqlite3_bind_value(statement, int(c) + 1, row[c]));
                        // An INSERT returns no rows, so one step must end with SQLITE_DONE; a
                        // violated constraint shows up here.
                        check(db, sqlite3_step(statement), SQLITE_DONE);
                        // Makes the statement ready for the next row's bindings. The old bindings
                        // survive a reset, but the next row replaces each of them.
                        check(db, sqlite3_reset(statement));
                    }
                }
                check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
            }
        }
        // The statements go first: sqlite3_close() refuses a connection with statements left on
        // it, and the checks below would turn that into an error.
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
        // Two connections are needed because a PostgreSQL connection is tied to one database.
        PGconn *app = connectPostgres(appDatabase);
        PGconn *stock = connectPostgres(stockDatabase);
        for (std::size_t t = 0; t < m_tables.size(); ++t) {
            const QByteArray sql = insertSql(t, '"');
            QByteArray numbered;
            int n = 0;
            // Numbers the question marks from left to right, so VALUES (?, ?) becomes VALUES ($1,
            // $2). The whole text is scanned, so table and column names must not contain a
            // question mark themselves.
            for (const char c : sql)
                numbered += c == '?' ? "$" + QByteArray::number(++n) : QByteArray(1, c);
            PGconn *db = m_tables[t].onApp ? app : stock;
            // Statement names are t0, t1 and so on, after the table's index, and exist per
            // connection. The insert loop builds the same name again, so the two places must
            // change together.
            checkPg(db, PQprepare(db, ("t" + QByteArray::number(int(t))).constData(), numbered.constData(), 0, nullptr),
                PGRES_COMMAND_OK);
        }
        // texts holds the bytes and values points into them. All four lists are reused from row to
        // row and reset at the start of each.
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
                        // libpq reads a null pointer as SQL NULL. Starting with nulls means that a
                        // NULL column needs no more work.
                        values.assign(row.size(), nullptr);
                        lengths.assign(row.size(), 0);
                        formats.assign(row.size(), 0);
                        for (std::size_t c = 0; c < row.size(); ++c) {
                            sqlite3_value *value = row[c];
                            switch (sqlite3_value_type(value)) {
                            case SQLITE_NULL:
                                // Goes on with the next column, not just past the switch, so the
                                // pointer stays null.
                                continue;
                            case SQLITE_INTEGER:
                                texts[c] = QByteArray::number(qint64(sqlite3_value_int64(value)));
                                break;
                            case SQLITE_FLOAT:
                                // 17 significant digits are enough to get the same double back;
                                // 0.1 is sent as 0.10000000000000001.
                                texts[c] = QByteArray::number(sqlite3_value_double(value), 'g', 17);
                                break;
                            case SQLITE_BLOB:
                                texts[c] = QByteArray(static_cast<const char *>(sqlite3_value_blob(value)),
                                    sqlite3_value_bytes(value));
                                // Format 1 marks the parameter as binary. libpq then goes by the
                                // length, so zero bytes inside the value are kept; for text
                                // parameters it stops at the terminating zero and ignores the
                                // length.
                                formats[c] = 1;
                                break;
                            default:
                                texts[c] = QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                    sqlite3_value_bytes(value));
                            }
                            // Taken after the text has its final content, as a later assignment
                            // would move the bytes. An empty text still gives a pointer that is
                            // not null, so it arrives as an empty string and not as NULL.
                            values[c] = texts[c].constData();
                            lengths[c] = int(texts[c].size());
                        }
                        // The closing 0 asks for results in text form. An INSERT without RETURNING
                        // has none, so success is PGRES_COMMAND_OK.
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

    // The same through MariaDB Connector/C: one server-side prepared INSERT per table, each
    // value bound by the archive's storage class (whole numbers as 64-bit, reals as doubles,
    // text as UTF-8, blobs as bytes), START TRANSACTION and a commit around each database's
    // part of an item.
    void insertMariaDb(const QString &appDatabase, const QString &stockDatabase)
    {
        const rawbench::MariaDbServer server = rawbench::MariaDbServer::fromEnvironment(false);
        QString message;
        MYSQL *app = server.connect(appDatabase.toUtf8(), &message);
        // The second connection is tried only after the first succeeded, so message holds the text
        // of the attempt that failed.
        MYSQL *stock = app ? server.connect(stockDatabase.toUtf8(), &message) : nullptr;
        if (!app || !stock) {
            // The cleanup lambda comes later, so a first connection that did open is closed by
            // hand here.
            if (app)
                mysql_close(app);
            throw Error(QStringLiteral("raw: ") + message);
        }
        std::vector<MYSQL_STMT *> prepared;
        // Used after success and after an error alike. Statements are closed before the
        // connections they were made on.
        const auto close = [&] {
            for (MYSQL_STMT *statement : prepared)
                mysql_stmt_close(statement);
            mysql_close(app);
            mysql_close(stock);
        };
        try {
            for (std::size_t t = 0; t < m_tables.size(); ++t) {
                MYSQL *db = m_tables[t].onApp ? app : stock;
                MYSQL_STMT *statement = mysql_stmt_init(db);
                if (!statement)
                    throw Error(QStringLiteral("raw: ") + QString::fromUtf8(mysql_error(db)));
                // Stored before it is prepared, so that close() also releases a statement whose
                // preparation fails.
                prepared.push_back(statement);
                const QByteArray sql = insertSql(t, '`');
                if (mysql_stmt_prepare(statement, sql.constData(), sql.size()))
                    throw Error(QStringLiteral("raw: ") + QString::fromUtf8(mysql_stmt_error(statement)));
            }
            // The bind structures hold only addresses; the numbers, lengths and null flags live in
            // these lists. They must not be resized between filling the binds and executing the
            // statement.
            std::vector<MYSQL_BIND> binds;
            std::vector<long long> integers;
            std::vector<double> reals;
            std::vector<unsigned long> lengths;
            std::vector<my_bool> nulls;
            const auto checkDb = [](MYSQL *db, bool failed) {
                if (failed)
                    throw Error(QStringLiteral("raw: ") + QString::fromUtf8(mysql_error(db)));
            };
            for (int item = 0; item < m_items; ++item) {
                for (MYSQL *db : { app, stock }) {
                    checkDb(db, mysql_query(db, "START TRANSACTION") != 0);
                    for (std::size_t t = 0; t < m_tables.size(); ++t) {
                        if ((m_tables[t].onApp ? app : stock) != db)
                            continue;
                        MYSQL_STMT *statement = prepared[t];
                        for (const std::vector<sqlite3_value *> &row : m_tables[t].items[item]) {
                            const std::size_t n = row.size();
                            // Zeroed for each row so that nothing of the previous row is left in a
                            // field the new type does not set. It also leaves is_unsigned off, so
                            // whole numbers are sent as signed.
                            binds.assign(n, MYSQL_BIND {});
                            integers.assign(n, 0);
                            reals.assign(n, 0);
                            lengths.assign(n, 0);
                            nulls.assign(n, 0);
                            for (std::size_t c = 0; c < n; ++c) {
                                sqlite3_value *value = row[c];
                                MYSQL_BIND &bind = binds[c];
                                // The client reads both through these pointers when the statement
                                // is executed, so the cases below may still change the values they
                                // point to.
                                bind.is_null = &nulls[c];
                                bind.length = &lengths[c];
                                switch (sqlite3_value_type(value)) {
                                case SQLITE_NULL:
                                    nulls[c] = 1;
                                    bind.buffer_type = MYSQL_TYPE_NULL;
                                    break;
                                case SQLITE_INTEGER:
                                    integers[c] = sqlite3_value_int64(value);
                                    bind.buffer_type = MYSQL_TYPE_LONGLONG;
                                    bind.buffer = &integers[c];
                                    break;
                                case SQLITE_FLOAT:
                                    reals[c] = sqlite3_value_double(value);
                                    bind.buffer_type = MYSQL_TYPE_DOUBLE;
                                    bind.buffer = &reals[c];
                                    break;
                                case SQLITE_BLOB:
                                    bind.buffer_type = MYSQL_TYPE_BLOB;
                                    // Points straight at the bytes held by the archived value,
                                    // with no copy. They stay in place as long as this object
                                    // lives, which is well past the execute below.
                                    bind.buffer = const_cast<void *>(sqlite3_value_blob(value));
                                    lengths[c] = bind.buffer_length = sqlite3_value_bytes(value);
                                    break;
                                default:
                                    bind.buffer_type = MYSQL_TYPE_STRING;
                                    // The text is asked for before its length, so the length read
                                    // next is that of the UTF-8 form just returned.
                                    bind.buffer = const_cast<unsigned char *>(sqlite3_value_text(value));
                                    lengths[c] = bind.buffer_length = sqlite3_value_bytes(value);
                                }
                            }
                            // Bound again for each row, because types and addresses can differ
                            // from one row to the next. If the bind fails the execute is not
                            // tried, and the message is the statement's in both cases.
                            if (mysql_stmt_bind_param(statement, binds.data()) || mysql_stmt_execute(statement))
                                throw Error(QStringLiteral("raw: ") + QString::fromUtf8(mysql_stmt_error(statement)));
                        }
                    }
                    checkDb(db, mysql_commit(db) != 0);
                }
            }
        } catch (...) {
            // Releases the statements and both connections, then passes the same error on to the
            // caller.
            close();
            throw;
        }
        close();
    }

    // The same through the Firebird client: one INSERT per table prepared once, each value
    // bound by the archive's storage class (whole numbers as 64-bit, reals as doubles, text as
    // UTF-8), a transaction of the client's defaults around each database's part of an item.
    void insertFirebird(const QString &appFile, const QString &stockFile)
    {
        // Each client call fills this vector and also returns a code that is nonzero on failure.
        // The lambda turns the vector into the error text, so it must run before the next call
        // overwrites it.
        ISC_STATUS_ARRAY status {};
        const auto check = [&status](ISC_STATUS failed) {
            if (failed)
                throw Error(QStringLiteral("raw: ") + rawbench::firebirdStatusText(status));
        };
        const auto attach = [&](const QString &file) {
            // The parameter block is a version byte followed by entries of tag, length and bytes;
            // UTF8 goes in as its tag, the number 4 and four letters. The length is a single byte,
            // so a value can have 255 bytes at most.
            QByteArray dpb;
            dpb.append(char(isc_dpb_version1));
            for (const auto &[tag, value] : { std::pair { isc_dpb_user_name, qgetenv("BREVANE_TEST_FB_USER") },
                     std::pair { isc_dpb_password, rawbench::passwordFrom("BREVANE_TEST_FB_PASSFILE") },
                     std::pair { isc_dpb_lc_ctype, QByteArray("UTF8") } }) {
                dpb.append(char(tag));
                dpb.append(char(value.size()));
                dpb.append(value);
            }
            // Builds the client's network form, host/port:file, where the file is a path as the
            // server sees it.
            const QByteArray path
                = qgetenv("BREVANE_TEST_FB_HOST") + '/' + qgetenv("BREVANE_TEST_FB_PORT") + ':' + file.toUtf8();
            isc_db_handle db = 0;
            // The 0 after status is the length of the path and means that it ends at its
            // terminating zero. The handle has to be zero on the way in.
            check(isc_attach_database(status, 0, path.constData(), &db, short(dpb.size()), dpb.constData()));
            return db;
        };
        // Attached outside the try block: if this fails there is nothing to release yet. The stock
        // handle stays 0 until its own attach succeeds, which is how close() knows whether to
        // detach it.
        isc_db_handle app = attach(appFile);
        isc_db_handle stock = 0;
        // One handle per table, 0 until allocated. Sized in advance, so the addresses handed to
        // the client do not move.
        std::vector<isc_stmt_handle> prepared(m_tables.size(), 0);
        // Errors during the cleanup go to a vector of their own and are dropped: either the work
        // is already committed or an earlier error is on its way to the caller. DSQL_drop releases
        // the whole statement and not just its cursor.
        const auto close = [&] {
            ISC_STATUS_ARRAY ignored;
            for (isc_stmt_handle &statement : prepared) {
                if (statement)
                    isc_dsql_free_statement(ignored, &statement, DSQL_drop);
            }
            if (stock)
                isc_detach_database(ignored, &stock);
            isc_detach_database(ignored, &app);
        };
        try {
            stock = attach(stockFile);
            isc_tr_handle tr = 0;
            for (std::size_t t = 0; t < m_tables.size(); ++t) {
                isc_db_handle *db = m_tables[t].onApp ? &app : &stock;
                const QByteArray sql = insertSql(t, '"');
                // Preparing needs a transaction, so each statement gets a short one. The prepared
                // statement belongs to the attachment and outlives it, and the commit sets tr back
                // to 0, as the next start requires.
                check(isc_start_transaction(status, &tr, 1, db, 0, nullptr));
                check(isc_dsql_allocate_statement(status, db, &prepared[t]));
                // Length 0 again means text up to the terminating zero. No output description is
                // asked for, since an INSERT returns no columns.
                check(isc_dsql_prepare(status, &tr, &prepared[t], 0, sql.constData(), SQL_DIALECT_V6, nullptr));
                check(isc_commit_transaction(status, &tr));
            }
            std::vector<char> storage;
            std::vector<QByteArray> buffers;
            std::vector<short> nulls;
            for (int item = 0; item < m_items; ++item) {
                // Goes over the addresses of the handles because the client takes handles by
                // pointer; the table test below compares the same addresses.
                for (isc_db_handle *db : { &app, &stock }) {
                    check(isc_start_transaction(status, &tr, 1, db, 0, nullptr));
                    for (std::size_t t = 0; t < m_tables.size(); ++t) {
                        if ((m_tables[t].onApp ? &app : &stock) != db)
                            continue;
                        for (const std::vector<sqlite3_value *> &row : m_tables[t].items[item]) {
                            const std::size_t n = row.size();
                            // XSQLDA is a header with a variable number of column entries behind
                            // it, so its size depends on n and it is laid out in plain zeroed
                            // memory.
                            storage.assign(XSQLDA_LENGTH(n), 0);
                            buffers.assign(n, QByteArray());
                            nulls.assign(n, 0);
                            XSQLDA *input = reinterpret_cast<XSQLDA *>(storage.data());
                            input->version = SQLDA_VERSION1;
                            // sqln is the number of entries there is room for, sqld the number in
                            // use; here both are the number of columns.
                            input->sqln = input->sqld = short(n);
                            for (std::size_t c = 0; c < n; ++c) {
                                sqlite3_value *value = row[c];
                                XSQLVAR &var = input->sqlvar[c];
                                // The client looks at the indicator only when the lowest bit of
                                // sqltype is set, which is why each type below is combined with 1.
                                var.sqlind = &nulls[c];
                                switch (sqlite3_value_type(value)) {
                                case SQLITE_NULL:
                                    // An indicator of -1 means NULL. The type still has to be a
                                    // valid one, so it is described as a varying text whose two
                                    // length bytes are zero.
                                    nulls[c] = -1;
                                    var.sqltype = SQL_VARYING | 1;
                                    buffers[c] = QByteArray(2, '\0');
                                    break;
                                case SQLITE_INTEGER: {
                                    const ISC_INT64 number = sqlite3_value_int64(value);
                                    var.sqltype = SQL_INT64 | 1;
                                    var.sqllen = sizeof number;
                                    // The number's bytes are copied in the machine's own order,
                                    // which is what the client expects for a value in memory. The
                                    // copy is needed because number goes out of scope before the
                                    // execute.
                                    buffers[c] = QByteArray(reinterpret_cast<const char *>(&number), sizeof number);
                                    break;
                                }
                                case SQLITE_FLOAT: {
                                    const double number = sqlite3_value_double(value);
                                    var.sqltype = SQL_DOUBLE | 1;
                                    var.sqllen = sizeof number;
                                    buffers[c] = QByteArray(reinterpret_cast<const char *>(&number), sizeof number);
                                    break;
                                }
                                case SQLITE_BLOB:
                                    // A blob would need a blob object of its own on the server,
                                    // which this path does not create, so it stops with an error
                                    // instead of binding the value as text.
                                    throw Error(QStringLiteral("raw: no blob in the benchmark's tables"));
                                default: {
                                    const int length = sqlite3_value_bytes(value);
                                    // A varying text starts with its length in two bytes: on a
                                    // little-endian machine AB is stored as 2, 0, A, B. sqllen
                                    // counts the text alone, here 2 and not 4. The length has to
                                    // fit a short.
                                    const short size = short(length);
                                    buffers[c] = QByteArray(reinterpret_cast<const char *>(&size), 2)
                                        + QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(value)), length);
                                    var.sqltype = SQL_VARYING | 1;
                                    var.sqlsubtype = 4; // UTF8
                                    var.sqllen = size;
                                }
                                }
                                // Set after the switch, when the buffer has its final content;
                                // buffers is not resized again before the execute.
                                var.sqldata = buffers[c].data();
                            }
                            check(isc_dsql_execute(status, &tr, &prepared[t], SQL_DIALECT_V6, input));
                        }
                    }
                    // Ends this database's part of the item and sets tr to 0, ready for the start
                    // on the other database.
                    check(isc_commit_transaction(status, &tr));
                }
            }
        } catch (...) {
            close();
            throw;
        }
        close();
    }

private:
    static PGconn *connectPostgres(const QString &database)
    {
        QFile passFile(qEnvironmentVariable("BREVANE_TEST_PG_PASSFILE"));
        if (!passFile.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("raw: cannot read the password file"));
        // The password is the first line of the file, without its line end or surrounding blanks.
        const QByteArray password = passFile.readLine().trimmed();
        // The byte arrays have names because the list below keeps bare pointers into them, which
        // must stay valid until the connection is made.
        const QByteArray host = qgetenv("BREVANE_TEST_PG_HOST"), port = qgetenv("BREVANE_TEST_PG_PORT"),
                         user = qgetenv("BREVANE_TEST_PG_USER"), name = database.toUtf8();
        // Keys and values are matched by position and both lists end with a null pointer. The
        // client encoding is fixed to UTF8 because the archive's texts are sent as UTF-8 bytes.
        const char *keys[] = { "host", "port", "user", "password", "dbname", "client_encoding", nullptr };
        const char *values[] = { host.constData(), port.constData(), user.constData(), password.constData(),
            name.constData(), "UTF8", nullptr };
        // The last argument, 0, has the database name taken literally and not read as a connection
        // string.
        PGconn *db = PQconnectdbParams(keys, values, 0);
        if (PQstatus(db) != CONNECTION_OK) {
            // A failed attempt still returns a connection object. Its message is copied first,
            // since PQfinish() frees the memory it lies in.
            const QString message = QString::fromUtf8(PQerrorMessage(db));
            PQfinish(db);
            throw Error(QStringLiteral("raw: ") + message);
        }
        return db;
    }

    // Takes over the result and clears it whether or not the check passes, so callers can pass a
    // call's return value directly. The message comes from the connection, so it is still there
    // after the clear. A null result counts as a failure.
    static void checkPg(PGconn *db, PGresult *result, ExecStatusType wanted)
    {
        const bool ok = PQresultStatus(result) == wanted;
        PQclear(result);
        if (!ok)
            throw Error(QStringLiteral("raw: ") + QString::fromUtf8(PQerrorMessage(db)));
    }

    // One entry per purge target, in the targets' order. The index is shared with the prepared
    // statements of the insert methods.
    std::vector<RawTableRows> m_tables;
    int m_items = 0;
};

// brevane-restore's work on one archive: opened, a session on the aliases, every item put
// back (or, dry, checked); the outcomes must be all restored (or would restore).
void restore(const AliasConfig &config, const QString &file, bool dryRun, int items)
{
    // The archive and the session are declared before the ArchiveRestore that works on them, so
    // they are destroyed after it. The caller's clock runs over all of this, opening and closing
    // included.
    const std::unique_ptr<PurgeArchive> archive = PurgeArchive::open(file);
    Session session(config);
    ArchiveRestore restore(session, *archive, Purge::targets());
    // The selection is left empty, and the count at the end holds the run to all the items of the
    // archive.
    const std::vector<ArchiveRestore::Result> results = restore.run({}, dryRun);
    const QString wanted = dryRun ? QStringLiteral("would restore") : QStringLiteral("restored");
    int done = 0;
    for (const ArchiveRestore::Result &result : results) {
        // One item with another outcome ends the benchmark, since a time for partly restored items
        // could not be compared with the raw inserts.
        if (result.outcome != wanted)
            throw Error(QStringLiteral("restore of %1: %2 %3").arg(result.code, result.outcome, result.message));
        ++done;
    }
    // The loop sees just the results that came back, so an item without a result shows only in
    // this count.
    if (done != items)
        throw Error(QStringLiteral("%1 of %2 items restored").arg(done).arg(items));
}

// Goes through nanoseconds to keep the fraction: 2,500,000 ns are 2.5 ms.
double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The durable PostgreSQL of scripts/bench.sh (BREVANE_BENCH_PG_DURABLE_*) in place of the
// throwaway one while it lives; without it the throwaway one, labelled NOT durable.
class PostgresServer
{
public:
    // Puts the durable server's settings in the place of the test server's, where
    // connectPostgres() reads them, so it has to be created before the first connection. The host
    // variable alone decides whether the change is made.
    PostgresServer()
    {
        m_durable = !qEnvironmentVariableIsEmpty("BREVANE_BENCH_PG_DURABLE_HOST");
        if (!m_durable)
            return;
        for (const char *name : { "HOST", "PORT", "USER", "PASSFILE" }) {
            const QByteArray to = QByteArray("BREVANE_TEST_PG_") + name;
            // The old value is saved before it is overwritten; the destructor puts it back.
            m_saved.push_back({ to, qgetenv(to.constData()) });
            qputenv(to.constData(), qgetenv((QByteArray("BREVANE_BENCH_PG_DURABLE_") + name).constData()));
        }
    }
    ~PostgresServer()
    {
        // Runs on each way out of benchEngine(), early return and exception included, so the next
        // engine starts from the settings it would have had.
        for (const auto &[name, value] : m_saved)
            qputenv(name.constData(), value);
    }
    bool durable() const { return m_durable; }

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_saved;
    bool m_durable = false;
};

// Whether the server behind dbs flushes at every commit: MariaDB's log at each commit,
// Firebird's forced writes; SQLite's files on disk are; PostgreSQL's as the server was chosen.
bool durableServer(TestDatabases &dbs, bool postgresDurable)
{
    // Only the value 1 writes and flushes the log at each commit; 0 and 2 leave the flush to a
    // later moment and count as not durable.
    if (dbs.server() == QLatin1String("mariadb"))
        return TestDatabases::scalar(dbs.app(), QStringLiteral("SELECT @@innodb_flush_log_at_trx_commit")).toInt() == 1;
    // Both databases must have forced writes, since each item commits once in each of them.
    if (dbs.server() == QLatin1String("firebird"))
        return TestDatabases::scalar(dbs.app(), QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")).toInt() == 1
            && TestDatabases::scalar(dbs.stock(), QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")).toInt() == 1;
    if (dbs.server() == QLatin1String("postgres"))
        return postgresDurable;
    // Reached for SQLite: benchEngine() has already turned away the kinds it does not know.
    return true;
}

// Runs all turns for one engine and prints one table row. Each turn purges a fresh set of items
// for each party, then times how long that party takes to put them back.
void benchEngine(const QString &engine, int count, int turns)
{
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    // Declared before the databases, so its settings are in place when they are set up and are
    // taken back after they are gone.
    PostgresServer server;
    QString why;
    // An engine that cannot be reached gets a row saying why and the run goes on; failures after
    // this point throw.
    if (!TestDatabases::available(&why)) {
        std::printf("| %s | | skipped (%s) |\n", qPrintable(engine), qPrintable(why));
        std::fflush(stdout);
        return;
    }
    TestDatabases dbs;
    const QString kind = dbs.server();
    // Checked before the costly data is generated. The choice of the insert method below ends in a
    // plain else for SQLite, so an unknown kind must not get that far.
    if (kind != QLatin1String("sqlite") && kind != QLatin1String("postgres") && kind != QLatin1String("mariadb")
        && kind != QLatin1String("firebird"))
        throw Error(QStringLiteral("%1: no raw baseline for this engine").arg(engine));
    const char *durability = durableServer(dbs, server.durable()) ? "durable" : "NOT durable";
    purgebench::generate(dbs, itemCount);
    const AliasConfig config = dbs.config();
    const QString archives = config.purgeArchiveDirectory();
    Window window(dbs);
    // Starts empty, so the first purge is expected to leave the only archive in the directory.
    QSet<QString> seen;
    // Each of the turns + 1 rounds uses two sets, hence 2 * turns + 2 sets. With 100,000 items, 5
    // turns and 1,000 items a turn: 100,000 / 12 is 8,333, and divided by 1,000 gives a stride of
    // 8. With 10,000 items a turn the result is 0, which is refused.
    const int stride = itemCount / (2 * turns + 2) / count;
    if (stride < 1)
        throw Error(QStringLiteral("too many items a turn"));
    int nextSet = 0;
    // Disjoint sets: item 1 + (set + k * (2 turns + 2)) * stride for k below count.
    const auto purgeSet = [&] {
        std::vector<int> items;
        // Example with 12 sets and a stride of 8: set 0 takes items 1, 97, 193 and set 1 takes 9,
        // 105, 201. The last item of set 11 is 1 + (11 + 999 * 12) * 8 = 95,993, still within
        // 100,000. Each set is spread over nearly the whole table.
        for (int k = 0; k < count; ++k)
            items.push_back(1 + (nextSet + k * (2 * turns + 2)) * stride);
        ++nextSet;
        window.purge(items);
        return newArchive(archives, seen);
    };
    // Milliseconds per item, one entry per measured turn.
    std::vector<double> program, raw, dry;
    // One unmeasured turn each first: warm caches, the pages the restores touch read once.
    for (int turn = -1; turn < turns; ++turn) {
        for (int k = 0; k < 2; ++k) {
            // The warm-up turn -1 has raw first, turn 0 the restore, turn 1 raw again. The next
            // line turns this into the party for place k: with raw first, k = 0 is raw and k = 1
            // the restore; otherwise the reverse.
            const bool rawFirst = (turn + 1) % 2 == 0;
            const bool isRaw = (k == 0) == rawFirst;
            // The purge ends before the clock is started, so neither party's time contains it.
            const QString file = purgeSet();
            QElapsedTimer timer;
            if (isRaw) {
                timer.start();
                // The dry run has to come before the raw insert, while the items are still missing
                // from the databases; it writes nothing, so the insert afterwards finds the same
                // state.
                restore(config, file, true, count);
                const double dryMs = msSince(timer);
                RawRestore rows(file);
                // Makes sure the raw side puts back as many items as the restore does, since both
                // times are divided by the same count.
                if (rows.items() != count)
                    throw Error(QStringLiteral("raw: %1 items in the archive").arg(rows.items()));
                // Restarted, so that reading the archive into memory between the two measurements
                // is in neither of them.
                timer.start();
                // The servers are given database names; SQLite, the last case, is given the files
                // behind the open connections. Each method opens its own connections inside the
                // measured time, as the restore opens its session.
                if (kind == QLatin1String("postgres"))
                    rows.insertPostgres(dbs.appDatabaseName(), dbs.stockDatabaseName());
                else if (kind == QLatin1String("mariadb"))
                    rows.insertMariaDb(dbs.appDatabaseName(), dbs.stockDatabaseName());
                else if (kind == QLatin1String("firebird"))
                    rows.insertFirebird(dbs.appDatabaseName(), dbs.stockDatabaseName());
                else
                    rows.insert(dbs.app().databaseName(), dbs.stock().databaseName());
                // Turn -1 does the same work as the others but its times are dropped. The values
                // held by rows are freed after this point, outside the measurement.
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
    // The last column divides the medians: 2.6 ms for the restore and 2.0 ms for the raw inserts
    // give 1.30. The dry run takes no part in the ratio.
    const Spread p = spread(program), r = spread(raw), d = spread(dry);
    std::printf("| %s | %s | %d | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.2f |\n", qPrintable(engine),
        durability, count, p.median, p.min, p.max, d.median, d.min, d.max, r.median, r.min, r.max, p.median / r.median);
    // Shows each engine's row as soon as it is done, even when the output goes to a file or a
    // pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication is created, as the platform is chosen there. A platform set
    // by the caller is kept, so the window can be watched.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 1000;
    QStringList engines;
    // Read from the application object, which has already taken out the options Qt handles itself;
    // mid(1) drops the program's name.
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--help") || arguments.at(i) == QLatin1String("-h")) {
            std::printf("usage: bench_restore [sqlite] [postgres] [mariadb] [firebird] [--items N] [--quick]\n"
                        "  the restore of N items a turn (1,000; --quick: 100) against the same rows inserted\n"
                        "  through the engine's C library; all four engines when none is named.\n"
                        "  BREVANE_BENCH_RESTORE_TURNS: turns (5, at least 3); BREVANE_BENCH_PG_DURABLE_*: the\n"
                        "  durable PostgreSQL of scripts/bench.sh; BREVANE_TEST_*: the servers, as for the tests.\n");
            return 0;
        }
        if (arguments.at(i) == QLatin1String("--quick"))
            count = 100;
        else if (arguments.at(i) == QLatin1String("--items") && i + 1 < arguments.size())
            count = arguments.at(++i).toInt();
        else
            engines << arguments.at(i);
    }
    // Without a named engine all four are run, and those that are not available report themselves
    // as skipped.
    if (engines.isEmpty())
        engines = { QStringLiteral("sqlite"), QStringLiteral("postgres"), QStringLiteral("mariadb"), QStringLiteral("firebird") };
    // SQLite's files, the working table and the archives on a real disk.
    qputenv("TMPDIR", QFile::encodeName(diskDirectory()));
    const int turns = turnCount();
    // The heading has the same seven columns as the rows printed by benchEngine(), so together
    // they form one Markdown table.
    std::printf("bench_restore: %d items a turn; median of %d interleaved turns (min-max); goal: restore <= 1.3x raw\n"
                "| engine | durability | items | restore ms/item | dry run ms/item | raw insert ms/item | ratio |\n"
                "|---|---|---|---|---|---|---|\n",
        count, turns);
    std::fflush(stdout);
    // The first error ends the whole run with exit code 1. Rows of engines already finished have
    // been written by then, and the message goes to stderr, so it stays out of the table.
    try {
        for (const QString &engine : engines)
            benchEngine(engine, count, turns);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_restore: %s\n", error.what());
        return 1;
    }
    return 0;
}
