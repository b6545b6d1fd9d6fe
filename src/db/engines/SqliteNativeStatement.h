#pragma once

#include "NativeStatement.h"

#include <QByteArrayView>
#include <memory>

namespace brevane {

// A NativeStatement on a QSQLITE connection, through SQLite's own interface on the handle
// Qt's driver opened: the search reads its rows without a QVariant per value and the purge's
// deletes go without Qt's generic binding. Values are bound, read and reported as Qt's
// driver would bind, read and report them; waits on a locked file follow the connection's
// busy timeout, which the session sets. The working table's writes bind through it too
// (SqliteStatement), one parameter at a time.
class SqliteNativeStatement : public NativeStatement
{
public:
    // nullptr when the build has no SQLite headers or db has no open SQLite handle.
    static std::unique_ptr<SqliteNativeStatement> create(const QSqlDatabase &db);
    ~SqliteNativeStatement() override;

    bool prepare(const QString &sql) override;
    bool exec(const QVariantList &values) override;
    QSqlError lastError() const override;
    bool joinsTransaction() const override;

    bool readsRows() const override;
    bool next() override;
    bool isNull(int column) const override;
    QString text(int column) const override;
    double number(int column) const override;
    QVariant value(int column) const override;
    int columnCount() const override;
    bool asciiText(int column, QLatin1StringView *text) const override;
    void finish() override;

    // One parameter at a time (positions from 0), for callers with binding rules of their
    // own; then step(). A text goes as UTF-8, an empty one as empty text.
    void bindText(int pos, const QString &text);
    // UTF-8 bytes as they are, not copied: they must stay until step().
    void bindUtf8(int pos, QByteArrayView utf8);
    void bindDouble(int pos, double value);
    void bindInt64(int pos, qint64 value);
    void bindNull(int pos);
    // Runs a write once with the values bound; false with lastError().
    bool step();

private:
    SqliteNativeStatement();

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
