// The purge when the server misbehaves: the link lost in the middle of a purge (a backend
// ended, the server stopped at once and started again), and a lock that another connection
// holds on a row the purge must delete.

#include "AliasConfig.h"
#include "CandidateSearch.h"
#include "Error.h"
#include "FirebirdStatement.h"
#include "Purge.h"
#include "PurgeFixture.h"
#include "RecordingWindow.h"
#include "Session.h"
#include "SqlDialect.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "WorkingTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace brevane;

namespace {

const QStringList items { QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") };

// Rows of the three items left in the eleven tables.
int remainingRows(TestDatabases &dbs)
{
    return PurgeFixture::remainingRows(dbs, items);
}

// A throwaway PostgreSQL cluster, MariaDB or Firebird server of this test's own (script names
// the scripts/ file that makes it), so that stopping it disturbs no other test; while it lives,
// the test databases are made on it.
class PrivateServer
{
public:
    explicit PrivateServer(const QString &script)
        : m_script(script)
    {
        QFile::setPermissions(m_dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        m_ok = this->script(QStringLiteral("start"));
        for (const char *name : variables)
            m_saved.push_back(qgetenv(name));
        const QString base = m_dir.filePath(m_script);
        if (m_script == QLatin1String("mariadb")) {
            qputenv("BREVANE_TEST_MY_SOCKET", (base + QStringLiteral("/run/sock")).toUtf8());
            qputenv("BREVANE_TEST_MY_USER", "brevane");
            qputenv("BREVANE_TEST_MY_PASSFILE", (base + QStringLiteral("/password")).toUtf8());
        } else if (m_script == QLatin1String("firebird")) {
            // The port is picked free at start: env.sh has it, as export NAME='value' lines.
            QFile env(base + QStringLiteral("/env.sh"));
            m_ok = m_ok && env.open(QIODevice::ReadOnly);
            static const QRegularExpression line(QStringLiteral("^export (BREVANE_TEST_FB_\\w+)='([^']*)'$"));
            for (const QString &text : QString::fromUtf8(env.readAll()).split(u'\n')) {
                const QRegularExpressionMatch match = line.match(text);
                if (match.hasMatch())
                    qputenv(match.captured(1).toUtf8().constData(), match.captured(2).toUtf8());
            }
        } else {
            qputenv("BREVANE_TEST_PG_HOST", (base + QStringLiteral("/socket")).toUtf8());
            qputenv("BREVANE_TEST_PG_PORT", "5432");
            qputenv("BREVANE_TEST_PG_USER", "postgres");
            qputenv("BREVANE_TEST_PG_PASSFILE", (base + QStringLiteral("/password")).toUtf8());
        }
    }
    ~PrivateServer()
    {
        script(QStringLiteral("stop"));
        for (size_t i = 0; i < std::size(variables); ++i)
            qputenv(variables[i], m_saved[i]);
    }
    bool ok() const { return m_ok; }
    bool crash() { return script(QStringLiteral("crash")); }
    bool resume() { return script(QStringLiteral("resume")); }

private:
    bool script(const QString &command)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(BREVANE_SOURCE_DIR "/scripts/") + m_script + QStringLiteral(".sh"),
            { command, m_dir.filePath(m_script) });
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    static constexpr const char *variables[] = { "BREVANE_TEST_PG_HOST", "BREVANE_TEST_PG_PORT",
        "BREVANE_TEST_PG_USER", "BREVANE_TEST_PG_PASSFILE", "BREVANE_TEST_MY_SOCKET", "BREVANE_TEST_MY_USER",
        "BREVANE_TEST_MY_PASSFILE", "BREVANE_TEST_FB_HOST", "BREVANE_TEST_FB_PORT", "BREVANE_TEST_FB_USER",
        "BREVANE_TEST_FB_PASSFILE", "BREVANE_TEST_FB_DIR", "BREVANE_TEST_FB_PIDFILE" };
    QString m_script;
    QTemporaryDir m_dir;
    bool m_ok = false;
    std::vector<QByteArray> m_saved;
};

// Only the waiters of this test's own database: other tests run beside it on the same server.
#define OWN_DATABASE "pid IN (SELECT pid FROM pg_stat_activity WHERE datname = current_database())"

// Holds, on a connection of a thread of its own, a lock on one row that the purge deletes
// (SQLite: a write transaction on the file). On PostgreSQL, runs onWait as soon as a backend
// waits for a lock (pg_locks: live, where pg_stat_activity is a snapshot per transaction); after giveUpMs it
// cancels every waiting backend, so that a test fails instead of hanging. The lock goes with the object.
class LockHolder
{
public:
    using Action = std::function<void(QSqlDatabase &holder)>;
    // Opens the holder's connection under the name given, in the holder's thread; by default
    // one on the alias (SQLite or the PostgreSQL of BREVANE_TEST_PG_*).
    using Opener = std::function<QSqlDatabase(const QString &name)>;
    // Update: the row is locked (updated in place, or selected for update) and the lock let
    // go by a rollback. Delete: the row is deleted, and the delete committed right after
    // onWait, as another program purging the same item would.
    enum class Hold { Update, Delete };
    LockHolder(const AliasDefinition &alias, const QString &table, const QString &column,
        const QString &value, Action onWait, int giveUpMs, Opener open = {}, Hold mode = Hold::Update)
        : m_mode(mode)
        , m_thread(QThread::create([=, this] { hold(alias, table, column, value, onWait, giveUpMs, open); }))
    {
        m_thread->start();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_state != State::Starting; });
    }
    ~LockHolder()
    {
        m_stop = true;
        m_thread->wait();
    }
    bool holds() const { return m_state == State::Holding; }
    bool sawWait() const { return m_sawWait; }

private:
    enum class State { Starting, Holding, Failed };

    void hold(const AliasDefinition &alias, const QString &table, const QString &column, const QString &value,
        const Action &onWait, int giveUpMs, const Opener &open)
    {
        const QString name = QStringLiteral("lock-holder-%1").arg(quintptr(this));
        {
            QSqlDatabase db;
            if (open) {
                try {
                    db = open(name);
                } catch (const Error &) {
                    db = QSqlDatabase::database(name, false);
                }
            } else {
                db = QSqlDatabase::addDatabase(alias.driver, name);
                db.setDatabaseName(alias.options.value(QStringLiteral("DatabaseName")));
            }
            const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
            // PostgreSQL (pg_locks) and MariaDB (PROCESSLIST) are watched for waiters and have
            // them cancelled.
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            const bool mariadb = db.driverName() == QLatin1String("QMYSQL");
            // Firebird (MON$STATEMENTS, read on a second attachment: the monitoring tables are
            // a snapshot per transaction, and the holder's stays open) too.
            const bool firebird = db.driverName() == QLatin1String("QIBASE");
            const bool watched = postgres || mariadb || firebird;
            if (!sqlite && !open) {
                db.setHostName(qEnvironmentVariable("BREVANE_TEST_PG_HOST"));
                db.setPort(qEnvironmentVariableIntValue("BREVANE_TEST_PG_PORT"));
                db.setUserName(qEnvironmentVariable("BREVANE_TEST_PG_USER"));
                QFile passfile(qEnvironmentVariable("BREVANE_TEST_PG_PASSFILE"));
                if (passfile.open(QIODevice::ReadOnly))
                    db.setPassword(QString::fromUtf8(passfile.readLine()).trimmed());
            }
            bool held = db.isOpen() || db.open();
            QSqlDatabase watcher;
            if (held && firebird) {
                try {
                    watcher = open(name + QStringLiteral("-watcher"));
                } catch (const Error &) {
                    held = false;
                }
            }
            QSqlQuery query(db);
            if (held && sqlite) {
                held = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
            } else if (held && m_mode == Hold::Delete) {
                held = db.transaction()
                    && query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, column));
                query.addBindValue(value);
                held = held && query.exec();
            } else if (held && firebird) {
                // Firebird's FOR UPDATE locks nothing; an update of the row does.
                held = db.transaction()
                    && query.prepare(QStringLiteral("UPDATE %2 SET %1 = %1 WHERE %1 = ?").arg(column, table));
                query.addBindValue(value);
                held = held && query.exec();
            } else if (held) {
                held = db.transaction()
                    && query.prepare(
                        QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ? FOR UPDATE").arg(column, table));
                query.addBindValue(value);
                held = held && query.exec();
            }
            setState(held ? State::Holding : State::Failed);
            QElapsedTimer clock;
            clock.start();
            bool acted = !onWait;
            while (held && !m_stop) {
                // pg_stat_activity is a snapshot per transaction, and the holder's stays open.
                if (postgres)
                    QSqlQuery(db).exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
                if (postgres && clock.elapsed() > giveUpMs) {
                    QSqlQuery(db).exec(QStringLiteral(
                        "SELECT pg_cancel_backend(pid) FROM pg_locks WHERE NOT granted AND " OWN_DATABASE));
                    break;
                }
                if (mariadb && clock.elapsed() > giveUpMs) {
                    for (const qint64 id : mariadbWaiters(db, table))
                        QSqlQuery(db).exec(QStringLiteral("KILL QUERY %1").arg(id));
                    break;
                }
                if (firebird && clock.elapsed() > giveUpMs)
                    break; // the rollback below lets the waiter go on
                if (watched && !acted) {
                    QSqlQuery waiting(db);
                    if (firebird ? !firebirdWaiters(watcher, table).isEmpty()
                            : mariadb
                            ? !mariadbWaiters(db, table).isEmpty()
                            : waiting.exec(QStringLiteral(
                                  "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND " OWN_DATABASE))
                                && waiting.next() && waiting.value(0).toInt() > 0) {
                        m_sawWait = true;
                        acted = true;
                        onWait(firebird ? watcher : db);
                        if (m_mode == Hold::Delete) {
                            query.finish();
                            db.commit();
                        } else if (firebird) {
                            // The purge's statement, run again, must not wait here in turn.
                            query.finish();
                            db.rollback();
                        }
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            query.finish();
            if (firebird)
                db.rollback();
            else if (db.isOpen())
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
            watcher.close();
        }
        QSqlDatabase::removeDatabase(name);
        QSqlDatabase::removeDatabase(name + QStringLiteral("-watcher"));
    }

public:
    // The other connections of the holder's database that have been on a statement of the
    // holder's table for a second, on MariaDB (INNODB_TRX does not list an autocommitted
    // statement that waits for a row lock): no delete of these small tables takes so long
    // without a wait, even in a sanitizer build on a loaded machine.
    static QList<qint64> mariadbWaiters(QSqlDatabase &db, const QString &table)
    {
        QSqlQuery query(db);
        QList<qint64> ids;
        query.prepare(
            QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
                           "ID <> CONNECTION_ID() AND COMMAND IN ('Query', 'Execute') AND TIME_MS > 1000 "
                           "AND INFO LIKE ?"));
        query.addBindValue(QStringLiteral("%") + table + QStringLiteral("%"));
        if (query.exec()) {
            while (query.next())
                ids << query.value(0).toLongLong();
        }
        return ids;
    }

    // The other attachments of the watcher's database that have been on a statement of the
    // table for half a second, on Firebird (the same reasoning as for MariaDB).
    static QList<qint64> firebirdWaiters(QSqlDatabase &watcher, const QString &table)
    {
        QSqlQuery query(watcher);
        QList<qint64> ids;
        query.prepare(
            QStringLiteral("SELECT MON$ATTACHMENT_ID FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                           "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                           "DATEDIFF(MILLISECOND FROM MON$TIMESTAMP TO CURRENT_TIMESTAMP) > 500 AND "
                           "MON$SQL_TEXT CONTAINING ?"));
        query.addBindValue(table);
        if (query.exec()) {
            while (query.next())
                ids << query.value(0).toLongLong();
        }
        return ids;
    }

private:
    void setState(State state)
    {
        {
            std::lock_guard lock(m_mutex);
            m_state = state;
        }
        m_changed.notify_all();
    }

    Hold m_mode;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<State> m_state = State::Starting;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_sawWait = false;
    // A QThread: a thread Qt did not start has its data torn down on Windows from a watcher
    // thread of Qt's own, and with the holder's SQL connection made there that crashed.
    std::unique_ptr<QThread> m_thread;
};

// The program's objects wired as the window wires them, with the items ticked in the working
// table and seeded into all eleven tables.
struct Fixture : PurgeFixture
{
    explicit Fixture(const std::function<void(AliasConfig &)> &adjust = {})
        : PurgeFixture(adjust)
    {
        for (const QString &code : items) {
            dbs.addSale(code, code, QStringLiteral("2017/01/11"));
            for (const QString &t : Purge::appCodeTables())
                TestDatabases::exec(
                    dbs.app(), QStringLiteral("INSERT INTO %1 (M_PluCode) VALUES (?)").arg(t), { code });
            for (const QString &t : Purge::appLinkTables())
                TestDatabases::exec(dbs.app(),
                    QStringLiteral("INSERT INTO %1 (M_PluLinkId) VALUES (?)").arg(t),
                    { code + QStringLiteral("-1") });
            TestDatabases::exec(dbs.stock(),
                QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES (?, 0)"), { code });
            TestDatabases::exec(
                dbs.stock(), QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES (?)"), { code });
            addRow(QStringLiteral("T"), code);
        }
    }

    // Runs the purge; the error's message, or "" when it ended normally.
    QString runPurge()
    {
        try {
            purge.run();
        } catch (const Error &error) {
            return error.message();
        }
        return {};
    }
};

void lockTimeout(AliasConfig &config, const QString &seconds)
{
    for (const char *name : { Session::appAlias, Session::stockAlias }) {
        AliasDefinition alias = config.alias(QString::fromLatin1(name));
        alias.options.insert(QStringLiteral("LockTimeout"), seconds);
        config.addAlias(alias);
    }
}

} // namespace

class tst_ServerFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }

    void linkLostMidPurge_data();
    void linkLostMidPurge();
    void lockHeldElsewhere();
    void itemDeletedByAnotherProgram_data();
    void itemDeletedByAnotherProgram();
    void lockWaitSetAtOpen_data();
    void lockWaitSetAtOpen();
    void linkLostWhileIdle();
};

void tst_ServerFaults::linkLostMidPurge_data()
{
    QTest::addColumn<bool>("restart"); // stop the server at once and start it again
    QTest::addColumn<bool>("searchFirst"); // after the restart, a search before the Delete
    QTest::newRow("the purge's backend is ended") << false << false;
    QTest::newRow("the server stops at once and starts again; Delete") << true << false;
    QTest::newRow("the server stops at once and starts again; Search, then Delete") << true << true;
}

// The link goes while the purge waits on the second item's first link-id row, after that
// item's six code tables, on PostgreSQL and MariaDB, natively and through ODBC (the backend
// ended also on Firebird). A backend ended on a running server: the statement runs again on
// a new connection and the purge completes. A server stopped: the purge fails; the first
// Delete (or Search) after it is back works with no other error, and the Delete completes
// the purge, the part-purged item included.
void tst_ServerFaults::linkLostMidPurge()
{
    QFETCH(bool, restart);
    QFETCH(bool, searchFirst);
    const QString engine = TestDatabases::requestedEngine();
    const bool postgres = engine == QLatin1String("postgres") || engine == QLatin1String("odbc_postgres");
    const bool mariadb = engine == QLatin1String("mariadb") || engine == QLatin1String("odbc_mariadb");
    const bool firebird = engine == QLatin1String("firebird");
    if (!postgres && !mariadb && !firebird)
        QSKIP("needs a server that can end another connection's session");
    std::optional<PrivateServer> server;
    if (restart) {
#ifdef Q_OS_WIN
        QSKIP("the server to restart is made by a shell script of scripts/, on a unix socket: "
              "neither is there for a Windows program");
#endif
        server.emplace(mariadb ? QStringLiteral("mariadb")
                : firebird     ? QStringLiteral("firebird")
                               : QStringLiteral("pg"));
        QVERIFY(server->ok());
    }
    Fixture f;
    QString message;
    {
        // InnoDB's range scan for a prefix also locks the first row past it: there the row
        // after B2's holds B2's delete, as B2-1 itself would hold A1's.
        LockHolder lock(
            f.dbs.config().alias(QString::fromLatin1(Session::appAlias)), QStringLiteral("Mas_Stock_Barcode"),
            QStringLiteral("M_PluLinkId"), mariadb ? QStringLiteral("C3-1") : QStringLiteral("B2-1"),
            [&](QSqlDatabase &holder) {
                if (restart) {
                    // Past the WAL writer's delay, so that the deletes already committed
                    // survive the stop (the throwaway server commits asynchronously).
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    server->crash();
                } else if (firebird) {
                    // The holder's watcher attachment: the holder's own rolls back as it ends.
                    for (const qint64 id :
                        LockHolder::firebirdWaiters(holder, QStringLiteral("Mas_Stock_Barcode"))) {
                        QSqlQuery end(holder);
                        end.prepare(
                            QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"));
                        end.addBindValue(id);
                        if (!end.exec())
                            qWarning("%s", qPrintable(end.lastError().text()));
                    }
                } else if (mariadb) {
                    for (const qint64 id :
                        LockHolder::mariadbWaiters(holder, QStringLiteral("Mas_Stock_Barcode")))
                        QSqlQuery(holder).exec(QStringLiteral("KILL %1").arg(id));
                    QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
                } else {
                    QSqlQuery(holder).exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_locks "
                                                          "WHERE NOT granted AND " OWN_DATABASE));
                    QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
                }
            },
            20000, [&f](const QString &name) { return f.dbs.openApp(name); });
        QVERIFY(lock.holds());
        message = f.runPurge();
        QVERIFY(lock.sawWait());
    }
    if (!restart) {
        QCOMPARE(message, QString());
        QCOMPARE(remainingRows(f.dbs), 0);
        // The search after the purge ran on the new connection: only KEEP is left.
        QVERIFY2(
            f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)),
            qPrintable(f.window.calls.join(u'|')));
        QCOMPARE(f.table.recordCount(), 1);
        return;
    }
    QVERIFY2(message.startsWith(QLatin1String("VeskApp: ")), qPrintable(message));
    QVERIFY(server->resume());
    // The test's own connections went with the server; the next use opens them again.
    f.dbs.app().close();
    f.dbs.stock().close();
    QCOMPARE(
        TestDatabases::scalar(f.dbs.app(),
            QStringLiteral("SELECT COUNT(*) FROM Mas_Stock WHERE M_PluCode = ?"), { QStringLiteral("B2") })
            .toInt(),
        0);
    QVERIFY(remainingRows(f.dbs) > 0);

    if (searchFirst) {
        try {
            f.search.run();
        } catch (const Error &error) {
            QFAIL(qPrintable(error.message()));
        }
        // KEEP, the part-purged B2 and the untouched C3 (A1 went whole), unticked now.
        QCOMPARE(f.table.recordCount(), 3);
        for (f.table.first(); !f.table.eof(); f.table.next()) {
            if (f.table.asString(QStringLiteral("M_PLUCODE")) != QLatin1String("KEEP")) {
                f.table.edit();
                f.table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
                f.table.post();
            }
        }
    }
    f.window.calls.clear();
    QCOMPARE(f.runPurge(), QString());
    QCOMPARE(remainingRows(f.dbs), 0);
    QVERIFY2(f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)),
        qPrintable(f.window.calls.join(u'|')));
    // The repeated search ran on the stock database: only KEEP is left to list.
    QCOMPARE(f.table.recordCount(), 1);
}

void tst_ServerFaults::lockWaitSetAtOpen_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<int>("seconds");
    QTest::newRow("not given: 60 s") << QString() << 60;
    QTest::newRow("LockTimeout=7") << QStringLiteral("7") << 7;
    QTest::newRow("LockTimeout=86400") << QStringLiteral("86400") << 86400;
}

// Each open gives both connections the alias's lock wait, read back from the server itself,
// whether the driver is the engine's own or ODBC. Firebird sets it on each transaction of the
// carriers' statements: a second more, as its server counts whole seconds of its clock, and no
// more than it takes.
void tst_ServerFaults::lockWaitSetAtOpen()
{
    QFETCH(QString, configured);
    QFETCH(int, seconds);
    TestDatabases dbs;
    const QString server = dbs.server();
    AliasConfig config = dbs.config();
    if (!configured.isEmpty())
        lockTimeout(config, configured);
    Session session(config);
    for (const char *name : { Session::appDatabaseName, Session::stockDatabaseName }) {
        if (server == QLatin1String("firebird")) {
            QCOMPARE(dbs.firebirdLockWait(session, QString::fromLatin1(name)),
                qMin(seconds + 1, FirebirdStatement::maxLockWaitSeconds));
            continue;
        }
        QSqlDatabase db = session.database(QString::fromLatin1(name));
        QStringList read;
        const QString sql = server == QLatin1String("sqlite") ? QStringLiteral("PRAGMA busy_timeout")
            : server == QLatin1String("postgres")
            ? QStringLiteral("SELECT setting FROM pg_settings WHERE name = 'lock_timeout'")
            : QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout, @@SESSION.lock_wait_timeout");
        QSqlQuery query(db);
        QVERIFY2(query.exec(sql) && query.next(), qPrintable(query.lastError().text()));
        for (int i = 0; i < query.record().count(); ++i)
            read << query.value(i).toString();
        const QString ms = QString::number(qint64(seconds) * 1000);
        const QStringList expected = server == QLatin1String("mariadb")
            ? QStringList { QString::number(seconds), QString::number(seconds) }
            : QStringList { ms };
        QCOMPARE(read, expected);
    }
}

// The server ends the program's sessions while the window is idle (an administrator, a
// restart, a network drop): the next Delete finds the links lost, opens them again and
// purges every ticked item, through the engine's own driver and through ODBC alike (where
// the driver still calls the connection open).
void tst_ServerFaults::linkLostWhileIdle()
{
    Fixture f;
    const QString server = f.dbs.server();
    const bool postgres = server == QLatin1String("postgres");
    const bool firebird = server == QLatin1String("firebird");
    if (!postgres && !firebird && server != QLatin1String("mariadb"))
        QSKIP("needs a server that can end another connection's session");
    const auto sessionId = [&](const char *name) {
        QSqlQuery query(f.session.database(QString::fromLatin1(name)));
        const bool ok = query.exec(postgres ? QStringLiteral("SELECT pg_backend_pid()")
                                : firebird  ? QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
                                            : QStringLiteral("SELECT CONNECTION_ID()"))
            && query.next();
        return ok ? query.value(0).toLongLong() : -1;
    };
    for (const char *name : { Session::appDatabaseName, Session::stockDatabaseName }) {
        const qint64 id = sessionId(name);
        QVERIFY(id > 0);
        // Firebird lists only the attachments of the database it is asked on.
        const bool stock = qstrcmp(name, Session::stockDatabaseName) == 0;
        QSqlQuery end(firebird && stock ? f.dbs.stock() : f.dbs.app());
        QVERIFY2(end.exec(postgres ? QStringLiteral("SELECT pg_terminate_backend(%1)").arg(id)
                    : firebird     ? QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1").arg(id)
                                   : QStringLiteral("KILL %1").arg(id)),
            qPrintable(end.lastError().text()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    QCOMPARE(f.runPurge(), QString());
    QCOMPARE(remainingRows(f.dbs), 0);
    QVERIFY2(f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)),
        qPrintable(f.window.calls.join(u'|')));
    QCOMPARE(f.table.recordCount(), 1); // the repeated search lists only KEEP
}

// Another connection holds a lock on a row the purge deletes: the purge waits the alias's
// LockTimeout and then fails with the database's own message; once the lock is gone the
// next Delete completes.
void tst_ServerFaults::lockHeldElsewhere()
{
    Fixture f([](AliasConfig &config) { lockTimeout(config, QStringLiteral("1")); });
    const bool sqlite = f.dbs.engine() == QLatin1String("sqlite");
    QString message;
    QElapsedTimer clock;
    {
        LockHolder lock(f.dbs.config().alias(QString::fromLatin1(Session::appAlias)),
            QStringLiteral("Mas_Stock"), QStringLiteral("M_PluCode"), QStringLiteral("A1"), {}, 10000,
            [&f](const QString &name) { return f.dbs.openApp(name); });
        QVERIFY(lock.holds());
        clock.start();
        message = f.runPurge();
    }
    const qint64 waited = clock.elapsed();
    const QString expected = sqlite                   ? QStringLiteral("database is locked")
        : f.dbs.server() == QLatin1String("mariadb")  ? QStringLiteral("Lock wait timeout exceeded")
        : f.dbs.server() == QLatin1String("firebird") ? QStringLiteral("update conflicts with concurrent update")
                                                      : QStringLiteral("lock timeout");
    QVERIFY2(message.startsWith(f.session.describe(QString::fromLatin1(Session::appDatabaseName)) + u':'),
        qPrintable(message));
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY2(waited >= 900 && waited < 4000, qPrintable(QString::number(waited)));

    QCOMPARE(f.runPurge(), QString());
    QCOMPARE(remainingRows(f.dbs), 0);
}

void tst_ServerFaults::itemDeletedByAnotherProgram_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stock");
    QTest::newRow("an item-master row of the first item")
        << QStringLiteral("Mas_Stock") << QStringLiteral("M_PluCode") << QStringLiteral("A1") << false;
    QTest::newRow("a link-id row of the second item")
        << QStringLiteral("Mas_Stock_Barcode") << QStringLiteral("M_PluLinkId") << QStringLiteral("B2-1")
        << false;
    QTest::newRow("a stock row of the last item")
        << QStringLiteral("STK_MOVEMENT") << QStringLiteral("S_PLUCODE") << QStringLiteral("C3") << true;
}

// Another program purges the same items at once: it has deleted a row the purge is about to
// delete, and commits while the purge waits for that row. The row is gone as the purge meant
// it to be: the purge goes on and completes, with no error (Firebird reported the other's
// delete as an update conflict).
void tst_ServerFaults::itemDeletedByAnotherProgram()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, stock);
    Fixture f;
    const QString server = f.dbs.server();
    if (server == QLatin1String("sqlite"))
        QSKIP("SQLite lets one writer in at a time: the other's delete is done before the purge's begins");
#ifdef Q_OS_WIN
    // Under Wine the other program's connection, in a thread of the test's own, crashed or hung
    // the run; Firebird, where the conflict shows, is not among the Windows build's engines.
    QSKIP("the other program's thread does not run reliably under Wine");
#endif
    QString message;
    {
        const auto open = [&f, stock](const QString &name) {
            return stock ? f.dbs.openStock(name) : f.dbs.openApp(name);
        };
        LockHolder other(
            f.dbs.config().alias(QString::fromLatin1(stock ? Session::stockAlias : Session::appAlias)), table,
            column, value, [](QSqlDatabase &) {}, 20000, open, LockHolder::Hold::Delete);
        QVERIFY(other.holds());
        message = f.runPurge();
        QVERIFY(other.sawWait());
    }
    QCOMPARE(message, QString());
    QCOMPARE(remainingRows(f.dbs), 0);
    QVERIFY2(f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)),
        qPrintable(f.window.calls.join(u'|')));
}

QTEST_GUILESS_MAIN(tst_ServerFaults)
#include "tst_ServerFaults.moc"
