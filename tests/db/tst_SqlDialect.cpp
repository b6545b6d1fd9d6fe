// The per-driver prefix delete: its values keep every character of the code literal, and on
// the engine under test it walks the recommended index instead of scanning the table.

#include "Session.h"
#include "SqlDialect.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace brevane;

// Registers the enum as a metatype, so that values_data can keep it in a column and values can
// fetch it again. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(brevane::SqlDialect::Kind)

namespace {

// Takes only the last column of each row: SQLite's EXPLAIN QUERY PLAN puts the readable step there
// after its id columns, and PostgreSQL's EXPLAIN has a single column. The query must already be
// executed, and its result is used up here.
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
    // The counter is raised before it is written, so the first placeholder becomes $1: "a >= ? And
    // a < ?" comes out as "a >= $1 And a < $2".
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

    // The code is made of wildcard characters, and all of them come back unescaped. In ASCII "."
    // is the character right after "-", so code + "-" and code + "." can mark the two ends of a
    // range holding the texts that begin with code + "-".
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE") << SqlDialect::Kind::Sqlite
                            << QStringLiteral("5%_*?[")
                            << QVariantList { QStringLiteral("5%_*?[-"), QStringLiteral("5%_*?[."),
                                   QStringLiteral("5%_*?[-"), QStringLiteral("5%_*?[-") }
                            << 4;
    // A null code still yields the separators, so the values never shrink to empty strings. The
    // last value ends in "." here, where the SQLite row above has "-".
    QTest::newRow("postgres empty code") << QStringLiteral("QPSQL") << SqlDialect::Kind::Postgres << QString()
                                         << QVariantList { QStringLiteral("-"), QStringLiteral("."),
                                                QStringLiteral("-"), QStringLiteral(".") }
                                         << 4;
    QTest::newRow("mysql") << QStringLiteral("QMYSQL") << SqlDialect::Kind::MySql << QStringLiteral("5%_!\\")
                           << QVariantList { QStringLiteral("5!%!_!!\\-%"), QStringLiteral("5%_!\\-"),
                                  QStringLiteral("5%_!\\-") }
                           << 3;
    // A second driver name that has to lead to the same kind; a code without special characters
    // gains nothing but the ending.
    QTest::newRow("mariadb") << QStringLiteral("QMARIADB") << SqlDialect::Kind::MySql << QStringLiteral("A")
                             << QVariantList { QStringLiteral("A-%"), QStringLiteral("A-"),
                                    QStringLiteral("A-") }
                             << 3;
    QTest::newRow("firebird") << QStringLiteral("QIBASE") << SqlDialect::Kind::Firebird
                              << QStringLiteral("5%") << QVariantList { QStringLiteral("5%-"), QStringLiteral("5%-") }
                              << 2;
    // The single pattern also escapes "[", which the MySql form above has no need to do: 5%_[!
    // turns into 5!%!_![!! before the closing -%.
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

    // A driver name is enough here and no connection is opened, so every form is checked whichever
    // engine the test run uses.
    const SqlDialect dialect = SqlDialect::forDriver(driver);
    QCOMPARE(dialect.kind(), kind);
    QCOMPARE(dialect.prefixValues(code), values);
    const QString sql
        = dialect.prefixDelete(QStringLiteral("Mas_Stock_Barcode"), QStringLiteral("M_PluLinkId"));
    QVERIFY(sql.startsWith(QLatin1String("Delete From Mas_Stock_Barcode Where M_PluLinkId ")));
    // Values are bound by position, so the statement must hold exactly as many "?" as prefixValues
    // returns. A change to one of the two methods needs the matching change in the other.
    QCOMPARE(int(sql.count(u'?')), placeholders);
}

void tst_SqlDialect::prefixDeleteUsesIndex_data()
{
    // PostgreSQL switches a prepared statement to a generic plan after a few executions.
    QTest::addColumn<QString>("planMode");
    // The row's text is itself a value of PostgreSQL's plan_cache_mode and is appended to a SET
    // statement below. The other engines run the first row and skip the second.
    QTest::newRow("custom plan") << QStringLiteral("force_custom_plan");
    QTest::newRow("generic plan") << QStringLiteral("force_generic_plan");
}

// Builds a small table with the dialect's own index, then asks the engine how it would run the
// dialect's delete. The delete is explained and never executed; each engine reports its plan
// differently, hence one branch per kind.
void tst_SqlDialect::prefixDeleteUsesIndex()
{
    QFETCH(QString, planMode);
    BREVANE_REQUIRE_TEST_ENGINE();
    TestDatabases dbs;
    QSqlDatabase db = dbs.app();
    // The forms the program picks on its own connection (through ODBC: by the server behind it).
    Session session(dbs.config());
    const SqlDialect dialect = SqlDialect::forDatabase(session.database(QString::fromLatin1(Session::appDatabaseName)));
    TestDatabases::exec(
        db, QStringLiteral("CREATE TABLE probe_links (M_PluLinkId varchar(60), M_PluCode varchar(50))"));
    // The index comes from the dialect as well, because the delete's form and the index's form
    // only work as a pair.
    TestDatabases::exec(db,
        dialect.prefixIndex(
            QStringLiteral("ix_probe"), QStringLiteral("probe_links"), QStringLiteral("M_PluLinkId")));
    TestDatabases::exec(db, QStringLiteral("CREATE INDEX ix_probe_code ON probe_links (M_PluCode)"));
    const QString sql = dialect.prefixDelete(QStringLiteral("probe_links"), QStringLiteral("M_PluLinkId"));
    const QString codeSql = dialect.codeDelete(QStringLiteral("probe_links"), QStringLiteral("M_PluCode"));

    QStringList plan;
    QSqlQuery query(db);
    switch (dialect.kind()) {
    case SqlDialect::Kind::Sqlite: {
        if (planMode != QLatin1String("force_custom_plan"))
            QSKIP("SQLite plans once per prepared statement");
        // Explaining the statement leaves the table untouched, and the bound values are those the
        // program would bind for the code AB1.
        QVERIFY(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        const QVariantList values = dialect.prefixValues(QStringLiteral("AB1"));
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        plan = planOf(query);
        QVERIFY2(
            plan.join(u'\n').contains(QLatin1String("USING INDEX ix_probe")), qPrintable(plan.join(u'\n')));
        break;
    }
    case SqlDialect::Kind::Postgres: {
        // PostgreSQL's PREPARE knows only numbered parameters. The plan is chosen when the
        // statement is executed, so the two settings made after this line still apply to it.
        TestDatabases::exec(db, QStringLiteral("PREPARE probe AS ") + numbered(sql));
        TestDatabases::exec(db, QStringLiteral("SET plan_cache_mode = ") + planMode);
        // On a tiny table a scan is cheaper; forbid it to see whether the index can serve.
        TestDatabases::exec(db, QStringLiteral("SET enable_seqscan = off"));
        // The four literals repeat, in order, what prefixValues gives for AB1 on this kind, and
        // must be changed along with it.
        QVERIFY2(query.exec(QStringLiteral("EXPLAIN EXECUTE probe('AB1-', 'AB1.', 'AB1-', 'AB1.')")),
            qPrintable(query.lastError().text()));
        plan = planOf(query);
        // The settings belong to the connection and are put back before the plan is judged,
        // because a failed check returns from the test at once.
        TestDatabases::exec(db, QStringLiteral("DEALLOCATE probe"));
        TestDatabases::exec(db, QStringLiteral("RESET enable_seqscan"));
        TestDatabases::exec(db, QStringLiteral("RESET plan_cache_mode"));
        const QString text = plan.join(u'\n');
        // Turning enable_seqscan off only makes a scan look very expensive. With no usable index
        // the planner would still take one, so its absence is checked too.
        QVERIFY2(text.contains(QLatin1String("ix_probe")) && !text.contains(QLatin1String("Seq Scan")),
            qPrintable(text));
        break;
    }
    case SqlDialect::Kind::MySql: {
        if (planMode != QLatin1String("force_custom_plan"))
            QSKIP("MariaDB plans a prepared statement at each execution");
        // Enough rows that a scan would cost more than the index.
        TestDatabases::exec(db,
            QStringLiteral("INSERT INTO probe_links SELECT concat('P', seq, '-1'), concat('P', seq) "
                           "FROM seq_1_to_2000"));
        // Refreshes the statistics by which the optimizer weighs the index against a scan.
        TestDatabases::exec(db, QStringLiteral("ANALYZE TABLE probe_links"));
        // The statement as the program prepares it, explained with values as the program binds
        // them (bytes through ODBC, see SqlDialect::text).
        const auto explain = [&](const QString &statement, const QVariantList &values) {
            QStringList names;
            for (qsizetype i = 0; i < values.size(); ++i) {
                const QVariant &value = values.at(i);
                const bool bytes = value.typeId() == QMetaType::QByteArray;
                // EXECUTE ... USING takes user variables, so each value is first stored in one. A
                // variable takes on the type of its value, and the cast keeps bytes a binary
                // string.
                TestDatabases::exec(db,
                    QStringLiteral("SET @v%1 = %2").arg(i).arg(bytes ? QStringLiteral("Cast(? As Binary)") : QStringLiteral("?")),
                    { value });
                names << QStringLiteral("@v%1").arg(i);
            }
            QString quoted = statement;
            // The statement is placed inside a quoted literal, where each single quote has to be
            // doubled.
            quoted.replace(QLatin1String("'"), QLatin1String("''"));
            TestDatabases::exec(db, QStringLiteral("PREPARE probe FROM 'EXPLAIN %1'").arg(quoted));
            QSqlQuery explained(db);
            // A failure is returned in place of the plan, so the caller's check fails and prints
            // the engine's own message.
            if (!explained.exec(QStringLiteral("EXECUTE probe USING ") + names.join(QStringLiteral(", "))))
                return QStringList { explained.lastError().text() };
            QStringList rows;
            while (explained.next()) {
                QStringList fields;
                // MariaDB spreads a plan over many columns, so each one is written as name=value,
                // giving text such as "type=range ... key=ix_probe ...".
                for (int c = 0; c < explained.record().count(); ++c)
                    fields << explained.record().fieldName(c) + u'=' + explained.value(c).toString();
                rows << fields.join(u' ');
            }
            TestDatabases::exec(db, QStringLiteral("DEALLOCATE PREPARE probe"));
            return rows;
        };
        const QString prefixPlan = explain(sql, dialect.prefixValues(QStringLiteral("P17"))).join(u'\n');
        // The blank after ix_probe comes from joining the fields and keeps ix_probe_code from
        // matching.
        QVERIFY2(prefixPlan.contains(QLatin1String("key=ix_probe ")) && prefixPlan.contains(QLatin1String("type=range")),
            qPrintable(prefixPlan));
        const QString codePlan = explain(codeSql, dialect.codeValues(QStringLiteral("P17"))).join(u'\n');
        QVERIFY2(codePlan.contains(QLatin1String("key=ix_probe_code")), qPrintable(codePlan));
        qInfo("%s\n%s", qPrintable(prefixPlan), qPrintable(codePlan));
        break;
    }
    case SqlDialect::Kind::Firebird: {
        if (planMode != QLatin1String("force_custom_plan"))
            QSKIP("Firebird plans a statement once, as it is prepared");
        const QString prefixPlan = dbs.firebirdPlan(sql);
        // Firebird folds unquoted names to upper case. The closing parenthesis keeps IX_PROBE_CODE
        // from passing for IX_PROBE.
        QVERIFY2(prefixPlan.contains(QLatin1String("INDEX (IX_PROBE)")), qPrintable(prefixPlan));
        const QString codePlan = dbs.firebirdPlan(codeSql);
        QVERIFY2(codePlan.contains(QLatin1String("INDEX (IX_PROBE_CODE)")), qPrintable(codePlan));
        qInfo("%s\n%s", qPrintable(prefixPlan), qPrintable(codePlan));
        break;
    }
    case SqlDialect::Kind::Generic:
        QFAIL("no engine under test gets the generic form");
    }
}

QTEST_GUILESS_MAIN(tst_SqlDialect)
#include "tst_SqlDialect.moc"
