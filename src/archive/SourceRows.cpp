#include "SourceRows.h"

#include "Error.h"
#include "Session.h"

#include <QSqlError>
#include <QSqlQuery>

namespace brevane {

SourceRows SourceRows::read(
    Session &session, const QString &databaseName, const QString &sql, const QVariantList &values, int maxRows)
{
    for (int attempt = 0;; ++attempt) {
        QSqlQuery query(session.database(databaseName));
        query.setForwardOnly(true);
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        bool ok = query.prepare(sql);
        if (ok) {
            for (qsizetype i = 0; i < values.size(); ++i)
                query.bindValue(int(i), values.at(i));
            ok = query.exec();
        }
        if (ok) {
            SourceRows result;
            result.columns = query.record();
            const int count = result.columns.count();
            while ((maxRows < 0 || int(result.rows.size()) < maxRows) && query.next()) {
                QVariantList row;
                row.reserve(count);
                for (int i = 0; i < count; ++i)
                    row << query.value(i);
                result.rows.push_back(std::move(row));
            }
            ok = !query.lastError().isValid();
            if (ok) {
                // Lets go of the engine's read transaction (Firebird) and cursor.
                query.finish();
                return result;
            }
        }
        const QSqlError error = query.lastError();
        query = QSqlQuery();
        if (!session.statementFailed(databaseName, error) || attempt > 0) {
            QString text = error.databaseText().trimmed();
            if (text.isEmpty())
                text = error.driverText().trimmed();
            throw Error(QStringLiteral("%1: %2").arg(session.describe(databaseName), text));
        }
    }
}

} // namespace brevane
