#pragma once

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace brevane {

// One prepared statement on an open QSQLITE connection, for the working table's writes.
// Binds and steps through SQLite's own interface (SqliteNativeStatement) when the build has
// its headers (Qt's generic binding costs more than the engine's write itself), through
// QSqlQuery otherwise. Every parameter must be bound again before each exec(). Text goes to
// the engine as UTF-8, converted into a buffer the statement keeps for each parameter.
class SqliteStatement
{
public:
    SqliteStatement(QSqlDatabase &db, const QString &sql); // raises Error when it cannot prepare
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Positions count from 0. An empty text is bound as NULL.
    void bindText(int pos, const QString &text);
    // The same for UTF-8 bytes, which must stay as they are until exec().
    void bindUtf8(int pos, QByteArrayView utf8);
    void bindDouble(int pos, double value);
    void bindNull(int pos);
    void bindInt64(int pos, qint64 value);

    // Runs the statement; false with errorText() on failure.
    bool exec();
    QString errorText() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
