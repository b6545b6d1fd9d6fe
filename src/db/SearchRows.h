#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QLatin1StringView>
#include <QString>
#include <QVariant>
#include <memory>

namespace brevane {

class NativeStatement;

// The search's rows: read through the engine's own client library where the build has one
// that reads rows (NativeStatement), else through QSqlQuery.
class SearchRows
{
public:
    explicit SearchRows(const QSqlDatabase &db);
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
    QSqlDatabase m_db;
    std::unique_ptr<NativeStatement> m_native;
    QSqlQuery m_query;
};

} // namespace brevane
