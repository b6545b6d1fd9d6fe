#include "TestDatabases.h"

#include "DatabaseSchema.h"
#include "Error.h"

#include <QAtomicInteger>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

using brevane::Error;

namespace {

constexpr const char *pgVariables[]
    = { "BREVANE_TEST_PG_HOST", "BREVANE_TEST_PG_PORT", "BREVANE_TEST_PG_USER", "BREVANE_TEST_PG_PASSFILE" };

QString uniqueConnectionName(const char *role)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("testdb-%1-%2").arg(counter.fetchAndAddRelaxed(1)).arg(QLatin1String(role));
}

QString readPassword(QString *why)
{
    QFile file(qEnvironmentVariable("BREVANE_TEST_PG_PASSFILE"));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read BREVANE_TEST_PG_PASSFILE: %1").arg(file.errorString());
        return {};
    }
    return QString::fromUtf8(file.readLine()).trimmed();
}

void writeFile(const QString &path, const QString &text, bool ownerOnly)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8());
}

QSqlQuery run(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Without values the text goes as it is: PostgreSQL cannot prepare CREATE DATABASE.
    bool ok = values.isEmpty() ? query.exec(sql) : query.prepare(sql);
    if (ok && !values.isEmpty()) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok)
        throw Error(query.lastError().text() + QStringLiteral(" [") + sql + u']');
    return query;
}

QSqlDatabase openSqlite(const QString &path, const char *role)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), uniqueConnectionName(role));
    db.setDatabaseName(path);
    if (!db.open())
        throw Error(db.lastError().text());
    // Throwaway files: seeding row by row need not wait for the disk.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    return db;
}

} // namespace

struct TestDatabases::Private {
    QTemporaryDir dir;
    QString engine;
    QString driver;
    QString appConnection;
    QString stockConnection;
    QString adminConnection; // postgres: the server's maintenance database
    QString appDatabase; // postgres: names of the two databases made for this object
    QString stockDatabase;
    brevane::AliasConfig config;

    // Also runs when the constructor fails half-way, so nothing made so far is left behind.
    ~Private()
    {
        for (const QString &name : { appConnection, stockConnection }) {
            if (name.isEmpty())
                continue;
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        dropPostgres();
    }

    QSqlDatabase openPostgres(const QString &database, const char *role, const QString &password)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), uniqueConnectionName(role));
        db.setHostName(qEnvironmentVariable("BREVANE_TEST_PG_HOST"));
        db.setPort(qEnvironmentVariableIntValue("BREVANE_TEST_PG_PORT"));
        db.setUserName(qEnvironmentVariable("BREVANE_TEST_PG_USER"));
        db.setPassword(password);
        db.setDatabaseName(database);
        if (!db.open())
            throw Error(QStringLiteral("PostgreSQL test server: ") + db.lastError().text());
        return db;
    }

    void makeSqlite()
    {
        appConnection = openSqlite(dir.filePath(QStringLiteral("app.db")), "app").connectionName();
        stockConnection = openSqlite(dir.filePath(QStringLiteral("stock.db")), "stock").connectionName();
        writeFile(dir.filePath(QStringLiteral("aliases.ini")),
            QStringLiteral("[VeskApp]\nDriver=QSQLITE\nDatabaseName=app.db\n\n"
                           "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n"),
            false);
        // SQLite ignores them; the file is there so that both engines read the same layout.
        writeFile(
            dir.filePath(QStringLiteral("credentials.ini")), QStringLiteral("User=\nPassword=\n"), true);
    }

    void makePostgres()
    {
        QString why;
        const QString password = readPassword(&why);
        if (!why.isEmpty())
            throw Error(why);
        adminConnection = openPostgres(QStringLiteral("postgres"), "admin", password).connectionName();
        const QString stem = QStringLiteral("brevane_t_%1")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        // Names are made here, not taken from outside; DDL takes no parameters.
        exec(QSqlDatabase::database(adminConnection),
            QStringLiteral("CREATE DATABASE %1_app STRATEGY FILE_COPY").arg(stem));
        appDatabase = stem + QStringLiteral("_app");
        exec(QSqlDatabase::database(adminConnection),
            QStringLiteral("CREATE DATABASE %1_stk STRATEGY FILE_COPY").arg(stem));
        stockDatabase = stem + QStringLiteral("_stk");
        appConnection = openPostgres(appDatabase, "app", password).connectionName();
        stockConnection = openPostgres(stockDatabase, "stock", password).connectionName();

        const QString host = qEnvironmentVariable("BREVANE_TEST_PG_HOST");
        const QString port = qEnvironmentVariable("BREVANE_TEST_PG_PORT");
        writeFile(dir.filePath(QStringLiteral("aliases.ini")),
            QStringLiteral("[VeskApp]\nDriver=QPSQL\nDatabaseName=%1\nHostName=%3\nPort=%4\n\n"
                           "[VeskStk]\nDriver=QPSQL\nDatabaseName=%2\nHostName=%3\nPort=%4\n")
                .arg(appDatabase, stockDatabase, host, port),
            false);
        writeFile(dir.filePath(QStringLiteral("credentials.ini")),
            QStringLiteral("User=%1\nPassword=%2\n")
                .arg(qEnvironmentVariable("BREVANE_TEST_PG_USER"), password),
            true);
    }

    void dropPostgres()
    {
        if (adminConnection.isEmpty())
            return;
        {
            QSqlDatabase admin = QSqlDatabase::database(adminConnection, false);
            QSqlQuery query(admin);
            // FORCE: a session of the program under test may still hold a connection.
            for (const QString &name : { appDatabase, stockDatabase }) {
                if (!name.isEmpty()
                    && !query.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name)))
                    qWarning("TestDatabases: %s", qPrintable(query.lastError().text()));
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(adminConnection);
    }
};

QString TestDatabases::requestedEngine()
{
    const QString engine = qEnvironmentVariable("BREVANE_TEST_ENGINE").toLower();
    return engine.isEmpty() ? QStringLiteral("sqlite") : engine;
}

bool TestDatabases::available(QString *why)
{
    const QString engine = requestedEngine();
    QString reason;
    if (engine == QLatin1String("sqlite")) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            reason = QStringLiteral("the Qt SQLite driver (QSQLITE) is not installed");
    } else if (engine == QLatin1String("postgres")) {
        QStringList missing;
        for (const char *name : pgVariables) {
            if (qEnvironmentVariable(name).isEmpty())
                missing << QLatin1String(name);
        }
        if (!missing.isEmpty())
            reason = QStringLiteral("no PostgreSQL test server: %1 not set (scripts/test.sh starts one)")
                         .arg(missing.join(QStringLiteral(", ")));
        else if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            reason = QStringLiteral("the Qt PostgreSQL driver (QPSQL) is not installed");
        else
            readPassword(&reason);
    } else {
        reason = QStringLiteral("unknown BREVANE_TEST_ENGINE '%1' (sqlite or postgres)").arg(engine);
    }
    if (why)
        *why = reason;
    return reason.isEmpty();
}

TestDatabases::TestDatabases()
    : d(std::make_unique<Private>())
{
    QString why;
    if (!available(&why))
        throw Error(why);
    if (!d->dir.isValid())
        throw Error(QStringLiteral("cannot make a temporary directory: ") + d->dir.errorString());
    d->engine = requestedEngine();
    d->driver = d->engine == QLatin1String("postgres") ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    {
        if (d->engine == QLatin1String("postgres"))
            d->makePostgres();
        else
            d->makeSqlite();
        DatabaseSchema::create(app(), DatabaseSchema::appStatements(d->driver));
        DatabaseSchema::create(stock(), DatabaseSchema::stockStatements(d->driver));
        {
            QSqlDatabase table = openSqlite(d->dir.filePath(QStringLiteral("TMP_TABLE.DB")), "table");
            DatabaseSchema::create(table, { DatabaseSchema::workingTableStatement() });
            const QString name = table.connectionName();
            table.close();
            table = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }
    d->config = brevane::AliasConfig::fromFiles(aliasFile(), credentialsFile());
}

TestDatabases::~TestDatabases() = default;

QString TestDatabases::engine() const
{
    return d->engine;
}
QString TestDatabases::driver() const
{
    return d->driver;
}
QString TestDatabases::directory() const
{
    return d->dir.path();
}
brevane::AliasConfig TestDatabases::config() const
{
    return d->config;
}
QString TestDatabases::aliasFile() const
{
    return d->dir.filePath(QStringLiteral("aliases.ini"));
}
QString TestDatabases::credentialsFile() const
{
    return d->dir.filePath(QStringLiteral("credentials.ini"));
}

QSqlDatabase TestDatabases::app()
{
    return QSqlDatabase::database(d->appConnection);
}
QSqlDatabase TestDatabases::stock()
{
    return QSqlDatabase::database(d->stockConnection);
}

void TestDatabases::exec(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    run(db, sql, values);
}

QVariant TestDatabases::scalar(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(db, sql, values);
    if (!query.next())
        throw Error(QStringLiteral("no row from [") + sql + u']');
    return query.value(0);
}

void TestDatabases::addSale(const QString &pluNo, const QString &shortDesc, const QString &closeDate)
{
    exec(stock(),
        QStringLiteral("INSERT INTO POS_SALESDTL (SDTL_PLUNO, SDTL_SHORTDESC, SDTL_CLOSEDATE, SDTL_QTY, "
                       "SDTL_AMOUNT) VALUES (?, ?, ?, 1, 1)"),
        { pluNo, shortDesc, closeDate });
}

void TestDatabases::addMovement(const QString &pluCode, double balance)
{
    exec(stock(), QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES (?, ?)"),
        { pluCode, balance });
}

QString TestDatabases::lastDateText(const QString &closeDate) const
{
    // A PostgreSQL date comes back as a date, which Qt writes in ISO form.
    if (d->engine == QLatin1String("postgres"))
        return QDate::fromString(closeDate, QStringLiteral("yyyy/MM/dd")).toString(Qt::ISODate);
    return closeDate;
}
