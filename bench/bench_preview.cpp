// The purge's dry run as brevane-purge --dry-run runs it - PurgePreview counting, per ticked
// item, the rows each of the eleven deletes would remove - against the engine's C client
// library running the same eleven counting queries (the same text and bound values, prepared
// once, every call checked, UTF-8): libsqlite3, libpq, MariaDB Connector/C, the Firebird client.
// 10,000 ticked items of a database of 100,000 items whose Mas_Stock_Barcode holds 1,000,000
// link rows (bench/PurgeData.h).
//
// Durable settings, as bench_purge: SQLite's files on a real disk, PostgreSQL on the durable
// server of scripts/bench.sh (BREVANE_BENCH_PG_DURABLE_*), the throwaway MariaDB and Firebird
// of scripts/bench.sh (a flush at every commit, forced writes). Both sides keep their
// connections open from one turn to the next; the program makes its PurgePreview anew each
// turn (its statements prepared again), the raw side prepares once. Each figure is the median
// of 5 interleaved turns (BREVANE_BENCH_PREVIEW_TURNS, at least 3) with min and max.
//
//   bench_preview [sqlite] [postgres] [mariadb] [firebird] [--items N] [--links N]

#include "BenchStats.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeData.h"
#include "PurgePreview.h"
#include "RawServerSearch.h"
#include "Session.h"
#include "SqlDialect.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ibase.h>
#include <libpq-fe.h>
#include <memory>
#include <mysql.h>
#include <sqlite3.h>
#include <sys/vfs.h>
#include <vector>

using namespace brevane;
using namespace benchstats;
using namespace purgebench;

namespace {

// An unset, non-numeric, zero or negative value gives 5 turns, and a positive one is raised to at
// least 3: 1 becomes 3, 7 stays 7.
int turnCount()
{
    const int asked = qEnvironmentVariableIntValue("BREVANE_BENCH_PREVIEW_TURNS");
    return asked > 0 ? std::max(3, asked) : 5;
}

// The format reaches printf through a template, so the caller must keep its conversions in step
// with the argument types. The flush shows each table row as soon as its engine is done, even when
// the output goes to a pipe.
void print(const char *format, auto... args)
{
    std::printf(format, args...);
    std::fflush(stdout);
}

// One counting query of the raw side: its text, where it runs, and how its values are made.
struct Count
{
    // Picks the connection, app or stock, and with it the dialect whose forms the values take.
    bool onApp;
    QByteArray sql;
    // Picks which values are bound: those of prefixValues() when set, else those of codeValues().
    bool prefix;
};

// Takes the text from PurgePreview::countQuery with the session's own dialect for each database,
// so the raw side cannot drift from the program's SQL. The list keeps the order of
// Purge::targets().
std::vector<Count> counts(Session &session)
{
    std::vector<Count> list;
    for (const PurgeTarget &target : Purge::targets()) {
        const SqlDialect forms = session.dialect(target.databaseName);
        list.push_back({ target.databaseName == QLatin1String(Session::appDatabaseName),
            PurgePreview::countQuery(target, forms).toUtf8(), target.byPrefix });
    }
    return list;
}

// The values of an item's statements, as UTF-8, in the forms of the database each runs on.
class Values
{
public:
    explicit Values(Session &session)
        : m_app(session.dialect(QString::fromLatin1(Session::appDatabaseName)))
        , m_stock(session.dialect(QString::fromLatin1(Session::stockDatabaseName)))
    { }
    // Must be called for an item before of() is read. It replaces the texts of the item before, so
    // pointers taken from them are no longer valid afterwards.
    void set(const QString &itemCode)
    {
        // The order matters: onApp is used as the index, so false (0) must be the stock dialect
        // and true (1) the app one. of(true, false) therefore reads m_texts[1][0], the app
        // database's code values.
        const SqlDialect *forms[2] = { &m_stock, &m_app };
        for (int onApp = 0; onApp < 2; ++onApp) {
            m_texts[onApp][0].clear();
            m_texts[onApp][1].clear();
            for (const QVariant &value : forms[onApp]->codeValues(itemCode))
                m_texts[onApp][0].push_back(value.toString().toUtf8());
            for (const QVariant &value : forms[onApp]->prefixValues(itemCode))
                m_texts[onApp][1].push_back(value.toString().toUtf8());
        }
    }
    // Gives a mutable reference because the MariaDB and Firebird binds take non-const pointers to
    // the texts.
    std::vector<QByteArray> &of(bool onApp, bool prefix) { return m_texts[onApp][prefix]; }

private:
    SqlDialect m_app, m_stock;
    std::vector<QByteArray> m_texts[2][2];
};

// Turns the ? placeholders into the numbered ones libpq needs: "a = ? AND b = ?" becomes "a = $1
// AND b = $2". Quotes are not looked at, so the query must not hold a ? inside a literal.
QByteArray numbered(const QByteArray &sql)
{
    QByteArray out;
    int n = 0;
    for (const char c : sql) {
        if (c == '?')
            out += '$' + QByteArray::number(++n);
        else
            out += c;
    }
    return out;
}

// Gives the file's first line without the blanks around it, and throws if the file cannot be
// opened.
QByteArray passwordOf(const char *passfileVariable)
{
    QFile file(qEnvironmentVariable(passfileVariable));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1").arg(QLatin1String(passfileVariable)));
    return file.readLine().trimmed();
}

// One side of the comparison: counts the items' rows, all eleven tables, and gives the sum.
class Counter
{
public:
    virtual ~Counter() = default;
    // Must leave the data unchanged: the same codes are counted in every turn and the sums are
    // compared with each other.
    virtual qint64 count(const QStringList &codes) = 0;
};

// The program: what brevane-purge --dry-run runs on its session.
class Program : public Counter
{
public:
    explicit Program(const AliasConfig &config)
        : m_session(config)
    { }
    Session &session() { return m_session; }
    qint64 count(const QStringList &codes) override
    {
        qint64 rows = 0;
        for (const PurgePreview::Item &item : PurgePreview(m_session).count(codes))
            rows += item.total();
        return rows;
    }

private:
    Session m_session;
};

// Holds one connection per database file and one statement per counting query, each prepared on
// the connection its target belongs to.
class RawSqlite : public Counter
{
public:
    RawSqlite(const QString &appFile, const QString &stockFile, Session &session)
        : m_values(session)
    {
        open(appFile, &m_app);
        open(stockFile, &m_stock);
        for (const Count &count : counts(session)) {
            sqlite3 *db = count.onApp ? m_app : m_stock;
            sqlite3_stmt *prepared = nullptr;
            // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused
            // many times, as it is here for each item of each turn.
            if (sqlite3_prepare_v3(
                    db, count.sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
                != SQLITE_OK)
                throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
            m_statements.push_back({ prepared, count.onApp, count.prefix });
        }
    }
    ~RawSqlite() override
    {
        // Statements go before their connections, because sqlite3_close refuses to close a
        // connection that still has unfinalized statements.
        for (const auto &statement : m_statements)
            sqlite3_finalize(statement.handle);
        sqlite3_close(m_app);
        sqlite3_close(m_stock);
    }

    qint64 count(const QStringList &codes) override
    {
        qint64 rows = 0;
        for (const QString &code : codes) {
            m_values.set(code);
            for (const auto &[statement, onApp, prefix] : m_statements) {
                const std::vector<QByteArray> &texts = m_values.of(onApp, prefix);
                // SQLite numbers parameters from 1, hence i + 1. SQLITE_STATIC makes it use the
                // bytes in place without a copy; they belong to m_values and stay put until the
                // next set(), after this item's statements have run.
                for (std::size_t i = 0; i < texts.size(); ++i)
                    check(statement,
                        sqlite3_bind_text(statement, int(i) + 1, texts[i].constData(), int(texts[i].size()),
                            SQLITE_STATIC));
                if (sqlite3_step(statement) != SQLITE_ROW)
                    fail(statement);
                rows += sqlite3_column_int64(statement, 0);
                // The second step proves that the count gave exactly one row; a further row would
                // be an error here.
                if (sqlite3_step(statement) != SQLITE_DONE)
                    fail(statement);
                // A statement has to be reset before new values can be bound to it for the next
                // item.
                check(statement, sqlite3_reset(statement));
            }
        }
        return rows;
    }

private:
    static void open(const QString &file, sqlite3 **db)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(*db)));
    }
    // Finds the connection through the statement, so the caller need not know which of the two
    // databases the statement runs on.
    [[noreturn]] static void fail(sqlite3_stmt *statement)
    {
        throw Error(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
    }
    static void check(sqlite3_stmt *statement, int rc)
    {
        if (rc != SQLITE_OK)
            fail(statement);
    }

    Values m_values;
    sqlite3 *m_app = nullptr;
    sqlite3 *m_stock = nullptr;
    struct Prepared
    {
        sqlite3_stmt *handle;
        bool onApp, prefix;
    };
    std::vector<Prepared> m_statements;
};

class RawPostgres : public Counter
{
public:
    RawPostgres(const AliasConfig &config, Session &session)
        : m_values(session)
    {
        m_app = connect(config, QString::fromLatin1(Session::appAlias));
        m_stock = connect(config, QString::fromLatin1(Session::stockAlias));
        int n = 0;
        for (const Count &count : counts(session)) {
            PGconn *db = count.onApp ? m_app : m_stock;
            // One counter runs across both connections, giving count0, count1 and so on, so a name
            // stands for one query whichever connection it is on.
            const QByteArray name = QByteArray("count") + QByteArray::number(n++);
            // The 0 is the number of parameter types given, not of parameters: the server infers
            // the types from the query.
            PGresult *result = PQprepare(db, name.constData(), numbered(count.sql).constData(), 0, nullptr);
            take(db, result, PGRES_COMMAND_OK);
            PQclear(result);
            m_statements.push_back({ db, name, count.onApp, count.prefix });
        }
    }
    ~RawPostgres() override
    {
        PQfinish(m_app);
        PQfinish(m_stock);
    }

    qint64 count(const QStringList &codes) override
    {
        qint64 rows = 0;
        for (const QString &code : codes) {
            m_values.set(code);
            for (const Prepared &statement : m_statements) {
                const std::vector<QByteArray> &texts = m_values.of(statement.onApp, statement.prefix);
                // Room for eight values; a dialect whose codeValues() or prefixValues() gave more
                // would write past these arrays, so they must grow along with it.
                const char *pointers[8];
                int lengths[8];
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    pointers[i] = texts[i].constData();
                    lengths[i] = int(texts[i].size());
                }
                // The null formats mean text for all parameters. libpq then reads each value up to
                // its terminating zero, which QByteArray supplies, and ignores the lengths.
                PGresult *result = PQexecPrepared(statement.db, statement.name.constData(), int(texts.size()),
                    pointers, lengths, nullptr, 0);
                take(statement.db, result, PGRES_TUPLES_OK);
                // The result is cleared before the throw, since nothing else would free it.
                if (PQntuples(result) != 1 || PQgetisnull(result, 0, 0)) {
                    PQclear(result);
                    throw Error(QStringLiteral("raw: a count without its one row"));
                }
                // The count arrives as text, so "12" is parsed to 12 before it is added.
                rows += std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
                PQclear(result);
            }
        }
        return rows;
    }

private:
    struct Prepared
    {
        PGconn *db;
        QByteArray name;
        bool onApp, prefix;
    };

    static PGconn *connect(const AliasConfig &config, const QString &aliasName)
    {
        const AliasDefinition &alias = config.alias(aliasName);
        const QByteArray host = alias.options.value(QStringLiteral("HostName")).toUtf8();
        const QByteArray port = alias.options.value(QStringLiteral("Port")).toUtf8();
        const QByteArray database = alias.options.value(QStringLiteral("DatabaseName")).toUtf8();
        const QByteArray user = config.userName().toUtf8();
        const QByteArray password = config.password().toUtf8();
        // keys and values are parallel arrays that both end in a null pointer; an entry added to
        // one needs its partner at the same place in the other.
        const char *keys[] = { "host", "port", "dbname", "user", "password", "client_encoding", nullptr };
        const char *values[] = { host.constData(), port.constData(), database.constData(), user.constData(),
            password.constData(), "UTF8", nullptr };
        PGconn *db = PQconnectdbParams(keys, values, 0);
        // PQconnectdbParams returns a connection object for a failed attempt too. Its message is
        // copied first, then the object is freed by PQfinish.
        if (PQstatus(db) != CONNECTION_OK) {
            const QString message = QString::fromUtf8(PQerrorMessage(db));
            PQfinish(db);
            throw Error(message);
        }
        return db;
    }

    // On success the caller still owns the result and must clear it; on failure it is cleared
    // here. The error text belongs to the connection, so it can still be read after PQclear.
    static void take(PGconn *db, PGresult *result, ExecStatusType wanted)
    {
        if (PQresultStatus(result) != wanted) {
            PQclear(result);
            throw Error(QString::fromUtf8(PQerrorMessage(db)));
        }
    }

    Values m_values;
    PGconn *m_app = nullptr;
    PGconn *m_stock = nullptr;
    std::vector<Prepared> m_statements;
};

// MariaDB Connector/C: server-side prepared statements, text parameters, auto-commit.
class RawMariaDb : public Counter
{
public:
    RawMariaDb(const TestDatabases &dbs, Session &session)
        : m_values(session)
    {
        m_app = connect(dbs.appDatabaseName());
        m_stock = connect(dbs.stockDatabaseName());
        for (const Count &count : counts(session)) {
            MYSQL *db = count.onApp ? m_app : m_stock;
            MYSQL_STMT *prepared = mysql_stmt_init(db);
            // When mysql_stmt_init fails there is no statement to ask, so the message then comes
            // from the connection.
            if (!prepared || mysql_stmt_prepare(prepared, count.sql.constData(), count.sql.size()) != 0)
                throw Error(QString::fromUtf8(prepared ? mysql_stmt_error(prepared) : mysql_error(db)));
            m_statements.push_back({ prepared, count.onApp, count.prefix });
        }
    }
    ~RawMariaDb() override
    {
        for (const auto &statement : m_statements)
            mysql_stmt_close(statement.handle);
        mysql_close(m_app);
        mysql_close(m_stock);
    }

    qint64 count(const QStringList &codes) override
    {
        qint64 rows = 0;
        for (const QString &code : codes) {
            m_values.set(code);
            for (const auto &[statement, onApp, prefix] : m_statements) {
                std::vector<QByteArray> &texts = m_values.of(onApp, prefix);
                // Lengths and binds must outlive the execute because the binds point at them. Both
                // arrays hold eight entries, the most values a statement may take here.
                unsigned long lengths[8];
                MYSQL_BIND binds[8] {};
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    binds[i].buffer_type = MYSQL_TYPE_STRING;
                    binds[i].buffer = texts[i].data();
                    lengths[i] = texts[i].size();
                    binds[i].buffer_length = lengths[i];
                    binds[i].length = &lengths[i];
                }
                long long found = 0;
                my_bool isNull = 0;
                MYSQL_BIND result {};
                result.buffer_type = MYSQL_TYPE_LONGLONG;
                result.buffer = &found;
                result.is_null = &isNull;
                // The order of the chain matters: isNull is set by the first fetch, the second
                // fetch must find no further row, and freeing the result readies the connection
                // for the next statement. The first failing step stops the rest.
                if (mysql_stmt_bind_param(statement, binds) || mysql_stmt_execute(statement)
                    || mysql_stmt_bind_result(statement, &result) || mysql_stmt_fetch(statement) != 0
                    || isNull || mysql_stmt_fetch(statement) != MYSQL_NO_DATA
                    || mysql_stmt_free_result(statement))
                    throw Error(QStringLiteral("raw: ") + QString::fromUtf8(mysql_stmt_error(statement)));
                rows += found;
            }
        }
        return rows;
    }

private:
    static MYSQL *connect(const QString &database)
    {
        MYSQL *db = mysql_init(nullptr);
        mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray socket = qEnvironmentVariable("BREVANE_TEST_MY_SOCKET").toUtf8();
        const QByteArray user = qEnvironmentVariable("BREVANE_TEST_MY_USER").toUtf8();
        const QByteArray password = passwordOf("BREVANE_TEST_MY_PASSFILE");
        const QByteArray name = database.toUtf8();
        // The host localhost together with a socket path makes the client connect over that Unix
        // socket, so the port is left at 0.
        if (!mysql_real_connect(db, "localhost", user.constData(), password.constData(), name.constData(), 0,
                socket.constData(), 0)
            || mysql_autocommit(db, 1)) {
            const QString message = QString::fromUtf8(mysql_error(db));
            mysql_close(db);
            throw Error(message);
        }
        return db;
    }

    Values m_values;
    MYSQL *m_app = nullptr;
    MYSQL *m_stock = nullptr;
    struct Prepared
    {
        MYSQL_STMT *handle;
        bool onApp, prefix;
    };
    std::vector<Prepared> m_statements;
};

// The Firebird client library: statements prepared once, each execution a singleton select in a
// read-only read committed transaction of its own (what auto-commit is on Firebird).
class RawFirebird : public Counter
{
public:
    // The output descriptor has room for one column and the input descriptor for four values. All
    // statements share them, which works because they run one after another.
    RawFirebird(const TestDatabases &dbs, Session &session)
        : m_values(session)
        , m_output(XSQLDA_LENGTH(1))
        , m_input(XSQLDA_LENGTH(4))
    {
        m_app = attach(dbs.appDatabaseName());
        m_stock = attach(dbs.stockDatabaseName());
        XSQLDA *out = output();
        out->version = SQLDA_VERSION1;
        out->sqln = 1;
        // Each prepare describes its column into the shared output descriptor, so sqld can be
        // checked at once. The transaction is needed for the prepare only; the statement outlives
        // it.
        for (const Count &count : counts(session)) {
            isc_db_handle *db = count.onApp ? &m_app : &m_stock;
            Prepared prepared;
            prepared.db = db;
            prepared.onApp = count.onApp;
            prepared.prefix = count.prefix;
            isc_tr_handle tr = 0;
            check(isc_start_transaction(m_status, &tr, 1, db, 0, nullptr));
            check(isc_dsql_allocate_statement(m_status, db, &prepared.handle));
            check(isc_dsql_prepare(
                m_status, &tr, &prepared.handle, 0, count.sql.constData(), SQL_DIALECT_V6, out));
            check(isc_commit_transaction(m_status, &tr));
            if (out->sqld != 1)
                throw Error(QStringLiteral("raw: a count of %1 columns").arg(out->sqld));
            m_statements.push_back(prepared);
        }
        // Set up after the last prepare, since a prepare would overwrite these fields. From here
        // on each execution puts its count into m_found and its NULL flag into m_null.
        XSQLVAR &var = out->sqlvar[0];
        var.sqltype = SQL_INT64 | 1;
        var.sqllen = sizeof(ISC_INT64);
        var.sqlscale = 0;
        var.sqldata = reinterpret_cast<char *>(&m_found);
        var.sqlind = &m_null;
    }
    ~RawFirebird() override
    {
        for (Prepared &statement : m_statements)
            isc_dsql_free_statement(m_status, &statement.handle, DSQL_drop);
        isc_detach_database(m_status, &m_app);
        isc_detach_database(m_status, &m_stock);
    }

    qint64 count(const QStringList &codes) override
    {
        const char tpb[] = { isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version };
        XSQLDA *in = input();
        qint64 rows = 0;
        for (const QString &code : codes) {
            m_values.set(code);
            for (Prepared &statement : m_statements) {
                std::vector<QByteArray> &texts = m_values.of(statement.onApp, statement.prefix);
                in->version = SQLDA_VERSION1;
                in->sqln = 4;
                // The number of values in use changes with the statement, so sqld is set anew each
                // time, up to the four that sqln states.
                in->sqld = short(texts.size());
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    XSQLVAR &var = in->sqlvar[i];
                    var = XSQLVAR {};
                    var.sqltype = SQL_TEXT;
                    var.sqllen = short(texts[i].size());
                    var.sqldata = texts[i].data();
                }
                // The start call needs an empty handle, so each execution begins with its own
                // zeroed one.
                isc_tr_handle tr = 0;
                check(isc_start_transaction(m_status, &tr, 1, statement.db, short(sizeof tpb), tpb));
                // isc_dsql_execute2 returns the single row directly into the output descriptor. No
                // cursor is opened, so there is none to close before the next execution.
                if (isc_dsql_execute2(m_status, &tr, &statement.handle, SQL_DIALECT_V6, in, output())) {
                    ISC_STATUS_ARRAY ignored;
                    // The text is built before the rollback, which also gets a status vector of
                    // its own, so the error thrown is that of the query and not of the cleanup.
                    const QString message = messageOf(m_status);
                    isc_rollback_transaction(ignored, &tr);
                    throw Error(message);
                }
                check(isc_commit_transaction(m_status, &tr));
                if (m_null)
                    throw Error(QStringLiteral("raw: a null count"));
                rows += m_found;
            }
        }
        return rows;
    }

private:
    struct Prepared
    {
        // Points at m_app or m_stock of the owning RawFirebird, so that object must stay where it
        // is for as long as its statements are used.
        isc_db_handle *db = nullptr;
        isc_stmt_handle handle = 0;
        bool onApp = false;
        bool prefix = false;
    };

    // An XSQLDA ends in an array of column entries whose number is chosen at run time, so it lives
    // in a byte vector sized by XSQLDA_LENGTH and is viewed through this cast.
    XSQLDA *output() { return reinterpret_cast<XSQLDA *>(m_output.data()); }
    XSQLDA *input() { return reinterpret_cast<XSQLDA *>(m_input.data()); }

    isc_db_handle attach(const QString &file)
    {
        QByteArray dpb;
        dpb.append(char(isc_dpb_version1));
        const QByteArray user = qEnvironmentVariable("BREVANE_TEST_FB_USER").toUtf8();
        const QByteArray password = passwordOf("BREVANE_TEST_FB_PASSFILE");
        for (const auto &[tag, value] :
            { std::pair { isc_dpb_user_name, user }, std::pair { isc_dpb_password, password },
                std::pair { isc_dpb_lc_ctype, QByteArray("UTF8") } }) {
            dpb.append(char(tag));
            dpb.append(char(value.size()));
            dpb.append(value);
        }
        const QByteArray path = QStringLiteral("%1/%2:%3")
                                    .arg(qEnvironmentVariable("BREVANE_TEST_FB_HOST"),
                                        qEnvironmentVariable("BREVANE_TEST_FB_PORT"), file)
                                    .toUtf8();
        isc_db_handle db = 0;
        check(isc_attach_database(m_status, 0, path.constData(), &db, short(dpb.size()), dpb.constData()));
        return db;
    }

    static QString messageOf(const ISC_STATUS *status)
    {
        return QStringLiteral("raw: ") + rawbench::firebirdStatusText(status);
    }

    // m_status is overwritten by the next client call that uses it, so a result has to be checked
    // straight after the call it came from.
    void check(ISC_STATUS failed)
    {
        if (failed)
            throw Error(messageOf(m_status));
    }

    Values m_values;
    ISC_STATUS_ARRAY m_status {};
    isc_db_handle m_app = 0;
    isc_db_handle m_stock = 0;
    std::vector<Prepared> m_statements;
    std::vector<char> m_output;
    std::vector<char> m_input;
    ISC_INT64 m_found = 0;
    short m_null = 0;
};

// The durable PostgreSQL server's settings in place of the throwaway one's while it is used.
class DurablePostgres
{
public:
    DurablePostgres()
    {
        // Keeps each current value for the destructor, then puts the durable server's value in its
        // place. One empty durable variable is enough to set m_missing, and the caller then skips
        // the engine.
        for (const char *name : names) {
            const QByteArray from = QByteArray("BREVANE_BENCH_PG_DURABLE_") + name;
            const QByteArray to = QByteArray("BREVANE_TEST_PG_") + name;
            m_saved.push_back({ to, qgetenv(to.constData()) });
            if (qEnvironmentVariableIsEmpty(from.constData()))
                m_missing = true;
            qputenv(to.constData(), qgetenv(from.constData()));
        }
    }
    ~DurablePostgres()
    {
        for (const auto &[name, value] : m_saved)
            qputenv(name.constData(), value);
    }
    bool missing() const { return m_missing; }

private:
    static constexpr const char *names[] = { "HOST", "PORT", "USER", "PASSFILE" };
    std::vector<std::pair<QByteArray, QByteArray>> m_saved;
    bool m_missing = false;
};

void benchEngine(const QString &engine, int items, int links)
{
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    // Owns the bytes that name points to, so it has to live as long as name is printed.
    const QByteArray nameBytes = engine.toUtf8();
    const char *name = nameBytes.constData();
    // Declared before the TestDatabases, so it is destroyed after them: the durable server's
    // settings stay in force until the databases are gone.
    std::unique_ptr<DurablePostgres> durable;
    if (engine == QLatin1String("postgres"))
        durable = std::make_unique<DurablePostgres>();
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Changed before TestDatabases is first used. If the temporary directory is already on a real
    // disk, diskDirectory() returns that same path.
    if (engine == QLatin1String("sqlite"))
        qputenv("TMPDIR", QFile::encodeName(diskDirectory()));
    QString why;
    // A durable server that is not set up is reported without asking whether the databases are
    // available. From here on a non-empty why means that the engine is skipped.
    if (durable && durable->missing())
        why = QStringLiteral(
            "no durable PostgreSQL server: BREVANE_BENCH_PG_DURABLE_* not set (scripts/bench.sh)");
    else if (!TestDatabases::available(&why)) {
        if (why.isEmpty())
            why = QStringLiteral("not available");
    } else {
        why.clear();
    }
    if (!why.isEmpty()) {
        print("| %-8s | skipped (%s) |\n", name, qPrintable(why));
        qputenv("TMPDIR", savedTemp);
        return;
    }
    TestDatabases dbs;
    // Starts after the TestDatabases are made, so the seeding figure covers generate() alone.
    QElapsedTimer seeding;
    seeding.start();
    generate(dbs, links);
    const double seedSeconds = seeding.elapsed() / 1e3;

    // Every tenth item: spread over the tables' whole key range.
    QStringList codes;
    // With 10000 of 100000 items the stride is 10 and the codes run P0000001, P0000011 up to
    // P0099991. The lower limit of 1 keeps the codes distinct when more items are asked for than
    // exist.
    const int stride = std::max(1, itemCount / items);
    for (int k = 0; k < items; ++k)
        codes << code(1 + k * stride);

    // Made before the raw side, which takes its queries and value forms from this session.
    Program program(dbs.config());
    std::unique_ptr<Counter> raw;
    if (engine == QLatin1String("postgres"))
        raw = std::make_unique<RawPostgres>(dbs.config(), program.session());
    else if (engine == QLatin1String("mariadb"))
        raw = std::make_unique<RawMariaDb>(dbs, program.session());
    else if (engine == QLatin1String("firebird"))
        raw = std::make_unique<RawFirebird>(dbs, program.session());
    else
        raw = std::make_unique<RawSqlite>(
            dbs.app().databaseName(), dbs.stock().databaseName(), program.session());

    // The index is used for parties and ms alike: 0 is the raw side, 1 the program.
    Counter *parties[2] = { raw.get(), &program };
    // Each side once unmeasured (warm caches, settled plans), then the turns interleaved:
    // raw, program, program, raw, ...
    const qint64 expected = raw->count(codes);
    // A ratio means something only if both sides count the same rows, so a difference ends the run
    // before anything is timed.
    if (program.count(codes) != expected)
        throw Error(QStringLiteral("the program and the raw side count different rows"));
    std::vector<double> ms[2];
    // Five turns give ten rounds: raw in 0, 3, 4, 7 and 8, the program in 1, 2, 5, 6 and 9.
    // Swapping who goes first spreads a slow drift of the machine over both sides.
    for (int i = 0; i < 2 * turnCount(); ++i) {
        const int party = (i % 4 == 1 || i % 4 == 2) ? 1 : 0;
        QElapsedTimer timer;
        timer.start();
        const qint64 rows = parties[party]->count(codes);
        // Read before the rows are checked, so only the count itself is timed; nanoseconds divided
        // by 1e6 give milliseconds.
        ms[party].push_back(timer.nsecsElapsed() / 1e6);
        if (rows != expected)
            throw Error(QStringLiteral("a turn counted %1 rows, not %2").arg(rows).arg(expected));
    }
    // Index 1 is the program, so p.median / r.median is its time relative to the raw side: 120 ms
    // against 100 ms prints 1.20.
    const Spread p = spread(ms[1]), r = spread(ms[0]);
    print("| %-8s | %6d | %9d | %9.0f | %9.0f | %5.2f | %.0f-%.0f | %.0f-%.0f | %lld | %.0f s |\n", name,
        items, links, p.median, r.median, p.median / r.median, p.min, p.max, r.min, r.max,
        (long long)expected, seedSeconds);
    qputenv("TMPDIR", savedTemp);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before diskDirectory() may ask for the application's directory.
    QCoreApplication app(argc, argv);
    QStringList engines;
    int items = 10000;
    int links = 1000000;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // An option takes the argument after it, and ++i steps over that value. An option in last
        // place has no value and falls through to the engine names, as does any other argument.
        if ((argument == QLatin1String("--items") || argument == QLatin1String("--links"))
            && i + 1 < arguments.size())
            (argument == QLatin1String("--items") ? items : links) = arguments.at(++i).toInt();
        else
            engines << argument;
    }
    if (engines.isEmpty())
        engines = { QStringLiteral("sqlite"), QStringLiteral("postgres"), QStringLiteral("mariadb"),
            QStringLiteral("firebird") };
    print(
        "bench_preview: the dry run of %d ticked items (11 counts each), Mas_Stock_Barcode of %d link rows; "
        "ms per dry run, median of %d interleaved turns; durable settings; goal: ratio <= 1.3\n",
        items, links, turnCount());
    print("| engine   | items  | links     | program ms | raw ms  | ratio | program min-max | raw min-max | "
          "rows "
          "| seeding |\n|---|---|---|---|---|---|---|---|---|---|\n");
    // The first engine to throw ends the run with exit code 1, and the engines after it are not
    // measured; rows already printed stay. A skipped engine is no failure and leaves the exit code
    // at 0.
    try {
        for (const QString &engine : engines)
            benchEngine(engine, items, links);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_preview: %s\n", error.what());
        return 1;
    }
    return 0;
}
