/*
 * Runs one query through the session and collects its rows as exact values, trying at most twice.
 * Each attempt fetches the connection afresh, because the session may have reopened it after the
 * failed one.
 */
#include "SourceRows.h"

#include "Error.h"
#include "ExactRow.h"
#include "Session.h"

#include <QSqlError>
#include <QSqlQuery>

namespace brevane {

SourceRows SourceRows::read(
    Session &session, const QString &databaseName, const QString &sql, const QVariantList &values, int maxRows)
{
    for (int attempt = 0;; ++attempt) {
        const QSqlDatabase db = session.database(databaseName);
        QSqlQuery query(db);
        ExactRow::setUp(query);
        bool ok = query.prepare(sql);
        if (ok) {
            for (qsizetype i = 0; i < values.size(); ++i)
                query.bindValue(int(i), values.at(i));
            ok = query.exec();
        }
        if (ok) {
            SourceRows result;
            result.columns = query.record();
            const ExactRow reader(query, db.driverName());
            while ((maxRows < 0 || int(result.rows.size()) < maxRows) && query.next())
                result.rows.push_back(reader.read(query));
            // next() returns false both at the end and on a failure midway; only the error tells
            // them apart, and rows read before a failure are dropped with result.
            ok = !query.lastError().isValid();
            if (ok) {
                // Lets go of the engine's read transaction (Firebird) and cursor.
                query.finish();
                return result;
            }
        }
        const QSqlError error = query.lastError();
        // Released before the session deals with the failure, so that no statement still holds the
        // connection.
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
