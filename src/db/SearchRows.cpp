#include "SearchRows.h"

#include "NativeStatement.h"
#include "Text.h"

namespace brevane {

SearchRows::SearchRows(const QSqlDatabase &db)
    : m_db(db)
{ }

SearchRows::~SearchRows()
{
    finish();
}

bool SearchRows::run(const QString &sql, const QVariant &from, const QVariant &to)
{
    finish();
    m_native = NativeStatement::create(m_db, {});
    if (m_native && !m_native->readsRows())
        m_native.reset();
    if (m_native) {
        QString positional = sql;
        positional.replace(QLatin1String(":from"), QLatin1String("?"))
            .replace(QLatin1String(":to"), QLatin1String("?"));
        return m_native->prepare(positional) && m_native->exec({ from, to });
    }
    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(true);
    if (!m_query.prepare(sql))
        return false;
    m_query.bindValue(QStringLiteral(":from"), from);
    m_query.bindValue(QStringLiteral(":to"), to);
    return m_query.exec();
}

bool SearchRows::next()
{
    return m_native ? m_native->next() : m_query.next();
}

QString SearchRows::trimmedText(int column) const
{
    if (m_native)
        return m_native->isNull(column) ? QString() : Text::trimmed(m_native->text(column));
    const QVariant value = m_query.value(column);
    return value.isNull() ? QString() : Text::trimmed(value.toString());
}

bool SearchRows::asciiText(int column, QLatin1StringView *text) const
{
    if (!m_native || !m_native->asciiText(column, text))
        return false;
    *text = Text::trimmed(*text);
    return true;
}

double SearchRows::number(int column) const
{
    if (m_native)
        return m_native->isNull(column) ? 0.0 : m_native->number(column);
    const QVariant value = m_query.value(column);
    return value.isNull() ? 0.0 : value.toDouble();
}

QSqlError SearchRows::lastError() const
{
    return m_native ? m_native->lastError() : m_query.lastError();
}

void SearchRows::finish()
{
    if (m_native)
        m_native->finish();
    m_native.reset();
    m_query.finish();
}

} // namespace brevane
