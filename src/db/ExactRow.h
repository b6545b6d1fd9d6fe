#pragma once

#include <QString>
#include <QVariantList>
#include <vector>

class QSqlField;
class QSqlQuery;

namespace brevane {

// Reads a query's rows with every value whole: at Qt's high numerical precision (decimals as
// the engine's text, never through a double), except the floating-point columns, which are
// read as doubles. Through Qt's ODBC driver to MariaDB Connector/ODBC a double read at high
// precision arrives as text of 15 digits (0.30000000000000004 as 0.3); as a double it keeps
// every bit.
class ExactRow
{
public:
    // Sets query up before it is prepared.
    static void setUp(QSqlQuery &query);
    // Whether a column of driverName's records holds binary floating point that high
    // precision would read as text (its type number is the driver's own).
    static bool readAsDouble(const QSqlField &field, const QString &driverName);

    // The columns of query, after it ran on a connection of driverName.
    ExactRow(const QSqlQuery &query, const QString &driverName);

    // The current row of query.
    QVariantList read(QSqlQuery &query) const;

private:
    std::vector<bool> m_asDouble;
};

} // namespace brevane
