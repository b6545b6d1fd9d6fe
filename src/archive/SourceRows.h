#pragma once

#include <QSqlRecord>
#include <QString>
#include <QVariantList>
#include <vector>

namespace brevane {

class Session;

// The rows of one query on one of the session's connections, every value whole (ExactRow:
// decimals as text, never through a double; floating point as doubles).
struct SourceRows
{
    QSqlRecord columns; // names and types as the driver describes them
    std::vector<QVariantList> rows;

    // Runs sql with values bound on databaseName's connection. A link found lost is opened
    // again and the query run once more, as the statement carriers do; any other failure
    // raises the database's message.
    static SourceRows read(Session &session, const QString &databaseName, const QString &sql,
        const QVariantList &values, int maxRows = -1);
};

} // namespace brevane
