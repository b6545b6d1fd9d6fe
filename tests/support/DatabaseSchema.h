#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

// The shape of the two point-of-sale databases the program works against, for the test
// fixtures, the demo data generator and the benchmarks (one place, so that they agree).
// Identifiers are unquoted so that PostgreSQL folds them and any spelling finds them.
//
// SDTL_CLOSEDATE is text "yyyy/MM/dd" on SQLite (which has no date type) and a date on the
// servers; the search sends its dates as text either way and leaves the comparison to the
// database.
class DatabaseSchema {
public:
    struct Table {
        const char *name;
        const char *keyColumn; // the column the purge deletes by
    };

    // Mas_Stock and the eight tables that hang on it, in the purge's order.
    static const std::vector<Table> &appTables();
    // POS_SALESDTL, STK_MOVEMENT, Stk_Stock_Supp.
    static const std::vector<Table> &stockTables();

    // CREATE TABLE / CREATE INDEX statements for the Qt driver given (QSQLITE, QPSQL, QMYSQL, QIBASE).
    static QStringList appStatements(const QString &driver);
    static QStringList stockStatements(const QString &driver);
    // The working table file's one table.
    static QString workingTableStatement();

    // Runs the statements, throwing brevane::Error with the driver's text on the first failure.
    static void create(QSqlDatabase db, const QStringList &statements);
};
