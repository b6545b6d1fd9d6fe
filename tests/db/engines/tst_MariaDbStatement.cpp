// The carriers' statements on MariaDB through MariaDB Connector/C (MariaDbStatement), on the
// throwaway server: the bytes the server stores for every kind of value, and each failure
// reported as Qt's driver reports it, so that a lost link is told and the operator reads the
// server's own message.

#include "Error.h"
#include "NativeStatement.h"
#include "Session.h"
#include "StatementQuery.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

using namespace brevane;

namespace {

const QString appName = QString::fromLatin1(Session::appDatabaseName);

// The server's bytes of every value column, in key order ("NULL" for NULL).
QStringList storedBytes(QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT HEX(v), v IS NULL FROM native_values ORDER BY n")))
        throw Error(query.lastError().text());
    QStringList values;
    while (query.next())
        values << (query.value(1).toInt() ? QStringLiteral("NULL") : query.value(0).toString());
    return values;
}

QString hexOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    if (value.toString().isNull())
        return QStringLiteral("NULL");
    return QString::fromLatin1(value.toString().toUtf8().toHex().toUpper());
}

// The failure of sql with values through Qt's driver on db.
QSqlError qtError(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        return query.lastError();
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (query.exec())
        return {};
    return query.lastError();
}

} // namespace

class tst_MariaDbStatement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valuesArriveAsTheyAre();
    void errorsAsQtsDriverGivesThem_data();
    void errorsAsQtsDriverGivesThem();
    void rowsAsQtsDriverReadsThem_data();
    void rowsAsQtsDriverReadsThem();
    void countSentAhead();

private:
    // The program's session and carrier over fresh databases with the table native_values.
    struct Fixture
    {
        Fixture()
            : session(dbs.config())
            , carrier(session, appName)
        {
            TestDatabases::exec(dbs.app(),
                QStringLiteral("CREATE TABLE native_values (n int PRIMARY KEY, v varchar(60), tag varchar(10))"));
        }
        TestDatabases dbs;
        Session session;
        StatementQuery carrier;
    };
};

void tst_MariaDbStatement::initTestCase()
{
    BREVANE_REQUIRE_TEST_ENGINE();
    if (TestDatabases::requestedEngine() != QLatin1String("mariadb"))
        QSKIP("MariaDB Connector/C runs the carriers' statements on the mariadb tier");
    TestDatabases dbs;
    Session session(dbs.config());
    if (!NativeStatement::create(session.database(appName), {}))
        QSKIP("this build has no MariaDB Connector/C: the carriers use Qt's driver");
}

// One prepared statement run over values in turn: each text must arrive with its own length
// whatever the one before it held, beyond ASCII as UTF-8, with the bytes that quoting would
// have to escape, a NUL, as bytes where it comes as bytes, and NULL apart from the empty text.
void tst_MariaDbStatement::valuesArriveAsTheyAre()
{
    Fixture f;
    const QString longText = QString(50, QChar(0x00C4)) + QStringLiteral("Z"); // 102 UTF-8 bytes
    const QVariantList values {
        QStringLiteral("PLAIN"),
        longText.left(20),
        QStringLiteral("S"), // shorter than the one before
        QStringLiteral("ÄÖÜ äöü"),
        QStringLiteral("\U0001F600 beyond the BMP"),
        QStringLiteral("O'BRIEN \"quoted\""),
        QStringLiteral("5\\"),
        QStringLiteral("\\'; DROP TABLE native_values; --"),
        QString::fromUtf16(u"12\u000034", 5),
        QStringLiteral("%_*?["),
        QStringLiteral(""), // empty, not NULL
        QString(), // NULL
        QVariant(), // NULL
        QByteArray("\xc3\x84-bytes"),
        QByteArray("A\0B", 3),
        QStringLiteral("  blanks kept  "),
        QStringLiteral("LAST"),
    };
    for (qsizetype i = 0; i < values.size(); ++i)
        f.carrier.exec(QStringLiteral("INSERT INTO native_values (n, v, tag) VALUES (?, ?, ?)"),
            { int(i), values.at(i), QStringLiteral("t%1").arg(i) });

    QVERIFY(!values.at(10).toString().isNull());
    QStringList expected;
    for (const QVariant &value : values)
        expected << hexOf(value);
    QCOMPARE(storedBytes(f.dbs.app()), expected);

    // Matched by the same values: each row by its own, the bytes compared.
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (hexOf(values.at(i)) == QLatin1String("NULL"))
            continue;
        f.carrier.exec(QStringLiteral("DELETE FROM native_values WHERE Cast(v As Binary) = Cast(? As Binary)"),
            { values.at(i) });
    }
    QCOMPARE(storedBytes(f.dbs.app()), (QStringList { QStringLiteral("NULL"), QStringLiteral("NULL") }));
}

void tst_MariaDbStatement::errorsAsQtsDriverGivesThem_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("triggerMessage"); // raised when row 1 is deleted; empty: none
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message"); // what the server says
    QTest::addColumn<bool>("asQt"); // Qt's driver reads the message alike

    const QString del = QStringLiteral("DELETE FROM native_values WHERE n = ? AND v <> ?");
    QTest::newRow("raised by a trigger") << del << QStringLiteral("item row locked") << QStringLiteral("1644")
                                         << QStringLiteral("item row locked") << true;
    // Qt's driver reads the server's message as Latin-1; the connection's character set is UTF-8.
    QTest::newRow("message beyond ASCII") << del << QStringLiteral("gesperrt: Äpfel, 50 %")
                                          << QStringLiteral("1644") << QStringLiteral("gesperrt: Äpfel, 50 %")
                                          << false;
    QTest::newRow("missing table at prepare")
        << QStringLiteral("DELETE FROM native_gone WHERE n = ? AND v <> ?") << QString() << QStringLiteral("1146")
        << QStringLiteral("native_gone' doesn't exist") << true;
    QTest::newRow("syntax at prepare") << QStringLiteral("DELETE FROM native_values WHER n = ? AND v <> ?")
                                       << QString() << QStringLiteral("1064")
                                       << QStringLiteral("You have an error in your SQL syntax") << true;
    QTest::newRow("value too long at execute")
        << QStringLiteral("UPDATE native_values SET tag = Concat(?, ?)") << QString() << QStringLiteral("1406")
        << QStringLiteral("Data too long for column 'tag'") << true;
}

void tst_MariaDbStatement::errorsAsQtsDriverGivesThem()
{
    QFETCH(QString, sql);
    QFETCH(QString, triggerMessage);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, asQt);

    Fixture f;
    TestDatabases::exec(f.dbs.app(), QStringLiteral("INSERT INTO native_values (n, v) VALUES (1, 'A')"));
    if (!triggerMessage.isEmpty()) {
        TestDatabases::exec(f.dbs.app(),
            QStringLiteral("CREATE TRIGGER native_refuse BEFORE DELETE ON native_values FOR EACH ROW BEGIN "
                           "IF OLD.n = 1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '%1'; END IF; END")
                .arg(triggerMessage));
    }
    const QVariantList values { 1, QStringLiteral("this text is longer than ten") };
    QSqlDatabase db = f.session.database(appName);

    const std::unique_ptr<NativeStatement> native = NativeStatement::create(db, {});
    QVERIFY(native);
    QVERIFY(!native->prepare(sql) || !native->exec(values));
    const QSqlError error = native->lastError();
    const QSqlError qt = qtError(db, sql, values);
    QCOMPARE(error.type(), QSqlError::StatementError);
    QCOMPARE(error.nativeErrorCode(), code);
    QVERIFY2(error.databaseText().contains(message), qPrintable(error.databaseText()));
    QCOMPARE(error.type(), qt.type());
    QCOMPARE(error.nativeErrorCode(), qt.nativeErrorCode());
    QCOMPARE(error.driverText(), qt.driverText());
    if (asQt)
        QCOMPARE(error.databaseText(), qt.databaseText());
    // A server's refusal is no lost link: the session keeps its connection.
    QVERIFY(!f.session.statementFailed(appName, error));

    // The operator reads the alias, the server's message and the driver's.
    QString raised;
    try {
        f.carrier.exec(sql, values);
    } catch (const Error &e) {
        raised = e.message();
    }
    QCOMPARE(raised,
        QStringLiteral("%1: %2\n%3").arg(f.session.describe(appName), error.databaseText(), error.driverText()));
    QCOMPARE(TestDatabases::scalar(f.dbs.app(), QStringLiteral("SELECT count(*) FROM native_values")).toInt(), 1);
}

void tst_MariaDbStatement::rowsAsQtsDriverReadsThem_data()
{
    QTest::addColumn<QString>("sql");

    QTest::newRow("dates") << QStringLiteral(
        "SELECT CAST('2017-01-10' AS DATE), MAX(CAST('0999-12-31' AS DATE)), CAST(NULL AS DATE), CAST(0 AS DATE), "
        "CAST('2017-01-10 09:08:07.5' AS DATETIME(3)), CAST('2017-01-10 09:08:07' AS DATETIME), "
        "TIMESTAMP('2017-01-10 23:59:59'), CAST('12:30:01' AS TIME)");
    QTest::newRow("numbers") << QStringLiteral(
        "SELECT CAST(1.50 AS DECIMAL(10,2)), -0.5e0, CAST(1.1 AS FLOAT), 0.1e0 + 0.2e0, SUM(1.5e0), "
        "CAST(18446744073709551615 AS UNSIGNED), -5, 1e20, 123456789012345678e0, CAST(-0.0 AS DECIMAL(4,1)), "
        "SUM(CAST(1 AS DECIMAL(5,0))), 2017 + 0, CAST(NULL AS DECIMAL)");
    QTest::newRow("texts") << QStringLiteral(
        "SELECT 'ÄÖÜ  ', '', NULL, CAST('a\\0b' AS BINARY), CONCAT('12', CHAR(0), '34'), ' \t x', "
        "HEX(CONVERT('Ä' USING utf8mb4)), '\U0001F600'");
    // Later rows longer than the earlier ones and than any first guess of their width.
    QTest::newRow("texts growing row by row")
        << QStringLiteral("SELECT n, v, LENGTH(v) FROM native_texts ORDER BY n");
    QTest::newRow("no rows") << QStringLiteral("SELECT n, v FROM native_texts WHERE n < 0");
}

// Every column of every row, as SearchRows reads it: the text (null for NULL) and the number.
void tst_MariaDbStatement::rowsAsQtsDriverReadsThem()
{
    QFETCH(QString, sql);
    Fixture f;
    TestDatabases::exec(f.dbs.app(), QStringLiteral("CREATE TABLE native_texts (n int, v mediumtext)"));
    TestDatabases::exec(f.dbs.app(),
        QStringLiteral("INSERT INTO native_texts VALUES (1, 'short'), (2, REPEAT('Ä', 3000)), (3, 'x'), "
                       "(4, REPEAT('y', 70000)), (5, NULL), (6, REPEAT('z', 5000))"));
    QSqlDatabase db = f.session.database(appName);
    const auto cell = [](bool null, const QString &text, double number) {
        return (null ? QStringLiteral("<NULL>") : text) + QStringLiteral(" | ") + QString::number(number, 'g', 17);
    };

    QStringList expected;
    int width = 0;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        QVERIFY(query.prepare(sql));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        width = query.record().count();
        while (query.next()) {
            for (int i = 0; i < width; ++i) {
                const QVariant value = query.value(i);
                expected << cell(value.isNull(), value.toString(), value.isNull() ? 0.0 : value.toDouble());
            }
        }
        QVERIFY(!query.lastError().isValid());
    }

    const std::unique_ptr<NativeStatement> native = NativeStatement::create(db, {});
    QVERIFY(native && native->readsRows());
    QVERIFY(native->prepare(sql));
    QVERIFY2(native->exec({}), qPrintable(native->lastError().text()));
    QStringList read;
    while (native->next()) {
        for (int i = 0; i < width; ++i)
            read << cell(native->isNull(i), native->text(i), native->number(i));
    }
    QVERIFY2(!native->lastError().isValid(), qPrintable(native->lastError().text()));
    native->finish();
    QCOMPARE(read, expected);
    // The connection takes the next command: nothing of the rows is left pending on it.
    QCOMPARE(TestDatabases::scalar(db, QStringLiteral("SELECT count(*) FROM native_texts")).toInt(), 6);

    // Let go after the first row (a search stopped by an error), or before any: the rest are
    // dropped, and the statement runs again.
    for (const bool readFirst : { true, false }) {
        QVERIFY(native->exec({}));
        if (readFirst)
            QCOMPARE(native->next(), !expected.isEmpty());
        native->finish();
        QCOMPARE(TestDatabases::scalar(db, QStringLiteral("SELECT count(*) FROM native_texts")).toInt(), 6);
    }
    QVERIFY(native->exec({}));
    read.clear();
    while (native->next()) {
        for (int i = 0; i < width; ++i)
            read << cell(native->isNull(i), native->text(i), native->number(i));
    }
    QCOMPARE(read, expected);
}

// A count sent without waiting (the client library's non-blocking call) gives what count()
// gives, and a failure at the execution as exec() tells it; Qt's driver and the next statement
// go on on the connection after either, and a carrier's statements too.
void tst_MariaDbStatement::countSentAhead()
{
    Fixture f;
    QSqlDatabase db = f.session.database(appName);
    TestDatabases::exec(f.dbs.app(),
        QStringLiteral("INSERT INTO native_values (n, v, tag) VALUES (1, 'a', 'x'), (2, 'b', 'x'), (3, 'c', 'y')"));
    auto native = NativeStatement::create(db, {});
    QVERIFY(native && native->prepare(QStringLiteral("SELECT COUNT(*) FROM native_values WHERE tag = ?")));
    for (const auto &[tag, expected] : { std::pair { "x", 2 }, std::pair { "y", 1 }, std::pair { "z", 0 } }) {
        QVERIFY2(native->sendCount({ QString::fromLatin1(tag) }), qPrintable(native->lastError().text()));
        qint64 found = -1;
        QVERIFY2(native->sentCount(&found), qPrintable(native->lastError().text()));
        QCOMPARE(found, qint64(expected));
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT 41 + 1")) && query.next());
        QCOMPARE(query.value(0).toInt(), 42);
    }
    auto failing = NativeStatement::create(db, {});
    QVERIFY(failing
        && failing->prepare(
            QStringLiteral("SELECT COUNT(*) FROM native_values WHERE n = (SELECT n FROM native_values WHERE tag = ?)")));
    QVERIFY(failing->sendCount({ QStringLiteral("x") }));
    qint64 found = -1;
    QVERIFY(!failing->sentCount(&found));
    QCOMPARE(failing->lastError().nativeErrorCode(), QStringLiteral("1242")); // more than one row
    QVERIFY(native->exec({ QStringLiteral("x") }) && native->next());
    QCOMPARE(native->text(0), QStringLiteral("2"));
    native->finish();
    f.carrier.exec(QStringLiteral("DELETE FROM native_values WHERE tag = ?"), { QStringLiteral("y") });
    f.carrier.sendCount(QStringLiteral("SELECT COUNT(*) FROM native_values WHERE tag <> ?"), { QStringLiteral("y") });
    QCOMPARE(f.carrier.sentCount(), qint64(2));
}

QTEST_GUILESS_MAIN(tst_MariaDbStatement)
#include "tst_MariaDbStatement.moc"
