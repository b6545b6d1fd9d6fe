/*
 * Two searches behind the RawSearch interface, one for each client library, that find their
 * servers through environment variables. A constructor connects and prepares the statement once.
 * After that run() may be called again and again: it empties the table, executes with one day as
 * both dates, and fetches into buffers it hands to RawTable::insert() row by row. The next fetch
 * overwrites those buffers, so a row has to be inserted before the loop goes on. Failures end in
 * failRaw(), which throws.
 */
#pragma once

// The raw baseline of a search on MariaDB and Firebird, for bench_purge: the search's query
// through the engine's C library (MariaDB Connector/C, the Firebird client), prepared, the dates
// bound as text, every row trimmed and inserted into the raw table file (RawSearch.h) in one
// transaction. Every call is checked.

#include "RawSearch.h"

#include <ibase.h>
#include <mysql.h>

namespace rawbench {

// The Firebird client's text of the failure in status, its lines joined by blanks.
inline QString firebirdStatusText(const ISC_STATUS *status)
{
    QStringList lines;
    char buffer[512];
    const ISC_STATUS *cursor = status;
    // fb_interpret writes one message line per call and moves cursor on through the status vector;
    // it returns 0 when nothing is left, which ends the loop.
    while (fb_interpret(buffer, sizeof buffer, &cursor))
        lines << QString::fromUtf8(buffer);
    return lines.join(u' ');
}

// Reads the first line only and strips blanks and the line end from it, so a password cannot start
// or end with a blank. A file that opens but is empty gives an empty password.
inline QByteArray passwordFrom(const char *passfileVariable)
{
    QFile file(qEnvironmentVariable(passfileVariable));
    if (!file.open(QIODevice::ReadOnly))
        failRaw(QStringLiteral("cannot read %1").arg(QLatin1String(passfileVariable)));
    return file.readLine().trimmed();
}

// Where a MariaDB server is: the throwaway one on its socket, or the Galera cluster through
// the address of its proxy (TCP), as the program's aliases reach them.
struct MariaDbServer
{
    // An empty socket makes connect() go over TCP to host and port. With a socket set, the port
    // stays 0.
    QByteArray host, socket, user, password;
    unsigned port = 0;

    static MariaDbServer fromEnvironment(bool galera)
    {
        if (galera)
            return { qgetenv("BREVANE_TEST_GALERA_HOST"), {}, qgetenv("BREVANE_TEST_GALERA_USER"),
                passwordFrom("BREVANE_TEST_GALERA_PASSFILE"), qgetenv("BREVANE_TEST_GALERA_PORT").toUInt() };
        return { "localhost", qgetenv("BREVANE_TEST_MY_SOCKET"), qgetenv("BREVANE_TEST_MY_USER"),
            passwordFrom("BREVANE_TEST_MY_PASSFILE"), 0 };
    }

    // Connected with utf8mb4, auto-commit on; null with the message in *error on failure.
    MYSQL *connect(const QByteArray &database, QString *error) const
    {
        MYSQL *db = mysql_init(nullptr);
        mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        // mysql_autocommit returns non-zero on failure, so both failures share this branch. The
        // message is copied before mysql_close, which frees the handle that owns it.
        if (!mysql_real_connect(db, host.constData(), user.constData(), password.constData(), database.constData(),
                port, socket.isEmpty() ? nullptr : socket.constData(), 0)
            || mysql_autocommit(db, 1)) {
            *error = QString::fromUtf8(mysql_error(db));
            mysql_close(db);
            return nullptr;
        }
        return db;
    }
};

class RawMariaDbSearch : public RawSearch
{
public:
    explicit RawMariaDbSearch(const QString &database, const MariaDbServer &server = MariaDbServer::fromEnvironment(false))
    {
        QString error;
        m_db = server.connect(database.toUtf8(), &error);
        if (!m_db)
            failRaw(error);
        m_query = mysql_stmt_init(m_db);
        const QByteArray sql = rawQuery("QMYSQL", "?", "?");
        if (!m_query || mysql_stmt_prepare(m_query, sql.constData(), sql.size()))
            failRaw(QString::fromUtf8(m_query ? mysql_stmt_error(m_query) : mysql_error(m_db)));
    }
    ~RawMariaDbSearch() override
    {
        mysql_stmt_close(m_query);
        mysql_close(m_db);
    }
    void run(RawTable &table) override
    {
        table.empty();
        QByteArray date = periodDate();
        unsigned long dateLength = date.size();
        MYSQL_BIND params[2] {};
        // Both parameters share one date and one length, because the period is a single day. The
        // binds hold addresses, so date and dateLength must stay alive and unchanged until the
        // statement has been executed.
        for (MYSQL_BIND &param : params) {
            param.buffer_type = MYSQL_TYPE_STRING;
            param.buffer = date.data();
            param.buffer_length = dateLength;
            param.length = &dateLength;
        }
        if (mysql_stmt_bind_param(m_query, params) || mysql_stmt_execute(m_query))
            failRaw(QString::fromUtf8(mysql_stmt_error(m_query)));
        // A value longer than its buffer makes the fetch report truncation, which ends the loop
        // below and fails the run, so no shortened text is accepted as a result.
        char plu[256], desc[256], last[64];
        double balance = 0;
        unsigned long lengths[4] = {};
        my_bool nulls[4] = {};
        MYSQL_BIND columns[4] {};
        char *buffers[4] = { plu, desc, nullptr, last };
        const unsigned long sizes[4] = { sizeof plu, sizeof desc, 0, sizeof last };
        for (int c = 0; c < 4; ++c) {
            columns[c].buffer_type = c == 2 ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_STRING;
            columns[c].buffer = c == 2 ? static_cast<void *>(&balance) : buffers[c];
            columns[c].buffer_length = sizes[c];
            columns[c].length = &lengths[c];
            columns[c].is_null = &nulls[c];
        }
        if (mysql_stmt_bind_result(m_query, columns))
            failRaw(QString::fromUtf8(mysql_stmt_error(m_query)));
        // Begun after the execute, so a query that fails leaves no transaction open in the table
        // file. This does not go through begin(), so the chunk counters are not restarted: the
        // rows share one transaction as long as setChunks() has left chunking off.
        table.exec("BEGIN");
        int rc;
        while ((rc = mysql_stmt_fetch(m_query)) == 0) {
            // A NULL column counts as length 0 and so is inserted as empty text, whatever its
            // buffer still holds from an earlier row.
            const auto length = [&](int c) { return nulls[c] ? 0 : int(lengths[c]); };
            table.insert(plu, length(0), desc, length(1), nulls[2] ? 0.0 : balance, last, length(3));
        }
        // The loop stops at any non-zero result, and only MYSQL_NO_DATA is the normal end.
        // Truncation gets its own text because it is a fetch result, not an error of the
        // statement.
        if (rc != MYSQL_NO_DATA)
            failRaw(rc == MYSQL_DATA_TRUNCATED ? QStringLiteral("a value longer than its buffer")
                                               : QString::fromUtf8(mysql_stmt_error(m_query)));
        mysql_stmt_free_result(m_query);
        table.exec("COMMIT");
    }

private:
    MYSQL *m_db = nullptr;
    MYSQL_STMT *m_query = nullptr;
};

class RawFirebirdSearch : public RawSearch
{
public:
    explicit RawFirebirdSearch(const QString &file)
        : m_output(XSQLDA_LENGTH(4))
        , m_input(XSQLDA_LENGTH(2))
    {
        QByteArray dpb;
        dpb.append(char(isc_dpb_version1));
        for (const auto &[tag, value] : { std::pair { isc_dpb_user_name, qgetenv("BREVANE_TEST_FB_USER") },
                 std::pair { isc_dpb_password, passwordFrom("BREVANE_TEST_FB_PASSFILE") },
                 std::pair { isc_dpb_lc_ctype, QByteArray("UTF8") } }) {
            // An entry is a tag byte, a length byte and the value, so a value can have at most 255
            // bytes. UTF8 becomes its tag, the number 4 and four letters.
            dpb.append(char(tag));
            dpb.append(char(value.size()));
            dpb.append(value);
        }
        const QByteArray path = qgetenv("BREVANE_TEST_FB_HOST") + '/' + qgetenv("BREVANE_TEST_FB_PORT") + ':'
            + file.toUtf8();
        check(isc_attach_database(m_status, 0, path.constData(), &m_db, short(dpb.size()), dpb.constData()));
        XSQLDA *out = output();
        out->version = SQLDA_VERSION1;
        out->sqln = 4;
        isc_tr_handle tr = 0;
        check(isc_start_transaction(m_status, &tr, 1, &m_db, 0, nullptr));
        check(isc_dsql_allocate_statement(m_status, &m_db, &m_query));
        const QByteArray sql = rawQuery("QIBASE", "?", "?");
        check(isc_dsql_prepare(m_status, &tr, &m_query, 0, sql.constData(), SQL_DIALECT_V6, out));
        check(isc_commit_transaction(m_status, &tr));
        if (out->sqld != 4)
            failRaw(QStringLiteral("the search gives %1 columns").arg(out->sqld));
        // Every column as text but the sum, as the program reads them; nulls allowed.
        for (int c = 0; c < 4; ++c) {
            XSQLVAR &var = out->sqlvar[c];
            if (c == 2) {
                // The low bit of sqltype marks a column as nullable; with it set, the client
                // reports NULL through sqlind. This overrides the type the prepare described, so
                // the client converts the sum to a double.
                var.sqltype = SQL_DOUBLE | 1;
                var.sqllen = sizeof(double);
            } else {
                var.sqltype = SQL_VARYING | 1;
                var.sqllen = c == 3 ? 32 : var.sqllen;
            }
            // Two bytes hold the length that SQL_VARYING puts before the text, and eight are
            // spare: a width of 20 gives 30 bytes. sqldata keeps the address, so the arrays must
            // not be resized afterwards.
            m_buffers[c].resize(var.sqllen + 2 + 8);
            var.sqldata = m_buffers[c].data();
            var.sqlind = &m_nulls[c];
        }
    }
    ~RawFirebirdSearch() override
    {
        isc_dsql_free_statement(m_status, &m_query, DSQL_drop);
        isc_detach_database(m_status, &m_db);
    }
    void run(RawTable &table) override
    {
        table.empty();
        QByteArray date = periodDate();
        XSQLDA *in = input();
        in->version = SQLDA_VERSION1;
        in->sqln = 2;
        in->sqld = 2;
        for (int i = 0; i < 2; ++i) {
            XSQLVAR &var = in->sqlvar[i];
            var = XSQLVAR {};
            var.sqltype = SQL_TEXT;
            var.sqllen = short(date.size());
            var.sqldata = date.data();
        }
        isc_tr_handle tr = 0;
        check(isc_start_transaction(m_status, &tr, 1, &m_db, 0, nullptr));
        check(isc_dsql_execute(m_status, &tr, &m_query, SQL_DIALECT_V6, in));
        table.exec("BEGIN");
        ISC_STATUS rc;
        // The buffer starts with a two-byte length, low byte first: the bytes 5, 0 mean five bytes
        // of text from data + 2. A NULL column gives length 0.
        const auto text = [&](int c, int *length) {
            const char *data = m_buffers[c].constData();
            *length = m_nulls[c] ? 0 : int(isc_vax_integer(data, 2));
            return data + 2;
        };
        while ((rc = isc_dsql_fetch(m_status, &m_query, SQL_DIALECT_V6, output())) == 0) {
            int pluLength, descLength, dateLength;
            const char *plu = text(0, &pluLength);
            const char *desc = text(1, &descLength);
            const char *last = text(3, &dateLength);
            double balance = 0;
            if (!m_nulls[2])
                std::memcpy(&balance, m_buffers[2].constData(), sizeof balance);
            table.insert(plu, pluLength, desc, descLength, balance, last, dateLength);
        }
        // 100 is the fetch's normal end of the cursor; another non-zero value is a failure whose
        // details are in m_status.
        if (rc != 100)
            check(rc);
        // DSQL_close ends the cursor but keeps the prepared statement, so the next run() can
        // execute it again. The destructor uses DSQL_drop, which releases the statement itself.
        check(isc_dsql_free_statement(m_status, &m_query, DSQL_close));
        check(isc_commit_transaction(m_status, &tr));
        table.exec("COMMIT");
    }

private:
    XSQLDA *output() { return reinterpret_cast<XSQLDA *>(m_output.data()); }
    XSQLDA *input() { return reinterpret_cast<XSQLDA *>(m_input.data()); }
    void check(ISC_STATUS failed)
    {
        if (!failed)
            return;
        failRaw(firebirdStatusText(m_status));
    }

    ISC_STATUS_ARRAY m_status {};
    isc_db_handle m_db = 0;
    isc_stmt_handle m_query = 0;
    std::vector<char> m_output;
    std::vector<char> m_input;
    QByteArray m_buffers[4];
    short m_nulls[4] = {};
};

} // namespace rawbench
