// The purge of selected items against generated databases of 100,000 items, compared with the
// raw engine (the SQLite C library, libpq, MariaDB Connector/C, the Firebird client library)
// running the same eleven prepared statements per item, each committed on its own, in the same
// run. Then the cost per purged item when Mas_Stock_Barcode grows from 100,000 to 1,000,000 rows.
//
//   bench_purge [sqlite] [postgres] [mariadb] [firebird] [--quick]
// SQLite's files are kept in /dev/shm unless BREVANE_BENCH_DISK=1.
// The servers are the throwaway ones named by BREVANE_TEST_PG_* / _MY_* / _FB_* (scripts/bench.sh
// starts them; MariaDB and Firebird there flush every commit to disk, PostgreSQL does not); an
// engine without its server is skipped with a message. --quick purges a tenth of the items.

#include "Error.h"
#include "Purge.h"
#include "Session.h"
#include "SqlDialect.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "WindowPort.h"
#include "WorkingTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <ibase.h>
#include <libpq-fe.h>
#include <mysql.h>
#include <memory>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace brevane;

namespace {

constexpr int itemCount = 100000;

// The window as the purge sees it, doing nothing.
class QuietWindow : public WindowPort {
public:
    QDateTime fromDateTime() const override { return {}; }
    QDateTime toDateTime() const override { return {}; }
    bool includeNegativeBalance() const override { return false; }
    void clearSelectAll() override { }
    void hideCount() override { }
    void showCount(const QString &) override { }
    void information(const QString &) override { }
    DialogAnswer confirm(const QString &) override { return DialogAnswer::Yes; }
    void startProgress(int) override { }
    void advanceProgress() override { }
    void endProgress() override { }
};

QString code(int i)
{
    return QStringLiteral("P%1").arg(i, 7, 10, QLatin1Char('0'));
}

// Items first + k * stride for k below count: disjoint sets for distinct first < stride.
std::vector<int> itemSet(int first, int stride, int count)
{
    std::vector<int> items;
    for (int k = 0; k < count; ++k)
        items.push_back(1 + first + k * stride);
    return items;
}

void run(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Error(query.lastError().text() + QStringLiteral(" [") + sql + u']');
}

// Every table gets one row per item, except Mas_Stock_Barcode, which gets barcodeRows rows
// (item codes running past the items when it is the larger). One transaction per database.
void generate(TestDatabases &dbs, int barcodeRows)
{
    const bool postgres = dbs.engine() == QLatin1String("postgres");
    const QString engine = dbs.engine();
    // Only whole numbers and fixed texts enter these statements.
    const auto fill = [postgres, engine](QSqlDatabase db, const QString &table, const QString &column,
                          const QString &suffix, int rows) {
        if (engine == QLatin1String("mariadb")) {
            run(db,
                QStringLiteral("INSERT INTO %1 (%2) SELECT concat('P', lpad(seq, 7, '0'), '%3') FROM seq_1_to_%4")
                    .arg(table, column, suffix)
                    .arg(rows));
        } else if (engine == QLatin1String("firebird")) {
            run(db,
                QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= %4) DO BEGIN "
                               "INSERT INTO %1 (%2) VALUES ('P' || lpad(:i, 7, '0') || '%3'); i = i + 1; END END")
                    .arg(table, column, suffix)
                    .arg(rows));
        } else if (postgres) {
            run(db,
                QStringLiteral("INSERT INTO %1 (%2) SELECT 'P' || lpad(g::text, 7, '0') || '%3' "
                               "FROM generate_series(1, %4) g")
                    .arg(table, column, suffix)
                    .arg(rows));
        } else {
            run(db,
                QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq "
                               "WHERE i < %4) INSERT INTO %1 (%2) SELECT printf('P%07d', i) || '%3' FROM seq")
                    .arg(table, column, suffix)
                    .arg(rows));
        }
    };
    QSqlDatabase app = dbs.app();
    app.transaction();
    for (const QString &table : Purge::appCodeTables())
        fill(app, table, QStringLiteral("M_PluCode"), QString(), itemCount);
    for (const QString &table : Purge::appLinkTables()) {
        const int rows = table == QLatin1String("Mas_Stock_Barcode") ? barcodeRows : itemCount;
        fill(app, table, QStringLiteral("M_PluLinkId"), QStringLiteral("-1"), rows);
    }
    app.commit();
    QSqlDatabase stock = dbs.stock();
    stock.transaction();
    for (const QString &table : Purge::stockCodeTables())
        fill(stock, table, QStringLiteral("S_PluCode"), QString(), itemCount);
    stock.commit();
    if (engine == QLatin1String("mariadb")) {
        for (QSqlDatabase db : { app, stock }) {
            const QStringList tables = db.tables();
            for (const QString &table : tables)
                run(db, QStringLiteral("ANALYZE TABLE %1").arg(table));
        }
    } else if (engine == QLatin1String("firebird")) {
        // Index statistics as after a backup and restore.
        for (QSqlDatabase db : { app, stock }) {
            QSqlQuery indexes(db);
            QStringList names;
            if (indexes.exec(QStringLiteral("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0")))
                while (indexes.next())
                    names << indexes.value(0).toString();
            for (const QString &name : names)
                run(db, QStringLiteral("SET STATISTICS INDEX %1").arg(name));
        }
    }
    if (postgres) {
        // Settled statistics and visibility now, and no autovacuum waking in the middle of a
        // measurement because of the rows the measurements delete.
        for (QSqlDatabase db : { app, stock }) {
            const QStringList tables = db.tables();
            for (const QString &table : tables)
                run(db, QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(table));
            run(db, QStringLiteral("VACUUM ANALYZE"));
        }
    }
}

// The eleven statements and their values, exactly as the purge builds them.
struct Statement {
    bool onApp;
    QString sql;
    bool prefix;
};

std::vector<Statement> statements(const SqlDialect &dialect)
{
    std::vector<Statement> list;
    for (const QString &table : Purge::appCodeTables())
        list.push_back({ true, dialect.codeDelete(table, QStringLiteral("M_PluCode")), false });
    for (const QString &table : Purge::appLinkTables())
        list.push_back({ true, dialect.prefixDelete(table, QStringLiteral("M_PluLinkId")), true });
    for (const QString &table : Purge::stockCodeTables())
        list.push_back({ false, dialect.codeDelete(table, QStringLiteral("S_PluCode")), false });
    return list;
}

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
class RawEngine {
public:
    virtual ~RawEngine() = default;
    virtual void purge(const std::vector<int> &items) = 0;
    virtual std::vector<int> serverPids() { return {}; }
};

// The throwaway MariaDB and Firebird servers serve only this run: their whole process counts.
int serverPid(const char *pidFileVariable)
{
    QFile file(qEnvironmentVariable(pidFileVariable));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toInt();
}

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

class RawSqlite : public RawEngine {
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
            if (sqlite3_prepare_v3(db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
                != SQLITE_OK)
                throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
            m_statements.push_back({ prepared, statement.prefix });
        }
    }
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
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (const auto &[statement, prefix] : m_statements) {
                const QVariantList &values = prefix ? byLink : byCode;
                for (qsizetype i = 0; i < values.size(); ++i) {
                    const QByteArray text = values.at(i).toString().toUtf8();
                    sqlite3_bind_text(
                        statement, int(i) + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                }
                if (sqlite3_step(statement) != SQLITE_DONE)
                    throw Error(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
                sqlite3_reset(statement);
            }
        }
    }

private:
    static void open(const QString &file, sqlite3 **db)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(*db)));
    }

    SqlDialect m_dialect;
    sqlite3 *m_app = nullptr;
    sqlite3 *m_stock = nullptr;
    std::vector<std::pair<sqlite3_stmt *, bool>> m_statements;
};

class RawPostgres : public RawEngine {
public:
    RawPostgres(const AliasConfig &config, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        m_app = connect(config, QString::fromLatin1(Session::appAlias));
        m_stock = connect(config, QString::fromLatin1(Session::stockAlias));
        int n = 0;
        for (const Statement &statement : statements(dialect)) {
            PGconn *db = statement.onApp ? m_app : m_stock;
            const QByteArray name = QByteArray("raw") + QByteArray::number(n++);
            PGresult *result
                = PQprepare(db, name.constData(), numbered(statement.sql).toUtf8().constData(), 0, nullptr);
            check(db, result, PGRES_COMMAND_OK);
            m_statements.push_back({ db, name, statement.prefix });
        }
    }
    ~RawPostgres() override
    {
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
                std::vector<QByteArray> texts;
                std::vector<const char *> pointers;
                for (const QVariant &value : values)
                    texts.push_back(value.toString().toUtf8());
                for (const QByteArray &text : texts)
                    pointers.push_back(text.constData());
                check(statement.db,
                    PQexecPrepared(statement.db, statement.name.constData(), int(pointers.size()),
                        pointers.data(), nullptr, nullptr, 0),
                    PGRES_COMMAND_OK);
            }
        }
    }

private:
    struct Prepared {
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
        const char *keys[] = { "host", "port", "dbname", "user", "password", nullptr };
        const char *values[] = { host.constData(), port.constData(), database.constData(), user.constData(),
            password.constData(), nullptr };
        PGconn *db = PQconnectdbParams(keys, values, 0);
        if (PQstatus(db) != CONNECTION_OK) {
            const QString message = QString::fromUtf8(PQerrorMessage(db));
            PQfinish(db);
            throw Error(message);
        }
        return db;
    }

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

QString passwordOf(const char *passfileVariable)
{
    QFile file(qEnvironmentVariable(passfileVariable));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1").arg(QLatin1String(passfileVariable)));
    return QString::fromUtf8(file.readLine()).trimmed();
}

// MariaDB Connector/C: server-side prepared statements, text parameters, auto-commit.
class RawMariaDb : public RawEngine {
public:
    RawMariaDb(const TestDatabases &dbs, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        m_app = connect(dbs.appDatabaseName());
        m_stock = connect(dbs.stockDatabaseName());
        for (const Statement &statement : statements(dialect)) {
            MYSQL *db = statement.onApp ? m_app : m_stock;
            MYSQL_STMT *prepared = mysql_stmt_init(db);
            const QByteArray sql = statement.sql.toUtf8();
            if (!prepared || mysql_stmt_prepare(prepared, sql.constData(), sql.size()) != 0)
                throw Error(QString::fromUtf8(prepared ? mysql_stmt_error(prepared) : mysql_error(db)));
            m_statements.push_back({ prepared, statement.prefix });
        }
    }
    ~RawMariaDb() override
    {
        for (const auto &statement : m_statements)
            mysql_stmt_close(statement.first);
        mysql_close(m_app);
        mysql_close(m_stock);
    }

    std::vector<int> serverPids() override { return { serverPid("BREVANE_TEST_MY_PIDFILE") }; }

    void purge(const std::vector<int> &items) override
    {
        for (const int item : items) {
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (const auto &[statement, prefix] : m_statements) {
                const QVariantList &values = prefix ? byLink : byCode;
                std::vector<QByteArray> texts;
                std::vector<unsigned long> lengths(values.size());
                std::vector<MYSQL_BIND> binds(values.size());
                for (const QVariant &value : values)
                    texts.push_back(value.toString().toUtf8());
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    binds[i] = MYSQL_BIND {};
                    binds[i].buffer_type = MYSQL_TYPE_STRING;
                    binds[i].buffer = texts[i].data();
                    lengths[i] = texts[i].size();
                    binds[i].buffer_length = lengths[i];
                    binds[i].length = &lengths[i];
                }
                if (mysql_stmt_bind_param(statement, binds.data()) || mysql_stmt_execute(statement))
                    throw Error(QString::fromUtf8(mysql_stmt_error(statement)));
            }
        }
    }

private:
    static MYSQL *connect(const QString &database)
    {
        MYSQL *db = mysql_init(nullptr);
        mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray socket = qEnvironmentVariable("BREVANE_TEST_MY_SOCKET").toUtf8();
        const QByteArray user = qEnvironmentVariable("BREVANE_TEST_MY_USER").toUtf8();
        const QByteArray password = passwordOf("BREVANE_TEST_MY_PASSFILE").toUtf8();
        const QByteArray name = database.toUtf8();
        if (!mysql_real_connect(db, "localhost", user.constData(), password.constData(), name.constData(), 0,
                socket.constData(), 0)
            || mysql_autocommit(db, 1)) {
            const QString message = QString::fromUtf8(mysql_error(db));
            mysql_close(db);
            throw Error(message);
        }
        return db;
    }

    SqlDialect m_dialect;
    MYSQL *m_app = nullptr;
    MYSQL *m_stock = nullptr;
    std::vector<std::pair<MYSQL_STMT *, bool>> m_statements;
};

// The Firebird client library: statements prepared once, each execution in a transaction of its
// own that commits at once (what auto-commit is on Firebird), text parameters.
class RawFirebird : public RawEngine {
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
            check(isc_dsql_prepare(m_status, &tr, &prepared.handle, 0, sql.constData(), SQL_DIALECT_V6, nullptr));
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
                check(isc_start_transaction(m_status, &tr, 1, statement.db, 0, nullptr));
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
    struct Prepared {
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
        for (const auto &[tag, value] : { std::pair { isc_dpb_user_name, user },
                 std::pair { isc_dpb_password, password }, std::pair { isc_dpb_lc_ctype, QByteArray("UTF8") } }) {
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
        QStringList lines;
        char buffer[512];
        const ISC_STATUS *cursor = status;
        while (fb_interpret(buffer, sizeof buffer, &cursor))
            lines << QString::fromUtf8(buffer);
        return lines.join(u' ');
    }

    void check(ISC_STATUS failed)
    {
        if (failed)
            throw Error(messageOf(m_status));
    }

    SqlDialect m_dialect;
    ISC_STATUS_ARRAY m_status {};
    isc_db_handle m_app = 0;
    isc_db_handle m_stock = 0;
    std::vector<Prepared> m_statements;
};

// Qt's SQL driver alone, without the program around it: shows what of the difference to the
// C library is the driver's.
class RawQt : public RawEngine {
public:
    RawQt(TestDatabases &dbs, const SqlDialect &dialect)
        : m_dialect(dialect)
    {
        m_app = dbs.openApp(QStringLiteral("bench-raw-qt-app")).connectionName();
        m_stock = dbs.openStock(QStringLiteral("bench-raw-qt-stock")).connectionName();
        for (const Statement &statement : statements(dialect)) {
            auto query
                = std::make_unique<QSqlQuery>(QSqlDatabase::database(statement.onApp ? m_app : m_stock));
            query->setForwardOnly(true);
            if (!query->prepare(statement.sql))
                throw Error(query->lastError().text());
            m_statements.push_back({ std::move(query), statement.prefix });
        }
    }
    std::vector<int> serverPids() override
    {
        return { backendPid(QSqlDatabase::database(m_app)), backendPid(QSqlDatabase::database(m_stock)) };
    }

    ~RawQt() override
    {
        m_statements.clear();
        for (const QString &name : { m_app, m_stock }) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    void purge(const std::vector<int> &items) override
    {
        for (const int item : items) {
            const QString itemCode = code(item);
            const QVariantList byCode = m_dialect.codeValues(itemCode);
            const QVariantList byLink = m_dialect.prefixValues(itemCode);
            for (const auto &[query, prefix] : m_statements) {
                const QVariantList &values = prefix ? byLink : byCode;
                for (qsizetype i = 0; i < values.size(); ++i)
                    query->bindValue(int(i), values.at(i));
                if (!query->exec())
                    throw Error(query->lastError().text());
                query->finish();
            }
        }
    }

private:
    SqlDialect m_dialect;
    QString m_app;
    QString m_stock;
    std::vector<std::pair<std::unique_ptr<QSqlQuery>, bool>> m_statements;
};

// Wall-clock and CPU milliseconds; the CPU time counts this process and the server processes
// of the connections used, so that it stays meaningful when other work loads the machine.
struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMs(const std::vector<int> &serverPids)
{
    timespec own {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    double ms = own.tv_sec * 1e3 + own.tv_nsec / 1e6;
    static const double tick = double(sysconf(_SC_CLK_TCK));
    for (const int pid : serverPids) {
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
    const double cpuBefore = cpuMs(serverPids);
    QElapsedTimer timer;
    timer.start();
    work();
    const double wall = timer.nsecsElapsed() / 1e6;
    return { wall, cpuMs(serverPids) - cpuBefore };
}

// The program's side: session, carriers and working table as the window holds them.
class Program : public RawEngine {
public:
    explicit Program(TestDatabases &dbs)
        : m_session(dbs.config())
        , m_app(m_session, QString::fromLatin1(Session::appDatabaseName))
        , m_stock(m_session, QString::fromLatin1(Session::stockDatabaseName))
        , m_purge(m_app, m_stock, m_table, m_window, [] {})
    {
        m_table.bind(dbs.directory());
        m_table.open();
    }

    // Fills the working table, every row selected; the purge itself is what is measured.
    void prepare(const std::vector<int> &items)
    {
        m_table.reset();
        WorkingTable::Batch batch(m_table);
        for (const int item : items) {
            m_table.append();
            m_table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
            m_table.setAsString(QStringLiteral("M_PLUCODE"), code(item));
            m_table.post();
        }
    }

    void purge(const std::vector<int> &) override { m_purge.run(); }

    std::vector<int> serverPids() override
    {
        return { backendPid(m_session.database(QString::fromLatin1(Session::appDatabaseName))),
            backendPid(m_session.database(QString::fromLatin1(Session::stockDatabaseName))) };
    }

private:
    Session m_session;
    StatementQuery m_app;
    StatementQuery m_stock;
    WorkingTable m_table;
    QuietWindow m_window;
    Purge m_purge;
};

double timed(const std::function<void()> &work)
{
    return measured({}, work).wallMs;
}

struct Figures {
    Cost program; // per item
    Cost raw;
    Cost qt; // zero when not measured
};

// Each party first purges a set of its own unmeasured, so that every measured turn finds warm
// caches and pages that earlier deletes have already touched (PostgreSQL prunes a page at the
// next visit after a delete; a pristine database would favour whoever goes first). Then the
// parties take turns (raw, Qt, program, program, Qt, raw) on disjoint item sets, and each keeps
// its better turn, so that a turn slowed by other work on a shared machine does not count.
Figures compare(Program &program, RawEngine &raw, RawEngine *qt, int count)
{
    const int stride = itemCount / count;
    std::vector<int> order { 0, 2, 1, 1, 2, 0 };
    if (!qt)
        order = { 0, 1, 1, 0 };
    RawEngine *parties[3] = { &raw, &program, qt };
    std::vector<int> pids[3];
    for (int party = 0; party < 3; ++party) {
        if (parties[party])
            pids[party] = parties[party]->serverPids();
    }
    const auto purge = [&](int party, const std::vector<int> &items) {
        if (party == 1)
            program.prepare(items);
        return measured(pids[party], [&] { parties[party]->purge(items); });
    };
    int warmSet = stride - 1;
    for (int party = 0; party < 3; ++party) {
        if (parties[party])
            purge(party, itemSet(warmSet--, stride, count));
    }
    Cost best[3];
    for (std::size_t turn = 0; turn < order.size(); ++turn) {
        const int party = order[turn];
        const Cost cost = purge(party, itemSet(int(turn), stride, count));
        if (best[party].wallMs == 0 || cost.wallMs < best[party].wallMs)
            best[party].wallMs = cost.wallMs;
        if (best[party].cpuMs == 0 || cost.cpuMs < best[party].cpuMs)
            best[party].cpuMs = cost.cpuMs;
    }
    const auto perItem = [count](Cost cost) { return Cost { cost.wallMs / count, cost.cpuMs / count }; };
    return { perItem(best[1]), perItem(best[0]), perItem(best[2]) };
}

std::unique_ptr<RawEngine> rawEngine(TestDatabases &dbs, const SqlDialect &dialect)
{
    if (dbs.engine() == QLatin1String("postgres"))
        return std::make_unique<RawPostgres>(dbs.config(), dialect);
    if (dbs.engine() == QLatin1String("mariadb"))
        return std::make_unique<RawMariaDb>(dbs, dialect);
    if (dbs.engine() == QLatin1String("firebird"))
        return std::make_unique<RawFirebird>(dbs, dialect);
    return std::make_unique<RawSqlite>(dbs.app().databaseName(), dbs.stock().databaseName(), dialect);
}

void print(const char *format, auto... args)
{
    std::printf(format, args...);
    std::fflush(stdout);
}

void report(const char *name, int items, int barcodeRows, const Figures &f)
{
    print(
        "%s: purge of %d items (Mas_Stock_Barcode %d rows): program %.3f ms/item, raw engine %.3f ms/item, "
        "ratio %.2f (goal <= 1.3); CPU, server included: program %.3f, raw engine %.3f ms/item, ratio %.2f\n",
        name, items, barcodeRows, f.program.wallMs, f.raw.wallMs, f.program.wallMs / f.raw.wallMs,
        f.program.cpuMs, f.raw.cpuMs, f.program.cpuMs / f.raw.cpuMs);
    if (f.qt.wallMs > 0) {
        print("%s:   Qt driver alone %.3f ms/item (CPU %.3f): program/Qt %.2f (CPU %.2f)\n", name,
            f.qt.wallMs, f.qt.cpuMs, f.program.wallMs / f.qt.wallMs, f.program.cpuMs / f.qt.cpuMs);
    }
}

void benchEngine(const QString &engine, bool quick)
{
    qputenv("BREVANE_TEST_ENGINE", engine.toUtf8());
    QString why;
    if (!TestDatabases::available(&why)) {
        print("%s: skipped (%s)\n", qPrintable(engine), qPrintable(why));
        return;
    }
    // The throwaway PostgreSQL runs without fsync; the SQLite files go to memory likewise, so
    // that the figures weigh the engines' and the program's work, not the disk's flush latency
    // (which is the same for both sides and drowns the difference). BREVANE_BENCH_DISK=1 keeps
    // them in TMPDIR. The throwaway MariaDB and Firebird of scripts/bench.sh keep their durable
    // settings (a flush at every commit, forced writes).
    if (engine == QLatin1String("sqlite") && qEnvironmentVariableIsEmpty("BREVANE_BENCH_DISK")
        && QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        qputenv("TMPDIR", "/dev/shm");
        print("sqlite: database files in /dev/shm\n");
    }
    const int scale = quick ? 10 : 1;
    const QByteArray nameBytes = engine.toUtf8();
    const char *name = nameBytes.constData();
    // Each measurement on databases of its own, generated afresh.
    struct Scenario {
        int barcodeRows;
        int items;
    };
    // MariaDB and Firebird flush each of the eleven commits per item to disk: fewer items.
    const bool durableServer = engine == QLatin1String("mariadb") || engine == QLatin1String("firebird");
    std::vector<Scenario> scenarios { { itemCount, 1000 / scale }, { itemCount, 10000 / scale },
        { 10 * itemCount, 1000 / scale } };
    if (durableServer)
        scenarios = { { itemCount, 200 / scale }, { 10 * itemCount, 200 / scale } };
    const int firstItems = scenarios.front().items;
    Figures at100k;
    for (const Scenario &scenario : scenarios) {
        TestDatabases dbs;
        const double generateMs = timed([&] { generate(dbs, scenario.barcodeRows); });
        print("%s: generated %d items, Mas_Stock_Barcode %d rows, in %.1f s\n", name, itemCount,
            scenario.barcodeRows, generateMs / 1000);
        const SqlDialect dialect = SqlDialect::forDriver(dbs.driver());
        Program program(dbs);
        std::unique_ptr<RawEngine> raw = rawEngine(dbs, dialect);
        RawQt qt(dbs, dialect);
        const Figures figures = compare(program, *raw, &qt, scenario.items);
        report(name, scenario.items, scenario.barcodeRows, figures);
        if (scenario.barcodeRows == itemCount && scenario.items == firstItems) {
            at100k = figures;
        } else if (scenario.barcodeRows > itemCount) {
            print("%s: cost per purged item, Mas_Stock_Barcode %d -> %d rows: program %.3f -> %.3f ms/item, "
                  "ratio %.2f (goal <= 1.5); CPU %.3f -> %.3f ms/item, ratio %.2f; raw engine %.3f -> %.3f "
                  "ms/item, ratio %.2f\n",
                name, itemCount, scenario.barcodeRows, at100k.program.wallMs, figures.program.wallMs,
                figures.program.wallMs / at100k.program.wallMs, at100k.program.cpuMs, figures.program.cpuMs,
                figures.program.cpuMs / at100k.program.cpuMs, at100k.raw.wallMs, figures.raw.wallMs,
                figures.raw.wallMs / at100k.raw.wallMs);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList engines;
    bool quick = false;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument == QLatin1String("--quick"))
            quick = true;
        else
            engines << argument;
    }
    if (engines.isEmpty())
        engines = { QStringLiteral("sqlite"), QStringLiteral("postgres"), QStringLiteral("mariadb"),
            QStringLiteral("firebird") };
    try {
        for (const QString &engine : engines)
            benchEngine(engine, quick);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_purge: %s\n", error.what());
        return 1;
    }
    return 0;
}
