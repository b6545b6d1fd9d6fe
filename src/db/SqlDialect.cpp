#include "SqlDialect.h"

#include "Error.h"

#include <QSqlDriver>
#include <QSqlQuery>

namespace brevane {

namespace {

// Every link id that begins with P = code + "-" lies in [P, code + ".") in code point order
// and nothing else does, since "." follows "-" directly. Only byte-wise (code point) order
// makes that true, so the engines below compare under it.
QString lowerBound(const QString &code)
{
    return code + QLatin1Char('-');
}
QString upperBound(const QString &code)
{
    return code + QLatin1Char('.');
}

const QChar likeEscape = QLatin1Char('!');

// MariaDB and MySQL answer this; other servers reject it. Reading it asks nothing of the
// database beyond a round trip and starts no transaction.
bool readLowerCaseTableNames(QSqlDatabase db, int *value)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT @@lower_case_table_names")) || !query.next())
        return false;
    *value = query.value(0).toInt();
    return true;
}

} // namespace

SqlDialect SqlDialect::forDriver(const QString &driverName)
{
    const QString driver = driverName.toUpper();
    if (driver == QLatin1String("QSQLITE"))
        return SqlDialect(Kind::Sqlite);
    if (driver == QLatin1String("QPSQL"))
        return SqlDialect(Kind::Postgres);
    if (isMySqlDriver(driver))
        return SqlDialect(Kind::MySql);
    if (driver == QLatin1String("QIBASE"))
        return SqlDialect(Kind::Firebird);
    return SqlDialect(Kind::Generic);
}

bool SqlDialect::isMySqlDriver(const QString &driverName)
{
    return driverName.compare(QLatin1String("QMYSQL"), Qt::CaseInsensitive) == 0
        || driverName.compare(QLatin1String("QMARIADB"), Qt::CaseInsensitive) == 0;
}

SqlDialect SqlDialect::forDatabase(QSqlDatabase db)
{
    SqlDialect dialect = forDriver(db.driverName());
    int lowerCaseTableNames = -1;
    if (dialect.m_kind == Kind::Generic && db.driverName().compare(QLatin1String("QODBC"), Qt::CaseInsensitive) == 0) {
        // Qt tells PostgreSQL from the ODBC driver's DBMS name, but not MariaDB ("MariaDB"
        // is not "MySQL"); the server itself tells.
        const QSqlDriver::DbmsType dbms = db.driver()->dbmsType();
        if (dbms == QSqlDriver::PostgreSQL)
            dialect.m_kind = Kind::Postgres;
        else if (dbms == QSqlDriver::MySqlServer || dbms == QSqlDriver::UnknownDbms) {
            if (readLowerCaseTableNames(db, &lowerCaseTableNames))
                dialect = SqlDialect(Kind::MySql, true);
        }
    } else if (dialect.m_kind == Kind::MySql) {
        readLowerCaseTableNames(db, &lowerCaseTableNames);
    }
    if (dialect.m_kind == Kind::MySql && lowerCaseTableNames == 0) {
        throw Error(QStringLiteral(
            "The MariaDB/MySQL server resolves table names by letter case (lower_case_table_names=0), "
            "but this program names the same table as STK_MOVEMENT and Stk_Movement. Set the server "
            "up with lower_case_table_names=1 (see docs/configuration.md)."));
    }
    return dialect;
}

QString SqlDialect::codeDelete(const QString &table, const QString &column) const
{
    return QStringLiteral("Delete From %1 Where %2").arg(table, codeCondition(column));
}

QString SqlDialect::codeCondition(const QString &column) const
{
    if (m_kind == Kind::MySql) {
        // The usual collations ignore case and accents ('ab1' = 'AB1', 'Ä' = 'A'): the index
        // finds the candidates, the comparison of the bytes keeps only the exact ones.
        return QStringLiteral("%1 = ? And Cast(%1 As Binary) = Cast(? As Binary)").arg(column);
    }
    return QStringLiteral("%1 = ?").arg(column);
}

QVariantList SqlDialect::codeValues(const QString &code) const
{
    if (m_kind == Kind::MySql)
        return { text(code), text(code) };
    return { text(code) };
}

QString SqlDialect::prefixDelete(const QString &table, const QString &column) const
{
    return QStringLiteral("Delete From %1 Where %2").arg(table, prefixCondition(column));
}

QString SqlDialect::prefixCondition(const QString &column) const
{
    QString condition;
    switch (m_kind) {
    case Kind::Sqlite:
        // A range on the column's own (BINARY) collation walks its index; the substr test keeps
        // the match exact should a deployment have declared the column NOCASE. A pattern (GLOB
        // with a bound value) would make SQLite re-prepare the statement at every execution.
        condition = QStringLiteral("%1 >= ? And %1 < ? And substr(%1, 1, length(?)) = ?").arg(column);
        break;
    case Kind::Postgres:
        // The pattern operators compare byte by byte whatever the database's collation and
        // walk a text_pattern_ops index, in the generic plan of the prepared statement too;
        // LIKE with a bound pattern falls back to a full scan once the plan turns generic.
        condition = QStringLiteral("%1 ~>=~ ? And %1 ~<~ ?").arg(column);
        break;
    case Kind::MySql:
        // The column's collation usually ignores case: LIKE finds the candidates through the
        // index, the byte-wise comparison keeps only the exact ones. Length() counts bytes, as
        // the bound value may come as bytes.
        condition = QStringLiteral(
            "%1 Like ? Escape '!' And Left(Cast(%1 As Binary), Length(?)) = Cast(? As Binary)")
                        .arg(column);
        break;
    case Kind::Firebird:
        // STARTING WITH takes its operand literally and case-sensitively and uses the index
        // (LIKE with a bound pattern does not).
        condition = QStringLiteral("%1 Starting With ?").arg(column);
        break;
    case Kind::Generic:
        // Letter case follows the database's collation here.
        condition = QStringLiteral("%1 Like ? Escape '!'").arg(column);
        break;
    }
    return condition;
}

QVariantList SqlDialect::prefixValues(const QString &code) const
{
    const QString prefix = lowerBound(code);
    switch (m_kind) {
    case Kind::Sqlite:
        return { prefix, upperBound(code), prefix, prefix };
    case Kind::Postgres:
        return { prefix, upperBound(code) };
    case Kind::MySql:
        return { text(escapePattern(code, likeEscape, QStringLiteral("%_")) + QStringLiteral("-%")), text(prefix),
            text(prefix) };
    case Kind::Firebird:
        return { prefix };
    case Kind::Generic:
        // "[" is a wildcard for some ODBC back ends (SQL Server).
        return { escapePattern(code, likeEscape, QStringLiteral("%_[")) + QStringLiteral("-%") };
    }
    return {};
}

QString SqlDialect::nulCodesQuery() const
{
    return QStringLiteral("SELECT DISTINCT HEX(CONVERT(SDTL_PLUNO USING utf8mb4)) FROM POS_SALESDTL "
                          "WHERE SDTL_CLOSEDATE >= :from AND SDTL_CLOSEDATE <= :to "
                          "AND LOCATE(CHAR(0), CAST(SDTL_PLUNO AS BINARY)) > 0");
}

QVariant SqlDialect::text(const QString &value) const
{
    if (m_textAsBytes)
        return value.toUtf8();
    return value;
}

QString SqlDialect::prefixIndex(const QString &indexName, const QString &table, const QString &column) const
{
    const QString key = m_kind == Kind::Postgres ? QStringLiteral("%1 text_pattern_ops").arg(column) : column;
    return QStringLiteral("Create Index %1 On %2 (%3)").arg(indexName, table, key);
}

QString SqlDialect::escapePattern(const QString &text, QChar escape, const QString &wildcards)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (c == escape || wildcards.contains(c))
            escaped += escape;
        escaped += c;
    }
    return escaped;
}

} // namespace brevane
