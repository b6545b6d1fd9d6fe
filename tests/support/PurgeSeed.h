#pragma once

#include "Error.h"
#include "Purge.h"
#include "TestDatabases.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Rows of the eleven tables for the dry-run and command-line tests: items whose codes are
// hostile to a careless match (quotes, wildcards, letter case, accents, prefixes of each other)
// with decoys beside them, seeded as candidates of the search or not, and what the tables hold.
namespace PurgeSeed {

// Items the search finds (sold in January 2017, balance zero).
inline QStringList candidates()
{
    return { QStringLiteral("O'BRIEN"), QStringLiteral("5%"), QStringLiteral("5_"), QStringLiteral("5\\"),
        QStringLiteral("[5]"), QStringLiteral("AB1"), QStringLiteral("ÄÖÜ") };
}

// What a wildcard, a case-insensitive, accent-insensitive or unanchored match would also take.
inline QStringList decoys()
{
    return { QStringLiteral("5X"), QStringLiteral("5"), QStringLiteral("AB12"), QStringLiteral("ab1"),
        QStringLiteral("AB1x"), QStringLiteral("äöü"), QStringLiteral("AOU"), QStringLiteral("O'BRIENX") };
}

inline QStringList links(const QStringList &codes)
{
    QStringList result;
    for (const QString &code : codes)
        result << code + QStringLiteral("-1");
    return result;
}

inline QStringList extraLinks()
{
    return { QStringLiteral("AB1-2"), QStringLiteral("AB1-"), QStringLiteral("AB1"), QStringLiteral("5%-2") };
}

inline void insertAll(QSqlDatabase db, const QString &sql, const QList<QVariantList> &rows)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw brevane::Error(query.lastError().text());
    for (const QVariantList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            query.bindValue(int(i), row.at(i));
        if (!query.exec())
            throw brevane::Error(query.lastError().text());
    }
}

// Every item into the eleven tables (two price rows each, to tell counts from presence), the
// candidates also sold in January 2017 with a zero balance, the decoys with a balance of 1.
inline void seed(TestDatabases &dbs)
{
    const QStringList codes = candidates() + decoys();
    const QStringList allLinks = links(codes) + extraLinks();
    QSqlDatabase app = dbs.app();
    for (const QString &table : brevane::Purge::appCodeTables()) {
        QList<QVariantList> rows;
        for (const QString &code : codes) {
            rows << QVariantList { code };
            if (table == QLatin1String("Mas_Stock_Price"))
                rows << QVariantList { code };
        }
        insertAll(app, QStringLiteral("INSERT INTO %1 (M_PluCode) VALUES (?)").arg(table), rows);
    }
    for (const QString &table : brevane::Purge::appLinkTables()) {
        QList<QVariantList> rows;
        for (const QString &link : allLinks)
            rows << QVariantList { link };
        insertAll(app, QStringLiteral("INSERT INTO %1 (M_PluLinkId) VALUES (?)").arg(table), rows);
    }
    QSqlDatabase stock = dbs.stock();
    QList<QVariantList> movements, supps;
    for (const QString &code : codes) {
        movements << QVariantList { code, candidates().contains(code) ? 0.0 : 1.0 };
        supps << QVariantList { code };
    }
    insertAll(
        stock, QStringLiteral("INSERT INTO STK_MOVEMENT (S_PLUCODE, S_BALANCE) VALUES (?, ?)"), movements);
    insertAll(stock, QStringLiteral("INSERT INTO Stk_Stock_Supp (S_PluCode) VALUES (?)"), supps);
    for (const QString &code : codes)
        dbs.addSale(code, QStringLiteral("item"), QStringLiteral("2017/01/10"));
}

inline QSqlDatabase databaseOf(TestDatabases &dbs, const QString &table)
{
    const bool inStock
        = brevane::Purge::stockCodeTables().contains(table) || table == QLatin1String("POS_SALESDTL");
    return inStock ? dbs.stock() : dbs.app();
}

inline QString keyOf(const QString &table)
{
    if (brevane::Purge::stockCodeTables().contains(table))
        return QStringLiteral("S_PluCode");
    return brevane::Purge::appLinkTables().contains(table) ? QStringLiteral("M_PluLinkId")
                                                           : QStringLiteral("M_PluCode");
}

// The keys each of the eleven tables holds, sorted, and the sales and movements too.
inline QMap<QString, QStringList> snapshot(TestDatabases &dbs)
{
    QMap<QString, QStringList> tables;
    QStringList names;
    for (const brevane::PurgeTarget &target : brevane::Purge::targets())
        names << target.table;
    names << QStringLiteral("POS_SALESDTL");
    for (const QString &table : names) {
        const QString key
            = table == QLatin1String("POS_SALESDTL") ? QStringLiteral("SDTL_PLUNO") : keyOf(table);
        QSqlQuery query(databaseOf(dbs, table));
        if (!query.exec(QStringLiteral("SELECT %1 FROM %2").arg(key, table)))
            throw brevane::Error(query.lastError().text());
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        values.sort();
        tables.insert(table, values);
    }
    return tables;
}

} // namespace PurgeSeed
