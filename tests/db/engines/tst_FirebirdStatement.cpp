// A carrier's statement through the Firebird client on the attachment of Qt's driver: the
// values as they arrive in the database, each execution committed on its own, and failures
// reported as Qt's driver reports them.

#include "NativeStatement.h"
#include "Session.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <limits>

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
    void sharedTransactionBindsByType();
    void sharedReadsSeeEachCommit();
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

// Statements in a transaction they share: prepared once, they run in one transaction after
// another; nothing is seen elsewhere before the commit, nothing stays after a rollback, and
// each value arrives as Qt's driver reads it back, bound by its parameter's type (a double's
// every bit, the widest integers, a scaled number from its digits, dates and times, a
// boolean, blobs of bytes and of text, NULL).
void tst_FirebirdStatement::sharedTransactionBindsByType()
{
    TestDatabases dbs;
    TestDatabases::exec(dbs.app(),
        QStringLiteral("CREATE TABLE NATIVE_TYPED (N INTEGER, T VARCHAR(40), BIG BIGINT, NUM NUMERIC(18,4), "
                       "DBL DOUBLE PRECISION, D DATE, TM TIME, TS TIMESTAMP, B BOOLEAN, BIN BLOB SUB_TYPE BINARY, "
                       "TXT BLOB SUB_TYPE TEXT, NUL VARCHAR(5))"));
    Session session(dbs.config());
    QSqlDatabase db = session.database(QString::fromLatin1(Session::appDatabaseName));
    const std::unique_ptr<NativeStatement> insert = NativeStatement::create(db, { 5 });
    QVERIFY(insert);
    QVERIFY2(insert->prepare(QStringLiteral("INSERT INTO NATIVE_TYPED VALUES (?, ?, ?, Cast(? As Varchar(40)), ?, "
                                            "?, ?, ?, ?, ?, ?, ?)")),
        qPrintable(insert->lastError().text()));
    const QByteArray bytes("\x00\xff\x80'\\zz\x00", 8);
    const QString text = QStringLiteral("  Grüße 'quoted' €  ");
    const QDateTime timestamp(QDate(2016, 12, 31), QTime(23, 59, 58, 123));
    const auto values = [&](int n) {
        return QVariantList { n, text, std::numeric_limits<qlonglong>::min(), QStringLiteral("-92233720368547.7580"),
            0.30000000000000004, QDate(2017, 1, 31), QTime(13, 4, 5, 678), timestamp, true, bytes, text,
            QVariant(QMetaType(QMetaType::QString)) };
    };
    const auto rows = [&] {
        return TestDatabases::scalar(dbs.app(), QStringLiteral("SELECT COUNT(*) FROM NATIVE_TYPED")).toInt();
    };
    QSqlError error;
    {
        const std::unique_ptr<NativeTransaction> transaction = NativeTransaction::begin(db, { 5 }, &error);
        QVERIFY2(transaction, qPrintable(error.text()));
        QVERIFY(insert->runIn(transaction.get()));
        QVERIFY2(insert->exec(values(1)), qPrintable(insert->lastError().text()));
        QCOMPARE(rows(), 0);
        QVERIFY(transaction->rollback());
        insert->runIn(nullptr);
    }
    QCOMPARE(rows(), 0);
    const std::unique_ptr<NativeTransaction> transaction = NativeTransaction::begin(db, { 5 }, &error);
    QVERIFY2(transaction, qPrintable(error.text()));
    QVERIFY(insert->runIn(transaction.get()));
    for (const int n : { 2, 3 })
        QVERIFY2(insert->exec(values(n)), qPrintable(insert->lastError().text()));
    QCOMPARE(rows(), 0);
    QVERIFY2(transaction->commit(), qPrintable(transaction->lastError().text()));
    insert->runIn(nullptr);
    QCOMPARE(rows(), 2);

    QSqlQuery query(dbs.app());
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    QVERIFY(query.exec(QStringLiteral("SELECT N, T, BIG, CAST(NUM AS VARCHAR(30)), DBL, D, TM, TS, "
                                      "CAST(B AS VARCHAR(5)), BIN, TXT, NUL FROM NATIVE_TYPED ORDER BY N")));
    for (const int n : { 2, 3 }) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), n);
        QCOMPARE(query.value(1).toString(), text);
        QCOMPARE(query.value(2).toLongLong(), std::numeric_limits<qlonglong>::min());
        QCOMPARE(query.value(3).toString(), QStringLiteral("-92233720368547.7580"));
        QCOMPARE(query.value(4).toDouble(), 0.30000000000000004);
        QCOMPARE(query.value(5).toDate(), QDate(2017, 1, 31));
        QCOMPARE(query.value(6).toTime(), QTime(13, 4, 5, 678));
        QCOMPARE(query.value(7).toDateTime(), timestamp);
        QCOMPARE(query.value(8).toString(), QStringLiteral("TRUE"));
        QCOMPARE(query.value(9).toByteArray(), bytes);
        QCOMPARE(query.value(10).toString(), text);
        QVERIFY(query.isNull(11));
    }
    // The statement runs in a transaction of its own again, committed at once, its values
    // bound as text (NULL where text would not convert).
    QVariantList own = values(4);
    for (const int column : { 7, 8, 9, 10 })
        own[column] = QVariant();
    QVERIFY2(insert->exec(own), qPrintable(insert->lastError().text()));
    QCOMPARE(rows(), 3);
}

// Counts sharing a transaction for reading each see what is committed when they run (rows
// another attachment commits in between among it), and it takes no write.
void tst_FirebirdStatement::sharedReadsSeeEachCommit()
{
    TestDatabases dbs;
    TestDatabases::exec(dbs.app(), QStringLiteral("CREATE TABLE NATIVE_READ (C VARCHAR(5))"));
    Session session(dbs.config());
    QSqlDatabase db = session.database(QString::fromLatin1(Session::appDatabaseName));
    QSqlError error;
    const std::unique_ptr<NativeTransaction> reading
        = NativeTransaction::begin(db, { 5 }, &error, NativeTransaction::Access::Read);
    QVERIFY2(reading, qPrintable(error.text()));
    const std::unique_ptr<NativeStatement> count = NativeStatement::create(db, { 5 });
    QVERIFY(count && count->prepare(QStringLiteral("SELECT COUNT(*) FROM NATIVE_READ WHERE C = ?")));
    QVERIFY(count->runIn(reading.get()));
    for (const int rows : { 0, 1, 2 }) {
        qint64 found = -1;
        QVERIFY2(count->count({ QStringLiteral("A") }, &found), qPrintable(count->lastError().text()));
        QCOMPARE(found, qint64(rows));
        TestDatabases::exec(dbs.app(), QStringLiteral("INSERT INTO NATIVE_READ (C) VALUES ('A')"));
    }
    const std::unique_ptr<NativeStatement> insert = NativeStatement::create(db, { 5 });
    QVERIFY(insert && insert->prepare(QStringLiteral("INSERT INTO NATIVE_READ (C) VALUES (?)")));
    QVERIFY(insert->runIn(reading.get()));
    QVERIFY(!insert->exec({ QStringLiteral("B") }));
    QVERIFY(reading->commit());
    count->runIn(nullptr);
    insert->runIn(nullptr);
    QCOMPARE(TestDatabases::scalar(dbs.app(), QStringLiteral("SELECT COUNT(*) FROM NATIVE_READ")).toInt(), 3);
}

QTEST_GUILESS_MAIN(tst_FirebirdStatement)
#include "tst_FirebirdStatement.moc"
