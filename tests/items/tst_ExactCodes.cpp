// An item is its code exactly: the search's join and grouping and the purge's eleven deletes
// tell apart codes that differ only in letter case, accents, width or composition, whatever
// the character set and collation a deployment gave its code columns, and keep trailing
// blanks as the engine's own equality does. Each row of the table declares the code columns
// one way; the trap codes then go through the search and the purge as the window runs them.

#include "DatabaseSchema.h"
#include "Error.h"
#include "Purge.h"
#include "PurgeFixture.h"
#include "TestDatabases.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace brevane;

namespace {

// A code with its own balance, and the twin a loose comparison would take for it.
struct Trap
{
    QString code;
    double balance;
    bool latin; // Windows-1252 has a place for every character of it
};

const QString decomposedE = QStringLiteral("E") + QChar(0x0301) + QStringLiteral("1");

// Listed: AB1, ÄB2, ＦＷ1, É1 and TB1, each at zero of its own; their twins hold stock, and
// CASE1 / case1 cancel out only when merged.
const QList<Trap> &traps()
{
    static const QList<Trap> list {
        { QStringLiteral("CASE1"), 3, true }, { QStringLiteral("case1"), -3, true },
        { QStringLiteral("AB1"), 0, true }, { QStringLiteral("ab1"), 3, true },
        { QStringLiteral("ÄB2"), 0, true }, { QStringLiteral("AB2"), 5, true },
        { QStringLiteral("ＦＷ1"), 0, false }, { QStringLiteral("FW1"), 2, true },
        { QStringLiteral("É1"), 0, true }, { decomposedE, 4, false },
        { QStringLiteral("TB1"), 0, true },
    };
    return list;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList column(QSqlDatabase db, const QString &table, const QString &key)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(key, table)))
        throw Error(query.lastError().text());
    QStringList values;
    while (query.next())
        values << query.value(0).toString();
    return sorted(values);
}

// The key columns of the standard schema, as the statements of DatabaseSchema declare them.
QStringList declared(QStringList statements, const QString &appType, const QString &salesType,
    const QString &stockType, bool patternIndexes)
{
    const auto sized = [](const QString &type, int length) {
        return type.contains(QLatin1String("%1")) ? type.arg(length) : type;
    };
    QStringList out;
    for (QString sql : statements) {
        if (!patternIndexes && sql.contains(QLatin1String("text_pattern_ops")))
            continue;
        sql.replace(QLatin1String("M_PluCode varchar(50)"), QStringLiteral("M_PluCode ") + sized(appType, 50));
        sql.replace(QLatin1String("M_PluLinkId varchar(60)"), QStringLiteral("M_PluLinkId ") + sized(appType, 60));
        sql.replace(QLatin1String("SDTL_PLUNO varchar(50)"), QStringLiteral("SDTL_PLUNO ") + sized(salesType, 50));
        sql.replace(QLatin1String("S_PLUCODE varchar(50)"), QStringLiteral("S_PLUCODE ") + sized(stockType, 50));
        sql.replace(QLatin1String("S_PluCode varchar(50)"), QStringLiteral("S_PluCode ") + sized(stockType, 50));
        out << sql;
    }
    return out;
}

void dropAll(QSqlDatabase db, const std::vector<DatabaseSchema::Table> &tables)
{
    for (const DatabaseSchema::Table &table : tables)
        TestDatabases::exec(db, QStringLiteral("DROP TABLE %1").arg(QLatin1String(table.name)));
}

} // namespace

class tst_ExactCodes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }
    void searchAndPurge_data();
    void searchAndPurge();
    void codeTheColumnCannotHoldIsRefused();
};

void tst_ExactCodes::searchAndPurge_data()
{
    QTest::addColumn<QString>("appType"); // %1: the column's length
    QTest::addColumn<QString>("salesType");
    QTest::addColumn<QString>("stockType");
    QTest::addColumn<bool>("wide");     // the columns hold every trap code
    QTest::addColumn<bool>("padSpace"); // 'TB1 ' equals 'TB1'

    const auto same = [](const char *name, const QString &type, bool wide, bool pad) {
        QTest::newRow(name) << type << type << type << wide << pad;
    };
    // The server behind the engine under test (the ODBC engines reach PostgreSQL and MariaDB).
    QString server = TestDatabases::requestedEngine();
    server.remove(QLatin1String("odbc_"));
    if (server == QLatin1String("sqlite")) {
        same("plain", QStringLiteral("varchar(%1)"), true, false);
        same("NOCASE", QStringLiteral("varchar(%1) COLLATE NOCASE"), true, false);
    } else if (server == QLatin1String("postgres")) {
        same("database default", QStringLiteral("varchar(%1)"), true, false);
        same("citext", QStringLiteral("citext"), true, false);
        same("nondeterministic ICU", QStringLiteral("varchar(%1) COLLATE brevane_ci"), true, false);
        same("C", QStringLiteral("varchar(%1) COLLATE \"C\""), true, false);
    } else if (server == QLatin1String("mariadb")) {
        same("utf8mb4_general_ci", QStringLiteral("varchar(%1) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"), true, true);
        same("utf8mb4_unicode_ci", QStringLiteral("varchar(%1) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"), true, true);
        same("utf8mb4_bin", QStringLiteral("varchar(%1) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"), true, true);
        same("utf8mb3", QStringLiteral("varchar(%1) CHARACTER SET utf8mb3"), true, true);
        same("latin1_swedish_ci", QStringLiteral("varchar(%1) CHARACTER SET latin1 COLLATE latin1_swedish_ci"), false, true);
        QTest::newRow("stock tables in latin1")
            << QStringLiteral("varchar(%1) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
            << QStringLiteral("varchar(%1) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
            << QStringLiteral("varchar(%1) CHARACTER SET latin1 COLLATE latin1_swedish_ci") << false << true;
    } else if (server == QLatin1String("firebird")) {
        same("UTF8", QStringLiteral("varchar(%1) CHARACTER SET UTF8"), true, true);
        same("UNICODE_CI", QStringLiteral("varchar(%1) CHARACTER SET UTF8 COLLATE UNICODE_CI"), true, true);
        same("UNICODE_CI_AI", QStringLiteral("varchar(%1) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI"), true, true);
        same("WIN1252", QStringLiteral("varchar(%1) CHARACTER SET WIN1252"), false, true);
        same("NONE", QStringLiteral("varchar(%1) CHARACTER SET NONE"), true, true);
    }
}

void tst_ExactCodes::searchAndPurge()
{
    QFETCH(QString, appType);
    QFETCH(QString, salesType);
    QFETCH(QString, stockType);
    QFETCH(bool, wide);
    QFETCH(bool, padSpace);

    PurgeFixture f;
    // The tables again, their code columns declared by the row.
    {
        QSqlDatabase app = f.dbs.app();
        QSqlDatabase stock = f.dbs.stock();
        const QString driver = app.driverName();
        if (driver == QLatin1String("QPSQL")) {
            TestDatabases::exec(app, QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
            TestDatabases::exec(stock, QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
            for (QSqlDatabase db : { app, stock }) {
                TestDatabases::exec(db, QStringLiteral("CREATE COLLATION IF NOT EXISTS brevane_ci "
                                                       "(provider = icu, locale = 'und-u-ks-level2', deterministic = false)"));
            }
        }
        // text_pattern_ops takes neither citext nor a nondeterministic collation.
        const bool patternIndexes = !appType.contains(QLatin1String("citext")) && !appType.contains(QLatin1String("brevane_ci"));
        dropAll(app, DatabaseSchema::appTables());
        dropAll(stock, DatabaseSchema::stockTables());
        try {
            DatabaseSchema::create(app, declared(DatabaseSchema::appStatements(driver), appType, salesType, stockType, patternIndexes));
        } catch (const Error &error) {
            // The throwaway Firebird server has no international character sets (fbintl).
            if (error.message().contains(QLatin1String("is not installed")))
                QSKIP(qPrintable(error.message()));
            throw;
        }
        DatabaseSchema::create(stock, declared(DatabaseSchema::stockStatements(driver), appType, salesType, stockType, true));
    }

    QStringList codes;
    for (const Trap &trap : traps()) {
        if (!wide && !trap.latin)
            continue;
        codes << trap.code;
        f.dbs.addSale(trap.code, QStringLiteral("d"), QStringLiteral("2017/01/10"));
        f.dbs.addMovement(trap.code, trap.balance);
    }
    f.dbs.addSale(QStringLiteral("KEEP"), QStringLiteral("kept"), QStringLiteral("2017/01/10"));
    f.dbs.addMovement(QStringLiteral("KEEP"), 0);
    QSqlDatabase app = f.dbs.app();
    QStringList appCodes = codes;
    appCodes << QStringLiteral("TB1 ");
    for (const QString &code : appCodes) {
        for (const QString &table : Purge::appCodeTables())
            TestDatabases::exec(app, QStringLiteral("INSERT INTO %1 (M_PluCode) VALUES (?)").arg(table), { code });
        for (const QString &table : Purge::appLinkTables())
            TestDatabases::exec(app, QStringLiteral("INSERT INTO %1 (M_PluLinkId) VALUES (?)").arg(table),
                { code + QStringLiteral("-1") });
    }
    for (const QString &code : codes)
        TestDatabases::exec(f.dbs.stock(), QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES (?)"), { code });

    // The search lists each code at zero of its own, its twins apart.
    f.search.run();
    QStringList listed;
    for (f.table.first(); !f.table.eof(); f.table.next())
        listed << f.table.asString(QStringLiteral("M_PLUCODE"));
    QStringList expected { QStringLiteral("AB1"), QStringLiteral("ÄB2"), QStringLiteral("É1"), QStringLiteral("TB1"),
        QStringLiteral("KEEP") };
    if (wide)
        expected << QStringLiteral("ＦＷ1");
    QCOMPARE(sorted(listed), sorted(expected));

    // Every listed item but KEEP goes, and nothing of a twin.
    for (f.table.first(); !f.table.eof(); f.table.next()) {
        if (f.table.asString(QStringLiteral("M_PLUCODE")) != QLatin1String("KEEP")) {
            f.table.edit();
            f.table.setAsString(QStringLiteral("SEL"), QStringLiteral("T"));
            f.table.post();
        }
    }
    f.purge.run();

    QStringList goneCodes = expected;
    goneCodes.removeAll(QStringLiteral("KEEP"));
    QStringList leftApp = appCodes;
    QStringList leftStock = codes;
    for (const QString &code : goneCodes) {
        leftApp.removeAll(code);
        leftStock.removeAll(code);
    }
    if (padSpace)
        leftApp.removeAll(QStringLiteral("TB1 "));
    QStringList leftLinks;
    for (const QString &code : leftApp)
        leftLinks << code + QStringLiteral("-1");
    if (padSpace)
        leftLinks << QStringLiteral("TB1 -1"); // a prefix is no code: its blank counts
    for (const QString &table : Purge::appCodeTables())
        QCOMPARE(column(app, table, QStringLiteral("M_PluCode")), sorted(leftApp));
    for (const QString &table : Purge::appLinkTables())
        QCOMPARE(column(app, table, QStringLiteral("M_PluLinkId")), sorted(leftLinks));
    QCOMPARE(column(f.dbs.stock(), QStringLiteral("Stk_Stock_Supp"), QStringLiteral("S_PluCode")), sorted(leftStock));
    leftStock << QStringLiteral("KEEP");
    QCOMPARE(column(f.dbs.stock(), QStringLiteral("STK_MOVEMENT"), QStringLiteral("S_PLUCODE")), sorted(leftStock));
}

void tst_ExactCodes::codeTheColumnCannotHoldIsRefused()
{
    PurgeFixture f;
    // The stock tables' code columns in a single-byte set, the application's in Unicode.
    QSqlDatabase stock = f.dbs.stock();
    QString charset;
    if (f.dbs.server() == QLatin1String("mariadb")) {
        charset = QStringLiteral("LATIN1");
        for (const char *table : { "STK_MOVEMENT", "Stk_Stock_Supp" })
            TestDatabases::exec(stock, QStringLiteral("ALTER TABLE %1 MODIFY S_PLUCODE varchar(50) CHARACTER SET latin1")
                                           .arg(QLatin1String(table)));
    } else if (f.dbs.server() == QLatin1String("firebird")) {
        charset = QStringLiteral("WIN1252");
        dropAll(stock, DatabaseSchema::stockTables());
        const QString type = QStringLiteral("varchar(%1) CHARACTER SET UTF8");
        DatabaseSchema::create(stock,
            declared(DatabaseSchema::stockStatements(stock.driverName()), type, type,
                QStringLiteral("varchar(%1) CHARACTER SET WIN1252"), true));
        f.dbs.addMovement(QStringLiteral("KEEP"), 0);
        f.dbs.addSale(QStringLiteral("KEEP"), QStringLiteral("kept"), QStringLiteral("2017/01/10"));
    } else {
        QSKIP("SQLite and PostgreSQL keep every code column in one Unicode encoding");
    }
    // 'Ω' has no place there: MariaDB would compare '?9', Firebird fail at the stock tables,
    // after the application database's deletes.
    const QString code = QStringLiteral("Ω9");
    TestDatabases::exec(stock, QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES ('?9', 0)"));
    QSqlDatabase app = f.dbs.app();
    for (const QString &table : Purge::appCodeTables())
        TestDatabases::exec(app, QStringLiteral("INSERT INTO %1 (M_PluCode) VALUES (?)").arg(table), { code });
    f.addRow(QStringLiteral("T"), code);

    try {
        f.purge.run();
        QFAIL("the purge went on");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("Ω9")) && error.message().contains(QLatin1String("Stk_Movement"))
                && error.message().contains(charset),
            qPrintable(error.message()));
    }
    QVERIFY(!f.window.calls.contains(QStringLiteral("information:Operation Done")));
    for (const QString &table : Purge::appCodeTables())
        QCOMPARE(column(app, table, QStringLiteral("M_PluCode")), QStringList { code });
    QCOMPARE(column(stock, QStringLiteral("STK_MOVEMENT"), QStringLiteral("S_PLUCODE")),
        sorted({ QStringLiteral("?9"), QStringLiteral("KEEP") }));
}

QTEST_GUILESS_MAIN(tst_ExactCodes)
#include "tst_ExactCodes.moc"
