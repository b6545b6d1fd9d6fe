#pragma once

#include "AliasConfig.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway pair of databases for one test: the application database (Mas_Stock and the
// eight tables that hang on it) and the stock database (POS_SALESDTL, STK_MOVEMENT,
// Stk_Stock_Supp), created empty with their schema on the engine named by
// BREVANE_TEST_ENGINE ("sqlite", the default, or "postgres": the throwaway server whose
// settings scripts/test.sh exports). Also a temporary directory holding an alias file for
// VeskApp / VeskStk (and credentials) that points at them, and a TMP_TABLE.DB.
// Dropped again when the object dies.
class TestDatabases
{
public:
    TestDatabases();
    ~TestDatabases();

    QString engine() const;                 // "sqlite" or "postgres"
    QString directory() const;              // the temporary directory (holds TMP_TABLE.DB)
    brevane::AliasConfig config() const;    // the aliases as the program would read them
    QString aliasFile() const;

    // Direct connections for seeding and asserting (not the program's session).
    QSqlDatabase app();
    QSqlDatabase stock();
    // Runs one statement on a database, failing the test (throws) on error.
    static void exec(QSqlDatabase db, const QString &sql, const QVariantList &values = {});
    // Single value of a query (e.g. a count).
    static QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &values = {});

    // Seed helpers.
    void addSale(const QString &pluNo, const QString &shortDesc, const QString &closeDate);
    void addMovement(const QString &pluCode, double balance);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
