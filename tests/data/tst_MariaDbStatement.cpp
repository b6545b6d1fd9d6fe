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

QTEST_GUILESS_MAIN(tst_MariaDbStatement)
#include "tst_MariaDbStatement.moc"
