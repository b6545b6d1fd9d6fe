#include "StatementQuery.h"

#include "Error.h"
#include "Session.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace brevane {

namespace {

// The database's own text first, then the driver's, one per line.
QString messageOf(const QSqlError &error)
{
    QStringList lines;
    for (const QString &text : { error.databaseText().trimmed(), error.driverText().trimmed() }) {
        if (!text.isEmpty() && !lines.contains(text))
            lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

StatementQuery::StatementQuery(Session &session, QString databaseName)
    : m_session(session)
    , m_databaseName(std::move(databaseName))
{
    m_session.attach(this);
}

StatementQuery::~StatementQuery()
{
    m_session.detach(this);
}

void StatementQuery::exec(const QString &sql, const QVariantList &values)
{
    m_sql = sql;
    for (int attempt = 0;; ++attempt) {
        // Opens the connection, or opens it again (dropping what was prepared) if it was lost.
        m_session.database(m_databaseName);
        QSqlQuery &query = prepared(sql, attempt == 0);
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        if (query.exec()) {
            query.finish();
            return;
        }
        const QSqlError error = query.lastError();
        // Prepared anew next time: the failure may have been the connection or the schema.
        m_prepared.erase(sql);
        // A lost link closes the connection with every carrier's statements on it; the
        // statement runs once more on a new one.
        if (!m_session.statementFailed(m_databaseName, error) || attempt > 0)
            throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
    }
}

void StatementQuery::dropPrepared()
{
    m_prepared.clear();
}

QString StatementQuery::driverName()
{
    return m_session.database(m_databaseName).driverName();
}

SqlDialect StatementQuery::dialect()
{
    return m_session.dialect(m_databaseName);
}

QSqlQuery &StatementQuery::prepared(const QString &sql, bool retryLostLink)
{
    const auto found = m_prepared.find(sql);
    if (found != m_prepared.end())
        return *found->second;

    auto query = std::make_unique<QSqlQuery>(m_session.database(m_databaseName));
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        const QSqlError error = query->lastError();
        query.reset();
        if (m_session.statementFailed(m_databaseName, error) && retryLostLink)
            return prepared(sql, false);
        throw Error(QStringLiteral("%1: %2").arg(m_session.describe(m_databaseName), messageOf(error)));
    }
    return *m_prepared.emplace(sql, std::move(query)).first->second;
}

} // namespace brevane
