/*
 * Runs a query over a range of dates and hands out its rows, with one set of readers for two
 * sources: m_native when it is set, else m_query. run() picks the source, next() moves through the
 * rows, and the column readers look at the current one. run(), next() and finish() pass through
 * bounded(), which limits each wait. The first timeout stays in m_timeout for the life of the
 * object, and later calls then fail at once.
 */
#include "SearchRows.h"

#include "EngineSession.h"
#include "NativeStatement.h"
#include "Text.h"
#include "WaitBound.h"

namespace brevane {

SearchRows::SearchRows(const QSqlDatabase &db, int readTimeoutSeconds)
    : m_db(db)
    , m_readTimeout(readTimeoutSeconds)
{ }

template <typename Call> bool SearchRows::bounded(Call call)
{
    if (m_timeout.isValid())
        return false; // the connection is broken: nothing is asked of it again
    // The flag is separate because an empty breaker is a valid answer, which would otherwise be
    // asked for again at each row.
    if (!m_breakerMade) {
        m_breaker = NativeStatement::connectionBreaker(m_db);
        m_breakerMade = true;
    }
    // Each call gets a new bound: with a limit of 30 seconds, every next() may wait that long, not
    // the whole read.
    WaitBound bound(m_readTimeout, m_breaker);
    // A call the breaker ended may still say it succeeded (Qt's Firebird driver hands back a
    // row it had): the connection is broken all the same.
    const bool ok = call();
    const QSqlError error = EngineSession::afterWait(m_db, ok ? QSqlError() : lastError(), bound);
    // False without a timeout is an ordinary failure or the end of the rows; lastError() tells
    // which.
    if (!WaitBound::isTimeout(error))
        return ok;
    m_timeout = error;
    return false;
}

SearchRows::~SearchRows()
{
    finish();
}

bool SearchRows::run(const QString &sql, const QVariant &from, const QVariant &to)
{
    finish();
    return bounded([&] {
        m_native = NativeStatement::create(m_db, {});
        if (m_native && !m_native->readsRows())
            m_native.reset();
        if (m_native) {
            // Values go by position here, so sql must name :from once, then :to once. The
            // replacement is plain text: "d >= :from and d < :to" becomes "d >= ? and d < ?", but
            // a name such as :total would be cut into too.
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
    });
}

bool SearchRows::next()
{
    return bounded([this] { return m_native ? m_native->next() : m_query.next(); });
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
    // The timeout comes first, since the statement's own error would not show that the wait ran
    // out. After finish() the native statement and its error are gone, so a failure must be read
    // before that.
    if (m_timeout.isValid())
        return m_timeout;
    return m_native ? m_native->lastError() : m_query.lastError();
}

void SearchRows::finish()
{
    // Letting go of rows not read yet reads them off the connection (PostgreSQL).
    bounded([this] {
        if (m_native)
            m_native->finish();
        m_native.reset();
        m_query.finish();
        return true;
    });
    // After an earlier timeout bounded() skips the lambda above, so what is still held is dropped
    // here.
    if (m_timeout.isValid()) {
        m_native.reset();
        m_query = QSqlQuery();
    }
}

} // namespace brevane
