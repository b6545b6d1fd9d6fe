// The per-driver prefix delete: its values keep every character of the code literal, and on
// the engine under test it walks the recommended index instead of scanning the table.

#include "SqlDialect.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace brevane;

// Lets Kind be a column type for addColumn and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(brevane::SqlDialect::Kind)

namespace {

// The plan's text, one line per row. The last column suits both engines: SQLite puts the detail
// after its id columns, PostgreSQL returns a single column. It reads the query to its end.
QStringList planOf(QSqlQuery &query)
{
    QStringList lines;
    while (query.next())
        lines << query.value(query.record().count() - 1).toString();
    return lines;
}

// "?" placeholders as PostgreSQL's $n (the statements hold no "?" inside a literal).
QString numbered(const QString &sql)
{
    // For example "a >= ? And a < ?" becomes "a >= $1 And a < $2", numbered from 1 in the order of
    // appearance.
    QString out;
    int n = 0;
    for (const QChar c : sql)
        out += c == u'?' ? QStringLiteral("$%1").arg(++n) : QString(c);
    return out;
}

} // namespace

class tst_SqlDialect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void values_data();
    void values();
    void prefixDeleteUsesIndex_data();
    void prefixDeleteUsesIndex();
};

void tst_SqlDialect::values_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<SqlDialect::Kind>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("placeholders");

    // "." directly follows "-" in ASCII, so the first two values bound, in byte order, the texts
    // that start with the code and a "-". As bounds they carry the wildcard characters unescaped.
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE") << SqlDialect::Kind::Sqlite
                            << QStringLiteral("5%_*?[")
                            << QVariantList { QStringLiteral("5%_*?[-"), QStringLiteral("5%_*?[."),
                                   QStringLiteral("5%_*?[-"), QStringLiteral("5%_*?[-") }
                            << 4;
    QTest::newRow("postgres empty code") << QStringLiteral("QPSQL") << SqlDialect::Kind::Postgres << QString()
                                         << QVariantList { QStringLiteral("-"), QStringLiteral(".") } << 2;
    // The first value is a LIKE pattern with "!" as the escape character: % becomes !%, _ becomes
    // !_ and ! becomes !!, while the backslash stays as it is. Only the "%" at the end is a
    // wildcard. The other two values are the plain prefix.
    QTest::newRow("mysql") << QStringLiteral("QMYSQL") << SqlDialect::Kind::MySql << QStringLiteral("5%_!\\")
                           << QVariantList { QStringLiteral("5!%!_!!\\-%"), QStringLiteral("5%_!\\-"),
                                  QStringLiteral("5%_!\\-") }
                           << 3;
    QTest::newRow("mariadb") << QStringLiteral("QMARIADB") << SqlDialect::Kind::MySql << QStringLiteral("A")
                             << QVariantList { QStringLiteral("A-%"), QStringLiteral("A-"),
                                    QStringLiteral("A-") }
                             << 3;
    // One plain value, with neither escapes nor a closing "%".
    QTest::newRow("firebird") << QStringLiteral("QIBASE") << SqlDialect::Kind::Firebird
                              << QStringLiteral("5%") << QVariantList { QStringLiteral("5%-") } << 1;
    // Here "[" is escaped as well, because LIKE on SQL Server, which can be reached through ODBC,
    // reads it as the start of a character set.
    QTest::newRow("odbc") << QStringLiteral("QODBC") << SqlDialect::Kind::Generic << QStringLiteral("5%_[!")
                          << QVariantList { QStringLiteral("5!%!_![!!-%") } << 1;
}

void tst_SqlDialect::values()
{
    QFETCH(QString, driver);
    QFETCH(SqlDialect::Kind, kind);
    QFETCH(QString, code);
    QFETCH(QVariantList, values);
    QFETCH(int, placeholders);

    const SqlDialect dialect = SqlDialect::forDriver(driver);
    QCOMPARE(dialect.kind(), kind);
    QCOMPARE(dialect.prefixValues(code), values);
    const QString sql
        = dialect.prefixDelete(QStringLiteral("Mas_Stock_Barcode"), QStringLiteral("M_PluLinkId"));
    QVERIFY(sql.startsWith(QLatin1String("Delete From Mas_Stock_Barcode Where M_PluLinkId ")));
    // Values are bound by position, so the number of placeholders has to equal the number of
    // values; in each row above the two agree.
    QCOMPARE(int(sql.count(u'?')), placeholders);
}

void tst_SqlDialect::prefixDeleteUsesIndex_data()
{
    // PostgreSQL switches a prepared statement to a generic plan after a few executions.
    QTest::addColumn<QString>("planMode");
    // A custom plan is made with the actual values in view, a generic one without them. The index
    // must serve in both cases, so the condition may not depend on the planner seeing the prefix.
    QTest::newRow("custom plan") << QStringLiteral("force_custom_plan");
    QTest::newRow("generic plan") << QStringLiteral("force_generic_plan");
}

void tst_SqlDialect::prefixDeleteUsesIndex()
{
    QFETCH(QString, planMode);
    BREVANE_REQUIRE_TEST_ENGINE();
    TestDatabases dbs;
    QSqlDatabase db = dbs.app();
    const SqlDialect dialect = SqlDialect::forDriver(db.driverName());
    TestDatabases::exec(
        db, QStringLiteral("CREATE TABLE probe_links (M_PluLinkId varchar(60), M_Other varchar(20))"));
    // The index comes from the same dialect as the delete, so the test covers the two as a pair: a
    // change to either that stops them matching shows up in the plan.
    TestDatabases::exec(db,
        dialect.prefixIndex(
            QStringLiteral("ix_probe"), QStringLiteral("probe_links"), QStringLiteral("M_PluLinkId")));
    const QString sql = dialect.prefixDelete(QStringLiteral("probe_links"), QStringLiteral("M_PluLinkId"));

    QStringList plan;
    QSqlQuery query(db);
    if (dialect.kind() == SqlDialect::Kind::Sqlite) {
        // The plan mode is a PostgreSQL setting, so for SQLite the second row would only repeat
        // the first.
        if (planMode != QLatin1String("force_custom_plan"))
            QSKIP("SQLite plans once per prepared statement");
        // EXPLAIN QUERY PLAN reports the plan without deleting anything. The placeholders remain
        // in the statement, so the values are still bound.
        QVERIFY(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        const QVariantList values = dialect.prefixValues(QStringLiteral("AB1"));
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        plan = planOf(query);
        QVERIFY2(
            plan.join(u'\n').contains(QLatin1String("USING INDEX ix_probe")), qPrintable(plan.join(u'\n')));
    } else {
        QCOMPARE(dialect.kind(), SqlDialect::Kind::Postgres);
        // PREPARE at SQL level wants $n parameters. The prepared statement and the settings below
        // belong to one database session, so all of these steps have to run on the same
        // connection.
        TestDatabases::exec(db, QStringLiteral("PREPARE probe AS ") + numbered(sql));
        // The mode is consulted when the statement is executed, not when it is prepared, so it can
        // be set after PREPARE.
        TestDatabases::exec(db, QStringLiteral("SET plan_cache_mode = ") + planMode);
        // On a tiny table a scan is cheaper; forbid it to see whether the index can serve.
        TestDatabases::exec(db, QStringLiteral("SET enable_seqscan = off"));
        // The two arguments are the bounds for the code AB1, formed as in values_data. Without
        // ANALYZE, EXPLAIN plans the delete but does not run it.
        QVERIFY2(query.exec(QStringLiteral("EXPLAIN EXECUTE probe('AB1-', 'AB1.')")),
            qPrintable(query.lastError().text()));
        plan = planOf(query);
        // The plan is already read, and the clean-up comes before the check below, so a plan
        // without the index still leaves the session as it was.
        TestDatabases::exec(db, QStringLiteral("DEALLOCATE probe"));
        TestDatabases::exec(db, QStringLiteral("RESET enable_seqscan"));
        TestDatabases::exec(db, QStringLiteral("RESET plan_cache_mode"));
        const QString text = plan.join(u'\n');
        // Switching enable_seqscan off only makes a scan very expensive; PostgreSQL still uses one
        // if nothing else can serve. Hence the second condition.
        QVERIFY2(text.contains(QLatin1String("ix_probe")) && !text.contains(QLatin1String("Seq Scan")),
            qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(tst_SqlDialect)
#include "tst_SqlDialect.moc"
