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

// SQLite 3.35 and MariaDB 10.5 brought DELETE ... RETURNING (MySQL has none).
bool returnsFromDelete(QSqlDatabase db, SqlDialect::Kind kind)
{
    if (kind == SqlDialect::Kind::Postgres)
        return true;
    if (kind != SqlDialect::Kind::Sqlite && kind != SqlDialect::Kind::MySql)
        return false;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(kind == SqlDialect::Kind::Sqlite ? QStringLiteral("SELECT sqlite_version()")
                                                     : QStringLiteral("SELECT VERSION()"))
        || !query.next())
        return false;
    const QString version = query.value(0).toString();
    if (kind == SqlDialect::Kind::MySql && !version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        return false;
    const QStringList parts = version.section(u'-', 0, 0).split(u'.');
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    if (kind == SqlDialect::Kind::Sqlite)
        return major > 3 || (major == 3 && minor >= 35);
    return major > 10 || (major == 10 && minor >= 5);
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
    dialect.m_returning = returnsFromDelete(db, dialect.m_kind);
    if (dialect.m_kind == Kind::MySql)
        dialect.m_charsets = ColumnCharsets::read(db, ColumnCharsets::Server::MySql);
    else if (dialect.m_kind == Kind::Firebird)
        dialect.m_charsets = ColumnCharsets::read(db, ColumnCharsets::Server::Firebird);
    return dialect;
}

namespace {

// The search's statement, its code column and its join written by the engine's form.
QString searchText(const QString &code, const QString &join, const QString &groupCode, bool includeNegativeBalance)
{
    return QStringLiteral("SELECT %1,SDTL_SHORTDESC,SUM(S_BALANCE),MAX(SDTL_CLOSEDATE) LASTDATE "
                          "FROM POS_SALESDTL LEFT OUTER JOIN STK_MOVEMENT ON %2 "
                          "WHERE SDTL_CLOSEDATE >= :from AND SDTL_CLOSEDATE <= :to "
                          "GROUP BY %3,SDTL_SHORTDESC HAVING ")
        .arg(code, join, groupCode)
        + (includeNegativeBalance ? QStringLiteral("SUM(S_BALANCE) <= 0") : QStringLiteral("SUM(S_BALANCE) = 0"));
}

// MariaDB/MySQL: a text of any character set, converted without loss and compared by code
// point. utf8mb4_bin pads with spaces as the usual collations do.
QString mySqlExact(const QString &expression)
{
    return QStringLiteral("Convert(%1 Using utf8mb4) Collate utf8mb4_bin").arg(expression);
}

// PostgreSQL: the text itself in code point order, whatever the column's type (citext) or
// collation (a nondeterministic one).
QString postgresExact(const QString &expression)
{
    return QStringLiteral("%1::text Collate \"C\"").arg(expression);
}

} // namespace

QString SqlDialect::mySqlText() const
{
    // The engine's own comparison must get text (a value of the binary character set would
    // compare byte by byte, and without the index on a column of another set); Qt's ODBC
    // driver sends text with its terminating NUL, which this drops.
    return m_textAsBytes ? QStringLiteral("Trim(Trailing Char(0 Using utf8mb4) From ?)") : QStringLiteral("?");
}

QString SqlDialect::binaryCollation(const QString &table, const QString &column) const
{
    return m_charsets.charset(table, column);
}

QString SqlDialect::searchQuery(bool includeNegativeBalance) const
{
    const QString plain = QStringLiteral("SDTL_PLUNO = S_PLUCODE");
    switch (m_kind) {
    case Kind::Sqlite: {
        // A column declared NOCASE compares and groups by its collation; an explicit one wins.
        const QString code = QStringLiteral("SDTL_PLUNO Collate Binary");
        return searchText(QStringLiteral("SDTL_PLUNO"), plain + QStringLiteral(" AND SDTL_PLUNO = S_PLUCODE Collate Binary"),
            code, includeNegativeBalance);
    }
    case Kind::Postgres: {
        const QString code = postgresExact(QStringLiteral("SDTL_PLUNO"));
        return searchText(code, plain + QStringLiteral(" AND ") + code + QStringLiteral(" = ") + postgresExact(QStringLiteral("S_PLUCODE")),
            code, includeNegativeBalance);
    }
    case Kind::MySql: {
        const QString code = mySqlExact(QStringLiteral("SDTL_PLUNO"));
        return searchText(code, plain + QStringLiteral(" AND ") + code + QStringLiteral(" = ") + mySqlExact(QStringLiteral("S_PLUCODE")),
            code, includeNegativeBalance);
    }
    case Kind::Firebird: {
        const QString sales = binaryCollation(QStringLiteral("POS_SALESDTL"), QStringLiteral("SDTL_PLUNO"));
        const QString movements = binaryCollation(QStringLiteral("STK_MOVEMENT"), QStringLiteral("S_PLUCODE"));
        if (sales.isEmpty() || movements.isEmpty())
            break;
        const QString code = QStringLiteral("SDTL_PLUNO Collate %1").arg(sales);
        return searchText(code, plain + QStringLiteral(" AND ") + code + QStringLiteral(" = S_PLUCODE Collate %1").arg(movements),
            code, includeNegativeBalance);
    }
    case Kind::Generic:
        break;
    }
    // Letter case follows the database's collation here.
    return searchText(QStringLiteral("SDTL_PLUNO"), plain, QStringLiteral("SDTL_PLUNO"), includeNegativeBalance);
}

QString SqlDialect::codeDelete(const QString &table, const QString &column) const
{
    return QStringLiteral("Delete From %1 Where %2").arg(table, codeCondition(table, column));
}

QString SqlDialect::returningAll(const QString &deleteSql) const
{
    return deleteSql + QStringLiteral(" Returning *");
}

QString SqlDialect::codeCondition(const QString &table, const QString &column) const
{
    switch (m_kind) {
    case Kind::Sqlite:
        return QStringLiteral("%1 = ? And %1 = ? Collate Binary").arg(column);
    case Kind::Postgres:
        return QStringLiteral("%1 = ? And %2 = ?").arg(column, postgresExact(column));
    case Kind::MySql:
        // The usual collations ignore case and accents ('ab1' = 'AB1', 'Ä' = 'A'): the index
        // finds the candidates, the code point comparison keeps only the exact ones, on a
        // column of any character set.
        return QStringLiteral("%1 = %2 And %3 = Convert(? Using utf8mb4)").arg(column, mySqlText(), mySqlExact(column));
    case Kind::Firebird: {
        const QString collation = binaryCollation(table, column);
        if (collation.isEmpty())
            return QStringLiteral("%1 = ? And %1 = ?").arg(column);
        return QStringLiteral("%1 = ? And %1 Collate %2 = ?").arg(column, collation);
    }
    case Kind::Generic:
        break;
    }
    return QStringLiteral("%1 = ?").arg(column);
}

QVariantList SqlDialect::codeValues(const QString &code) const
{
    if (m_kind == Kind::Generic)
        return { text(code) };
    if (m_kind == Kind::MySql)
        return { code, text(code) }; // the first as text: see mySqlText()
    return { code, code };
}

QString SqlDialect::prefixDelete(const QString &table, const QString &column) const
{
    return QStringLiteral("Delete From %1 Where %2").arg(table, prefixCondition(table, column));
}

QString SqlDialect::prefixCondition(const QString &table, const QString &column) const
{
    switch (m_kind) {
    case Kind::Sqlite:
        // A range on the column's own (BINARY) collation walks its index; the substr test keeps
        // the match exact should a deployment have declared the column NOCASE. A pattern (GLOB
        // with a bound value) would make SQLite re-prepare the statement at every execution.
        return QStringLiteral("%1 >= ? And %1 < ? And substr(%1, 1, length(?)) = ?").arg(column);
    case Kind::Postgres:
        // The pattern operators compare byte by byte whatever the database's collation and
        // walk a text_pattern_ops index, in the generic plan of the prepared statement too;
        // LIKE with a bound pattern falls back to a full scan once the plan turns generic.
        // citext brings pattern operators of its own that ignore case: the text's decide
        // (an index on that expression serves citext and nondeterministic collations).
        return QStringLiteral("%1 ~>=~ ? And %1 ~<~ ? And %2 ~>=~ ? And %2 ~<~ ?").arg(column, postgresExact(column));
    case Kind::MySql:
        // The column's collation usually ignores case: LIKE finds the candidates through the
        // index, the code point comparison of the prefix keeps only the exact ones.
        return QStringLiteral("%1 Like %2 Escape '!' And Left(%3, Char_Length(Convert(? Using utf8mb4))) = "
                              "Convert(? Using utf8mb4)")
            .arg(column, mySqlText(), mySqlExact(column));
    case Kind::Firebird: {
        // STARTING WITH takes its operand literally and uses the index (LIKE with a bound
        // pattern does not); under a binary collation it is exact too.
        const QString collation = binaryCollation(table, column);
        if (collation.isEmpty())
            return QStringLiteral("%1 Starting With ? And %1 Starting With ?").arg(column);
        return QStringLiteral("%1 Starting With ? And %1 Collate %2 Starting With ?").arg(column, collation);
    }
    case Kind::Generic:
        break;
    }
    // Letter case follows the database's collation here.
    return QStringLiteral("%1 Like ? Escape '!'").arg(column);
}

QVariantList SqlDialect::prefixValues(const QString &code) const
{
    const QString prefix = lowerBound(code);
    switch (m_kind) {
    case Kind::Sqlite:
        return { prefix, upperBound(code), prefix, prefix };
    case Kind::Postgres:
        return { prefix, upperBound(code), prefix, upperBound(code) };
    case Kind::MySql:
        return { escapePattern(code, likeEscape, QStringLiteral("%_")) + QStringLiteral("-%"), text(prefix), text(prefix) };
    case Kind::Firebird:
        return { prefix, prefix };
    case Kind::Generic:
        // "[" is a wildcard for some ODBC back ends (SQL Server).
        return { escapePattern(code, likeEscape, QStringLiteral("%_[")) + QStringLiteral("-%") };
    }
    return {};
}

QString SqlDialect::charsetLacking(const QString &table, const QString &column, const QString &code) const
{
    return m_charsets.canHold(table, column, code) ? QString() : m_charsets.charset(table, column);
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

QString SqlDialect::valueQuery(const QString &expression) const
{
    if (m_kind == Kind::Firebird)
        return QStringLiteral("Select %1 From RDB$DATABASE").arg(expression);
    return QStringLiteral("Select %1").arg(expression);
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
