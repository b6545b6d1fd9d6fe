#pragma once

#include "AliasConfig.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

namespace brevane {
class Session;
}

// A throwaway pair of databases for one test: the application database (Mas_Stock and the
// eight tables that hang on it) and the stock database (POS_SALESDTL, STK_MOVEMENT,
// Stk_Stock_Supp), created empty with their schema on the engine named by
// BREVANE_TEST_ENGINE:
//   sqlite          files in the temporary directory (the default)
//   postgres        the throwaway PostgreSQL (BREVANE_TEST_PG_*), through QPSQL
//   mariadb         the throwaway MariaDB (BREVANE_TEST_MY_*), through QMYSQL
//   firebird        the throwaway Firebird (BREVANE_TEST_FB_*), through QIBASE
//   odbc_postgres   the throwaway PostgreSQL through QODBC and psqlODBC
//   odbc_mariadb    the throwaway MariaDB through QODBC and MariaDB Connector/ODBC
//   galera          the throwaway Galera cluster (BREVANE_TEST_GALERA_*) through its HAProxy, QMYSQL
//   pg_ha           the throwaway PostgreSQL primary and standby (BREVANE_TEST_PGHA_*), both
//                   hosts named, target_session_attrs=read-write, QPSQL
// (scripts/test.sh starts the servers and exports their settings). Also a temporary
// directory holding an alias file for VeskApp / VeskStk (and credentials) that points at
// them, and a TMP_TABLE.DB. Dropped again when the object dies.
class TestDatabases
{
public:
    // Whether the engine named by BREVANE_TEST_ENGINE can be used here; why not, if not.
    // Tests use BREVANE_REQUIRE_TEST_ENGINE() below rather than calling this directly.
    static bool available(QString *why);
    static QString requestedEngine();
    static const QStringList &engines();

    // Throws brevane::Error when the databases cannot be made.
    TestDatabases();
    ~TestDatabases();

    QString engine() const;                 // one of engines()
    // The database server behind the engine: "sqlite", "postgres", "mariadb" or "firebird"
    // (the two ODBC engines and the two clusters name the server they reach).
    QString server() const;
    QString directory() const;              // the temporary directory (holds TMP_TABLE.DB)
    brevane::AliasConfig config() const;    // the aliases as the program would read them
    QString aliasFile() const;
    QString credentialsFile() const;
    QString driver() const;                 // the program's Qt driver: QSQLITE, QPSQL, QMYSQL, QIBASE, QODBC

    // Direct connections for seeding and asserting (not the program's session), through the
    // server's own Qt driver (QPSQL / QMYSQL for the ODBC engines too).
    QSqlDatabase app();
    QSqlDatabase stock();
    // Another direct connection to the application database, under connectionName, made in
    // the calling thread (for a thread of a test's own); the caller closes and removes it.
    QSqlDatabase openApp(const QString &connectionName) const;
    QSqlDatabase openStock(const QString &connectionName) const;
    // The server-side names of the two databases (file paths on Firebird, empty on SQLite).
    QString appDatabaseName() const;
    QString stockDatabaseName() const;

    // The alias named aliasName, pointed at a server that is not there (a socket path or a
    // port nobody listens on); *where is the text the driver's message names it by.
    brevane::AliasDefinition unreachableAlias(const QString &aliasName, QString *where) const;
    // A fragment of the driver's message for a wrong password.
    QString wrongPasswordText() const;

    // Firebird's plan for sql as the application database's server prepares it ("?" kept).
    QString firebirdPlan(const QString &sql) const;
    // The lock wait in seconds of the transaction in which a carrier's statement runs on the
    // session's connection databaseName, as the Firebird server tells it (Firebird sets the
    // wait per transaction, not per connection).
    int firebirdLockWait(brevane::Session &session, const QString &databaseName);

    // Runs one statement on a database, failing the test (throws) on error.
    static void exec(QSqlDatabase db, const QString &sql, const QVariantList &values = {});
    // Single value of a query (e.g. a count).
    static QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &values = {});

    // Seed helpers.
    void addSale(const QString &pluNo, const QString &shortDesc, const QString &closeDate);
    void addMovement(const QString &pluCode, double balance);
    // What the search stores as M_LASTDATE for a close date written "yyyy/MM/dd": the text
    // the engine gives back for SDTL_CLOSEDATE.
    QString lastDateText(const QString &closeDate) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// In initTestCase(): a missing engine skips the test, except in CI (CI=true), where every
// server tier must run and a missing server is a failure.
#define BREVANE_REQUIRE_TEST_ENGINE()                                                                   \
    do {                                                                                                \
        QString why_;                                                                                   \
        if (!TestDatabases::available(&why_)) {                                                         \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
                QFAIL(qPrintable(why_));                                                                \
            QSKIP(qPrintable(why_));                                                                    \
        }                                                                                               \
    } while (false)
