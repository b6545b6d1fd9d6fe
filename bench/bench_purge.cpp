// The purge as the operator runs it - Delete pressed in the main window (offscreen, the grid
// bound and shown), the confirmation answered, the eleven deletes for every ticked item,
// "Operation Done", and the search again that refills the grid - against a raw baseline doing
// the same work: the C client libraries (SQLite, libpq) running the same eleven prepared
// statements per item, each committed on its own, then the raw search (RawSearch.h); MariaDB
// Connector/C and the Firebird client library likewise (RawServerSearch.h). On
// databases of 100,000 items that all are candidates; then the cost per purged item when
// Mas_Stock_Barcode grows from 100,000 to 1,000,000 rows.
//
// Durable settings by default: SQLite's files on a real disk with the engine's default
// journal and synchronous setting; PostgreSQL on a server with fsync, synchronous_commit and
// full_page_writes on (BREVANE_BENCH_PG_DURABLE_*, which scripts/bench.sh starts beside the
// throwaway one); the throwaway MariaDB (a flush at every commit, as shipped) and Firebird
// (forced writes) of scripts/bench.sh. Then the same on non-durable settings, labelled so:
// SQLite in /dev/shm, the throwaway PostgreSQL (fsync off). Each figure is the median of 5
// interleaved turns.
//
// The clusters of scripts/bench.sh as engines of their own, against the single-server rows:
// galera (three nodes behind HAProxy, each flushing at every commit while it runs, as the
// single MariaDB does) and pg_ha (the primary and its synchronous standby, remote_apply, fsync
// off: NOT durable only, against the throwaway PostgreSQL).
//
//   bench_purge [sqlite] [postgres] [mariadb] [firebird] [galera] [pg_ha] [--quick]
//               [--link-rows 100000,1000000]
// --quick purges a tenth of the items; --link-rows the Mas_Stock_Barcode sizes to run.

#include "BenchStats.h"
#include "AliasConfig.h"
#include "Error.h"
#include "ModalAnswerer.h"
#include "Purge.h"
#include "PurgeData.h"
#include "RawServerSearch.h"
#include "Session.h"
#include "SqlDialect.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "Tfrm_Brevane.h"
#include "WindowPort.h"
#include "WorkingTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace brevane;
using namespace benchstats;
using namespace purgebench;

namespace {

// Turns a party: 5 (a durable commit's flush varies a lot from one moment to the next), or
// BREVANE_BENCH_PURGE_TURNS, at least 3.
int turnCount()
{
    const int asked = qEnvironmentVariableIntValue("BREVANE_BENCH_PURGE_TURNS");
    return asked > 0 ? std::max(3, asked) : 5;
}

// Items first + k * stride for k below count: disjoint sets for distinct first < stride.
std::vector<int> itemSet(int first, int stride, int count)
{
    // The 1 + shifts to the numbering of the generated rows, which starts at 1. With first 2,
    // stride 1000 and count 100 this gives 3, 1003, up to 99003; with first 999 the last item is
    // 100000, the highest that exists.
    std::vector<int> items;
    for (int k = 0; k < count; ++k)
        items.push_back(1 + first + k * stride);
    return items;
}

// The eleven statements and their values, exactly as the purge builds them.
struct Statement
{
    // Chooses the connection: true for the application database, false for the stock database.
    bool onApp;
    // Written with ? markers; RawPostgres rewrites them through numbered, the other raw engines
    // prepare the text as it is.
    QString sql;
    // Chooses the values to bind: true takes the dialect's prefixValues for the item, false its
    // codeValues. It has to agree with the kind of delete in sql, or the number and meaning of the
    // parameters would not fit.
    bool prefix;
};

std::vector<Statement> statements(const SqlDialect &dialect)
{
    // The order is application code tables, application link tables, stock code tables. The raw
    // engines prepare and execute in list order, so it also fixes the order of the deletes for an
    // item.
    std::vector<Statement> list;
    for (const QString &table : Purge::appCodeTables())
        list.push_back({ true, dialect.codeDelete(table, QStringLiteral("M_PluCode")), false });
    for (const QString &table : Purge::appLinkTables())
        list.push_back({ true, dialect.prefixDelete(table, QStringLiteral("M_PluLinkId")), true });
    for (const QString &table : Purge::stockCodeTables())
        list.push_back({ false, dialect.codeDelete(table, QStringLiteral("S_PluCode")), false });
    return list;
}

// Turns ? markers into the numbered form that libpq expects: "a >= ? AND a < ?" becomes "a >= $1
// AND a < $2". A question mark inside a quoted text would be replaced too, so the statements must
// use it for parameters alone.
QString numbered(const QString &sql)
{
    QString out;
    int n = 0;
    for (const QChar c : sql)
        out += c == u'?' ? QStringLiteral("$%1").arg(++n) : QString(c);
    return out;
}

// The raw engine: the C client library, one connection per database, prepared once.
// One side of a comparison: purges the items; names the server processes working for it.
class RawEngine
{
public:
    // The engines are owned and destroyed through pointers to this base, so the destructor must be
    // virtual for their connections to be closed.
    virtual ~RawEngine() = default;
    // This is the call that compare times, so anything that should stay out of the figures has to
    // happen before it.
    virtual void purge(const std::vector<int> &items) = 0;
    // An empty list suits SQLite, whose work runs inside this process and is already in its own
    // CPU time.
    virtual std::vector<int> serverPids() { return {}; }
};

// The throwaway MariaDB and Firebird servers serve only this run: their whole process counts.
int serverPid(const char *pidFileVariable)
{
    // The variable holds the path of the pid file. An unreadable file or one without a number
    // gives 0, and cpuMs then finds no /proc entry to open and adds nothing.
    QFile file(qEnvironmentVariable(pidFileVariable));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toInt();
}

bool onGalera()
{
    return TestDatabases::requestedEngine() == QLatin1String("galera");
}

// The Galera cluster's three nodes: each applies every write, so all three count.
std::vector<int> galeraPids()
{
    std::vector<int> pids;
    for (int n = 1; n <= 3; ++n) {
        QFile file(QStringLiteral("%1/n%2/launched").arg(qEnvironmentVariable("BREVANE_TEST_GALERA_DIR")).arg(n));
        if (file.open(QIODevice::ReadOnly))
            pids.push_back(file.readAll().trimmed().toInt());
    }
    return pids;
}

// Maps a Qt connection to the process that does its work. PostgreSQL runs one backend per
// connection and is asked for its pid over that same connection; SQLite has no server, which the 0
// stands for.
int backendPid(QSqlDatabase db)
{
    if (db.driverName() == QLatin1String("QMYSQL"))
        return serverPid("BREVANE_TEST_MY_PIDFILE");
    if (db.driverName() == QLatin1String("QIBASE"))
        return serverPid("BREVANE_TEST_FB_PIDFILE");
    if (db.driverName() != QLatin1String("QPSQL"))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT pg_backend_pid()")) || !query.next())
        throw Error(query.lastError().text());
    return query.value(0).toInt();
}

// Calls SQLite directly on the two database files, with one connection for each and no explicit
// transactions. Statements are prepared in the constructor, so their preparation falls outside the
// timed purge.
class RawSqlite : public RawEngine
{
public:
    RawSqlite(const QString &appFile, const QString &stockFile, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        open(appFile, &m_app);
        open(stockFile, &m_stock);
        for (const Statement &statement : statements(dialect)) {
            sqlite3 *db = statement.onApp ? m_app : m_stock;
            sqlite3_stmt *prepared = nullptr;
            const QByteArray sql = statement.sql.toUtf8();
            // The persistent flag tells SQLite that the statement will be kept and reused many
            // times. The length -1 makes it read up to the terminating nul.
            if (sqlite3_prepare_v3(db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
                != SQLITE_OK)
                throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
            m_statements.push_back({ prepared, statement.prefix });
        }
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // statements and would leave it open.
    ~RawSqlite() override
    {
        for (const auto &statement : m_statements)
            sqlite3_finalize(statement.first);
        sqlite3_close(m_app);
        sqlite3_close(m_stock);
    }

    void purge(const std::vector<int> &items) override
    {
        for (const int item : items) {
            // The code and both value lists are built once per item and shared by all its deletes.
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (const auto &[statement, prefix] : m_statements) {
                const QVariantList &values = prefix ? byLink : byCode;
                for (qsizetype i = 0; i < values.size(); ++i) {
                    const QByteArray text = values.at(i).toString().toUtf8();
                    // SQLite numbers parameters from 1, hence the + 1. SQLITE_TRANSIENT makes it
                    // copy the bytes at once, which is needed because text is destroyed at the end
                    // of this loop pass while the statement runs after the loop.
                    sqlite3_bind_text(
                        statement, int(i) + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                }
                // With no BEGIN around it, each delete is a transaction of its own, committed as
                // the step finishes. SQLITE_DONE is also the result when no row matched, so an
                // item without rows is no error.
                if (sqlite3_step(statement) != SQLITE_DONE)
                    throw Error(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
                // A statement that has been stepped must be reset before it takes new bindings;
                // without this the binds for the next item would be refused.
                sqlite3_reset(statement);
            }
        }
    }

private:
    static void open(const QString &file, sqlite3 **db)
    {
        // Without the create flag, a wrong path fails here and does not silently produce an empty
        // database. SQLite sets the handle even when opening fails, which is why the message can
        // be read from it.
        if (sqlite3_open_v2(file.toUtf8().constData(), db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(*db)));
    }

    SqlDialect m_dialect;
    sqlite3 *m_app = nullptr;
    sqlite3 *m_stock = nullptr;
    // Each statement with its prefix flag; the connection need not be kept because
    // sqlite3_db_handle returns it for error messages.
    std::vector<std::pair<sqlite3_stmt *, bool>> m_statements;
};

class RawPostgres : public RawEngine
{
public:
    RawPostgres(const AliasConfig &config, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        m_app = connect(config, QString::fromLatin1(Session::appAlias));
        m_stock = connect(config, QString::fromLatin1(Session::stockAlias));
        int n = 0;
        for (const Statement &statement : statements(dialect)) {
            PGconn *db = statement.onApp ? m_app : m_stock;
            // The names run raw0, raw1 and so on across both connections. PostgreSQL needs them to
            // be unique within a session, which one common counter ensures.
            const QByteArray name = QByteArray("raw") + QByteArray::number(n++);
            // No parameter types are given, so the server infers them from the columns they are
            // compared with.
            PGresult *result
                = PQprepare(db, name.constData(), numbered(statement.sql).toUtf8().constData(), 0, nullptr);
            check(db, result, PGRES_COMMAND_OK);
            m_statements.push_back({ db, name, statement.prefix });
        }
    }
    ~RawPostgres() override
    {
        // Closing the session also drops its prepared statements, so they need no release of their
        // own.
        PQfinish(m_app);
        PQfinish(m_stock);
    }

    std::vector<int> serverPids() override { return { PQbackendPID(m_app), PQbackendPID(m_stock) }; }

    void purge(const std::vector<int> &items) override
    {
        for (const int item : items) {
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (const Prepared &statement : m_statements) {
                const QVariantList &values = statement.prefix ? byLink : byCode;
                // texts owns the bytes and pointers refers to them, so both have to live until
                // PQexecPrepared returns.
                std::vector<QByteArray> texts;
                std::vector<const char *> pointers;
                for (const QVariant &value : values)
                    texts.push_back(value.toString().toUtf8());
                for (const QByteArray &text : texts)
                    pointers.push_back(text.constData());
                // The null lengths and formats mean nul-terminated text parameters, and the final
                // 0 asks for text results. Outside a transaction block the server commits each
                // execution by itself, and a delete that matches nothing still reports
                // PGRES_COMMAND_OK.
                check(statement.db,
                    PQexecPrepared(statement.db, statement.name.constData(), int(pointers.size()),
                        pointers.data(), nullptr, nullptr, 0),
                    PGRES_COMMAND_OK);
            }
        }
    }

private:
    struct Prepared
    {
        PGconn *db;
        QByteArray name;
        bool prefix;
    };

    static PGconn *connect(const AliasConfig &config, const QString &aliasName)
    {
        const AliasDefinition &alias = config.alias(aliasName);
        const QByteArray host = alias.options.value(QStringLiteral("HostName")).toUtf8();
        const QByteArray port = alias.options.value(QStringLiteral("Port")).toUtf8();
        const QByteArray database = alias.options.value(QStringLiteral("DatabaseName")).toUtf8();
        const QByteArray user = config.userName().toUtf8();
        const QByteArray password = config.password().toUtf8();
        std::vector<const char *> keys { "host", "port", "dbname", "user", "password" };
        std::vector<const char *> values { host.constData(), port.constData(), database.constData(),
            user.constData(), password.constData() };
        // The alias's connect options (target_session_attrs=read-write on the primary and
        // standby), as the program's driver passes them on to libpq.
        std::vector<QByteArray> options;
        for (const QString &option : alias.options.value(QStringLiteral("ConnectOptions")).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype equals = option.indexOf(u'=');
            if (equals <= 0)
                continue;
            options.push_back(option.left(equals).trimmed().toUtf8());
            options.push_back(option.mid(equals + 1).trimmed().toUtf8());
        }
        for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
            keys.push_back(options[i].constData());
            values.push_back(options[i + 1].constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        PGconn *db = PQconnectdbParams(keys.data(), values.data(), 0);
        if (PQstatus(db) != CONNECTION_OK) {
            const QString message = QString::fromUtf8(PQerrorMessage(db));
            PQfinish(db);
            throw Error(message);
        }
        return db;
    }

    // Takes over the result and clears it on success and failure alike, so callers can pass a
    // libpq call straight in. The error text is read afterwards from the connection, which keeps
    // it independently of the result.
    static void check(PGconn *db, PGresult *result, ExecStatusType wanted)
    {
        const bool ok = PQresultStatus(result) == wanted;
        PQclear(result);
        if (!ok)
            throw Error(QString::fromUtf8(PQerrorMessage(db)));
    }

    SqlDialect m_dialect;
    PGconn *m_app = nullptr;
    PGconn *m_stock = nullptr;
    std::vector<Prepared> m_statements;
};

// The variable names a file and the password is its first line. Trimming removes the line end, and
// with it any blanks at either end of the password. The error shows the variable's name, not the
// file's content.
QString passwordOf(const char *passfileVariable)
{
    QFile file(qEnvironmentVariable(passfileVariable));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1").arg(QLatin1String(passfileVariable)));
    return QString::fromUtf8(file.readLine()).trimmed();
}

// MariaDB Connector/C: server-side prepared statements, text parameters, auto-commit.
class RawMariaDb : public RawEngine
{
public:
    RawMariaDb(const TestDatabases &dbs, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        m_app = connect(dbs.appDatabaseName());
        m_stock = connect(dbs.stockDatabaseName());
        for (const Statement &statement : statements(dialect)) {
            MYSQL *db = statement.onApp ? m_app : m_stock;
            // mysql_stmt_init returns null when it cannot allocate. There is then no statement to
            // ask for an error, so the message below comes from the connection instead.
            MYSQL_STMT *prepared = mysql_stmt_init(db);
            const QByteArray sql = statement.sql.toUtf8();
            if (!prepared || mysql_stmt_prepare(prepared, sql.constData(), sql.size()) != 0)
                throw Error(QString::fromUtf8(prepared ? mysql_stmt_error(prepared) : mysql_error(db)));
            m_statements.push_back({ prepared, statement.prefix });
        }
    }
    ~RawMariaDb() override
    {
        // The statements are closed while their connections still exist, since closing one also
        // tells the server to release it.
        for (const auto &statement : m_statements)
            mysql_stmt_close(statement.first);
        mysql_close(m_app);
        mysql_close(m_stock);
    }

    std::vector<int> serverPids() override
    {
        return onGalera() ? galeraPids() : std::vector<int> { serverPid("BREVANE_TEST_MY_PIDFILE") };
    }

    void purge(const std::vector<int> &items) override
    {
        for (const int item : items) {
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (const auto &[statement, prefix] : m_statements) {
                const QVariantList &values = prefix ? byLink : byCode;
                std::vector<QByteArray> texts;
                // lengths and binds get their full size up front because each bind stores the
                // address of its element in lengths. Growing the vector during the loop could move
                // the elements and leave those addresses dangling.
                std::vector<unsigned long> lengths(values.size());
                std::vector<MYSQL_BIND> binds(values.size());
                for (const QVariant &value : values)
                    texts.push_back(value.toString().toUtf8());
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    // Zeroes the unused members, among them the null indicator, so the library
                    // sees plain non-null values.
                    binds[i] = MYSQL_BIND {};
                    binds[i].buffer_type = MYSQL_TYPE_STRING;
                    binds[i].buffer = texts[i].data();
                    lengths[i] = texts[i].size();
                    binds[i].buffer_length = lengths[i];
                    // The length is read through this pointer at execution, so lengths, like
                    // texts, must still exist when mysql_stmt_execute runs.
                    binds[i].length = &lengths[i];
                }
                // The buffers are new for each execution, so the binding is repeated each time.
                // The || stops at a failed bind, and either failure leaves its message on the
                // statement.
                if (mysql_stmt_bind_param(statement, binds.data()) || mysql_stmt_execute(statement))
                    throw Error(QString::fromUtf8(mysql_stmt_error(statement)));
            }
        }
    }

private:
    // The single server on its socket, the Galera cluster through its proxy.
    static MYSQL *connect(const QString &database)
    {
        QString message;
        MYSQL *db = rawbench::MariaDbServer::fromEnvironment(onGalera()).connect(database.toUtf8(), &message);
        if (!db)
            throw Error(message);
        return db;
    }

    SqlDialect m_dialect;
    MYSQL *m_app = nullptr;
    MYSQL *m_stock = nullptr;
    std::vector<std::pair<MYSQL_STMT *, bool>> m_statements;
};

// The Firebird client library: statements prepared once, each execution in a transaction of its
// own that commits at once (what auto-commit is on Firebird), text parameters. The transactions
// are the program's: read committed, waiting for a row lock the default LockTimeout.
class RawFirebird : public RawEngine
{
public:
    RawFirebird(const TestDatabases &dbs, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        m_app = attach(dbs.appDatabaseName());
        m_stock = attach(dbs.stockDatabaseName());
        isc_tr_handle tr = 0;
        for (const Statement &statement : statements(dialect)) {
            isc_db_handle *db = statement.onApp ? &m_app : &m_stock;
            Prepared prepared;
            prepared.db = db;
            prepared.prefix = statement.prefix;
            const QByteArray sql = statement.sql.toUtf8();
            check(isc_start_transaction(m_status, &tr, 1, db, 0, nullptr));
            check(isc_dsql_allocate_statement(m_status, db, &prepared.handle));
            check(isc_dsql_prepare(
                m_status, &tr, &prepared.handle, 0, sql.constData(), SQL_DIALECT_V6, nullptr));
            check(isc_commit_transaction(m_status, &tr));
            m_statements.push_back(prepared);
        }
    }
    ~RawFirebird() override
    {
        for (Prepared &statement : m_statements)
            isc_dsql_free_statement(m_status, &statement.handle, DSQL_drop);
        isc_detach_database(m_status, &m_app);
        isc_detach_database(m_status, &m_stock);
    }

    std::vector<int> serverPids() override { return { serverPid("BREVANE_TEST_FB_PIDFILE") }; }

    void purge(const std::vector<int> &items) override
    {
        // The server counts the wait in whole seconds: one more than the 60 of LockTimeout.
        const char tpb[] = { isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
            isc_tpb_wait, isc_tpb_lock_timeout, 4, 61, 0, 0, 0 };
        std::vector<char> storage(XSQLDA_LENGTH(4));
        XSQLDA *input = reinterpret_cast<XSQLDA *>(storage.data());
        for (const int item : items) {
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (Prepared &statement : m_statements) {
                const QVariantList &values = statement.prefix ? byLink : byCode;
                std::vector<QByteArray> texts;
                for (const QVariant &value : values)
                    texts.push_back(value.toString().toUtf8());
                input->version = SQLDA_VERSION1;
                input->sqln = 4;
                input->sqld = short(texts.size());
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    XSQLVAR &var = input->sqlvar[i];
                    var = XSQLVAR {};
                    var.sqltype = SQL_TEXT;
                    var.sqllen = short(texts[i].size());
                    var.sqldata = texts[i].data();
                }
                isc_tr_handle tr = 0;
                check(isc_start_transaction(m_status, &tr, 1, statement.db, short(sizeof tpb), tpb));
                if (isc_dsql_execute(m_status, &tr, &statement.handle, SQL_DIALECT_V6, input)) {
                    ISC_STATUS_ARRAY ignored;
                    const QString message = messageOf(m_status);
                    isc_rollback_transaction(ignored, &tr);
                    throw Error(message);
                }
                check(isc_commit_transaction(m_status, &tr));
            }
        }
    }

private:
    struct Prepared
    {
        // Address of m_app or m_stock in the owning object; not owned here.
        isc_db_handle *db = nullptr;
        isc_stmt_handle handle = 0;
        bool prefix = false;
    };

    isc_db_handle attach(const QString &file)
    {
        QByteArray dpb;
        dpb.append(char(isc_dpb_version1));
        const QByteArray user = qEnvironmentVariable("BREVANE_TEST_FB_USER").toUtf8();
        const QByteArray password = passwordOf("BREVANE_TEST_FB_PASSFILE").toUtf8();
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
        return rawbench::firebirdStatusText(status);
    }

    // Each call passed in returns its error code, 0 on success, and has filled m_status by the
    // time this body runs. The text must be read before another call overwrites the array.
    void check(ISC_STATUS failed)
    {
        if (failed)
            throw Error(messageOf(m_status));
    }

    SqlDialect m_dialect;
    // Shared by all calls on this object, so it describes the latest one alone.
    ISC_STATUS_ARRAY m_status {};
    isc_db_handle m_app = 0;
    isc_db_handle m_stock = 0;
    std::vector<Prepared> m_statements;
};

// Wall-clock and CPU milliseconds; the CPU time counts this process and the server processes
// of the connections used, so that it stays meaningful when other work loads the machine.
struct Cost
{
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMs(const std::vector<int> &serverPids)
{
    timespec own {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    double ms = own.tv_sec * 1e3 + own.tv_nsec / 1e6;
    static const double tick = double(sysconf(_SC_CLK_TCK));
    // A server that serves both databases (MariaDB, Firebird, a Galera node) counts once.
    std::vector<int> pids = serverPids;
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    for (const int pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // Fields after the command name, which is in parentheses: state is 3, utime 14, stime 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ms += (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1e3 / tick;
    }
    return ms;
}

Cost measured(const std::vector<int> &serverPids, const std::function<void()> &work)
{
    // CPU time is read before the timer starts, and again after the wall time has been taken, so
    // reading the /proc files does not lengthen the wall-clock figure.
    const double cpuBefore = cpuMs(serverPids);
    QElapsedTimer timer;
    timer.start();
    work();
    const double wall = timer.nsecsElapsed() / 1e6;
    return { wall, cpuMs(serverPids) - cpuBefore };
}

// The second pass handles events that the first one's handlers may have queued, such as a layout
// request followed by a repaint.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The program's side: the main window, shown, as the operator has it.
class Program : public RawEngine
{
public:
    // The window as deployed (its purges archived), or with [Purge] Archive=off, then working
    // in a directory of its own (each window keeps its own working table).
    explicit Program(TestDatabases &dbs, bool archived = true)
    {
        AliasConfig config = dbs.config();
        QString directory = dbs.directory();
        if (!archived) {
            config.setPurgeArchive(false);
            directory = QDir(dbs.directory()).filePath(QStringLiteral("no-archive"));
            QDir().mkpath(directory);
            QFile::remove(QDir(directory).filePath(QStringLiteral("TMP_TABLE.DB")));
            if (!QFile::copy(QDir(dbs.directory()).filePath(QStringLiteral("TMP_TABLE.DB")),
                    QDir(directory).filePath(QStringLiteral("TMP_TABLE.DB"))))
                throw Error(QStringLiteral("cannot copy the working table"));
        }
        QDir::setCurrent(directory);
        m_frm = std::make_unique<Tfrm_Brevane>(config);
        m_frm->show();
        settle();
        m_grid = m_frm->findChild<QTableView *>(QStringLiteral("wwDBGrid2"));
        m_search = m_frm->findChild<QPushButton *>(QStringLiteral("btnSearch"));
        m_delete = m_frm->findChild<QPushButton *>(QStringLiteral("btnDelete"));
        if (!m_grid || !m_search || !m_delete)
            throw Error(QStringLiteral("the window's controls are not found"));
    }

    // Untimed: the search pressed, then the items ticked, as the operator ticks them.
    void prepare(const std::vector<int> &items)
    {
        // The search comes first because the other party has deleted items since this window last
        // filled its table; the rows to tick must be those still in the database.
        press(m_search);
        WorkingTable &table = m_frm->tblTmpTable();
        // A set lets one pass over the rows find the items, with a lookup per row in place of a
        // scan of the list.
        QSet<QString> codes;
        for (const int item : items)
            codes.insert(code(item));
        int ticked = 0;
        {
            // The inner block ends the batch before settle lets the window process its events.
            WorkingTable::Batch batch(table);
            for (int row = 0; row < table.recordCount(); ++row) {
                if (!codes.contains(table.visibleValue(row, Field::PluCode).toString()))
                    continue;
                // The table is edited through its current row, so the cursor has to be on the row
                // before edit, and post has to finish the change before the next move.
                table.moveTo(row);
                table.edit();
                table.setValue(Field::Sel, QStringLiteral("T"));
                table.post();
                ++ticked;
            }
        }
        settle();
        // A shortfall means that some items were already purged or not found by the search.
        // Stopping here keeps a smaller purge from being divided by the full item count.
        if (ticked != int(items.size()))
            throw Error(QStringLiteral("%1 of %2 items found to tick").arg(ticked).arg(items.size()));
    }

    // Delete pressed: confirmed, the deletes, "Operation Done", the search again, painted.
    void purge(const std::vector<int> &) override
    {
        // The answerer has to exist before the click, since the click does not return until the
        // dialogs it opens are closed. The ticks set by prepare decide what is deleted, which is
        // why the item list is not used here.
        ModalAnswerer answers({ QStringLiteral("&Yes"), QStringLiteral("OK") });
        press(m_delete);
        // Both dialogs must have appeared, in this order and with these texts. An error message or
        // a missing confirmation would otherwise be timed as if it were a purge.
        if (answers.texts()
            != QStringList { QString::fromLatin1(Purge::confirmText), QString::fromLatin1(Purge::doneText) })
            throw Error(QStringLiteral("the purge showed: ") + answers.texts().join(QStringLiteral(" / ")));
    }

    std::vector<int> serverPids() override
    {
        if (onGalera())
            return galeraPids();
        Session &session = m_frm->session();
        return { backendPid(session.database(QString::fromLatin1(Session::appDatabaseName))),
            backendPid(session.database(QString::fromLatin1(Session::stockDatabaseName))) };
    }

private:
    void press(QAbstractButton *button)
    {
        // click runs the connected handlers before it returns, so the button's work is done by the
        // time the events are settled.
        button->click();
        settle();
        // repaint paints at once, whereas update would only queue it, so the drawing of the
        // refilled grid falls within the measured time.
        m_grid->viewport()->repaint();
        m_grid->verticalHeader()->viewport()->repaint();
    }

    std::unique_ptr<Tfrm_Brevane> m_frm;
    QTableView *m_grid = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_delete = nullptr;
};

// The raw side: the raw purge, then the raw search into a table file of its own.
class RawWithSearch : public RawEngine
{
public:
    RawWithSearch(std::unique_ptr<RawEngine> purge, TestDatabases &dbs)
        : m_purge(std::move(purge))
        , m_dir(QDir(dbs.directory()).filePath(QStringLiteral("raw-table")))
    {
        QDir().mkpath(m_dir);
        m_table = std::make_unique<rawbench::RawTable>(m_dir);
        if (dbs.engine() == QLatin1String("pg_ha"))
            m_search = std::make_unique<rawbench::RawPostgresSearch>(dbs.stock().databaseName(), "BREVANE_TEST_PGHA_");
        else if (dbs.server() == QLatin1String("postgres"))
            m_search = std::make_unique<rawbench::RawPostgresSearch>(dbs.stock().databaseName());
        else if (dbs.server() == QLatin1String("mariadb"))
            m_search = std::make_unique<rawbench::RawMariaDbSearch>(
                dbs.stockDatabaseName(), rawbench::MariaDbServer::fromEnvironment(onGalera()));
        else if (dbs.engine() == QLatin1String("firebird"))
            m_search = std::make_unique<rawbench::RawFirebirdSearch>(dbs.stockDatabaseName());
        else
            m_search = std::make_unique<rawbench::RawSqliteSearch>(dbs.stock().databaseName());
    }
    void purge(const std::vector<int> &items) override
    {
        m_purge->purge(items);
        m_search->run(*m_table);
    }
    std::vector<int> serverPids() override { return m_purge->serverPids(); }

private:
    std::unique_ptr<RawEngine> m_purge;
    QString m_dir;
    std::unique_ptr<rawbench::RawTable> m_table;
    std::unique_ptr<rawbench::RawSearch> m_search;
};

// Per item: the median of the turns, and their min and max.
struct Figures
{
    Spread program, raw; // wall-clock ms per item
    Spread programCpu, rawCpu; // CPU ms per item, the server processes included
    Spread unarchived, unarchivedCpu; // the window with Archive=off
};

// Each party first purges a set of its own unmeasured, so that every measured turn finds warm
// caches and pages that earlier deletes have already touched (PostgreSQL prunes a page at the
// next visit after a delete; a pristine database would favour whoever goes first). Then the
// three parties (raw, the window with its archive, the window without) take turns in rounds
// whose order turns (raw, archived, unarchived; archived, unarchived, raw; ...), so that each
// takes each place as often, on disjoint item sets.
Figures compare(Program &program, Program &unarchived, RawEngine &raw, int count)
{
    const int stride = itemCount / count;
    const int turns = turnCount();
    std::vector<int> order;
    for (int round = 0; round < turns; ++round)
        for (int k = 0; k < 3; ++k)
            order.push_back((round + k) % 3);
    RawEngine *parties[3] = { &raw, &program, &unarchived };
    std::vector<int> pids[3] = { raw.serverPids(), program.serverPids(), unarchived.serverPids() };
    const auto purge = [&](int party, const std::vector<int> &items) {
        if (party > 0)
            static_cast<Program *>(parties[party])->prepare(items);
        return measured(pids[party], [&] { parties[party]->purge(items); });
    };
    int warmSet = stride - 1;
    for (int party = 0; party < 3; ++party)
        purge(party, itemSet(warmSet--, stride, count));
    std::vector<double> wall[3], cpu[3];
    for (std::size_t turn = 0; turn < order.size(); ++turn) {
        const int party = order[turn];
        const Cost cost = purge(party, itemSet(int(turn), stride, count));
        wall[party].push_back(cost.wallMs / count);
        cpu[party].push_back(cost.cpuMs / count);
    }
    return { spread(wall[1]), spread(wall[0]), spread(cpu[1]), spread(cpu[0]), spread(wall[2]),
        spread(cpu[2]) };
}

// The archive files the window left in directory: bytes per archived item, over them all.
double archiveBytesPerItem(const QString &directory, int itemsPerFile)
{
    const QFileInfoList files
        = QDir(directory).entryInfoList({ QStringLiteral("purge-*.sqlite") }, QDir::Files);
    if (files.isEmpty() || itemsPerFile <= 0)
        return 0;
    qint64 bytes = 0;
    for (const QFileInfo &file : files)
        bytes += file.size();
    return double(bytes) / double(files.size()) / itemsPerFile;
}

std::unique_ptr<RawEngine> rawEngine(TestDatabases &dbs, const SqlDialect &dialect)
{
    if (dbs.server() == QLatin1String("postgres"))
        return std::make_unique<RawPostgres>(dbs.config(), dialect);
    if (dbs.server() == QLatin1String("mariadb"))
        return std::make_unique<RawMariaDb>(dbs, dialect);
    if (dbs.engine() == QLatin1String("firebird"))
        return std::make_unique<RawFirebird>(dbs, dialect);
    return std::make_unique<RawSqlite>(dbs.app().databaseName(), dbs.stock().databaseName(), dialect);
}

// The flush makes each row appear as soon as it is known, even when the output goes to a pipe or a
// file. The arguments go to printf unchanged, so they must match the format, and a QString has to
// be converted first.
void print(const char *format, auto... args)
{
    std::printf(format, args...);
    std::fflush(stdout);
}

void report(
    const char *name, const char *durability, int items, int barcodeRows, const Figures &f, double bytes)
{
    print("| %-8s | %-11s | %9d | %6d | %7.3f (%.3f-%.3f) | %7.3f (%.3f-%.3f) | %7.3f (%.3f-%.3f) | %5.2f | "
          "%5.2f "
          "| %5.2f | %5.2f | %6.0f |\n",
        name, durability, barcodeRows, items, f.program.median, f.program.min, f.program.max,
        f.unarchived.median, f.unarchived.min, f.unarchived.max, f.raw.median, f.raw.min, f.raw.max,
        f.program.median / f.raw.median, f.programCpu.median / f.rawCpu.median,
        f.program.median / f.unarchived.median, f.programCpu.median / f.unarchivedCpu.median, bytes);
}

// The PostgreSQL server for a durability: the durable one's settings put in place of the
// throwaway one's while it is used.
class PostgresServer
{
public:
    explicit PostgresServer(bool durable)
    {
        // Nothing is saved in this case, so the destructor has nothing to put back and the
        // throwaway server's settings stay in force.
        if (!durable)
            return;
        for (const char *name : names) {
            const QByteArray from = QByteArray("BREVANE_BENCH_PG_DURABLE_") + name;
            const QByteArray to = QByteArray("BREVANE_TEST_PG_") + name;
            // The old value is saved before it is overwritten. This happens for each name even
            // after one was found missing, so the destructor restores the full set.
            m_saved.push_back({ to, qgetenv(to.constData()) });
            // A single unset variable is enough to count the server as missing. The caller has to
            // ask missing() before connecting, because the empty value is put in place all the
            // same.
            if (qEnvironmentVariableIsEmpty(from.constData()))
                m_missing = true;
            qputenv(to.constData(), qgetenv(from.constData()));
        }
    }
    ~PostgresServer()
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

// The Galera nodes flush InnoDB's log at every commit while it lives, as the single MariaDB
// server does (they start with flushes off, which the tests want); off again after.
class GaleraFlushes
{
public:
    explicit GaleraFlushes(bool durable)
    {
        if (durable)
            set(1);
    }
    ~GaleraFlushes()
    {
        if (m_on)
            set(0);
    }

private:
    void set(int flush)
    {
        const rawbench::MariaDbServer proxy = rawbench::MariaDbServer::fromEnvironment(true);
        for (const char *node : { "BREVANE_TEST_GALERA_NODE1", "BREVANE_TEST_GALERA_NODE2", "BREVANE_TEST_GALERA_NODE3" }) {
            rawbench::MariaDbServer server = proxy;
            server.port = qEnvironmentVariable(node).toUInt();
            QString message;
            MYSQL *db = server.connect({}, &message);
            const QByteArray sql = "SET GLOBAL innodb_flush_log_at_trx_commit = " + QByteArray::number(flush);
            if (db && mysql_query(db, sql.constData()))
                message = QString::fromUtf8(mysql_error(db));
            if (db)
                mysql_close(db);
            if (!message.isEmpty())
                throw Error(QStringLiteral("Galera node %1: %2").arg(QLatin1String(node), message));
        }
        m_on = flush == 1;
    }
    bool m_on = false;
};

// Mas_Stock_Barcode's sizes to run (--link-rows 100000,1000000).
std::vector<int> linkRows = { itemCount, 10 * itemCount };

void benchEngine(const QString &engine, bool durable, bool quick)
{
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    const QByteArray nameBytes = engine.toUtf8();
    const char *name = nameBytes.constData();
    const char *durability = durable ? "durable" : "NOT durable";
    const bool postgres = engine == QLatin1String("postgres");
    PostgresServer server(postgres && durable);
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // The primary and standby keep the working table and archive where the single server has them.
    if (!postgres && engine != QLatin1String("pg_ha"))
        qputenv("TMPDIR", durable ? QFile::encodeName(diskDirectory()) : QByteArray("/dev/shm"));
    const bool durableServer = engine == QLatin1String("mariadb") || engine == QLatin1String("firebird")
        || engine == QLatin1String("galera");
    QString why;
    if (durableServer && !durable)
        why = engine == QLatin1String("galera")
            ? QStringLiteral("the cluster runs durable here, as the single MariaDB server does")
            : QStringLiteral("the throwaway server of scripts/bench.sh is the durable one");
    else if (engine == QLatin1String("pg_ha") && durable)
        why = QStringLiteral("the primary and standby of scripts/pg-ha.sh run with fsync off: see NOT durable");
    else if (server.missing())
        why = QStringLiteral(
            "no durable PostgreSQL server: BREVANE_BENCH_PG_DURABLE_* not set (scripts/bench.sh starts one)");
    else if (!TestDatabases::available(&why))
        why = why.isEmpty() ? QStringLiteral("not available") : why;
    else
        why.clear();
    if (!why.isEmpty()) {
        print("| %-8s | %-11s | skipped (%s) |\n", name, durability, qPrintable(why));
        qputenv("TMPDIR", savedTemp);
        return;
    }
    const int scale = quick ? 10 : 1;
    struct Scenario
    {
        int barcodeRows;
        int items;
    };
    // Durable deletes are committed one by one, a disk flush each: fewer items.
    const int items = (durable ? 100 : 1000) / scale;
    std::vector<Scenario> scenarios;
    for (const int rows : linkRows)
        scenarios.push_back({ rows, items });
    GaleraFlushes flushes(engine == QLatin1String("galera") && durable);
    Figures at100k;
    for (const Scenario &scenario : scenarios) {
        TestDatabases dbs;
        generate(dbs, scenario.barcodeRows);
        const SqlDialect dialect = SqlDialect::forDriver(dbs.driver());
        Program program(dbs);
        Program unarchived(dbs, false);
        RawWithSearch raw(rawEngine(dbs, dialect), dbs);
        const Figures figures = compare(program, unarchived, raw, scenario.items);
        report(name, durability, scenario.items, scenario.barcodeRows, figures,
            archiveBytesPerItem(dbs.config().purgeArchiveDirectory(), scenario.items));
        if (scenario.barcodeRows == itemCount)
            at100k = figures;
        else if (at100k.program.median > 0)
            print("| %-8s | %-11s | growth per item, Mas_Stock_Barcode %d -> %d rows: program %.2f, raw %.2f "
                  "(goal <= 1.5) |\n",
                name, durability, itemCount, scenario.barcodeRows,
                figures.program.median / at100k.program.median, figures.raw.median / at100k.raw.median);
    }
    qputenv("TMPDIR", savedTemp);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList engines;
    bool quick = false;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--quick")) {
            quick = true;
        } else if (argument == QLatin1String("--link-rows") && i + 1 < arguments.size()) {
            linkRows.clear();
            for (const QString &rows : arguments.at(++i).split(u','))
                linkRows.push_back(rows.toInt());
        } else {
            engines << argument;
        }
    }
    if (engines.isEmpty())
        engines = { QStringLiteral("sqlite"), QStringLiteral("postgres"), QStringLiteral("mariadb"),
            QStringLiteral("firebird"), QStringLiteral("galera"), QStringLiteral("pg_ha") };
    print("bench_purge: ms per purged item, the search again and the grid included; median of %d interleaved "
          "turns (min-max); goals: durable ratio <= 1.3, archive ratio <= 1.15, growth <= 1.5\n",
        turnCount());
    print("| engine   | durability  | barcodes  | items  | window ms/item            | window, Archive=off "
          "ms/item "
          "| raw ms/item               | ratio | CPU ratio | archive ratio | archive CPU ratio | archive "
          "bytes/item |\n"
          "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    try {
        for (const bool durable : { true, false })
            for (const QString &engine : engines)
                benchEngine(engine, durable, quick);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_purge: %s\n", error.what());
        return 1;
    }
    return 0;
}
