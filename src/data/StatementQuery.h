#pragma once

#include <QString>
#include <QVariantList>

namespace brevane {

class Session;

// A statement carrier (qryApp, qryStk): runs one statement at a time on its database, with
// the values bound as parameters. Each statement commits on its own (no transaction).
class StatementQuery
{
public:
    StatementQuery(Session &session, QString databaseName);

    // Replaces the carrier's text and executes it; raises the database's message on failure.
    void exec(const QString &sql, const QVariantList &values = {});
    const QString &sql() const { return m_sql; }

    // The Qt driver behind the carrier's database (opens the connection).
    QString driverName();

private:
    Session &m_session;
    QString m_databaseName;
    QString m_sql;
};

} // namespace brevane
