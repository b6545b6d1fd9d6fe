#pragma once

// The databases the purge benchmarks run on: itemCount items that all are candidates of the
// window's default day, one row per item in every table but Mas_Stock_Barcode, which gets as
// many rows as asked for. Made with the engine's own set generators, one transaction a database.

#include "Error.h"
#include "Purge.h"
#include "TestDatabases.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace purgebench {

using brevane::Error;
using brevane::Purge;

constexpr int itemCount = 100000;

inline QString code(int i)
{
    return QStringLiteral("P%1").arg(i, 7, 10, QLatin1Char('0'));
}

inline void run(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Error(query.lastError().text() + QStringLiteral(" [") + sql + u']');
}

// Every table gets one row per item, except Mas_Stock_Barcode, which gets barcodeRows rows
// (item codes running past the items when it is the larger). One transaction per database.
inline void generate(TestDatabases &dbs, int barcodeRows)
{
    // The clusters generate as the server they run.
    const bool postgres = dbs.server() == QLatin1String("postgres");
    const QString engine = dbs.server();
    // Only whole numbers and fixed texts enter these statements.
    const auto fill = [postgres, engine](QSqlDatabase db, const QString &table, const QString &column,
                          const QString &suffix, int rows) {
        if (engine == QLatin1String("mariadb")) {
            run(db,
                QStringLiteral(
                    "INSERT INTO %1 (%2) SELECT concat('P', lpad(seq, 7, '0'), '%3') FROM seq_1_to_%4")
                    .arg(table, column, suffix)
                    .arg(rows));
        } else if (engine == QLatin1String("firebird")) {
            run(db,
                QStringLiteral(
                    "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= %4) DO BEGIN "
                    "INSERT INTO %1 (%2) VALUES ('P' || lpad(:i, 7, '0') || '%3'); i = i + 1; END END")
                    .arg(table, column, suffix)
                    .arg(rows));
        } else if (postgres) {
            run(db,
                QStringLiteral("INSERT INTO %1 (%2) SELECT 'P' || lpad(g::text, 7, '0') || '%3' "
                               "FROM generate_series(1, %4) g")
                    .arg(table, column, suffix)
                    .arg(rows));
        } else {
            run(db,
                QStringLiteral("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq "
                               "WHERE i < %4) INSERT INTO %1 (%2) SELECT printf('P%07d', i) || '%3' FROM seq")
                    .arg(table, column, suffix)
                    .arg(rows));
        }
    };
    QSqlDatabase app = dbs.app();
    app.transaction();
    for (const QString &table : Purge::appCodeTables())
        fill(app, table, QStringLiteral("M_PluCode"), QString(), itemCount);
    for (const QString &table : Purge::appLinkTables()) {
        const int rows = table == QLatin1String("Mas_Stock_Barcode") ? barcodeRows : itemCount;
        fill(app, table, QStringLiteral("M_PluLinkId"), QStringLiteral("-1"), rows);
    }
    app.commit();
    QSqlDatabase stock = dbs.stock();
    stock.transaction();
    for (const QString &table : Purge::stockCodeTables())
        fill(stock, table, QStringLiteral("S_PluCode"), QString(), itemCount);
    // Every item sold on the window's default day with a balance of zero: the search finds
    // them all, and after a purge all that is left.
    run(stock, QStringLiteral("UPDATE Stk_Movement SET S_BALANCE = 0"));
    // MariaDB's || is OR.
    run(stock,
        QStringLiteral("INSERT INTO POS_SALESDTL (SDTL_PLUNO, SDTL_SHORTDESC, SDTL_CLOSEDATE) "
                       "SELECT S_PluCode, %1, '2017/01/05' FROM Stk_Movement")
            .arg(engine == QLatin1String("mariadb") ? QStringLiteral("concat('ITEM ', S_PluCode)")
                                                    : QStringLiteral("'ITEM ' || S_PluCode")));
    stock.commit();
    if (engine == QLatin1String("mariadb")) {
        for (QSqlDatabase db : { app, stock }) {
            const QStringList tables = db.tables();
            for (const QString &table : tables)
                run(db, QStringLiteral("ANALYZE TABLE %1").arg(table));
        }
    } else if (engine == QLatin1String("firebird")) {
        // Index statistics as after a backup and restore.
        for (QSqlDatabase db : { app, stock }) {
            QSqlQuery indexes(db);
            QStringList names;
            if (indexes.exec(
                    QStringLiteral("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0")))
                while (indexes.next())
                    names << indexes.value(0).toString();
            for (const QString &name : names)
                run(db, QStringLiteral("SET STATISTICS INDEX %1").arg(name));
        }
    }
    if (postgres) {
        // Settled statistics and visibility now, and no autovacuum waking in the middle of a
        // measurement because of the rows the measurements delete.
        for (QSqlDatabase db : { app, stock }) {
            const QStringList tables = db.tables();
            for (const QString &table : tables)
                run(db, QStringLiteral("ALTER TABLE %1 SET (autovacuum_enabled = false)").arg(table));
            run(db, QStringLiteral("VACUUM ANALYZE"));
        }
    }
}

} // namespace purgebench
