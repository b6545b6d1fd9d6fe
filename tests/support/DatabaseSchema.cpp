/*
 * Supplies the SQL that builds the test databases, and runs it. The statement functions only
 * return text, worded for the driver name they are given, and touch no connection; create then
 * takes such a list and executes it in order as one unit. Order matters within a list, since each
 * CREATE INDEX needs its table made before it. The app tables' indexes are derived from appTables,
 * so the key column named there must also exist in the matching CREATE TABLE.
 */
#include "DatabaseSchema.h"

#include "Error.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

bool isPostgres(const QString &driver)
{
    return driver == QLatin1String("QPSQL");
}

// SQLite has no date type; the servers keep SDTL_CLOSEDATE as a date.
bool hasDateType(const QString &driver)
{
    // Every name other than QSQLITE counts as a server here, so a driver not thought of gets a
    // real date column.
    return driver != QLatin1String("QSQLITE");
}

} // namespace

const std::vector<DatabaseSchema::Table> &DatabaseSchema::appTables()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The key column also steers appStatements: a table keyed by M_PluLinkId gets a
    // second index on PostgreSQL.
    static const std::vector<Table> tables {
        { "Mas_Stock", "M_PluCode" },
        { "Mas_Stock_Price", "M_PluCode" },
        { "Mas_Stock_Supp", "M_PluCode" },
        { "Mas_Stock_HM", "M_PluCode" },
        { "Mas_Stock_CS", "M_PluCode" },
        { "Mas_Stock_Purc_Amt", "M_PluCode" },
        { "Mas_Stock_Barcode", "M_PluLinkId" },
        { "Mas_Stock_Weight", "M_PluLinkId" },
        { "Mas_Stock_Reord", "M_PluLinkId" },
    };
    return tables;
}

const std::vector<DatabaseSchema::Table> &DatabaseSchema::stockTables()
{
    static const std::vector<Table> tables { { "POS_SALESDTL", "SDTL_PLUNO" },
        { "STK_MOVEMENT", "S_PLUCODE" }, { "Stk_Stock_Supp", "S_PluCode" } };
    return tables;
}

QStringList DatabaseSchema::appStatements(const QString &driver)
{
    QStringList sql {
        QStringLiteral(
            "CREATE TABLE Mas_Stock (M_PluCode varchar(50), M_Desc varchar(100), M_DeptCode varchar(10))"),
        QStringLiteral("CREATE TABLE Mas_Stock_Price (M_PluCode varchar(50), M_Price double precision, "
                       "M_EffDate varchar(10))"),
        QStringLiteral("CREATE TABLE Mas_Stock_Supp (M_PluCode varchar(50), M_SuppCode varchar(20))"),
        QStringLiteral("CREATE TABLE Mas_Stock_HM (M_PluCode varchar(50), M_HMQty double precision)"),
        QStringLiteral("CREATE TABLE Mas_Stock_CS (M_PluCode varchar(50), M_CaseQty double precision)"),
        QStringLiteral("CREATE TABLE Mas_Stock_Purc_Amt (M_PluCode varchar(50), M_PurcAmt double precision, "
                       "M_PurcDate varchar(10))"),
        QStringLiteral("CREATE TABLE Mas_Stock_Barcode (M_PluLinkId varchar(60), M_Barcode varchar(20))"),
        QStringLiteral("CREATE TABLE Mas_Stock_Weight (M_PluLinkId varchar(60), M_Weight double precision)"),
        QStringLiteral(
            "CREATE TABLE Mas_Stock_Reord (M_PluLinkId varchar(60), M_ReordLevel double precision)"),
    };
    for (const Table &table : appTables()) {
        const QString name = QString::fromLatin1(table.name);
        const QString key = QString::fromLatin1(table.keyColumn);
        // Mas_Stock gives "CREATE INDEX ix_Mas_Stock ON Mas_Stock (M_PluCode)": the name fills
        // both places marked %1.
        sql << QStringLiteral("CREATE INDEX ix_%1 ON %1 (%2)").arg(name, key);
        // The link-id tables are purged by prefix (LIKE 'code-%'): in a non-C collation
        // PostgreSQL can use an index for that only with the pattern operator class.
        if (isPostgres(driver) && key == QLatin1String("M_PluLinkId"))
            sql << QStringLiteral("CREATE INDEX ix_%1_pattern ON %1 (%2 text_pattern_ops)").arg(name, key);
    }
    return sql;
}

QStringList DatabaseSchema::stockStatements(const QString &driver)
{
    // With QPSQL, SDTL_CLOSEDATE and S_MOVEDATE become date; with QSQLITE they become varchar(10),
    // the length of "2017/01/10".
    const QString dateType = hasDateType(driver) ? QStringLiteral("date") : QStringLiteral("varchar(10)");
    return {
        QStringLiteral("CREATE TABLE POS_SALESDTL (SDTL_PLUNO varchar(50), SDTL_SHORTDESC varchar(100), "
                       "SDTL_CLOSEDATE %1, SDTL_QTY double precision, SDTL_AMOUNT double precision)")
            .arg(dateType),
        QStringLiteral("CREATE TABLE STK_MOVEMENT (S_PLUCODE varchar(50), S_BALANCE double precision, "
                       "S_MOVEDATE %1)")
            .arg(dateType),
        QStringLiteral("CREATE TABLE Stk_Stock_Supp (S_PluCode varchar(50), S_SuppCode varchar(20))"),
        QStringLiteral("CREATE INDEX ix_POS_SALESDTL_date ON POS_SALESDTL (SDTL_CLOSEDATE)"),
        QStringLiteral("CREATE INDEX ix_STK_MOVEMENT ON STK_MOVEMENT (S_PLUCODE)"),
        QStringLiteral("CREATE INDEX ix_Stk_Stock_Supp ON Stk_Stock_Supp (S_PluCode)"),
    };
}

QString DatabaseSchema::workingTableStatement()
{
    return QStringLiteral("CREATE TABLE TMP_TABLE (SEL TEXT, M_PLUCODE TEXT, M_DESC TEXT, M_BALANCE REAL, "
                          "M_LASTDATE TEXT, M_BARCODE TEXT)");
}

void DatabaseSchema::create(QSqlDatabase db, const QStringList &statements)
{
    // One transaction: a disk flush per statement makes every fixture slow on SQLite.
    db.transaction();
    // QSqlDatabase is a handle to a shared connection, so the query runs inside the transaction
    // begun on the caller's connection, although db was passed by value.
    QSqlQuery query(db);
    for (const QString &sql : statements) {
        if (!query.exec(sql)) {
            // The driver's text alone may not tell which statement failed, so the SQL is appended
            // in brackets.
            const QString message = query.lastError().text() + QStringLiteral(" [") + sql + u']';
            // SQLite and PostgreSQL take back the tables already created; MySQL and MariaDB commit
            // each CREATE by itself, so there the earlier ones remain.
            db.rollback();
            throw brevane::Error(message);
        }
    }
    // A failed commit belongs to the connection, not to a query, hence db.lastError() here.
    if (!db.commit())
        throw brevane::Error(db.lastError().text());
}
