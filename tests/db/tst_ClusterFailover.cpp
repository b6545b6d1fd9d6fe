// The purge on a cluster when a node goes: the Galera node the program is connected to
// killed (HAProxy sends the next connection to another node), or the PostgreSQL primary
// stopped at once and the standby promoted; and, on Galera, two operators purging the same
// items at once through two nodes (certification conflicts). Each case puts the cluster back
// as it found it: the cluster's tests take turns on it (RESOURCE_LOCK in CMake).

#include "AliasConfig.h"
#include "CandidateSearch.h"
#include "Error.h"
#include "ErrorOf.h"
#include "Purge.h"
#include "PurgeFixture.h"
#include "RecordingWindow.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"
#include "WorkingTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace brevane;

namespace {

const QStringList purged { QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") };
const QString spared = QStringLiteral("D4"); // listed but not ticked: must stay whole

bool galera()
{
    return TestDatabases::requestedEngine() == QLatin1String("galera");
}

QString clusterDir()
{
    return qEnvironmentVariable(galera() ? "BREVANE_TEST_GALERA_DIR" : "BREVANE_TEST_PGHA_DIR");
}

// Runs scripts/galera.sh or scripts/pg-ha.sh on the tier's cluster.
bool clusterScript(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(BREVANE_SOURCE_DIR "/scripts/")
            + (galera() ? QStringLiteral("galera.sh") : QStringLiteral("pg-ha.sh")),
        QStringList { arguments.first(), clusterDir() } + arguments.mid(1));
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QString galeraPassword()
{
    QFile file(qEnvironmentVariable("BREVANE_TEST_GALERA_PASSFILE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed() : QString();
}

// A connection to one Galera node itself (not through the proxy), its reads causal.
QSqlDatabase openNode(int node, const QString &database, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(qEnvironmentVariable("BREVANE_TEST_GALERA_HOST"));
    db.setPort(
        qEnvironmentVariableIntValue(QStringLiteral("BREVANE_TEST_GALERA_NODE%1").arg(node).toLatin1()));
    db.setUserName(qEnvironmentVariable("BREVANE_TEST_GALERA_USER"));
    db.setPassword(galeraPassword());
    db.setDatabaseName(database);
    if (!db.open())
        throw Error(db.lastError().text());
    QSqlQuery(db).exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    return db;
}

void seedItem(TestDatabases &dbs, const QString &code)
{
    dbs.addSale(code, code, QStringLiteral("2017/01/11"));
    for (const QString &t : Purge::appCodeTables())
        TestDatabases::exec(
            dbs.app(), QStringLiteral("INSERT INTO %1 (M_PluCode) VALUES (?)").arg(t), { code });
    for (const QString &t : Purge::appLinkTables())
        TestDatabases::exec(dbs.app(), QStringLiteral("INSERT INTO %1 (M_PluLinkId) VALUES (?)").arg(t),
            { code + QStringLiteral("-1") });
    TestDatabases::exec(dbs.stock(),
        QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES (?, 0)"), { code });
    TestDatabases::exec(
        dbs.stock(), QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES (?)"), { code });
}

// An item's rows in the eleven tables, as app and stock see them (11 for a whole item).
int rowsOf(QSqlDatabase app, QSqlDatabase stock, const QString &code)
{
    int rows = 0;
    const auto count
        = [&](QSqlDatabase db, const QString &table, const QString &column, const QString &value) {
              rows += TestDatabases::scalar(
                  db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), { value })
                          .toInt();
          };
    for (const QString &table : Purge::appCodeTables())
        count(app, table, QStringLiteral("M_PluCode"), code);
    for (const QString &table : Purge::appLinkTables())
        count(app, table, QStringLiteral("M_PluLinkId"), code + QStringLiteral("-1"));
    for (const QString &table : Purge::stockCodeTables())
        count(stock, table, QStringLiteral("S_PluCode"), code);
    return rows;
}

// Each item's rows on every node that is up (Galera: each node by itself; PostgreSQL: the
// primary, which a synchronous commit has also put on the standby).
QList<QMap<QString, int>> rowsOnNodes(TestDatabases &dbs, const QStringList &codes, QList<int> nodes)
{
    QList<QMap<QString, int>> result;
    if (!galera()) {
        dbs.app().close();
        dbs.stock().close();
        QMap<QString, int> rows;
        for (const QString &code : codes)
            rows[code] = rowsOf(dbs.app(), dbs.stock(), code);
        return { rows };
    }
    for (const int node : nodes) {
        const QString name = QStringLiteral("node-%1").arg(node);
        {
            QSqlDatabase app = openNode(node, dbs.appDatabaseName(), name + QStringLiteral("-app"));
            QSqlDatabase stock = openNode(node, dbs.stockDatabaseName(), name + QStringLiteral("-stk"));
            QMap<QString, int> rows;
            for (const QString &code : codes)
                rows[code] = rowsOf(app, stock, code);
            result << rows;
            app.close();
            stock.close();
        }
        QSqlDatabase::removeDatabase(name + QStringLiteral("-app"));
        QSqlDatabase::removeDatabase(name + QStringLiteral("-stk"));
    }
    return result;
}

// Holds, in a thread of its own, a row lock on one row the purge deletes, and as soon as the
// purge waits for it, takes the cluster's node away (kill() runs in that thread).
class WaitThenKill
{
public:
    using Opener = std::function<QSqlDatabase(const QString &name)>;
    WaitThenKill(Opener open, const QString &table, const QString &column, const QString &value,
        std::function<void()> kill)
        : m_thread([=, this] { run(open, table, column, value, kill); })
    {
        while (m_state == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~WaitThenKill() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool holds() const { return m_state == 1; }
    bool killed() const { return m_killed; }

private:
    void run(const Opener &open, const QString &table, const QString &column, const QString &value,
        const std::function<void()> &kill)
    {
        const QString name = QStringLiteral("wait-then-kill-%1").arg(quintptr(this));
        {
            QSqlDatabase db;
            try {
                db = open(name);
            } catch (const Error &) {
                db = QSqlDatabase::database(name, false);
                m_state = 2;
            }
            QSqlQuery query(db);
            const bool held = m_state == 0 && db.transaction()
                && query.prepare(
                    QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ? FOR UPDATE").arg(column, table))
                && (query.addBindValue(value), query.exec());
            m_state = held ? 1 : 2;
            const bool postgres = db.driverName() == QLatin1String("QPSQL");
            QElapsedTimer clock;
            clock.start();
            while (held && clock.elapsed() < 30000) {
                QSqlQuery waiting(db);
                if (postgres)
                    QSqlQuery(db).exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
                const bool ok = postgres
                    ? waiting.exec(QStringLiteral(
                        "SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND pid IN "
                        "(SELECT pid FROM pg_stat_activity WHERE datname = current_database())"))
                    : waiting.exec(QStringLiteral(
                        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
                        "ID <> CONNECTION_ID() AND COMMAND IN ('Query', 'Execute') AND TIME_MS > 300 AND "
                        "INFO LIKE '%%1%'")
                                       .arg(table));
                if (ok && waiting.next() && waiting.value(0).toInt() > 0) {
                    kill();
                    m_killed = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::atomic<int> m_state = 0; // 0 starting, 1 holding, 2 failed
    std::atomic<bool> m_killed = false;
    std::thread m_thread;
};

// The Galera node (1-3) a session's connection is on.
int nodeOf(Session &session)
{
    QSqlQuery query(session.database(QStringLiteral("VkApp")));
    if (!query.exec(QStringLiteral("SELECT @@wsrep_node_name")) || !query.next())
        throw Error(query.lastError().text());
    return query.value(0).toString().mid(4).toInt();
}

} // namespace

class tst_ClusterFailover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        BREVANE_REQUIRE_TEST_ENGINE();
        if (!galera() && TestDatabases::requestedEngine() != QLatin1String("pg_ha"))
            QSKIP("a cluster's test");
    }

    void nodeLostMidPurge_data();
    void nodeLostMidPurge();
    void twoOperatorsOnTwoNodes_data();
    void twoOperatorsOnTwoNodes();
};

void tst_ClusterFailover::nodeLostMidPurge_data()
{
    QTest::addColumn<bool>("midItem"); // between two statements of one item, else between two items
    QTest::newRow("between two items") << false;
    QTest::newRow("between two statements of one item") << true;
}

// The node goes after A1 and B2 (between items) or after B2's six code tables (mid-item).
// Galera: the program's one retry reaches another node through the proxy, and the press
// completes or fails; PostgreSQL: the retry finds no primary (the standby refuses
// read-write) and the press fails, the standby is promoted, and the next press completes.
// Every delete done before the loss is on the surviving nodes, the spared item stays whole,
// and the operator's waits are printed.
void tst_ClusterFailover::nodeLostMidPurge()
{
    QFETCH(bool, midItem);
    PurgeFixture f;
    for (const QString &code : purged + QStringList { spared }) {
        seedItem(f.dbs, code);
        f.addRow(code == spared ? QStringLiteral("F") : QStringLiteral("T"), code);
    }
    const int node = galera() ? nodeOf(f.session) : 0;
    QElapsedTimer clock;
    std::atomic<qint64> killedAt = -1;
    std::atomic<bool> killOk = false;
    const auto kill = [&] {
        killedAt = clock.elapsed();
        killOk = galera() ? clusterScript({ QStringLiteral("kill"), QString::number(node) })
                          : clusterScript({ QStringLiteral("crash") });
    };
    bool restored = false;
    const auto restore = qScopeGuard([&] {
        if (restored || !killOk)
            return;
        if (galera())
            clusterScript({ QStringLiteral("resume"), QString::number(node) });
        else
            clusterScript({ QStringLiteral("rejoin") });
    });

    QString first;
    clock.start();
    if (midItem) {
        const QString row = galera() ? QStringLiteral("C3-1") : QStringLiteral("B2-1");
        bool killed = false;
        {
            // On the program's own node: Galera's row locks are a node's own.
            const auto open = [&f, node](const QString &name) {
                return galera() ? openNode(node, f.dbs.appDatabaseName(), name) : f.dbs.openApp(name);
            };
            WaitThenKill holder(
                open, QStringLiteral("Mas_Stock_Barcode"), QStringLiteral("M_PluLinkId"), row, kill);
            QVERIFY(holder.holds());
            clock.restart();
            first = errorOf([&] { f.purge.run(); });
            // The purge may end before the script that took the node away does.
            holder.join();
            killed = holder.killed();
        }
        QVERIFY(killed);
    } else {
        f.window.onAdvance = [&](int position) {
            if (position == 3)
                kill();
        };
        first = errorOf([&] { f.purge.run(); });
        f.window.onAdvance = {};
    }
    QVERIFY(killOk);
    const qint64 firstPress = clock.elapsed() - killedAt;
    const bool firstDone = first == QLatin1String("<no error>");
    if (!firstDone)
        QVERIFY2(first.startsWith(QLatin1String("VeskApp: ")), qPrintable(first));

    qint64 promoteMs = 0;
    if (!galera()) {
        QVERIFY2(!firstDone, "no primary to purge on before the standby is promoted");
        QElapsedTimer promote;
        promote.start();
        QVERIFY(clusterScript({ QStringLiteral("promote") }));
        promoteMs = promote.elapsed();
    }
    QList<int> up { 1, 2, 3 };
    up.removeAll(node);
    // What the first press deleted, on every surviving node: A1 whole, B2's code tables at
    // least (B2 whole between items), the spared item whole.
    for (const auto &rows : rowsOnNodes(f.dbs, purged + QStringList { spared }, up)) {
        QCOMPARE(rows.value(QStringLiteral("A1")), 0);
        if (!midItem)
            QCOMPARE(rows.value(QStringLiteral("B2")), 0);
        QVERIFY(rows.value(QStringLiteral("B2")) <= 5);
        if (!firstDone)
            QCOMPARE(rows.value(QStringLiteral("C3")), 11);
        QCOMPARE(rows.value(spared), 11);
    }

    qint64 secondPress = 0;
    if (!firstDone) {
        f.window.calls.clear();
        QElapsedTimer press;
        press.start();
        const QString second = errorOf([&] { f.purge.run(); });
        secondPress = press.elapsed();
        QCOMPARE(second, QStringLiteral("<no error>"));
    }
    QVERIFY2(f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)),
        qPrintable(f.window.calls.join(u'|')));
    for (const auto &rows : rowsOnNodes(f.dbs, purged + QStringList { spared }, up)) {
        for (const QString &code : purged)
            QCOMPARE(rows.value(code), 0);
        QCOMPARE(rows.value(spared), 11);
    }
    // The repeated search lists what is left: KEEP and the spared item.
    QCOMPARE(f.table.recordCount(), 2);

    QElapsedTimer back;
    back.start();
    restored = true;
    QVERIFY(galera() ? clusterScript({ QStringLiteral("resume"), QString::number(node) })
                     : clusterScript({ QStringLiteral("rejoin") }));
    qInfo("failover timing (%s, %s): first press after the loss %lld ms (%s); promote %lld ms; second press "
          "%lld ms; node back %lld ms",
        qPrintable(TestDatabases::requestedEngine()), midItem ? "mid-item" : "between items", firstPress,
        firstDone ? "completed by the program's retry"
                  : qPrintable(QStringLiteral("failed: ") + first.left(160)),
        promoteMs, secondPress, back.elapsed());
}

void tst_ClusterFailover::twoOperatorsOnTwoNodes_data()
{
    QTest::addColumn<int>("retryAutocommit"); // the nodes' wsrep_retry_autocommit
    QTest::newRow("wsrep_retry_autocommit=0: every conflict reaches the program") << 0;
    QTest::newRow("wsrep_retry_autocommit=1 (the default)") << 1;
}

// Two program instances, one through node 1 and one through node 2, purge the same 30
// items at the same moment, in the same order; a further 5 items are listed by both but not
// ticked. A conflicting delete is refused with a deadlock error: the press then fails, with
// the item not reported done; the operator's next press completes it. In the end every
// ticked item is gone on all three nodes, and nothing else.
void tst_ClusterFailover::twoOperatorsOnTwoNodes()
{
    if (!galera())
        QSKIP("Galera's certification: a PostgreSQL standby takes no writes");
    QFETCH(int, retryAutocommit);
    TestDatabases dbs;
    QStringList ticked;
    QStringList kept;
    for (int i = 0; i < 30; ++i)
        ticked << QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 5; ++i)
        kept << QStringLiteral("K%1").arg(i);
    for (const QString &code : ticked + kept)
        seedItem(dbs, code);

    // Set on the two nodes the operators use; set back to the default whatever happens.
    const auto setRetry = [&](int value) {
        for (const int node : { 1, 2 }) {
            const QString name = QStringLiteral("retry-%1").arg(node);
            {
                QSqlDatabase db = openNode(node, dbs.appDatabaseName(), name);
                TestDatabases::exec(db, QStringLiteral("SET GLOBAL wsrep_retry_autocommit = %1").arg(value));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
    };
    const auto status = [&](const char *variable) {
        qint64 sum = 0;
        for (const int node : { 1, 2 }) {
            const QString name = QStringLiteral("status-%1").arg(node);
            {
                QSqlDatabase db = openNode(node, dbs.appDatabaseName(), name);
                QSqlQuery query(db);
                query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(QLatin1String(variable)));
                if (query.next())
                    sum += query.value(1).toLongLong();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        return sum;
    };
    setRetry(retryAutocommit);
    const auto reset = qScopeGuard([&] {
        try {
            setRetry(1);
        } catch (const Error &error) {
            qWarning("wsrep_retry_autocommit not set back: %s", qPrintable(error.message()));
        }
    });
    const qint64 certBefore = status("wsrep_local_cert_failures");
    const qint64 abortsBefore = status("wsrep_local_bf_aborts");

    struct Outcome
    {
        QStringList errors; // the message of each press that failed
        int presses = 0;
        bool done = false;
    };
    Outcome outcomes[2];
    std::atomic<int> ready = 0;
    std::atomic<int> pressed = 0;
    std::atomic<int> turn = -1;
    const auto operate = [&](int index) {
        Outcome &outcome = outcomes[index];
        QTemporaryDir dir;
        QFile::copy(QDir(dbs.directory()).filePath(QStringLiteral("TMP_TABLE.DB")),
            dir.filePath(QStringLiteral("TMP_TABLE.DB")));
        AliasConfig config = dbs.config();
        for (const char *aliasName : { Session::appAlias, Session::stockAlias }) {
            AliasDefinition alias = config.alias(QString::fromLatin1(aliasName));
            alias.options.insert(QStringLiteral("Port"),
                qEnvironmentVariable(index == 0 ? "BREVANE_TEST_GALERA_NODE1" : "BREVANE_TEST_GALERA_NODE2"));
            alias.options.insert(QStringLiteral("LockTimeout"), QStringLiteral("10"));
            config.addAlias(alias);
        }
        {
            Session session(config);
            StatementQuery app(session, QString::fromLatin1(Session::appDatabaseName));
            StatementQuery stock(session, QString::fromLatin1(Session::stockDatabaseName));
            WorkingTable table;
            RecordingWindow window;
            window.from = QDateTime(QDate(2017, 1, 1), QTime(9, 0));
            window.to = QDateTime(QDate(2017, 1, 31), QTime(9, 0));
            CandidateSearch search(session, table, window);
            Purge purge(app, stock, table, window, [&] { search.run(); });
            table.bind(dir.path());
            table.open();
            for (const QString &code : ticked + kept) {
                table.append();
                table.setAsString(
                    QStringLiteral("SEL"), ticked.contains(code) ? QStringLiteral("T") : QStringLiteral("F"));
                table.setAsString(QStringLiteral("M_PLUCODE"), code);
                table.post();
            }
            // Both connections open before the two start together.
            session.database(QStringLiteral("VkApp"));
            session.database(QStringLiteral("VkStk"));
            const auto press = [&] {
                ++outcome.presses;
                const QString message = errorOf([&] { purge.run(); });
                if (message == QLatin1String("<no error>"))
                    outcome.done = true;
                else
                    outcome.errors << message;
            };
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            press();
            // Then each presses again if it must, one after the other: two that press again
            // in step can keep meeting each other's deletes.
            ++pressed;
            while (turn != index)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!outcome.done)
                press();
            ++turn;
        }
    };
    std::thread first([&] { operate(0); });
    std::thread second([&] { operate(1); });
    while (pressed < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    turn = 0;
    first.join();
    second.join();

    const qint64 certFailures = status("wsrep_local_cert_failures") - certBefore;
    const qint64 bfAborts = status("wsrep_local_bf_aborts") - abortsBefore;
    for (const Outcome &outcome : outcomes) {
        QVERIFY2(outcome.done, qPrintable(outcome.errors.join(u'|')));
        QVERIFY(outcome.presses <= 2);
        for (const QString &error : outcome.errors)
            QVERIFY2(error.contains(QLatin1String("Deadlock"), Qt::CaseInsensitive), qPrintable(error));
    }
    for (const auto &rows : rowsOnNodes(dbs, ticked + kept, { 1, 2, 3 })) {
        for (const QString &code : ticked)
            QCOMPARE(rows.value(code), 0);
        for (const QString &code : kept)
            QCOMPARE(rows.value(code), 11);
    }
    qInfo("conflicts (wsrep_retry_autocommit=%d): certification failures %lld, brute-force aborts %lld; "
          "presses %d and %d; errors: %s",
        retryAutocommit, certFailures, bfAborts, outcomes[0].presses, outcomes[1].presses,
        qPrintable((outcomes[0].errors + outcomes[1].errors).join(QStringLiteral(" | ")).left(400)));
}

QTEST_GUILESS_MAIN(tst_ClusterFailover)
#include "tst_ClusterFailover.moc"
