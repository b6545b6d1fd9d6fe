#include "SqlDialect.h"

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

} // namespace

SqlDialect SqlDialect::forDriver(const QString &driverName)
{
    const QString driver = driverName.toUpper();
    if (driver == QLatin1String("QSQLITE"))
        return SqlDialect(Kind::Sqlite);
    if (driver == QLatin1String("QPSQL"))
        return SqlDialect(Kind::Postgres);
    if (driver == QLatin1String("QMYSQL") || driver == QLatin1String("QMARIADB"))
        return SqlDialect(Kind::MySql);
    if (driver == QLatin1String("QIBASE"))
        return SqlDialect(Kind::Firebird);
    return SqlDialect(Kind::Generic);
}

QString SqlDialect::prefixDelete(const QString &table, const QString &column) const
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
        // The column's collation is usually case-insensitive: LIKE finds the candidates through
        // the index, the binary comparison keeps only the exact ones.
        condition = QStringLiteral("%1 Like ? Escape '!' And Cast(Left(%1, Char_Length(?)) As Binary) = "
                                   "Cast(? As Binary)")
                        .arg(column);
        break;
    case Kind::Firebird:
        // STARTING WITH takes its operand literally and uses the index.
        condition = QStringLiteral("%1 Starting With ?").arg(column);
        break;
    case Kind::Generic:
        // Letter case follows the database's collation here.
        condition = QStringLiteral("%1 Like ? Escape '!'").arg(column);
        break;
    }
    return QStringLiteral("Delete From %1 Where %2").arg(table, condition);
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
        return { escapePattern(code, likeEscape, QStringLiteral("%_")) + QStringLiteral("-%"), prefix,
            prefix };
    case Kind::Firebird:
        return { prefix };
    case Kind::Generic:
        // "[" is a wildcard for some ODBC back ends (SQL Server).
        return { escapePattern(code, likeEscape, QStringLiteral("%_[")) + QStringLiteral("-%") };
    }
    return {};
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
