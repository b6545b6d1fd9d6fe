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
}

StatementQuery::~StatementQuery() = default;

void StatementQuery::exec(const QString &sql, const QVariantList &values)
{
    m_sql = sql;
    QSqlQuery &query = prepared(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec()) {
        const QString message = messageOf(query.lastError());
        // Prepared anew next time: the failure may have been the connection or the schema.
        m_prepared.erase(sql);
        throw Error(message);
    }
    query.finish();
}

QString StatementQuery::driverName()
{
    return m_session.database(m_databaseName).driverName();
}

SqlDialect StatementQuery::dialect()
{
    return SqlDialect::forDatabase(m_session.database(m_databaseName));
}

QSqlQuery &StatementQuery::prepared(const QString &sql)
{
    const auto found = m_prepared.find(sql);
    if (found != m_prepared.end())
        return *found->second;

    auto query = std::make_unique<QSqlQuery>(m_session.database(m_databaseName));
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw Error(messageOf(query->lastError()));
    return *m_prepared.emplace(sql, std::move(query)).first->second;
}

} // namespace brevane
