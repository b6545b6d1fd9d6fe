// A stalled network between the program and the server (what a dropped VPN or a sleeping
// switch does: the link stays open and nothing more comes): every wait ends after the alias's
// ReadTimeout with a message that names it, the connection is closed, nothing is wrongly
// deleted, and the next Search and Delete work on a new connection.

#include "AliasConfig.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeFixture.h"
#include "Session.h"
#include "StallingProxy.h"
#include "TestDatabases.h"

#include <QElapsedTimer>
#include <QtTest>
#include <optional>

using namespace brevane;

namespace {

constexpr int readTimeout = 2; // seconds
// What a stall may take past the timeout: the watchdog's tick and a loaded machine.
constexpr qint64 slackMs = 3000;

const QStringList items { QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3") };

QString expectedMessage(const char *alias)
{
    return QStringLiteral("%1: no answer from the server in %2 s; the connection was closed. "
                          "ReadTimeout in the alias file sets this wait.")
        .arg(QString::fromLatin1(alias))
        .arg(readTimeout);
}

// The proxy to the server of the requested engine, over TCP; nothing where the engine has no
// server of its own driver here (SQLite, ODBC).
std::unique_ptr<StallingProxy> proxyForEngine()
{
    const QString engine = TestDatabases::requestedEngine();
    if (engine == QLatin1String("postgres"))
        return std::make_unique<StallingProxy>(QStringLiteral("%1/.s.PGSQL.%2")
                                                   .arg(qEnvironmentVariable("BREVANE_TEST_PG_HOST"),
                                                       qEnvironmentVariable("BREVANE_TEST_PG_PORT")));
    if (engine == QLatin1String("mariadb"))
        return std::make_unique<StallingProxy>(qEnvironmentVariable("BREVANE_TEST_MY_SOCKET"));
    if (engine == QLatin1String("firebird"))
        return std::make_unique<StallingProxy>(qEnvironmentVariable("BREVANE_TEST_FB_HOST"),
            quint16(qEnvironmentVariableIntValue("BREVANE_TEST_FB_PORT")));
    return nullptr;
}

// Both aliases through the proxy, with the short read timeout.
void throughProxy(AliasConfig &config, quint16 port)
{
    for (const char *name : { Session::appAlias, Session::stockAlias }) {
        AliasDefinition alias = config.alias(QString::fromLatin1(name));
        alias.options.insert(QStringLiteral("HostName"), QStringLiteral("127.0.0.1"));
        alias.options.insert(QStringLiteral("Port"), QString::number(port));
        if (alias.driver == QLatin1String("QMYSQL"))
            alias.options.remove(QStringLiteral("ConnectOptions")); // its UNIX_SOCKET
        alias.options.insert(QStringLiteral("ReadTimeout"), QString::number(readTimeout));
        config.addAlias(alias);
    }
}

struct Fixture : PurgeFixture
{
    explicit Fixture(quint16 port)
        : PurgeFixture([port](AliasConfig &config) { throughProxy(config, port); })
    { }

    // The items in all eleven tables, sold in the period with a zero balance.
    void seedItems()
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
        }
    }

    // Runs f; the error's message, or "" when it ended normally.
    template <typename F> static QString messageOf(F f)
    {
        try {
            f();
        } catch (const Error &error) {
            return error.message();
        }
        return {};
    }

    // Ticks every row but KEEP.
    void tickAll()
    {
        for (table.first(); !table.eof(); table.next()) {
            if (table.asString(QStringLiteral("M_PLUCODE")) == QLatin1String("KEEP"))
                continue;
            table.edit();
            table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
            table.post();
        }
    }
};

} // namespace

class tst_NetworkStall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        BREVANE_REQUIRE_TEST_ENGINE();
        m_proxy = proxyForEngine();
        if (!m_proxy)
            QSKIP("the stall is made by a TCP proxy to a server of the engine's own driver");
        QVERIFY(m_proxy->listening());
    }
    void cleanupTestCase() { m_proxy.reset(); }

    void stallMidSearch();
    void stallMidPurge();

private:
    std::unique_ptr<StallingProxy> m_proxy;
};

// The search's result stops after its first bytes: the message comes within the timeout and a
// little more; the next Search lists every row and a Delete then completes.
void tst_NetworkStall::stallMidSearch()
{
    Fixture f(m_proxy->port());
    // Enough rows that the result is many times what passes before the stall.
    constexpr int rowCount = 400;
    QStringList codes;
    {
        QSqlDatabase stock = f.dbs.stock();
        QVERIFY(stock.transaction());
        for (int i = 0; i < rowCount; ++i) {
            const QString code = QStringLiteral("ITEM%1").arg(i, 4, 10, QLatin1Char('0'));
            codes << code;
            f.dbs.addSale(code, QStringLiteral("a description long enough to fill the result %1").arg(i),
                QStringLiteral("2017/01/11"));
            f.dbs.addMovement(code, 0);
        }
        QVERIFY(stock.commit());
    }
    QCOMPARE(Fixture::messageOf([&] { f.search.run(); }), QString());
    QCOMPARE(f.table.recordCount(), rowCount + 1);

    m_proxy->stallAfter(2000);
    QElapsedTimer clock;
    clock.start();
    const QString message = Fixture::messageOf([&] { f.search.run(); });
    const qint64 waited = clock.elapsed();
    qInfo("stalled mid-search: the message after %lld ms (ReadTimeout %d s)", waited, readTimeout);
    QVERIFY(m_proxy->stalled());
    QCOMPARE(message, expectedMessage(Session::stockAlias));
    QVERIFY2(waited >= readTimeout * 1000 - 250 && waited < readTimeout * 1000 + slackMs,
        qPrintable(QString::number(waited)));
    QVERIFY(!f.session.isOpen(QString::fromLatin1(Session::stockDatabaseName)));

    QCOMPARE(Fixture::messageOf([&] { f.search.run(); }), QString());
    QCOMPARE(f.table.recordCount(), rowCount + 1);
    f.tickAll();
    QCOMPARE(Fixture::messageOf([&] { f.purge.run(); }), QString());
    QCOMPARE(f.dbs.scalar(f.dbs.stock(), QStringLiteral("SELECT COUNT(*) FROM STK_MOVEMENT")).toInt(), 1);
    QCOMPARE(f.table.recordCount(), 1); // the repeated search lists only KEEP
}

// The link stalls as the purge moves to its second item: the message names the application
// database; the first item is gone whole, the other two are untouched; the next Delete
// purges them and the repeated search lists only KEEP.
void tst_NetworkStall::stallMidPurge()
{
    Fixture f(m_proxy->port());
    f.seedItems();
    for (const QString &code : items)
        f.addRow(QStringLiteral("T"), code);
    f.window.onAdvance = [this](int position) {
        if (position == 2)
            m_proxy->stallAfter(0);
    };
    QElapsedTimer clock;
    clock.start();
    const QString message = Fixture::messageOf([&] { f.purge.run(); });
    const qint64 waited = clock.elapsed();
    f.window.onAdvance = {};
    qInfo("stalled mid-purge: the message after %lld ms in all (ReadTimeout %d s)", waited, readTimeout);
    QCOMPARE(message, expectedMessage(Session::appAlias));
    QVERIFY2(waited >= readTimeout * 1000 - 250 && waited < readTimeout * 1000 + slackMs,
        qPrintable(QString::number(waited)));
    QCOMPARE(PurgeFixture::remainingRows(f.dbs, { QStringLiteral("A1") }), 0);
    QCOMPARE(PurgeFixture::remainingRows(f.dbs, { QStringLiteral("B2"), QStringLiteral("C3") }), 22);
    QVERIFY(!f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)));

    f.window.calls.clear();
    QCOMPARE(Fixture::messageOf([&] { f.purge.run(); }), QString());
    QCOMPARE(PurgeFixture::remainingRows(f.dbs, items), 0);
    QVERIFY2(f.window.calls.contains(QStringLiteral("information:") + QString::fromLatin1(Purge::doneText)),
        qPrintable(f.window.calls.join(u'|')));
    QCOMPARE(f.table.recordCount(), 1);
}

QTEST_GUILESS_MAIN(tst_NetworkStall)
#include "tst_NetworkStall.moc"
