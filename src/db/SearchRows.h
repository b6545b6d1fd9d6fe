#pragma once

#include <QLatin1StringView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace brevane {

class NativeStatement;

// The search's rows: read through the engine's own client library where the build has one
// that reads rows (NativeStatement), else through QSqlQuery. Every wait for the server is
// bounded by readTimeoutSeconds (the alias's ReadTimeout, see WaitBound): past it the call
// fails with WaitBound::timeoutError.
class SearchRows
{
public:
    SearchRows(const QSqlDatabase &db, int readTimeoutSeconds);
    ~SearchRows();
    SearchRows(const SearchRows &) = delete;
    SearchRows &operator=(const SearchRows &) = delete;

    // Prepares and runs sql with the dates bound to :from and :to; false with lastError().
    bool run(const QString &sql, const QVariant &from, const QVariant &to);
    bool next();
    // A column of the current row: its text trimmed (a null QString for NULL), its number
    // (0 for NULL).
    QString trimmedText(int column) const;
    double number(int column) const;
    // The column's text trimmed, without a QString, where the engine's own library read it
    // and it is ASCII; false otherwise, and trimmedText() reads it. Lasts until next().
    bool asciiText(int column, QLatin1StringView *text) const;
    QSqlError lastError() const;
    // Lets go of the rows and what the engine holds for them.
    void finish();

private:
    // Runs call (which returns false on a failure or at the end) within the bound.
    template<typename Call>
    bool bounded(Call call);

    QSqlDatabase m_db;
    int m_readTimeout;
    QSqlError m_timeout; // set when a wait ran out
    // The connection's breaker, made once: a row's wait is bounded too.
    std::function<void()> m_breaker;
    bool m_breakerMade = false;
    std::unique_ptr<NativeStatement> m_native;
    QSqlQuery m_query;
};

} // namespace brevane
