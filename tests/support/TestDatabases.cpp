/*
 * Makes a fresh pair of databases, app and stock, on the engine named by BREVANE_TEST_ENGINE, with
 * the alias and credentials files that lead the program to them. The constructor checks the
 * environment, lets makeSqlite() or makeServerDatabases() create the pair, fills in the schemas
 * and last reads the files back as the config. The test's own connections use the server's direct
 * driver, even where the alias file names ODBC. They are held by name in Private, whose destructor
 * closes them before it drops the server's databases.
 */
#include "TestDatabases.h"

#include "DatabaseSchema.h"
#include "Error.h"
#include "PrivateFile.h"
#include "Session.h"
#include "StatementQuery.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#ifdef BREVANE_TEST_FIREBIRD
#include <ibase.h>
#endif

using brevane::Error;

namespace {

// What one engine needs to run. programDriver is the one written to the alias file, directDriver
// the one the test's own connections use; they differ only for the two ODBC engines. The passfile
// is the name of a variable that holds a path, and is null for SQLite, which has no password.
struct ServerSettings {
    const char *server; // the value of TestDatabases::server()
    const char *programDriver;
    const char *directDriver;
    QStringList variables; // what scripts/test.sh exports for it
    const char *passfile;
};

// The entries are static, so the reference stays valid for the whole run. A name without a branch
// below ends at sqlite, which is why available() turns unknown names away first.
const ServerSettings &settingsOf(const QString &engine)
{
    static const ServerSettings sqlite { "sqlite", "QSQLITE", "QSQLITE", {}, nullptr };
    static const ServerSettings postgres { "postgres", "QPSQL", "QPSQL",
        { QStringLiteral("BREVANE_TEST_PG_HOST"), QStringLiteral("BREVANE_TEST_PG_PORT"),
            QStringLiteral("BREVANE_TEST_PG_USER"), QStringLiteral("BREVANE_TEST_PG_PASSFILE") },
        "BREVANE_TEST_PG_PASSFILE" };
    static const ServerSettings mariadb { "mariadb", "QMYSQL", "QMYSQL",
        { QStringLiteral("BREVANE_TEST_MY_SOCKET"), QStringLiteral("BREVANE_TEST_MY_USER"),
            QStringLiteral("BREVANE_TEST_MY_PASSFILE") },
        "BREVANE_TEST_MY_PASSFILE" };
    static const ServerSettings firebird { "firebird", "QIBASE", "QIBASE",
        { QStringLiteral("BREVANE_TEST_FB_HOST"), QStringLiteral("BREVANE_TEST_FB_PORT"),
            QStringLiteral("BREVANE_TEST_FB_USER"), QStringLiteral("BREVANE_TEST_FB_PASSFILE"),
            QStringLiteral("BREVANE_TEST_FB_DIR") },
        "BREVANE_TEST_FB_PASSFILE" };
    // Takes the plain engine's variables and adds two of its own, so it must stand below postgres
    // here, as odbcMariadb must stand below mariadb.
    static const ServerSettings odbcPostgres { "postgres", "QODBC", "QPSQL",
        postgres.variables + QStringList { QStringLiteral("ODBCSYSINI"), QStringLiteral("BREVANE_TEST_ODBC_PG_DRIVER") },
        "BREVANE_TEST_PG_PASSFILE" };
    // The clusters: their nodes and the address in front of them, on the server's own driver.
    static const ServerSettings galera { "mariadb", "QMYSQL", "QMYSQL",
        { QStringLiteral("BREVANE_TEST_GALERA_HOST"), QStringLiteral("BREVANE_TEST_GALERA_PORT"),
            QStringLiteral("BREVANE_TEST_GALERA_USER"), QStringLiteral("BREVANE_TEST_GALERA_PASSFILE") },
        "BREVANE_TEST_GALERA_PASSFILE" };
    static const ServerSettings pgHa { "postgres", "QPSQL", "QPSQL",
        { QStringLiteral("BREVANE_TEST_PGHA_HOSTS"), QStringLiteral("BREVANE_TEST_PGHA_PORT"),
            QStringLiteral("BREVANE_TEST_PGHA_USER"), QStringLiteral("BREVANE_TEST_PGHA_PASSFILE") },
        "BREVANE_TEST_PGHA_PASSFILE" };
    static const ServerSettings odbcMariadb { "mariadb", "QODBC", "QMYSQL",
        mariadb.variables + QStringList { QStringLiteral("ODBCSYSINI"), QStringLiteral("BREVANE_TEST_ODBC_MY_DRIVER") },
        "BREVANE_TEST_MY_PASSFILE" };
    if (engine == QLatin1String("postgres"))
        return postgres;
    if (engine == QLatin1String("mariadb"))
        return mariadb;
    if (engine == QLatin1String("firebird"))
        return firebird;
    if (engine == QLatin1String("odbc_postgres"))
        return odbcPostgres;
    if (engine == QLatin1String("odbc_mariadb"))
        return odbcMariadb;
    if (engine == QLatin1String("galera"))
        return galera;
    if (engine == QLatin1String("pg_ha"))
        return pgHa;
    return sqlite;
}

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Qt replaces a connection when addDatabase() is given a name already in use, so a counter shared
// by all objects keeps the names apart: the first call with the role "app" gives "testdb-0-app".
QString uniqueConnectionName(const char *role)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("testdb-%1-%2").arg(counter.fetchAndAddRelaxed(1)).arg(QLatin1String(role));
}

// Takes the first line only, without the white space around it. The text in why is written only on
// failure, so a caller passes an empty string and tests it afterwards; an empty file gives an
// empty password and no error.
QString readPassword(const char *variable, QString *why)
{
    QFile file(qEnvironmentVariable(variable));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(QLatin1String(variable), file.errorString());
        return {};
    }
    return QString::fromUtf8(file.readLine()).trimmed();
}

// With ownerOnly the text goes through writePrivateFile(), as the credentials do; otherwise it
// replaces what the path held, and a file that cannot be opened throws.
void writeFile(const QString &path, const QString &text, bool ownerOnly)
{
    if (ownerOnly) {
        brevane::test::writePrivateFile(path, text.toUtf8());
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    file.write(text.toUtf8());
}

// Runs one statement and returns the query, positioned before the first row. Values are bound by
// position to the question marks. A failure throws the driver's message with the SQL in brackets,
// so callers need not test anything.
QSqlQuery run(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    // Must come before the statement is prepared or run to take effect. Rows can then be read only
    // once, from first to last.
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

// The connection stays registered with Qt after the returned handle is gone, so a caller may keep
// just its name; it must remove the connection by that name later.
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

// 64 random bits as 16 lower-case hex digits, padded with zeros, so every stem is 26 characters
// long; with "_app" it has 30, well within PostgreSQL's limit of 63. PostgreSQL folds unquoted
// names to lower case, so an upper-case stem would not be found again when connecting.
QString randomStem()
{
    return QStringLiteral("brevane_t_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

#ifdef BREVANE_TEST_FIREBIRD
// Firebird databases are made and dropped through its client library: no Qt driver can.
QString firebirdMessage(const ISC_STATUS *status)
{
    QStringList lines;
    char buffer[512];
    // fb_interpret() moves this pointer on by one message per call and returns 0 after the last; a
    // copy leaves the caller's status vector as it was.
    const ISC_STATUS *cursor = status;
    while (fb_interpret(buffer, sizeof buffer, &cursor))
        lines << QString::fromUtf8(buffer);
    return lines.join(u' ');
}

// The form the client library takes for a remote database, host/port:file, where the file is a
// path on the server's side.
QByteArray firebirdPath(const QString &file)
{
    return QStringLiteral("%1/%2:%3").arg(env("BREVANE_TEST_FB_HOST"), env("BREVANE_TEST_FB_PORT"), file).toUtf8();
}

void createFirebird(const QString &file, const QString &user, const QString &password)
{
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // The names and the password are made by the scripts and this file: letters and digits.
    const QByteArray sql = "CREATE DATABASE '" + firebirdPath(file) + "' USER '" + user.toUtf8() + "' PASSWORD '"
        + password.toUtf8() + "' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
    // CREATE DATABASE is the statement that may run without an attachment or a transaction, so
    // both handles start at 0. It leaves db attached to the new database, which is why a detach
    // follows; the 0 for the length means that the text ends at its null byte.
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), SQL_DIALECT_V6, nullptr))
        throw Error(QStringLiteral("Firebird test server: ") + firebirdMessage(status));
    isc_detach_database(status, &db);
}

// Builds the parameter block for attaching: a version byte, then for each value its tag, its
// length and its bytes. "UTF8" becomes the tag, a 4 and four letters. The length has a single
// byte, so no value may be longer than 255 bytes.
QByteArray firebirdDpb(const QString &user, const QString &password)
{
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    for (const auto &[tag, value] : { std::pair { isc_dpb_user_name, user.toUtf8() },
             std::pair { isc_dpb_password, password.toUtf8() }, std::pair { isc_dpb_lc_ctype, QByteArray("UTF8") } }) {
        dpb.append(char(tag));
        dpb.append(char(value.size()));
        dpb.append(value);
    }
    return dpb;
}

// Firebird drops the database one is attached to, so this attaches first. It is called while the
// object is being destroyed, so a failure is only a warning.
void dropFirebird(const QString &file, const QString &user, const QString &password)
{
    const QByteArray dpb = firebirdDpb(user, password);
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    const QByteArray path = firebirdPath(file);
    if (isc_attach_database(status, 0, path.constData(), &db, short(dpb.size()), dpb.constData())
        || isc_drop_database(status, &db)) {
        qWarning("TestDatabases: %s", qPrintable(firebirdMessage(status)));
        // Set only if the attach worked and the drop did not; a drop that succeeds clears the
        // handle.
        if (db)
            isc_detach_database(status, &db);
    }
}

#else
// A build without Firebird's client library (the Windows build) has no Firebird runs.
[[noreturn]] void noFirebird() { throw Error(QStringLiteral("This build has no Firebird client library")); }
void createFirebird(const QString &, const QString &, const QString &) { noFirebird(); }
void dropFirebird(const QString &, const QString &, const QString &) { noFirebird(); }
#endif

} // namespace

// Connections are kept by name rather than as QSqlDatabase members, since removeDatabase() wants
// no handle left in use. The temporary directory is a member too, so it is removed after the
// destructor's body has closed the files in it.
struct TestDatabases::Private {
    QTemporaryDir dir;
    QString engine;
    const ServerSettings *settings = nullptr;
    QString password;
    QString appConnection;
    QString stockConnection;
    QString adminConnection; // postgres, mariadb: a connection for creating and dropping databases
    QString appDatabase; // server-side names of the two databases made for this object
    QString stockDatabase;
    // For app and stock, in this order. On Firebird the names are set before the databases are
    // made, so a name alone does not tell whether there is something to drop.
    bool firebirdMade[2] = { false, false };
    brevane::AliasConfig config;

    QString server() const { return QLatin1String(settings->server); }
    bool odbc() const { return QLatin1String(settings->programDriver) == QLatin1String("QODBC"); }
    // The clusters have the server "mariadb" or "postgres" as well, so a chain of cases must ask
    // galera() and pgHa() before it compares server().
    bool galera() const { return engine == QLatin1String("galera"); }
    bool pgHa() const { return engine == QLatin1String("pg_ha"); }

    // Also runs when the constructor fails half-way, so nothing made so far is left behind.
    ~Private()
    {
        for (const QString &name : { appConnection, stockConnection }) {
            if (name.isEmpty())
                continue;
            // The false keeps Qt from opening the connection just to close it. The handle is a
            // temporary that is gone by the next line, as removeDatabase() needs.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        // Last, so that this object's own connections no longer hold the databases.
        dropServerDatabases();
    }

    QSqlDatabase openDirect(const QString &database, const char *role)
    {
        return openDirectAs(database, uniqueConnectionName(role));
    }

    // Opens a database of the current server with the direct driver, under a name the caller
    // chooses, and throws if that fails. The last branch is Firebird's, so SQLite must not come
    // here; its callers branch off before.
    QSqlDatabase openDirectAs(const QString &database, const QString &connectionName) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(settings->directDriver), connectionName);
        if (galera()) {
            db.setHostName(env("BREVANE_TEST_GALERA_HOST"));
            db.setPort(env("BREVANE_TEST_GALERA_PORT").toInt());
            db.setUserName(env("BREVANE_TEST_GALERA_USER"));
        } else if (pgHa()) {
            db.setHostName(env("BREVANE_TEST_PGHA_HOSTS"));
            db.setPort(env("BREVANE_TEST_PGHA_PORT").toInt());
            db.setUserName(env("BREVANE_TEST_PGHA_USER"));
            // The host variable can list several nodes; with this option libpq goes on to the next
            // until it finds one that accepts writes.
            db.setConnectOptions(QStringLiteral("target_session_attrs=read-write"));
        } else if (server() == QLatin1String("postgres")) {
            db.setHostName(env("BREVANE_TEST_PG_HOST"));
            db.setPort(env("BREVANE_TEST_PG_PORT").toInt());
            db.setUserName(env("BREVANE_TEST_PG_USER"));
        } else if (server() == QLatin1String("mariadb")) {
            // To the MariaDB client library "localhost" means the Unix socket, not TCP, so the
            // socket option below is what decides where it connects.
            db.setHostName(QStringLiteral("localhost"));
            db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + env("BREVANE_TEST_MY_SOCKET"));
            db.setUserName(env("BREVANE_TEST_MY_USER"));
        } else {
            db.setHostName(env("BREVANE_TEST_FB_HOST"));
            db.setPort(env("BREVANE_TEST_FB_PORT").toInt());
            db.setUserName(env("BREVANE_TEST_FB_USER"));
            // Has the server exchange text with the client as UTF-8.
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        }
        db.setPassword(password);
        db.setDatabaseName(database);
        if (!db.open())
            throw Error(QStringLiteral("%1 test server: %2").arg(server(), db.lastError().text()));
        // A test's reads see every commit of the cluster, whichever node made it.
        if (galera())
            QSqlQuery(db).exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
        return db;
    }

    // Both databases are files in the temporary directory and go away with it. The server-side
    // names and adminConnection stay empty, so dropServerDatabases() finds nothing to do.
    void makeSqlite()
    {
        appConnection = openSqlite(dir.filePath(QStringLiteral("app.db")), "app").connectionName();
        stockConnection = openSqlite(dir.filePath(QStringLiteral("stock.db")), "stock").connectionName();
        writeFile(dir.filePath(QStringLiteral("aliases.ini")),
            QStringLiteral("[VeskApp]\nDriver=QSQLITE\nDatabaseName=app.db\n\n"
                           "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n\n"
                           "[Purge]\nArchiveDirectory=purges\n"),
            false);
        // SQLite ignores them; the file is there so that both engines read the same layout.
        writeFile(
            dir.filePath(QStringLiteral("credentials.ini")), QStringLiteral("User=\nPassword=\n"), true);
    }

    // Makes both databases on the server, connects to them and writes the two files. Each database
    // is noted as soon as it exists, so that if a later step throws, dropServerDatabases() drops
    // exactly those that were made.
    void makeServerDatabases()
    {
        QString why;
        password = readPassword(settings->passfile, &why);
        if (!why.isEmpty())
            throw Error(why);
        // One stem for both names, so the two databases of one object can be told to belong
        // together in a server's list.
        const QString stem = randomStem();
        if (server() == QLatin1String("firebird")) {
            const QDir fbDir(env("BREVANE_TEST_FB_DIR"));
            appDatabase = fbDir.filePath(stem + QStringLiteral("_app.fdb"));
            stockDatabase = fbDir.filePath(stem + QStringLiteral("_stk.fdb"));
            createFirebird(appDatabase, env("BREVANE_TEST_FB_USER"), password);
            // Set straight after each creation: if the second one throws, only the first is
            // dropped.
            firebirdMade[0] = true;
            createFirebird(stockDatabase, env("BREVANE_TEST_FB_USER"), password);
            firebirdMade[1] = true;
        } else {
            const bool postgres = server() == QLatin1String("postgres");
            // PostgreSQL has no connection without a database, so this one goes to its maintenance
            // database "postgres"; MariaDB accepts an empty name.
            adminConnection
                = openDirect(postgres ? QStringLiteral("postgres") : QString(), "admin").connectionName();
            // Names are made here, not taken from outside; DDL takes no parameters.
            const QString create = postgres ? QStringLiteral("CREATE DATABASE %1 STRATEGY FILE_COPY")
                                            : QStringLiteral("CREATE DATABASE %1");
            exec(QSqlDatabase::database(adminConnection), create.arg(stem + QStringLiteral("_app")));
            // Assigned only after CREATE DATABASE has succeeded, as dropServerDatabases() takes a
            // name that is not empty to mean a database to drop.
            appDatabase = stem + QStringLiteral("_app");
            exec(QSqlDatabase::database(adminConnection), create.arg(stem + QStringLiteral("_stk")));
            stockDatabase = stem + QStringLiteral("_stk");
        }
        appConnection = openDirect(appDatabase, "app").connectionName();
        stockConnection = openDirect(stockDatabase, "stock").connectionName();
        writeFile(dir.filePath(QStringLiteral("aliases.ini")),
            QStringLiteral("[VeskApp]\n%1\n[VeskStk]\n%2\n[Purge]\nArchiveDirectory=purges\n")
                .arg(aliasLines(appDatabase), aliasLines(stockDatabase)),
            false);
        // Both values go in with one arg() call, which does not look for place markers in what it
        // has inserted; with two calls, a user name containing "%2" would be filled with the
        // password.
        writeFile(dir.filePath(QStringLiteral("credentials.ini")),
            QStringLiteral("User=%1\nPassword=%2\n").arg(userName(), password), true);
    }

    // The user for the credentials file, chosen in the same order as in openDirectAs(), so the
    // program logs in as the same user as the test's own connections.
    QString userName() const
    {
        if (galera())
            return env("BREVANE_TEST_GALERA_USER");
        if (pgHa())
            return env("BREVANE_TEST_PGHA_USER");
        if (server() == QLatin1String("postgres"))
            return env("BREVANE_TEST_PG_USER");
        if (server() == QLatin1String("mariadb"))
            return env("BREVANE_TEST_MY_USER");
        return env("BREVANE_TEST_FB_USER");
    }

    // The alias file's lines for one database, as docs/configuration.md shows them.
    QString aliasLines(const QString &database) const
    {
        // Asked first, because an ODBC run has the same server() as the plain run. The whole
        // connection string, with driver, place and database, goes into DatabaseName; the user and
        // password are not in it, since they stand in the credentials file.
        if (odbc()) {
            const QString text = server() == QLatin1String("postgres")
                ? QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4")
                      .arg(env("BREVANE_TEST_ODBC_PG_DRIVER"), env("BREVANE_TEST_PG_HOST"),
                          env("BREVANE_TEST_PG_PORT"), database)
                : QStringLiteral("DRIVER={%1};SOCKET=%2;DATABASE=%3;CHARSET=utf8mb4")
                      .arg(env("BREVANE_TEST_ODBC_MY_DRIVER"), env("BREVANE_TEST_MY_SOCKET"), database);
            return QStringLiteral("Driver=QODBC\nDatabaseName=%1\n").arg(text);
        }
        if (galera())
            return QStringLiteral("Driver=QMYSQL\nDatabaseName=%1\nHostName=%2\nPort=%3\n")
                .arg(database, env("BREVANE_TEST_GALERA_HOST"), env("BREVANE_TEST_GALERA_PORT"));
        if (pgHa())
            return QStringLiteral("Driver=QPSQL\nDatabaseName=%1\nHostName=%2\nPort=%3\n"
                                  "ConnectOptions=target_session_attrs=read-write\n")
                .arg(database, env("BREVANE_TEST_PGHA_HOSTS"), env("BREVANE_TEST_PGHA_PORT"));
        if (server() == QLatin1String("postgres"))
            return QStringLiteral("Driver=QPSQL\nDatabaseName=%1\nHostName=%2\nPort=%3\n")
                .arg(database, env("BREVANE_TEST_PG_HOST"), env("BREVANE_TEST_PG_PORT"));
        if (server() == QLatin1String("mariadb"))
            return QStringLiteral("Driver=QMYSQL\nDatabaseName=%1\nHostName=localhost\nConnectOptions=UNIX_SOCKET=%2\n")
                .arg(database, env("BREVANE_TEST_MY_SOCKET"));
        return QStringLiteral("Driver=QIBASE\nDatabaseName=%1\nHostName=%2\nPort=%3\n"
                              "ConnectOptions=ISC_DPB_LC_CTYPE=UTF8\n")
            .arg(database, env("BREVANE_TEST_FB_HOST"), env("BREVANE_TEST_FB_PORT"));
    }

    // Runs from the destructor, so it reports failures as warnings and goes on with the other
    // database.
    void dropServerDatabases()
    {
        if (server() == QLatin1String("firebird")) {
            if (firebirdMade[0])
                dropFirebird(appDatabase, env("BREVANE_TEST_FB_USER"), password);
            if (firebirdMade[1])
                dropFirebird(stockDatabase, env("BREVANE_TEST_FB_USER"), password);
            return;
        }
        // Empty for SQLite, and also when the admin connection could not be opened; in both cases
        // no database was made here.
        if (adminConnection.isEmpty())
            return;
        {
            // The block ends the life of this handle and of the query before removeDatabase(),
            // which would otherwise warn that the connection is still in use.
            QSqlDatabase admin = QSqlDatabase::database(adminConnection, false);
            // A cluster's test may have taken the admin's node away: a new connection reaches
            // the node that took over.
            if ((galera() || pgHa()) && !QSqlQuery(admin).exec(QStringLiteral("SELECT 1"))) {
                admin.close();
                admin.open();
            }
            QSqlQuery query(admin);
            // FORCE: a session of the program under test may still hold a connection.
            const QString drop = server() == QLatin1String("postgres")
                ? QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                : QStringLiteral("DROP DATABASE IF EXISTS %1");
            // An empty name belongs to a database whose creation was not reached or failed.
            for (const QString &name : { appDatabase, stockDatabase }) {
                if (!name.isEmpty() && !query.exec(drop.arg(name)))
                    qWarning("TestDatabases: %s", qPrintable(query.lastError().text()));
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(adminConnection);
    }
};

// Case does not matter: "Galera" gives "galera". An unset or empty variable means sqlite. The name
// is not checked here; available() does that.
QString TestDatabases::requestedEngine()
{
    const QString engine = qEnvironmentVariable("BREVANE_TEST_ENGINE").toLower();
    return engine.isEmpty() ? QStringLiteral("sqlite") : engine;
}

// The accepted values of BREVANE_TEST_ENGINE. A name added here needs a branch in settingsOf() as
// well, or its run would silently use SQLite.
const QStringList &TestDatabases::engines()
{
    static const QStringList names { QStringLiteral("sqlite"), QStringLiteral("postgres"),
        QStringLiteral("mariadb"), QStringLiteral("firebird"), QStringLiteral("odbc_postgres"),
        QStringLiteral("odbc_mariadb"), QStringLiteral("galera"), QStringLiteral("pg_ha") };
    return names;
}

// Tells whether the requested engine can run, without connecting to a server. Missing variables
// outweigh a missing driver in the reason: with neither ODBCSYSINI nor the QODBC driver,
// odbc_postgres reports the variable. The password file is read only when all else is in order. A
// null why is allowed; otherwise it is set to empty on success.
bool TestDatabases::available(QString *why)
{
    const QString engine = requestedEngine();
    QString reason;
    if (!engines().contains(engine)) {
        reason = QStringLiteral("unknown BREVANE_TEST_ENGINE '%1' (%2)").arg(engine, engines().join(u' '));
    } else {
        const ServerSettings &settings = settingsOf(engine);
        QStringList missing;
        for (const QString &name : settings.variables) {
            if (qEnvironmentVariable(name.toLatin1().constData()).isEmpty())
                missing << name;
        }
        QStringList drivers { QLatin1String(settings.programDriver), QLatin1String(settings.directDriver) };
        // Most engines name the same driver twice. Of two different ones missing, the first is
        // reported, since the loop keeps a reason once it has one.
        drivers.removeDuplicates();
        for (const QString &driver : drivers) {
            if (reason.isEmpty() && !QSqlDatabase::isDriverAvailable(driver))
                reason = QStringLiteral("the Qt SQL driver %1 is not installed").arg(driver);
        }
        if (!missing.isEmpty())
            reason = QStringLiteral("no %1 test server: %2 not set (scripts/test.sh starts one)")
                         .arg(engine, missing.join(QStringLiteral(", ")));
        else if (reason.isEmpty() && settings.passfile)
            readPassword(settings.passfile, &reason);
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
    // Must be set before server() is asked, as that reads through this pointer.
    d->settings = &settingsOf(d->engine);
    if (d->server() == QLatin1String("sqlite"))
        d->makeSqlite();
    else
        d->makeServerDatabases();
    // The schema's statements are chosen by the direct driver, since app() and stock() run on it:
    // an odbc_postgres run gets the statements for QPSQL, not for QODBC.
    const QString direct = QLatin1String(d->settings->directDriver);
    DatabaseSchema::create(app(), DatabaseSchema::appStatements(direct));
    DatabaseSchema::create(stock(), DatabaseSchema::stockStatements(direct));
    {
        // The working table is an SQLite file in the temporary directory on every engine, whatever
        // server holds the other two databases.
        QSqlDatabase table = openSqlite(d->dir.filePath(QStringLiteral("TMP_TABLE.DB")), "table");
        DatabaseSchema::create(table, { DatabaseSchema::workingTableStatement() });
        // Copied first, because the handle is emptied below and could no longer give the name.
        // Only when no handle refers to the connection may removeDatabase() be called.
        const QString name = table.connectionName();
        table.close();
        table = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // Last, as it reads the two files that the make functions have written.
    d->config = brevane::AliasConfig::fromFiles(aliasFile(), credentialsFile());
}

// Defined here, where Private is a complete type; in the header the unique_ptr could not delete
// it.
TestDatabases::~TestDatabases() = default;

QString TestDatabases::engine() const
{
    return d->engine;
}
QString TestDatabases::server() const
{
    return d->server();
}
// The program's driver, so "QODBC" in the ODBC runs, although app() and stock() are then on QPSQL
// or QMYSQL.
QString TestDatabases::driver() const
{
    return QLatin1String(d->settings->programDriver);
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
// Opens one more connection to the app database under the caller's name. This object does not keep
// track of it, so the caller has to close and remove it. On SQLite it keeps the default
// synchronous setting, unlike the connection behind app().
QSqlDatabase TestDatabases::openApp(const QString &connectionName) const
{
    if (d->server() == QLatin1String("sqlite")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(d->dir.filePath(QStringLiteral("app.db")));
        if (!db.open())
            throw Error(db.lastError().text());
        return db;
    }
    return d->openDirectAs(d->appDatabase, connectionName);
}

// The same for the stock database, with the same duty to remove the connection.
QSqlDatabase TestDatabases::openStock(const QString &connectionName) const
{
    if (d->server() == QLatin1String("sqlite")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(d->dir.filePath(QStringLiteral("stock.db")));
        if (!db.open())
            throw Error(db.lastError().text());
        return db;
    }
    return d->openDirectAs(d->stockDatabase, connectionName);
}

// Empty on SQLite. On Firebird it is the path of the database file, on the other servers a plain
// name.
QString TestDatabases::appDatabaseName() const
{
    return d->appDatabase;
}
QString TestDatabases::stockDatabaseName() const
{
    return d->stockDatabase;
}

// Returns a changed copy of an alias that leads to a place where nothing answers, and writes that
// place to where, which must not be null. The config itself stays as it is. Each branch changes
// the option that decides the place for its driver; pg_ha goes through the PostgreSQL branch.
brevane::AliasDefinition TestDatabases::unreachableAlias(const QString &aliasName, QString *where) const
{
    brevane::AliasDefinition alias = d->config.alias(aliasName);
    const QString nowhere = d->dir.filePath(QStringLiteral("no-server"));
    // A reference into the copy, so changing it changes the alias that is returned.
    QString &databaseName = alias.options[QStringLiteral("DatabaseName")];
    if (d->galera()) {
        // Loopback, but not the address the proxy listens on.
        alias.options.insert(QStringLiteral("HostName"), QStringLiteral("127.0.0.9"));
        *where = QStringLiteral("127.0.0.9");
    } else if (d->odbc() && d->server() == QLatin1String("postgres")) {
        // With ODBC the host stands inside the connection string, so it is replaced there rather
        // than in an option of its own.
        databaseName.replace(env("BREVANE_TEST_PG_HOST"), nowhere);
        *where = nowhere;
    } else if (d->odbc()) {
        databaseName.replace(env("BREVANE_TEST_MY_SOCKET"), nowhere + QStringLiteral("/sock"));
        *where = nowhere + QStringLiteral("/sock");
    } else if (d->server() == QLatin1String("postgres")) {
        // A host that begins with a slash is a socket directory to libpq, and this directory does
        // not exist.
        alias.options.insert(QStringLiteral("HostName"), nowhere);
        *where = nowhere;
    } else if (d->server() == QLatin1String("mariadb")) {
        alias.options.insert(QStringLiteral("ConnectOptions"), QStringLiteral("UNIX_SOCKET=%1/sock").arg(nowhere));
        *where = nowhere + QStringLiteral("/sock");
    } else if (d->server() == QLatin1String("firebird")) {
        // Loopback, but not the address the server listens on.
        alias.options.insert(QStringLiteral("HostName"), QStringLiteral("127.0.0.9"));
        *where = QStringLiteral("127.0.0.9");
    } else {
        // SQLite would create a missing file, but not a missing directory, so the open fails. The
        // place reported is the directory.
        databaseName = nowhere + QStringLiteral("/stock.db");
        *where = nowhere;
    }
    return alias;
}

#ifdef BREVANE_TEST_FIREBIRD
// Returns the plan Firebird chooses for a statement on the app database, by preparing it on an
// attachment of its own and not running it. Errors are returned as text that begins with "error: "
// rather than thrown, so the handles below are released on every path.
QString TestDatabases::firebirdPlan(const QString &sql) const
{
    const QByteArray dpb = firebirdDpb(env("BREVANE_TEST_FB_USER"), d->password);
    const QByteArray path = firebirdPath(d->appDatabase);
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    QString plan;
    const QByteArray text = sql.toUtf8();
    // The calls stop at the first that fails. Handles not reached stay 0, which is what the
    // clean-up at the end goes by.
    if (isc_attach_database(status, 0, path.constData(), &db, short(dpb.size()), dpb.constData())
        || isc_start_transaction(status, &tr, 1, &db, 0, nullptr)
        || isc_dsql_allocate_statement(status, &db, &stmt)
        || isc_dsql_prepare(status, &tr, &stmt, 0, text.constData(), SQL_DIALECT_V6, nullptr)) {
        plan = QStringLiteral("error: ") + firebirdMessage(status);
    } else {
        const char items[] = { isc_info_sql_get_plan };
        char buffer[4096] = {};
        if (isc_dsql_sql_info(status, &stmt, sizeof items, items, sizeof buffer, buffer)) {
            plan = QStringLiteral("error: ") + firebirdMessage(status);
        } else if (buffer[0] == isc_info_sql_get_plan) {
            // The answer is the item's byte, a length of two bytes with the low one first, then
            // the text from offset 3: the length bytes 26 and 0 mean 26 bytes of plan. With any
            // other first byte the plan stays empty.
            const int length = int(isc_vax_integer(buffer + 1, 2));
            plan = QString::fromUtf8(buffer + 3, length).trimmed();
        }
    }
    // The statement goes first, then the transaction, then the attachment, as a database with an
    // open transaction cannot be detached. Their status is kept apart and not looked at.
    ISC_STATUS_ARRAY ignored;
    if (stmt)
        isc_dsql_free_statement(ignored, &stmt, DSQL_drop);
    if (tr)
        isc_rollback_transaction(ignored, &tr);
    if (db)
        isc_detach_database(ignored, &db);
    return plan;
}
#else
QString TestDatabases::firebirdPlan(const QString &) const { noFirebird(); }
#endif

// Finds the lock timeout that the program's session works with. Only a statement inside that
// session can see it, so the session writes it to a table and the test's own connection reads it
// from there.
int TestDatabases::firebirdLockWait(brevane::Session &session, const QString &databaseName)
{
    // Any name other than the app database's, compared without regard to case, means stock.
    QSqlDatabase db
        = databaseName.compare(QLatin1String(brevane::Session::appDatabaseName), Qt::CaseInsensitive) == 0 ? app()
                                                                                                          : stock();
    // The table is made on the first call and kept for later ones. Firebird stores unquoted names
    // in upper case, so the comparison has to be in upper case too.
    if (scalar(db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LOCK_WAIT_SEEN'"))
            .toInt()
        == 0)
        exec(db, QStringLiteral("CREATE TABLE LOCK_WAIT_SEEN (SECONDS INTEGER)"));
    // Clears the value of an earlier call, so that MAX() below sees just the new row.
    exec(db, QStringLiteral("DELETE FROM LOCK_WAIT_SEEN"));
    {
        brevane::StatementQuery carrier(session, databaseName);
        // RDB$DATABASE has exactly one row, so one row is inserted. The context variable comes as
        // text, hence the CAST.
        carrier.exec(QStringLiteral("INSERT INTO LOCK_WAIT_SEEN (SECONDS) SELECT "
                                    "CAST(RDB$GET_CONTEXT('SYSTEM', 'LOCK_TIMEOUT') AS INTEGER) FROM RDB$DATABASE"));
    }
    return scalar(db, QStringLiteral("SELECT MAX(SECONDS) FROM LOCK_WAIT_SEEN")).toInt();
}

// A part of the server's own message for a refused login, to be looked for in a longer text.
// SQLite has no login, so the result is empty there.
QString TestDatabases::wrongPasswordText() const
{
    if (d->server() == QLatin1String("postgres"))
        return QStringLiteral("password authentication failed");
    if (d->server() == QLatin1String("mariadb"))
        return QStringLiteral("Access denied for user");
    if (d->server() == QLatin1String("firebird"))
        return QStringLiteral("user name and password are not defined");
    return {};
}

// Looks the connection up by name on each call; Qt opens it again if it was closed.
QSqlDatabase TestDatabases::app()
{
    return QSqlDatabase::database(d->appConnection);
}
QSqlDatabase TestDatabases::stock()
{
    return QSqlDatabase::database(d->stockConnection);
}

// For statements whose rows do not matter; run() throws on failure.
void TestDatabases::exec(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    run(db, sql, values);
}

// The first column of the first row. No row at all throws, while a NULL in that column comes back
// as a null QVariant; further rows are ignored.
QVariant TestDatabases::scalar(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(db, sql, values);
    if (!query.next())
        throw Error(QStringLiteral("no row from [") + sql + u']');
    return query.value(0);
}

// Adds one sales line with quantity and amount 1. The date is passed on as text, in the yyyy/MM/dd
// form that lastDateText() expects.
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

// The text in which a close date comes back from the database: "2017/01/05" stays so on SQLite,
// which returns the text it was given, and becomes "2017-01-05" on a server. Text in another form
// is no valid date to Qt and gives an empty string there.
QString TestDatabases::lastDateText(const QString &closeDate) const
{
    // The servers keep a date, which Qt writes in ISO form.
    if (d->server() != QLatin1String("sqlite"))
        return QDate::fromString(closeDate, QStringLiteral("yyyy/MM/dd")).toString(Qt::ISODate);
    return closeDate;
}
