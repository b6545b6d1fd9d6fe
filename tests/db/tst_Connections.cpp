/*
 * Checks the way from configuration files to open database connections. Text written by
 * writeText() or the settings of TestDatabases become an AliasConfig, a Session is built on it,
 * and a connection opens at the first session.database() call. A configuration mistake is expected
 * to surface at that call, or at config.alias(), as an Error, whose text errorOf() returns for
 * comparison. Tests that change the process environment or make server logins put them back
 * through scope guards, so the order in which the guards, sessions and connection handles go out
 * of scope matters.
 */
#include "AliasConfig.h"
#include "ConfigFiles.h"
#include "CandidateSearch.h"
#include "DatabaseSchema.h"
#include "Error.h"
#include "PrivateFile.h"
#include "RecordingWindow.h"
#include "WorkingTable.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using brevane::AliasConfig;
using brevane::AliasDefinition;
using brevane::Error;
using brevane::Session;
using brevane::CandidateSearch;
using brevane::StatementQuery;
using brevane::WorkingTable;

namespace {

// Truncates, so a second call for the same path replaces the content. A failed check returns from
// this helper alone: the failure is recorded, but the calling test goes on. Empty permissions
// leave the file with whatever access its creation gave it.
void writeText(const QString &path, const QByteArray &text, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    file.write(text);
    file.close();
#ifdef Q_OS_WIN
    // Windows keeps who may read a file in its access list, not in mode bits.
    if (permissions) {
        // Any group or other bit turns into the one flag passed on: ownerOnly gives false,
        // ownerOnly | ReadGroup gives true.
        constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        brevane::test::writePrivateFile(path, text, bool(permissions & others));
    }
#else
    // Set explicitly after the write, because the mode a new file gets depends on the umask of
    // whoever runs the tests.
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
#endif
}

// Mode 0600, used for credentials files that are meant to be accepted;
// credentialsMustBeOwnerOnly() adds one group bit to it to be refused.
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The message of the Error that call raises; fails the test when it raises none.
template <typename Call> QString errorOf(Call call)
{
    // Catches brevane::Error alone; an exception of another type goes on to the caller.
    try {
        call();
    } catch (const Error &error) {
        return error.message();
    }
    // The marker fails nothing by itself: the caller's comparison does. Tests of a successful open
    // compare with it on purpose, so its text must stay the same in both places.
    return QStringLiteral("<no error>");
}

// A per-connection object (a session variable on Firebird): a second login would not see it.
void markConnection(QSqlDatabase db, const QString &server)
{
    // The mark has to live exactly as long as the login and be invisible to other logins; a
    // temporary table does both on SQLite, PostgreSQL and MariaDB.
    QSqlQuery query(db);
    if (server == QLatin1String("firebird")) {
        // Evaluated as the row is fetched.
        QVERIFY(query.exec(
            QStringLiteral("SELECT RDB$SET_CONTEXT('USER_SESSION', 'session_mark', '1') FROM RDB$DATABASE")));
        QVERIFY(query.next());
        return;
    }
    QVERIFY(query.exec(QStringLiteral("CREATE TEMPORARY TABLE session_mark (x integer)")));
}

// Counterpart of markConnection(). For the temporary table it is enough that the statement runs:
// on another login the table does not exist and exec() returns false, so the count itself is not
// read.
bool connectionIsMarked(QSqlDatabase db, const QString &server)
{
    QSqlQuery query(db);
    // Reading a context variable that was never set is no error but gives NULL, so here the value
    // has to be compared; success of the statement would prove nothing.
    if (server == QLatin1String("firebird"))
        return query.exec(QStringLiteral("SELECT RDB$GET_CONTEXT('USER_SESSION', 'session_mark') FROM RDB$DATABASE"))
            && query.next() && query.value(0).toString() == QLatin1String("1");
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM session_mark"));
}

// The environment variables that AliasConfig::load() reads, restored when the guard goes.
auto savedEnvironment()
{
    // The result must be kept in a named variable: a discarded guard would restore the environment
    // at once, before the test has used its own values. Call it before the first qputenv().
    const QByteArray aliases = qgetenv("BREVANE_ALIASES");
    const QByteArray credentials = qgetenv("BREVANE_CREDENTIALS");
    // Captures by value, since the two byte arrays end with this function while the guard lives on
    // in the caller.
    return qScopeGuard([=] {
        qputenv("BREVANE_ALIASES", aliases);
        qputenv("BREVANE_CREDENTIALS", credentials);
    });
}

// Makes something that is not a regular file at path: "fifo", "directory", "device" (a link
// to one) or "socket" (its descriptor in *socketFd).
bool makeSpecialFile(const QString &kind, const QString &path, int *socketFd)
{
#ifdef Q_OS_WIN
    // Kinds other than a directory return false here; notRegularConfigurationFile() skips those
    // rows before it calls this.
    Q_UNUSED(socketFd);
    return kind == QLatin1String("directory") && QDir().mkpath(path);
#else
    // The calls below take the path in the file system's own encoding, not as a QString.
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return mkfifo(native.constData(), 0600) == 0;
    if (kind == QLatin1String("directory"))
        return QDir().mkpath(path);
    // A link rather than a device node, because making a node takes root. A reader that follows
    // the link finds a character device whose data never ends.
    if (kind == QLatin1String("device"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    *socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Reached for any kind not handled above. The descriptor is already stored for the caller by
    // now, so it can be closed even when a later step returns false.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, 108 bytes on Linux, and the copy needs room for the closing
    // zero; a path of exactly that size is therefore refused too.
    if (size_t(native.size()) >= sizeof address.sun_path)
        return false;
    qstrcpy(address.sun_path, native.constData());
    // bind() is what creates the entry in the file system. Closing the descriptor does not remove
    // it; it goes with the test's temporary directory.
    return bind(*socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
#endif
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the rows
// that QFETCH reads. Each test builds its own configuration and session, so one test does not
// depend on the connections of another.
class tst_Connections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the others; a failure or a skip here keeps the remaining tests
    // from running.
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }

    void nothingOpensBeforeFirstUse();
    void opensOnFirstUseAndStaysOpen_data();
    void opensOnFirstUseAndStaysOpen();
    void unknownDatabaseName();
    void unknownAlias();
    void missingAliasFileFailsAtFirstUseOnly();
    void failedOpenIsRetried();
    void wrongSqlitePathCreatesNothing();
    void wrongPassword();
    void unreachableServer();
    void passwordWithConnectionStringCharacters();
    void tableNamesByLetterCaseRefused();

    void aliasFileFormat();
    void credentialsMustBeOwnerOnly();
    void badAliasFiles_data();
    void badAliasFiles();
    void standardPlaces();
    void notRegularConfigurationFile_data();
    void notRegularConfigurationFile();
    void silentlyWrongConfiguration_data();
    void silentlyWrongConfiguration();
    void passwordReachesServerAsWritten_data();
    void passwordReachesServerAsWritten();
    void messagesNameTheDatabase();
    void lockWaitIsSetAtEachOpen_data();
    void lockWaitIsSetAtEachOpen();
};

// The one alias leads to a socket directory that does not exist, and VeskStk has no alias at all.
// Building the session and asking isOpen() must still pass without an Error, which shows that
// neither tries to connect or looks for the missing alias.
void tst_Connections::nothingOpensBeforeFirstUse()
{
    AliasConfig config;
    config.addAlias({ QStringLiteral("VeskApp"), QStringLiteral("QPSQL"),
        { { QStringLiteral("HostName"), QStringLiteral("/nonexistent/socket") } } });
    Session session(config);
    QVERIFY(!session.isOpen(QStringLiteral("VkApp")));
    QVERIFY(!session.isOpen(QStringLiteral("VkStk")));
}

// Spellings of the same database name: the test opens it as VkStk and asks for it again as the row
// spells it.
void tst_Connections::opensOnFirstUseAndStaysOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("as written") << "VkStk";
    QTest::newRow("small letters") << "vkstk";
    QTest::newRow("capitals") << "VKSTK";
}

// Covers both halves of the rule: one connection per database, opened when first asked for, and
// the same connection handed out afterwards whatever the letter case of the name.
void tst_Connections::opensOnFirstUseAndStaysOpen()
{
    QFETCH(QString, name);
    TestDatabases dbs;
    Session session(dbs.config());

    QSqlDatabase first = session.database(QStringLiteral("VkStk"));
    QVERIFY(first.isOpen());
    QVERIFY(session.isOpen(name));
    QVERIFY2(!session.isOpen(QStringLiteral("VkApp")), "the application database opened with the stock one");
    markConnection(first, dbs.server());

    // The connection name alone would not be enough, as a session could log in again under the
    // same name; the mark set above is lost with the old login and so tells the two apart.
    QSqlDatabase again = session.database(name);
    QCOMPARE(again.connectionName(), first.connectionName());
    QVERIFY2(connectionIsMarked(again, dbs.server()), "the second use logged in again");
    QCOMPARE(again.driverName(), dbs.driver());

    // Opening the second database must leave the first one open.
    session.database(QStringLiteral("vkapp"));
    QVERIFY(session.isOpen(QStringLiteral("VkApp")));
    QVERIFY(session.isOpen(QStringLiteral("VkStk")));
}

// VkStock resembles VkStk but is no name the session knows. The message carries no restart note,
// unlike those about the alias file, since no edit of that file would help.
void tst_Connections::unknownDatabaseName()
{
    TestDatabases dbs;
    Session session(dbs.config());
    QCOMPARE(errorOf([&] { session.database(QStringLiteral("VkStock")); }),
        QStringLiteral("Unknown database name: VkStock"));
    QVERIFY(!session.isOpen(QStringLiteral("VkStk")));
}

// The file is valid but defines VeskApp alone, so asking for VkStk, which stands for the alias
// VeskStk, must name the missing alias and the file that was read.
void tst_Connections::unknownAlias()
{
    TestDatabases dbs;
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("aliases.ini"));
    writeText(aliases, "[VeskApp]\nDriver=QSQLITE\nDatabaseName=app.db\n");
    Session session(AliasConfig::fromFiles(aliases));
    const QString expected
        = QStringLiteral("Unknown database alias: VeskStk (alias file %1). Restart Brevane after changing it.")
              .arg(QDir::toNativeSeparators(aliases));
    QCOMPARE(errorOf([&] { session.database(QStringLiteral("VkStk")); }), expected);
    // Read once at start: the message repeats, the connection stays closed.
    QCOMPARE(errorOf([&] { session.database(QStringLiteral("VkStk")); }), expected);
    QVERIFY(!session.isOpen(QStringLiteral("VkStk")));
}

void tst_Connections::missingAliasFileFailsAtFirstUseOnly()
{
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("nowhere/aliases.ini"));
    // Neither this call nor the Session constructor may raise the error: it is kept in the
    // configuration and comes out at the first database() call.
    AliasConfig config = AliasConfig::fromFiles(aliases);
    Session session(config);
    QCOMPARE(errorOf([&] { session.database(QStringLiteral("VkStk")); }),
        QStringLiteral("Alias file not found: %1. Restart Brevane after changing it.")
            .arg(QDir::toNativeSeparators(aliases)));
}

void tst_Connections::failedOpenIsRetried()
{
    // Engine-neutral: the session's retry does not depend on the driver.
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("aliases.ini"));
    // The relative name is looked up beside the alias file, which is why creating stock.db in the
    // same directory below is enough to cure the failure.
    writeText(aliases, "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n");
    Session session(AliasConfig::fromFiles(aliases));

    // The file does not exist yet, so the open fails; the session must not remember that as final.
    const QString message = errorOf([&] { session.database(QStringLiteral("VkStk")); });
    QVERIFY2(message.contains(QLatin1String("unable to open database file")), qPrintable(message));
    QVERIFY(!session.isOpen(QStringLiteral("VkStk")));

    // A file of zero bytes is a valid empty SQLite database. The same session, not a new one, has
    // to open it now.
    writeText(dir.filePath(QStringLiteral("stock.db")), QByteArray());
    QVERIFY(session.database(QStringLiteral("VkStk")).isOpen());
    QVERIFY(session.isOpen(QStringLiteral("VkStk")));
}

// SQLite by default creates a database file that is missing, so a mistyped path would quietly give
// an empty database. The test demands an error and no new file.
void tst_Connections::wrongSqlitePathCreatesNothing()
{
    QTemporaryDir dir;
    AliasConfig config;
#ifdef Q_OS_WIN
    const QString path = dir.filePath(QStringLiteral("a dir/st%3Fck#1.db")); // '?' is no file name character there
#else
    // In the URI form of a file name '?' starts the parameters and '#' the fragment. Passed on
    // unescaped, they would cut this path short at 'a dir/st'.
    const QString path = dir.filePath(QStringLiteral("a dir/st?ck#1.db"));
#endif
    // The directory exists, so the missing file is the one reason left for the open to fail; with
    // the directory missing too, SQLite could not have created the file in any case.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a dir"))));
    config.addAlias({ QStringLiteral("VeskStk"), QStringLiteral("QSQLITE"),
        { { QStringLiteral("DatabaseName"), path } } });
    Session session(config);
    QVERIFY(errorOf([&] { session.database(QStringLiteral("VkStk")); }) != QLatin1String("<no error>"));
    QVERIFY(!QFileInfo::exists(path));

    // Odd characters in the path survive the URI form.
    writeText(path, QByteArray());
    QVERIFY(session.database(QStringLiteral("VkStk")).isOpen());
}

void tst_Connections::wrongPassword()
{
    TestDatabases dbs;
    if (dbs.server() == QLatin1String("sqlite"))
        QSKIP("SQLite has no passwords");
    AliasConfig config = dbs.config();
    const QString wrong = QStringLiteral("not-the-password-4711");
    // Keeps the right user name, so that the refusal is about the password.
    config.setCredentials(config.userName(), wrong);
    Session session(config);
    // The second round shows that a refused login is tried again and gives the driver's text
    // again, and that the session does not count as open in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString message = errorOf([&] { session.database(QStringLiteral("VkStk")); });
        QVERIFY2(message.contains(dbs.wrongPasswordText()), qPrintable(message));
        // The message may reach the screen or a log, so it must not repeat the password that was
        // tried.
        QVERIFY(!message.contains(wrong));
        QVERIFY(!session.isOpen(QStringLiteral("VkStk")));
    }
}

void tst_Connections::unreachableServer()
{
    TestDatabases dbs;
    if (dbs.server() == QLatin1String("sqlite"))
        QSKIP("SQLite has no server");
    QString where;
    AliasConfig config = dbs.config();
    // Takes the place of the stock alias already in the copied configuration. The call also fills
    // where with the text, such as a host or path, that the error has to mention.
    config.addAlias(dbs.unreachableAlias(QString::fromLatin1(Session::stockAlias), &where));
    Session session(config);
    const QString message = errorOf([&] { session.database(QStringLiteral("VkStk")); });
    QVERIFY2(message.contains(where), qPrintable(message));
    QVERIFY(!message.contains(config.password()));
    QVERIFY(!session.isOpen(QStringLiteral("VkStk")));
}

// Makes a login with an awkward password, opens the stock database with it and reads a row back;
// then tries the same password one character short. The second half shows that the password is
// really checked, so that the first success means something.
void tst_Connections::passwordWithConnectionStringCharacters()
{
    TestDatabases dbs;
    if (dbs.server() != QLatin1String("postgres") && dbs.server() != QLatin1String("mariadb"))
        QSKIP("the test makes its login on PostgreSQL and MariaDB");
    // Every character that means something in an ODBC connection string, and attributes that
    // would send the connection elsewhere were they read as such.
    const QString password = QStringLiteral("p;w{x}}y=z q;SERVER=/nowhere;SOCKET=/nowhere/sock;DATABASE=x;");
    // The random suffix, 0 to 999999, keeps the login apart from one left over or in use by
    // another run on the same server.
    const QString user = QStringLiteral("brevane_odd_%1").arg(QRandomGenerator::global()->generate() % 1000000);
    QString quoted = password;
    // Doubles apostrophes for the SQL literal. The present password has none, so quoted equals
    // password, but a changed one may.
    quoted.replace(u'\'', QLatin1String("''"));
    const bool postgres = dbs.server() == QLatin1String("postgres");
    // The Galera cluster is reached over TCP through its proxy, the single server on its socket.
    const QString host
        = dbs.engine() == QLatin1String("galera") ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
    QSqlDatabase admin = dbs.stock();
    // A made-up name and a fixed text: DDL takes no parameters.
    if (postgres) {
        // One arg() call with both values fills the placeholders in a single pass. Chained calls
        // would search the inserted text again and could replace a %1 that belongs to the
        // password.
        TestDatabases::exec(admin, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(user, quoted));
        TestDatabases::exec(admin, QStringLiteral("GRANT SELECT ON Stk_Stock_Supp TO %1").arg(user));
    } else {
        // An account in MariaDB is the pair of user and host, so the same host has to stand here,
        // in the GRANT and in the DROP. The placeholders are numbered by argument: %2 is the
        // password, %3 the host.
        TestDatabases::exec(admin, QStringLiteral("CREATE USER '%1'@'%3' IDENTIFIED BY '%2'").arg(user, quoted, host));
        TestDatabases::exec(admin, QStringLiteral("GRANT SELECT ON %1.* TO '%2'@'%3'").arg(dbs.stockDatabaseName(), user, host));
    }
    // Declared after dbs and outside the blocks with the sessions, so it runs when those sessions
    // are gone but the administrator's connection still exists. Results are ignored: at this point
    // there is nothing left to do about a failure.
    const auto dropUser = qScopeGuard([&] {
        QSqlQuery drop(admin);
        if (postgres) {
            // PostgreSQL refuses to drop a role that still holds privileges on a table, so the
            // grant goes first.
            drop.exec(QStringLiteral("REVOKE ALL ON Stk_Stock_Supp FROM %1").arg(user));
            drop.exec(QStringLiteral("DROP ROLE %1").arg(user));
        } else {
            drop.exec(QStringLiteral("DROP USER '%1'@'%2'").arg(user, host));
        }
    });
    // Inserted through the administrator's connection. Finding this row with the new login shows
    // that it reached the tier's own database and was not led elsewhere by the SERVER, SOCKET or
    // DATABASE parts of the password.
    TestDatabases::exec(dbs.stock(), QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES ('ODD')"));

    {
        AliasConfig config = dbs.config();
        config.setCredentials(user, password);
        Session session(config);
        // Declared outside the lambda, so that a failed open can be reported with its message by
        // the check on isOpen().
        QSqlDatabase db;
        const QString message = errorOf([&] { db = session.database(QStringLiteral("VkStk")); });
        QVERIFY2(db.isOpen(), qPrintable(message));
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("SELECT S_PluCode FROM Stk_Stock_Supp")), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ODD"));
    }
    {
        // One character short: refused, and the message does not give the password away.
        AliasConfig config = dbs.config();
        // Leaves out the closing semicolon, a character that a careless connection string would
        // swallow; the server must see the difference.
        config.setCredentials(user, password.chopped(1));
        Session session(config);
        const QString message = errorOf([&] { session.database(QStringLiteral("VkStk")); });
        QVERIFY2(message.contains(dbs.wrongPasswordText()), qPrintable(message));
        // Looks for the first four characters, so that a message quoting merely part of the
        // password is caught as well.
        QVERIFY(!message.contains(QLatin1String("p;w{")));
    }
}

// Uses a second MariaDB server, named by the BREVANE_TEST_MY0 variables, where the letter case of
// table names matters. A search there must stop with a message about the server's setting instead
// of failing on some table name later.
void tst_Connections::tableNamesByLetterCaseRefused()
{
    TestDatabases dbs;
    if (dbs.server() != QLatin1String("mariadb"))
        QSKIP("a MariaDB server setting");
    const QString socket = qEnvironmentVariable("BREVANE_TEST_MY0_SOCKET");
    // Both variables are needed. A developer's run without that server skips the test, but in CI
    // its absence is a failure, since a skip there could go unnoticed.
    if (socket.isEmpty() || qEnvironmentVariable("BREVANE_TEST_MY0_PASSFILE").isEmpty()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("no BREVANE_TEST_MY0_SOCKET: scripts/test.sh starts that server");
        QSKIP("no BREVANE_TEST_MY0_SOCKET: scripts/test.sh starts that server");
    }
    QFile passfile(qEnvironmentVariable("BREVANE_TEST_MY0_PASSFILE"));
    QVERIFY(passfile.open(QIODevice::ReadOnly));
    const QString password = QString::fromUtf8(passfile.readLine()).trimmed();
    const QString database = QStringLiteral("brevane_case_%1").arg(QRandomGenerator::global()->generate() % 1000000);
    const QString name = QStringLiteral("case-admin-") + database;
    {
        // No database name yet: the database is created through this connection. The block around
        // it makes the handles go away before removeDatabase() is called at the end.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        admin.setHostName(QStringLiteral("localhost"));
        admin.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket);
        admin.setUserName(qEnvironmentVariable("BREVANE_TEST_MY0_USER"));
        admin.setPassword(password);
        QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
        TestDatabases::exec(admin, QStringLiteral("CREATE DATABASE %1").arg(database));
        // Declared before the stock handle, the table and the session, so it runs after they are
        // destroyed and while admin is still open.
        const auto drop = qScopeGuard([&] { QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1").arg(database)); });
        QSqlDatabase stock = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name + QStringLiteral("-stk"));
        stock.setHostName(QStringLiteral("localhost"));
        stock.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket);
        stock.setUserName(admin.userName());
        stock.setPassword(password);
        stock.setDatabaseName(database);
        QVERIFY2(stock.open(), qPrintable(stock.lastError().text()));
        DatabaseSchema::create(stock, DatabaseSchema::stockStatements(QStringLiteral("QMYSQL")));
        // A sale on the day the search window covers, so the stock table is not empty when the
        // search is refused.
        TestDatabases::exec(stock, QStringLiteral("INSERT INTO POS_SALESDTL (SDTL_PLUNO, SDTL_CLOSEDATE) VALUES ('1', '2017-01-05')"));
        stock.close();

        // The stock alias as the tier has it, moved to the server set up the wrong way.
        AliasDefinition alias = dbs.config().alias(QString::fromLatin1(Session::stockAlias));
        // A reference into the alias's options, so the assignments below change the alias itself.
        QString &databaseName = alias.options[QStringLiteral("DatabaseName")];
        // With ODBC the DatabaseName option holds a whole connection string, so socket and
        // database are exchanged as text inside it. With QMYSQL they are separate options; Port
        // goes, as the connection is made through the socket.
        if (dbs.driver() == QLatin1String("QODBC")) {
            databaseName.replace(qEnvironmentVariable("BREVANE_TEST_MY_SOCKET"), socket);
            databaseName.replace(dbs.stockDatabaseName(), database);
        } else {
            databaseName = database;
            alias.options.insert(QStringLiteral("HostName"), QStringLiteral("localhost"));
            alias.options.remove(QStringLiteral("Port"));
            alias.options.insert(QStringLiteral("ConnectOptions"), QStringLiteral("UNIX_SOCKET=") + socket);
        }
        AliasConfig config = dbs.config();
        config.addAlias(alias);
        config.setCredentials(admin.userName(), password);
        Session session(config);
        WorkingTable table;
        table.bind(dbs.directory());
        table.open();
        RecordingWindow window;
        window.from = window.to = QDateTime(QDate(2017, 1, 5), QTime(12, 0));
        CandidateSearch search(session, table, window);
        // Said at the first search, before any statement could reach a table by the wrong name.
        const QString message = errorOf([&] { search.run(); });
        // Both values must be in the message, so that the reader learns the server's setting and
        // the one needed.
        QVERIFY2(message.contains(QLatin1String("lower_case_table_names=0"))
                && message.contains(QLatin1String("lower_case_table_names=1")),
            qPrintable(message));
        QCOMPARE(table.recordCount(), 0);
    }
    // Qt wants each QSqlDatabase and query of a connection gone before its name is removed;
    // otherwise it warns and their queries stop working. Hence after the block.
    QSqlDatabase::removeDatabase(name + QStringLiteral("-stk"));
    QSqlDatabase::removeDatabase(name);
}

void tst_Connections::aliasFileFormat()
{
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("aliases.ini"));
    const QString credentials = dir.filePath(QStringLiteral("credentials.ini"));
    // Section names and keys are matched without regard to letter case, blanks around the '=' are
    // dropped and ';' begins a comment line. Within a value both characters stay: ConnectOptions
    // keeps 'requiressl=1;connect_timeout=5' whole, because the first '=' is the one that splits
    // the line.
    writeText(aliases,
        "; the point-of-sale databases\n"
        "[veskapp]\n"
        "driver = qpsql\n"
        "HostName = db.example\n"
        "Port = 5433\n"
        "DatabaseName = vesk_app\n"
        "ConnectOptions = requiressl=1;connect_timeout=5\n"
        "\n"
        "[VeskStk]\n"
        "Driver=QSQLITE\n"
        "DatabaseName=data/stock.db\n"
        "\n"
        "[Templates]\n"
        "CodePage = 950\n");
    // Credentials stand without a section. The quotes around the password are removed but keep the
    // blank at each end, and ',', ';', '#' and '=' inside it are plain text.
    writeText(credentials, "# both databases\nUser = backoffice\nPassword = \" p,w;#d =x \"\n", ownerOnly);

    const AliasConfig config = AliasConfig::fromFiles(aliases, credentials);
    QVERIFY(config.hasAlias(QStringLiteral("VESKAPP")));
    const AliasDefinition &app = config.alias(QStringLiteral("VeskApp"));
    QCOMPARE(app.driver, QStringLiteral("QPSQL"));
    QCOMPARE(app.options.value(QStringLiteral("HostName")), QStringLiteral("db.example"));
    QCOMPARE(app.options.value(QStringLiteral("Port")), QStringLiteral("5433"));
    QCOMPARE(app.options.value(QStringLiteral("ConnectOptions")),
        QStringLiteral("requiressl=1;connect_timeout=5"));
    // A relative SQLite path is completed with the alias file's directory, not the working
    // directory, so it does not matter where the program is started.
    QCOMPARE(config.alias(QStringLiteral("VeskStk")).options.value(QStringLiteral("DatabaseName")),
        QDir(dir.path()).filePath(QStringLiteral("data/stock.db")));
    QCOMPARE(config.userName(), QStringLiteral("backoffice"));
    QCOMPARE(config.password(), QStringLiteral(" p,w;#d =x "));
    QCOMPARE(config.sourceDescription(), aliases);
    // [Templates] is not an alias: it says how template text is read.
    QVERIFY(!config.hasAlias(QStringLiteral("Templates")));
    QCOMPARE(config.templateCodePage(), 950);

    // No credentials file: empty credentials, which is what SQLite needs.
    const AliasConfig bare = AliasConfig::fromFiles(aliases, dir.filePath(QStringLiteral("none.ini")));
    // A missing file passed to fromFiles() is accepted. One named by BREVANE_CREDENTIALS is an
    // error instead; see the last row of silentlyWrongConfiguration_data().
    QVERIFY(bare.userName().isEmpty() && bare.password().isEmpty());
}

// One group read bit, mode 0640, is enough for refusal: the password is not taken over, and the
// first use of a database says how to correct the access rights.
void tst_Connections::credentialsMustBeOwnerOnly()
{
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("aliases.ini"));
    const QString credentials = dir.filePath(QStringLiteral("credentials.ini"));
    writeText(aliases, "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n");
    writeText(credentials, "User=backoffice\nPassword=secret-1234\n", ownerOnly | QFileDevice::ReadGroup);
    const AliasConfig config = AliasConfig::fromFiles(aliases, credentials);
    // Reading the configuration raises nothing; the file's content is dropped and the error is
    // kept for database() below.
    QVERIFY(config.password().isEmpty());
    Session session(config);
    const QString message = errorOf([&] { session.database(QStringLiteral("VkStk")); });
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(credentials);
    QVERIFY2(message.startsWith(QStringLiteral("The credentials file %1 may be read or written by other users "
                                               "(Everyone); allow only its owner (icacls \"%1\" /inheritance:r")
                                    .arg(native)),
        qPrintable(message));
#else
    QCOMPARE(message,
        QStringLiteral("The credentials file %1 may be read or written by other users; allow only "
                       "its owner (chmod 600). Restart Brevane after changing it.")
            .arg(credentials));
#endif
}

// One mistake per row. The expected text stops before the restart note, which the test adds.
void tst_Connections::badAliasFiles_data()
{
    QTest::addColumn<QByteArray>("aliases");
    QTest::addColumn<QString>("expected"); // %1 is the alias file's path
    QTest::newRow("no driver") << QByteArray("[VeskStk]\nDatabaseName=stock.db\n")
                               << "Alias VeskStk names no Driver (alias file %1)";
    QTest::newRow("misspelt setting") << QByteArray("[VeskStk]\nDriver=QSQLITE\nDatabse=stock.db\n")
                                      << "Unknown setting 'Databse' for alias VeskStk (alias file %1)";
    // The message names the key but not its value, so a password put in the wrong file is not
    // shown.
    QTest::newRow("credentials in alias file")
        << QByteArray("[VeskStk]\nDriver=QSQLITE\nPassword=hunter2\n")
        << "Unknown setting 'Password' for alias VeskStk (alias file %1)";
    QTest::newRow("line without =") << QByteArray("[VeskStk]\nDriver=QSQLITE\nhunter2\n")
                                    << "%1, line 3: expected [section] or key=value";
    QTest::newRow("settings before a section") << QByteArray("Driver=QSQLITE\n[VeskStk]\nDriver=QSQLITE\n")
                                               << "%1: settings before the first [alias] section";
    QTest::newRow("code page not a number")
        << QByteArray("[VeskStk]\nDriver=QSQLITE\n[Templates]\nCodePage=Big5\n")
        << "CodePage in [Templates] must be a Windows code page number such as 1252 or 950, not 'Big5' (alias file %1)";
    // The mistake is outside [VeskStk], yet asking for that alias reports it: an error in the file
    // holds for the file as a whole.
    QTest::newRow("misspelt template setting")
        << QByteArray("[Templates]\nCodepages=950\n[VeskStk]\nDriver=QSQLITE\n")
        << "Unknown setting 'Codepages' in [Templates] (alias file %1)";
}

void tst_Connections::badAliasFiles()
{
    QFETCH(QByteArray, aliases);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("aliases.ini"));
    writeText(path, aliases);
    const AliasConfig config = AliasConfig::fromFiles(path);
    // False even in the rows where [VeskStk] itself is well formed, so a file with a mistake gives
    // no usable alias.
    QVERIFY(!config.hasAlias(QStringLiteral("VeskStk")));
    QCOMPARE(errorOf([&] { config.alias(QStringLiteral("VeskStk")); }),
        AliasConfig::withRestartNote(expected.arg(QDir::toNativeSeparators(path))));
}

// Walks through the places in order of precedence with one temporary directory: first the user's
// configuration directory, then the files named by the environment, then nothing at all. The steps
// build on each other, since the user's alias file stays in place until it is removed near the
// end.
void tst_Connections::standardPlaces()
{
    QTemporaryDir dir;
    const QByteArray savedAliases = qgetenv("BREVANE_ALIASES");
    const QByteArray savedCredentials = qgetenv("BREVANE_CREDENTIALS");
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("BREVANE_ALIASES", savedAliases);
        qputenv("BREVANE_CREDENTIALS", savedCredentials);
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
    });

    // The user's configuration directory, credentials beside the alias file.
#ifdef Q_OS_WIN
    const QString user = QStringLiteral("config/Brevane"); // %APPDATA%\Brevane
    const char *userVariable = "APPDATA";
#else
    const QString user = QStringLiteral("config/brevane");
    const char *userVariable = "XDG_CONFIG_HOME";
#endif
    const QByteArray savedUserVariable = qgetenv(userVariable);
    // The values are saved before the test changes the environment, so it does not matter that two
    // guards may restore the same variable.
    const auto restoreUser = qScopeGuard([&] { qputenv(userVariable, savedUserVariable); });
    QVERIFY(QDir().mkpath(dir.filePath(user)));
    writeText(dir.filePath(user + QStringLiteral("/aliases.ini")), "[VeskStk]\nDriver=QSQLITE\n");
    writeText(dir.filePath(user + QStringLiteral("/credentials.ini")), "User=u1\n", ownerOnly);
    // Both must be unset, not merely changed, for the search of the standard places to take place.
    qunsetenv("BREVANE_ALIASES");
    qunsetenv("BREVANE_CREDENTIALS");
    // Leads the user's configuration directory into the temporary one, so that the real files of
    // whoever runs the test are not read.
    qputenv(userVariable, dir.filePath(QStringLiteral("config")).toUtf8());
    AliasConfig config = AliasConfig::load();
    QCOMPARE(config.sourceDescription(), dir.filePath(user + QStringLiteral("/aliases.ini")));
    QCOMPARE(config.userName(), QStringLiteral("u1"));

    // The environment names both files.
    writeText(dir.filePath(QStringLiteral("mine.ini")), "[VeskApp]\nDriver=QSQLITE\n");
    // A file named by the environment may have any name; it need not be called credentials.ini or
    // lie beside the alias file.
    writeText(dir.filePath(QStringLiteral("secret")), "User=u2\n", ownerOnly);
    qputenv("BREVANE_ALIASES", dir.filePath(QStringLiteral("mine.ini")).toUtf8());
    qputenv("BREVANE_CREDENTIALS", dir.filePath(QStringLiteral("secret")).toUtf8());
    config = AliasConfig::load();
    QVERIFY(config.hasAlias(QStringLiteral("VeskApp")));
    // The user's aliases.ini still exists and defines VeskStk. Its absence here shows that the
    // named file replaces the standard one and the two are not merged.
    QVERIFY(!config.hasAlias(QStringLiteral("VeskStk")));
    QCOMPARE(config.userName(), QStringLiteral("u2"));

    // No file anywhere: the message names each place looked at, in order, in the platform's
    // own form, and that the file is read at start.
    qputenv("BREVANE_ALIASES", dir.filePath(QStringLiteral("gone.ini")).toUtf8());
    qunsetenv("BREVANE_CREDENTIALS");
    QCOMPARE(errorOf([&] { AliasConfig::load().alias(QStringLiteral("VeskStk")); }),
        QStringLiteral("Alias file not found: %1 (named by BREVANE_ALIASES). Restart Brevane after changing it.")
            .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone.ini")))));
    qunsetenv("BREVANE_ALIASES");
    // With the user's file gone, the place for the whole machine is the last one where a file
    // could be found.
    QVERIFY(QFile::remove(dir.filePath(user + QStringLiteral("/aliases.ini"))));
    const QStringList places = brevane::ConfigFiles::places();
    QCOMPARE(places.size(), 2);
    QCOMPARE(places.first(), dir.filePath(user + QStringLiteral("/aliases.ini")));
    // This place is outside the temporary directory and cannot be moved by the test, so a file
    // there would make the expected error impossible.
    if (QFileInfo::exists(places.last()))
        QSKIP("this machine has an alias file for every user");
    const QString message = errorOf([&] { AliasConfig::load().alias(QStringLiteral("VeskStk")); });
    QCOMPARE(message,
        QStringLiteral("Alias file not found: looked for %1, then %2. Restart Brevane after changing it.")
            .arg(QDir::toNativeSeparators(places.first()), QDir::toNativeSeparators(places.last())));
#ifdef Q_OS_WIN
    QVERIFY2(!message.contains(QLatin1Char('/')), qPrintable(message));
#endif
}

// Two files times four kinds gives eight rows. The reason is the part of the message after the
// path and is the same for either file.
void tst_Connections::notRegularConfigurationFile_data()
{
    QTest::addColumn<bool>("aliasFile"); // else the credentials file
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    for (const bool alias : { true, false }) {
        const char *which = alias ? "alias file" : "credentials file";
        QTest::addRow("%s is a named pipe", which) << alias << "fifo"
                                                   << "It is not a regular file (a named pipe)";
        QTest::addRow("%s is a directory", which) << alias << "directory"
                                                  << "It is not a regular file (a directory)";
        QTest::addRow("%s links to a device", which) << alias << "device"
                                                     << "It is not a regular file (a device)";
        QTest::addRow("%s is a socket", which) << alias << "socket"
                                               << "It is not a regular file (a socket)";
    }
}

// Refused at start with a message naming the file, without waiting for a writer.
void tst_Connections::notRegularConfigurationFile()
{
    QFETCH(bool, aliasFile);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("aliases.ini"));
    const QString credentials = dir.filePath(QStringLiteral("credentials.ini"));
    // The path where the odd file is made. When it is the credentials file, the alias file is
    // written properly, so that the error can come from the credentials alone.
    const QString special = aliasFile ? aliases : credentials;
    if (!aliasFile)
        writeText(aliases, "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n");
#ifdef Q_OS_WIN
    if (kind != QLatin1String("directory"))
        QSKIP("Windows has no named pipes, unix sockets or device links among its files");
#endif
    int socketFd = -1;
    QVERIFY(makeSpecialFile(kind, special, &socketFd));
    // The descriptor stays open until the test ends; -1 means that no socket was made.
    const auto closeSocket = qScopeGuard([&] {
#ifndef Q_OS_WIN
        if (socketFd >= 0)
            ::close(socketFd);
#endif
    });
    // Should the open block on the pipe after all, a writer comes after 3 s and ends the wait,
    // so that the test fails instead of hanging.
    std::atomic<bool> done = false;
    // Looks every 100 ms, 30 times, whether loading is over. A non-blocking open for writing fails
    // at once when nobody reads the pipe, so the watchdog cannot hang; when a reader is waiting,
    // the open releases it and the close gives it the end of the file.
    std::thread watchdog([&] {
        for (int i = 0; i < 30 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
#ifndef Q_OS_WIN
        if (!done && kind == QLatin1String("fifo")) {
            const int fd = ::open(QFile::encodeName(special).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
#endif
    });
    const auto restore = savedEnvironment();
    qputenv("BREVANE_ALIASES", aliases.toUtf8());
    qputenv("BREVANE_CREDENTIALS", credentials.toUtf8());
    QElapsedTimer clock;
    clock.start();
    const AliasConfig config = AliasConfig::load();
    const qint64 elapsed = clock.elapsed();
    // Set before join(), which otherwise would wait out the full 3 s; this way it takes about 100
    // ms at most.
    done = true;
    watchdog.join();
    QCOMPARE(errorOf([&] { config.alias(QStringLiteral("VeskStk")); }),
        AliasConfig::withRestartNote(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(special), reason)));
    // The limit lies below the watchdog's 3 s, so a load that had to be released by the watchdog
    // fails here even if its message is right.
    QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
}

// The rows append one wrong line to a valid alias file or spoil the credentials file, so one
// mistake is at work at a time. The numbers are tried at the edges of their ranges: 0 and 65536
// for a port of 1 to 65535, 0 and 86401 for timeouts of up to a day.
void tst_Connections::silentlyWrongConfiguration_data()
{
    QTest::addColumn<QByteArray>("aliases");
    QTest::addColumn<QByteArray>("credentials"); // null: no credentials file
    QTest::addColumn<QString>("expected"); // %1 the alias file, %2 the credentials file
    const QByteArray stock = "[VeskStk]\nDriver=QSQLITE\nDatabaseName=stock.db\n";
    const QByteArray server = "[VeskStk]\nDriver=QPSQL\nHostName=db.example\nDatabaseName=stock\n";
    const QByteArray login = "User=backoffice\nPassword=secret\n";
    QTest::newRow("port with a letter")
        << server + "Port=5999x\n"
        << login
        << "Port '5999x' of alias VeskStk is not a whole number from 1 to 65535 "
           "(alias file %1)";
    QTest::newRow("port zero")
        << server + "Port=0\n"
        << login << "Port '0' of alias VeskStk is not a whole number from 1 to 65535 (alias file %1)";
    QTest::newRow("port past 65535") << server + "Port=65536\n"
                                     << login
                                     << "Port '65536' of alias VeskStk is not a whole number from 1 to 65535 "
                                        "(alias file %1)";
    QTest::newRow("lock timeout in words") << stock + "LockTimeout=sixty\n"
                                           << login
                                           << "LockTimeout 'sixty' of alias VeskStk is not a whole number of "
                                              "seconds from 1 to 86400 (alias file %1)";
    QTest::newRow("lock timeout zero") << stock + "LockTimeout=0\n"
                                       << login
                                       << "LockTimeout '0' of alias VeskStk is not a whole number of seconds "
                                          "from 1 to 86400 (alias file %1)";
    QTest::newRow("read timeout past a day") << stock + "ReadTimeout=86401\n"
                                             << login
                                             << "ReadTimeout '86401' of alias VeskStk is not a whole number of "
                                                "seconds from 1 to 86400 (alias file %1)";
    QTest::newRow("read timeout zero") << stock + "ReadTimeout=0\n"
                                       << login
                                       << "ReadTimeout '0' of alias VeskStk is not a whole number of seconds "
                                          "from 1 to 86400 (alias file %1)";
    QTest::newRow("misspelt key in the credentials")
        << stock << QByteArray("User=backoffice\nPasword=secret\n")
        << "Unknown setting 'Pasword' in the credentials file %2 (it holds only User and Password)";
    QTest::newRow("section in the credentials")
        << stock << QByteArray("[VeskApp]\nUser=backoffice\nPassword=secret\n")
        << "Unknown section [VeskApp] in the credentials file %2 (it holds only User and Password)";
    // Byte E4 begins a three-byte sequence in UTF-8, but an 's' follows, so the value cannot be
    // read as UTF-8. The message gives file, line and key, not the password.
    QTest::newRow("Latin-1 password")
        << stock << QByteArray("User=backoffice\nPassword=p\xe4ss\n")
        << "%2, line 2: the value of Password is not valid UTF-8; save the file as "
           "UTF-8";
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // written in one, the 'c' of 'ck' would become part of the escape.
    QTest::newRow("Latin-1 in the alias file")
        << QByteArray("[VeskStk]\nDriver=QSQLITE\nDatabaseName=st\xf6"
                      "ck.db\n")
        << login
        << "%1, line 3: the value of DatabaseName is not valid UTF-8; save "
           "the file as UTF-8";
    // QByteArray() is null, not just empty, which tells the test to write no file although the
    // variable names one.
    QTest::newRow("credentials file named but missing")
        << stock << QByteArray() << "Credentials file not found: %2 (named by BREVANE_CREDENTIALS)";
}

// Each a clear error at the first use, naming the file and the key.
void tst_Connections::silentlyWrongConfiguration()
{
    QFETCH(QByteArray, aliases);
    QFETCH(QByteArray, credentials);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString aliasFile = dir.filePath(QStringLiteral("aliases.ini"));
    const QString credentialsFile = dir.filePath(QStringLiteral("login.ini"));
    writeText(aliasFile, aliases);
    // Tests for null, not for empty, so that a row could also ask for an existing file without
    // content.
    if (!credentials.isNull())
        writeText(credentialsFile, credentials, ownerOnly);
    const auto restore = savedEnvironment();
    qputenv("BREVANE_ALIASES", aliasFile.toUtf8());
    qputenv("BREVANE_CREDENTIALS", credentialsFile.toUtf8());
    const AliasConfig config = AliasConfig::load();
    // Holds for the rows with a valid login too: a mistake in either file leaves the configuration
    // without a password.
    QVERIFY(config.password().isEmpty());
    Session session(config);
    // Uses replace() because a row names one of the two files; arg() with two values would
    // complain about the placeholder that is not there.
    QCOMPARE(errorOf([&] { session.database(QStringLiteral("VkStk")); }),
        AliasConfig::withRestartNote(QString(expected)
                .replace(QLatin1String("%1"), QDir::toNativeSeparators(aliasFile))
                .replace(QLatin1String("%2"), QDir::toNativeSeparators(credentialsFile))));
    // A number given in code is checked the same way.
    if (aliases.contains("Port=") || aliases.contains("LockTimeout=") || aliases.contains("ReadTimeout=")) {
        // Repeats the number rows with an alias built in code and the value '12x', whose leading
        // digits a lax conversion would accept as 12. Only the start of the message is compared,
        // since no alias file is involved here.
        AliasDefinition alias { QStringLiteral("VeskStk"), QStringLiteral("QSQLITE"), {} };
        const QString key = aliases.contains("Port=") ? QStringLiteral("Port")
            : aliases.contains("LockTimeout=")        ? QStringLiteral("LockTimeout")
                                                      : QStringLiteral("ReadTimeout");
        alias.options.insert(key, QStringLiteral("12x"));
        AliasConfig inCode;
        inCode.addAlias(alias);
        Session coded(inCode);
        QVERIFY2(errorOf([&] {
            coded.database(QStringLiteral("VkStk"));
        }).startsWith(QStringLiteral("%1 '12x' of alias VeskStk is not a whole number").arg(key)),
            qPrintable(errorOf([&] { coded.database(QStringLiteral("VkStk")); })));
    }
}

// The first column is what stands in the file, the second what must come out. Quotes are removed
// when they enclose the whole value, as in the last row; the ones inside the first row's value
// belong to the password.
void tst_Connections::passwordReachesServerAsWritten_data()
{
    QTest::addColumn<QByteArray>("written"); // the Password line's value, UTF-8
    QTest::addColumn<QString>("password"); // what the server must receive
    QTest::newRow("punctuation") << QByteArray("p;w,#d= 'q' \\ \"x") << QStringLiteral("p;w,#d= 'q' \\ \"x");
    QTest::newRow("beyond ASCII") << QByteArray("p\xc3\xa4ss\xe2\x82\xac\xe5\xb9\xb4")
                                  << QString::fromUtf8("p\xc3\xa4ss\xe2\x82\xac\xe5\xb9\xb4");
    QTest::newRow("blanks kept by quotes")
        << QByteArray("\"  two  blanks \"") << QStringLiteral("  two  blanks ");
}

// A login made for the test with that password opens both connections.
void tst_Connections::passwordReachesServerAsWritten()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, password);
#ifdef Q_OS_WIN
    // The two encodings give the same bytes just for pure ASCII text, so a difference means that
    // some character is beyond it.
    if (password.toLatin1() != password.toUtf8())
        QSKIP("Qt 6.4's QPSQL hands the password to libpq in the ANSI code page on Windows: "
              "characters beyond ASCII do not reach the server as written");
#endif
    TestDatabases dbs;
    if (dbs.engine() == QLatin1String("sqlite"))
        QSKIP("SQLite has no passwords");
    if (dbs.engine() != QLatin1String("postgres"))
        QSKIP("the login is made with PostgreSQL's statements");
    // 64 random bits as 16 hex digits, padded with zeros, so the role name has a fixed length and
    // does not meet that of another run.
    const QString role = QStringLiteral("brevane_pw_%1")
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // DDL takes no parameters: the literal is quoted here (standard strings, quotes doubled).
    QString literal = password;
    literal.replace(u'\'', QStringLiteral("''"));
    TestDatabases::exec(dbs.app(), QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, literal));
    // The role is given no privileges, so it can be dropped without a REVOKE. The guard runs after
    // the inner block has closed the sessions that used it.
    const auto dropRole
        = qScopeGuard([&] { TestDatabases::exec(dbs.app(), QStringLiteral("DROP ROLE %1").arg(role)); });
    QTemporaryDir dir;
    const QString credentials = dir.filePath(QStringLiteral("credentials.ini"));
    writeText(credentials, "User=" + role.toUtf8() + "\nPassword=" + written + "\n", ownerOnly);
    const AliasConfig config = AliasConfig::fromFiles(dbs.aliasFile(), credentials);
    // Checks the reading of the file by itself first; a failure below then concerns the way from
    // the configuration to the server.
    QCOMPARE(config.password(), password);
    {
        Session session(config);
        // Opening is all the test asks for. A wrong password would be refused at the login, so no
        // table has to be readable for the role.
        for (const char *name : { Session::appDatabaseName, Session::stockDatabaseName }) {
            const QString message = errorOf([&] { session.database(QString::fromLatin1(name)); });
            QCOMPARE(message, QStringLiteral("<no error>"));
        }
    }
}

// The driver's message stays, prefixed with the alias (and for SQLite the file).
void tst_Connections::messagesNameTheDatabase()
{
    TestDatabases dbs;
    const bool sqlite = dbs.engine() == QLatin1String("sqlite");
    AliasConfig config = dbs.config();
    AliasDefinition stock = config.alias(QString::fromLatin1(Session::stockAlias));
    // On SQLite a path in an existing directory, on a server a database name that was not created.
    const QString missing
        = sqlite ? dbs.directory() + QStringLiteral("/missing.db") : QStringLiteral("brevane_missing_db");
    stock.options.insert(QStringLiteral("DatabaseName"), missing);
    config.addAlias(stock);
    Session session(config);
    const QString open = errorOf([&] { session.database(QString::fromLatin1(Session::stockDatabaseName)); });
    const QString stockPrefix
        = sqlite ? QStringLiteral("VeskStk (%1): ").arg(missing) : QStringLiteral("VeskStk: ");
    QVERIFY2(open.startsWith(stockPrefix), qPrintable(open));
    // The rest of the text is the driver's; it is checked for these two engines, while the others
    // are held to the prefix alone.
    if (sqlite || dbs.engine() == QLatin1String("postgres"))
        QVERIFY2(
            open.contains(sqlite ? QStringLiteral("unable to open database file") : missing), qPrintable(open));

    // The application alias is unchanged, so its connection opens and the error comes from the
    // statement, through StatementQuery rather than the session's open.
    StatementQuery app(session, QString::fromLatin1(Session::appDatabaseName));
    const QString statement = errorOf([&] {
        app.exec(QStringLiteral("Delete From No_Such_Table Where M_PluCode = ?"), { QStringLiteral("A") });
    });
    const QString appPrefix = sqlite ? QStringLiteral("VeskApp (%1): ")
                                           .arg(config.alias(QString::fromLatin1(Session::appAlias))
                                                    .options.value(QStringLiteral("DatabaseName")))
                                     : QStringLiteral("VeskApp: ");
    QVERIFY2(statement.startsWith(appPrefix), qPrintable(statement));
    // Compared without letter case because engines fold unquoted names differently: PostgreSQL to
    // small letters, Firebird to capitals.
    QVERIFY2(statement.contains(QLatin1String("no_such_table"), Qt::CaseInsensitive), qPrintable(statement));
}

void tst_Connections::lockWaitIsSetAtEachOpen_data()
{
    QTest::addColumn<QString>("setting"); // LockTimeout; empty: not given
    QTest::addColumn<int>("seconds");
    // An alias without LockTimeout must end up with 60 seconds, not with the server's own default.
    QTest::newRow("default") << QString() << 60;
    QTest::newRow("configured") << QStringLiteral("7") << 7;
}

// Read back from the database: the session sets it at the open and again after a reopen.
void tst_Connections::lockWaitIsSetAtEachOpen()
{
    QFETCH(QString, setting);
    QFETCH(int, seconds);
    TestDatabases dbs;
    AliasConfig config = dbs.config();
    if (!setting.isEmpty()) {
        AliasDefinition app = config.alias(QString::fromLatin1(Session::appAlias));
        app.options.insert(QStringLiteral("LockTimeout"), setting);
        config.addAlias(app);
    }
    Session session(config);
    // Returns the lock wait in whole seconds, or -1 when it cannot be read, which matches no row.
    // It goes through session.database(), so it opens the connection again if it was closed.
    const auto readBack = [&] {
        // Firebird sets it on each transaction of the carriers' statements, a second more as
        // its server counts whole seconds of its clock.
        if (dbs.server() == QLatin1String("firebird"))
            return dbs.firebirdLockWait(session, QString::fromLatin1(Session::appDatabaseName)) - 1;
        QSqlQuery query(session.database(QString::fromLatin1(Session::appDatabaseName)));
        if (dbs.engine() == QLatin1String("sqlite")) {
            // SQLite keeps the value in milliseconds: 7000 comes back as 7.
            if (!query.exec(QStringLiteral("PRAGMA busy_timeout")) || !query.next())
                return -1;
            return query.value(0).toInt() / 1000;
        }
        if (dbs.server() == QLatin1String("postgres")) {
            // pg_settings gives the plain number in milliseconds, 60000 for a minute, where SHOW
            // would give a text with a unit.
            if (!query.exec(
                    QStringLiteral("SELECT setting::integer FROM pg_settings WHERE name = 'lock_timeout'"))
                || !query.next())
                return -1;
            return query.value(0).toInt() / 1000;
        }
        // MariaDB: row locks and metadata locks alike.
        if (!query.exec(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout, @@SESSION.lock_wait_timeout"))
            || !query.next() || query.value(0).toInt() != query.value(1).toInt())
            return -1;
        // Already in seconds. The two variables must agree, or the check above has returned -1.
        return query.value(0).toInt();
    };
    QCOMPARE(readBack(), seconds);
    // The setting belongs to the server session and is lost with it, so the next readBack() logs
    // in afresh and finds the value only if it was set again.
    session.close(QString::fromLatin1(Session::appDatabaseName));
    QCOMPARE(readBack(), seconds);
}

// Runs without a GUI application, so no display is needed. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Connections)
#include "tst_Connections.moc"
