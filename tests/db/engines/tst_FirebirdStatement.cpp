// A carrier's statement through the Firebird client on the attachment of Qt's driver: the
// values as they arrive in the database, each execution committed on its own, and failures
// reported as Qt's driver reports them.

#include "NativeStatement.h"
#include "Session.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace brevane;

class tst_FirebirdStatement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { BREVANE_REQUIRE_TEST_ENGINE(); }

    void valuesArriveAsBound_data();
    void valuesArriveAsBound();
    void failuresAsQtReportsThem_data();
    void failuresAsQtReportsThem();
    void longerValueIsRefused();
};

void tst_FirebirdStatement::valuesArriveAsBound_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored"); // as Qt's driver reads the column back
    QTest::newRow("text") << QVariant(QStringLiteral("AB1-")) << QVariant(QStringLiteral("AB1-"));
    QTest::newRow("non-ASCII text") << QVariant(QStringLiteral("ÄÖÜ€")) << QVariant(QStringLiteral("ÄÖÜ€"));
    QTest::newRow("quote and blanks") << QVariant(QStringLiteral(" O'B ")) << QVariant(QStringLiteral(" O'B "));
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << QVariant(QStringLiteral(""));
    QTest::newRow("UTF-8 bytes") << QVariant(QByteArray("\xc3\x84" "B")) << QVariant(QStringLiteral("ÄB"));
    QTest::newRow("null") << QVariant() << QVariant();
    QTest::newRow("number") << QVariant(42) << QVariant(QStringLiteral("42"));
}

// Inserted through the statement, read through another attachment at once: committed.
void tst_FirebirdStatement::valuesArriveAsBound()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    TestDatabases dbs;
    TestDatabases::exec(dbs.app(), QStringLiteral("CREATE TABLE NATIVE_VALUES (N INTEGER, V VARCHAR(20))"));
    Session session(dbs.config());
    QSqlDatabase db = session.database(QString::fromLatin1(Session::appDatabaseName));
    const std::unique_ptr<NativeStatement> statement = NativeStatement::create(db, { 5 });
    QVERIFY(statement);
    QVERIFY2(statement->prepare(QStringLiteral("INSERT INTO NATIVE_VALUES (N, V) VALUES (?, ?)")),
        qPrintable(statement->lastError().text()));
    for (int n = 1; n <= 2; ++n)
        QVERIFY2(statement->exec({ n, value }), qPrintable(statement->lastError().text()));
    QSqlQuery query(dbs.app());
    QVERIFY(query.exec(QStringLiteral("SELECT N, V FROM NATIVE_VALUES ORDER BY N")));
    for (int n = 1; n <= 2; ++n) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), n);
        QCOMPARE(query.value(1).isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(query.value(1).toString(), stored.toString());
    }
    QVERIFY(!query.next());
}

void tst_FirebirdStatement::failuresAsQtReportsThem_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("atPrepare");
    QTest::newRow("unknown table") << QStringLiteral("DELETE FROM NO_SUCH_TABLE WHERE C = ?")
                                   << QVariantList { QStringLiteral("A1") } << true;
    QTest::newRow("syntax") << QStringLiteral("DELETE NATIVE_CHECKED WHERE") << QVariantList {} << true;
    QTest::newRow("key violated") << QStringLiteral("INSERT INTO NATIVE_CHECKED (C) VALUES (?)")
                                  << QVariantList { QStringLiteral("A1") } << false;
}

// The same native code and database text as QSqlQuery gives for the same statement, on the
// same connection, so that the operator's message and the lost-link check read them alike.
void tst_FirebirdStatement::failuresAsQtReportsThem()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(bool, atPrepare);
    TestDatabases dbs;
    TestDatabases::exec(dbs.app(), QStringLiteral("CREATE TABLE NATIVE_CHECKED (C VARCHAR(5) NOT NULL PRIMARY KEY)"));
    TestDatabases::exec(dbs.app(), QStringLiteral("INSERT INTO NATIVE_CHECKED (C) VALUES ('A1')"));
    Session session(dbs.config());
    QSqlDatabase db = session.database(QString::fromLatin1(Session::appDatabaseName));

    QSqlQuery query(db);
    bool ok = query.prepare(sql);
    QCOMPARE(ok, !atPrepare);
    if (ok) {
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        QVERIFY(!query.exec());
    }
    const QSqlError qt = query.lastError();
    query.finish();

    const std::unique_ptr<NativeStatement> statement = NativeStatement::create(db, { 5 });
    QVERIFY(statement);
    ok = statement->prepare(sql);
    QCOMPARE(ok, !atPrepare);
    if (ok)
        QVERIFY(!statement->exec(values));
    const QSqlError native = statement->lastError();
    QVERIFY(native.isValid());
    QCOMPARE(native.nativeErrorCode(), qt.nativeErrorCode());
    QCOMPARE(native.databaseText(), qt.databaseText());
    QCOMPARE(native.driverText(), qt.driverText());
}

// Qt's driver cuts a text to the parameter's declared length, so that a code one character
// longer than the column would match the code it starts with; here the server refuses it.
void tst_FirebirdStatement::longerValueIsRefused()
{
    TestDatabases dbs;
    TestDatabases::exec(dbs.app(), QStringLiteral("CREATE TABLE NATIVE_CHECKED (C VARCHAR(5))"));
    TestDatabases::exec(dbs.app(), QStringLiteral("INSERT INTO NATIVE_CHECKED (C) VALUES ('ABCDE')"));
    Session session(dbs.config());
    QSqlDatabase db = session.database(QString::fromLatin1(Session::appDatabaseName));
    const std::unique_ptr<NativeStatement> statement = NativeStatement::create(db, { 5 });
    QVERIFY(statement);
    QVERIFY(statement->prepare(QStringLiteral("DELETE FROM NATIVE_CHECKED WHERE C = ?")));
    QVERIFY(!statement->exec({ QStringLiteral("ABCDEF") }));
    QVERIFY2(statement->lastError().databaseText().contains(QLatin1String("truncation")),
        qPrintable(statement->lastError().databaseText()));
    QCOMPARE(TestDatabases::scalar(dbs.app(), QStringLiteral("SELECT COUNT(*) FROM NATIVE_CHECKED")).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_FirebirdStatement)
#include "tst_FirebirdStatement.moc"
