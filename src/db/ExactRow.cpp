#include "ExactRow.h"

#include "SqlDialect.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace brevane {

namespace {

// ODBC's SQL_FLOAT, SQL_REAL, SQL_DOUBLE; MySQL's MYSQL_TYPE_FLOAT, MYSQL_TYPE_DOUBLE.
constexpr int odbcFloat = 6, odbcReal = 7, odbcDouble = 8;
constexpr int mySqlFloat = 4, mySqlDouble = 5;

} // namespace

void ExactRow::setUp(QSqlQuery &query)
{
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

bool ExactRow::readAsDouble(const QSqlField &field, const QString &driverName)
{
    if (field.metaType().id() != QMetaType::Double && field.metaType().id() != QMetaType::Float)
        return false;
    const int type = field.typeID();
    if (driverName.compare(QLatin1String("QODBC"), Qt::CaseInsensitive) == 0)
        return type == odbcFloat || type == odbcReal || type == odbcDouble;
    if (SqlDialect::isMySqlDriver(driverName))
        return type == mySqlFloat || type == mySqlDouble;
    // PostgreSQL's and SQLite's drivers read floating point as doubles at high precision
    // already; Firebird's scaled numbers are read as text by the archive itself.
    return false;
}

ExactRow::ExactRow(const QSqlQuery &query, const QString &driverName)
{
    const QSqlRecord record = query.record();
    m_asDouble.resize(size_t(record.count()));
    for (int i = 0; i < record.count(); ++i)
        m_asDouble[size_t(i)] = readAsDouble(record.field(i), driverName);
}

QVariantList ExactRow::read(QSqlQuery &query) const
{
    QVariantList row;
    row.reserve(qsizetype(m_asDouble.size()));
    for (size_t i = 0; i < m_asDouble.size(); ++i) {
        if (!m_asDouble[i]) {
            row << query.value(int(i));
            continue;
        }
        // The policy is read as each value is fetched, and the columns are fetched in order.
        query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        row << query.value(int(i));
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    }
    return row;
}

} // namespace brevane
