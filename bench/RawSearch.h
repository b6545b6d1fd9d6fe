#pragma once

// The raw baseline of a search, shared by the benchmarks: the search's query through the
// engine's C library (sqlite3 or libpq, prepared, the dates bound as text), every row trimmed
// and inserted as UTF-8 into a table file of the program's settings (rollback journal,
// synchronous=FULL) with one prepared statement in one transaction; and Select All as one
// prepared update by rowid in one transaction. Every call is checked. setChunks() makes it
// commit in the working table's chunks instead, to show what those cost.

#include "CandidateSearch.h"
#include "Error.h"
#include "RegionalSettings.h"
#include "SqlDialect.h"
#include "WorkingTable.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace rawbench {

using brevane::CandidateSearch;
using brevane::Error;
using brevane::RegionalSettings;
using brevane::WorkingTable;

// Marked noreturn so that callers can put it in a failure branch and go on as if the call before
// had succeeded.
[[noreturn]] inline void failRaw(const QString &what)
{
    throw Error(QStringLiteral("raw: ") + what);
}

// Leading and trailing blanks off, as the search trims what it reads.
inline void trim(const char *&p, int &n)
{
    // The cast matters for UTF-8: bytes from 0x80 up are negative where char is signed and would
    // count as blanks. Control characters go as well as spaces, and n stops both loops, so text of
    // blanks alone ends with length 0. Example: " AB\n" with n = 4 becomes "AB" with n = 2.
    while (n > 0 && (unsigned char)(*p) <= ' ') {
        ++p;
        --n;
    }
    while (n > 0 && (unsigned char)(p[n - 1]) <= ' ')
        --n;
}

// The raw table file: the program's settings (rollback journal, synchronous=FULL), the C interface.
class RawTable
{
public:
    explicit RawTable(const QString &directory)
    {
        // The file has to exist before the open below, which passes no SQLITE_OPEN_CREATE and
        // would fail on a missing file.
        WorkingTable::createFile(directory);
        const QByteArray path = QDir(directory).filePath(QLatin1String(WorkingTable::fileName)).toUtf8();
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            failRaw(QStringLiteral("cannot open the table file"));
        // The settings the program's working table uses (WorkingTableFile).
        exec("PRAGMA journal_mode=DELETE");
        // Set before any transaction begins, since SQLite does not change this setting inside one.
        exec("PRAGMA synchronous=FULL");
        // Every row starts unselected: 'F' is part of the statement, and the four parameters are
        // the code, the description, the balance and the date.
        m_insert = prepare("INSERT INTO TMP_TABLE (SEL, M_PLUCODE, M_DESC, M_BALANCE, M_LASTDATE) "
                           "VALUES ('F', ?1, ?2, ?3, ?4)");
        m_update = prepare("UPDATE TMP_TABLE SET SEL = ?1 WHERE rowid = ?2");
    }
    ~RawTable()
    {
        // The statements go first: sqlite3_close() refuses to close a connection that still has
        // unfinalized ones.
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_update);
        sqlite3_close(m_db);
    }

    // 0: one transaction for a whole fill or Select All. Else commits in chunks as the
    // working table commits a batch: a chunk ends after ms, or once it holds as many rows as
    // were committed before it in the same fill or Select All, at least first and at most
    // largest.
    void setChunks(int first, int largest, qint64 ms)
    {
        m_firstChunk = first;
        m_largestChunk = largest;
        m_chunkMs = ms;
    }

    // A fill or Select All starts.
    void begin()
    {
        m_committed = 0;
        beginChunk();
    }

    void commit() { exec("COMMIT"); }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    // The pointers and lengths are copies, so trimming moves only these and leaves the caller's
    // text as it was. The text pointers must not be null, because SQLite would bind NULL for them;
    // a non-null pointer with length 0 stores an empty string.
    void insert(const char *plu, int pluLength, const char *desc, int descLength, double balance,
        const char *date, int dateLength)
    {
        trim(plu, pluLength);
        trim(desc, descLength);
        trim(date, dateLength);
        // SQLITE_STATIC makes SQLite use the caller's bytes without a copy. They need to last only
        // until the step below, and each call binds all four parameters anew before it steps.
        check(sqlite3_bind_text(m_insert, 1, plu, pluLength, SQLITE_STATIC));
        check(sqlite3_bind_text(m_insert, 2, desc, descLength, SQLITE_STATIC));
        check(sqlite3_bind_double(m_insert, 3, balance));
        check(sqlite3_bind_text(m_insert, 4, date, dateLength, SQLITE_STATIC));
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
        // A statement that has been stepped must be reset before it accepts new bindings for the
        // next row.
        check(sqlite3_reset(m_insert));
        m_rowids.push_back(sqlite3_last_insert_rowid(m_db));
        chunkWritten();
    }

    // Runs outside begin() and commit(), so the delete is a transaction of its own. The rowids are
    // dropped with the rows; otherwise flagAll() would go on to update rows that are gone or whose
    // rowids have been reused.
    void empty()
    {
        exec("DELETE FROM TMP_TABLE");
        m_rowids.clear();
    }

    // Binds exactly one byte of flag, such as "T" or "F". It opens and commits its own
    // transaction, so it must not be called inside one: SQLite rejects a nested BEGIN.
    void flagAll(const char *flag)
    {
        begin();
        for (sqlite3_int64 rowid : m_rowids) {
            check(sqlite3_bind_text(m_update, 1, flag, 1, SQLITE_STATIC));
            check(sqlite3_bind_int64(m_update, 2, rowid));
            if (sqlite3_step(m_update) != SQLITE_DONE)
                failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
            check(sqlite3_reset(m_update));
            chunkWritten();
        }
        commit();
    }

    size_t rows() const { return m_rowids.size(); }

private:
    void beginChunk()
    {
        exec("BEGIN");
        m_chunkWritten = 0;
        m_chunkClock.start();
    }

    void chunkWritten()
    {
        if (m_firstChunk == 0)
            return;
        const int limit = std::clamp(m_committed, m_firstChunk, m_largestChunk);
        if (++m_chunkWritten >= limit || m_chunkClock.elapsed() >= m_chunkMs) {
            commit();
            m_committed += m_chunkWritten;
            beginChunk();
        }
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        // The length -1 makes SQLite read the text up to its terminating zero.
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return s;
    }
    // For calls that report success as SQLITE_OK. sqlite3_step() answers SQLITE_DONE instead and
    // is tested where it is called.
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_update = nullptr;
    std::vector<sqlite3_int64> m_rowids;
    int m_firstChunk = 0;
    int m_largestChunk = 0;
    qint64 m_chunkMs = 0;
    int m_committed = 0;
    int m_chunkWritten = 0;
    QElapsedTimer m_chunkClock;
};

// The search's query as the program sends it to the engine of driver (QSQLITE, QPSQL, QMYSQL,
// QIBASE), with positional parameters, the dates as the search binds them. On Firebird the
// program adds the binary collation its catalogue names; the raw form goes without it.
inline QByteArray rawQuery(const char *driver, const char *first, const char *second)
{
    QString sql = brevane::SqlDialect::forDriver(QLatin1String(driver)).searchQuery(false);
    sql.replace(QLatin1String(":from"), QLatin1String(first));
    sql.replace(QLatin1String(":to"), QLatin1String(second));
    return sql.toUtf8();
}

// The one date that the searches bind as both ends of the period, so they cover a single day. Its
// text depends on the regional date separator, as in the query it is compared with.
inline QByteArray periodDate()
{
    return CandidateSearch::dateText(QDate(2017, 1, 5), RegionalSettings::dateSeparator()).toUtf8();
}

// The raw search: empty, then the query's rows straight into the table, one transaction.
class RawSearch
{
public:
    virtual ~RawSearch() = default;
    // Leaves the rows committed in the table and their rowids recorded, ready for flagAll().
    virtual void run(RawTable &table) = 0;
};

class RawSqliteSearch : public RawSearch
{
public:
    explicit RawSqliteSearch(const QString &stockFile)
    {
        if (sqlite3_open_v2(stockFile.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK)
            failRaw(QStringLiteral("cannot open the stock database"));
        const QByteArray sql = rawQuery("QSQLITE", "?1", "?2");
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_query, nullptr) != SQLITE_OK)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    ~RawSqliteSearch() override
    {
        sqlite3_finalize(m_query);
        sqlite3_close(m_db);
    }
    void run(RawTable &table) override
    {
        table.empty();
        const QByteArray date = periodDate();
        if (sqlite3_bind_text(m_query, 1, date.constData(), int(date.size()), SQLITE_TRANSIENT) != SQLITE_OK
            || sqlite3_bind_text(m_query, 2, date.constData(), int(date.size()), SQLITE_TRANSIENT)
                != SQLITE_OK)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
        table.begin();
        int rc;
        while ((rc = sqlite3_step(m_query)) == SQLITE_ROW) {
            const auto text
                = [&](int c) { return reinterpret_cast<const char *>(sqlite3_column_text(m_query, c)); };
            const char *plu = text(0);
            const int pluLength = sqlite3_column_bytes(m_query, 0);
            const char *desc = text(1);
            const int descLength = sqlite3_column_bytes(m_query, 1);
            const double balance = sqlite3_column_double(m_query, 2);
            const char *date = text(3);
            const int dateLength = sqlite3_column_bytes(m_query, 3);
            table.insert(plu ? plu : "", pluLength, desc ? desc : "", descLength, balance, date ? date : "",
                dateLength);
        }
        if (rc != SQLITE_DONE)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
        if (sqlite3_reset(m_query) != SQLITE_OK)
            failRaw(QString::fromUtf8(sqlite3_errmsg(m_db)));
        table.commit();
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_query = nullptr;
};

class RawPostgresSearch : public RawSearch
{
public:
    // prefix: the server's variables (BREVANE_TEST_PGHA_ for the primary and standby, whose
    // host list is tried for the read-write one, as the program's alias does).
    explicit RawPostgresSearch(const QString &database, const QByteArray &prefix = "BREVANE_TEST_PG_")
    {
        QFile passFile(qEnvironmentVariable(prefix + "PASSFILE"));
        if (!passFile.open(QIODevice::ReadOnly))
            failRaw(QStringLiteral("cannot read the password file"));
        const QByteArray password = passFile.readAll().trimmed();
        const QByteArray host = qgetenv(prefix + "HOST"), port = qgetenv(prefix + "PORT"),
                         user = qgetenv(prefix + "USER"), db = database.toUtf8();
        const QByteArray hosts = host.isEmpty() ? qgetenv(prefix + "HOSTS") : host;
        const char *keys[] = { "host", "port", "user", "password", "dbname", "client_encoding",
            "target_session_attrs", nullptr };
        const char *values[] = { hosts.constData(), port.constData(), user.constData(), password.constData(),
            db.constData(), "UTF8", "read-write", nullptr };
        m_conn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(m_conn) != CONNECTION_OK)
            failRaw(QString::fromUtf8(PQerrorMessage(m_conn)));
        PGresult *r = PQprepare(m_conn, "search", rawQuery("QPSQL", "$1", "$2").constData(), 2, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            failRaw(QString::fromUtf8(PQerrorMessage(m_conn)));
    }
    ~RawPostgresSearch() override { PQfinish(m_conn); }
    void run(RawTable &table) override
    {
        table.empty();
        const QByteArray date = periodDate();
        const char *params[] = { date.constData(), date.constData() };
        // Row by row as the server sends them (single-row mode), as the program reads: the
        // inserts overlap the server's sending, and no whole result is held in memory.
        if (!PQsendQueryPrepared(m_conn, "search", 2, params, nullptr, nullptr, 0) || !PQsetSingleRowMode(m_conn))
            failRaw(QString::fromUtf8(PQerrorMessage(m_conn)));
        table.begin();
        QString failure;
        while (PGresult *r = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_SINGLE_TUPLE) {
                const double balance = PQgetisnull(r, 0, 2) ? 0.0 : std::strtod(PQgetvalue(r, 0, 2), nullptr);
                table.insert(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0), PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1),
                    balance, PQgetvalue(r, 0, 3), PQgetlength(r, 0, 3));
            } else if (status != PGRES_TUPLES_OK && failure.isEmpty()) {
                failure = QString::fromUtf8(PQerrorMessage(m_conn));
            }
            PQclear(r);
        }
        if (!failure.isEmpty())
            failRaw(failure);
        table.commit();
    }

private:
    PGconn *m_conn = nullptr;
};

} // namespace rawbench
