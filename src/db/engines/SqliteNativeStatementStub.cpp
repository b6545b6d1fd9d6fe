/*
 * Satisfies the linker where SQLite's headers are absent: create() hands out no object and the
 * constructor is private, so the remaining bodies exist because the class declares them, the
 * virtual ones for its vtable, and return empty or false results.
 */
#include "SqliteNativeStatement.h"

namespace brevane {

// Without SQLite's headers (the Windows build) every statement goes through Qt's driver.
struct SqliteNativeStatement::Private
{
};

// Leaves d null, so no body here may dereference it.
SqliteNativeStatement::SqliteNativeStatement() = default;

std::unique_ptr<SqliteNativeStatement> SqliteNativeStatement::create(const QSqlDatabase &)
{
    return nullptr;
}

// Defined after Private because unique_ptr needs the complete type to delete it; defaulting it in
// the header would not compile.
SqliteNativeStatement::~SqliteNativeStatement() = default;
bool SqliteNativeStatement::prepare(const QString &) { return false; }
bool SqliteNativeStatement::exec(const QVariantList &) { return false; }
QSqlError SqliteNativeStatement::lastError() const { return {}; }
bool SqliteNativeStatement::joinsTransaction() const { return false; }
bool SqliteNativeStatement::readsRows() const { return false; }
bool SqliteNativeStatement::next() { return false; }
bool SqliteNativeStatement::isNull(int) const { return true; }
QString SqliteNativeStatement::text(int) const { return {}; }
double SqliteNativeStatement::number(int) const { return 0.0; }
QVariant SqliteNativeStatement::value(int) const
{
    return {};
}
int SqliteNativeStatement::columnCount() const
{
    return 0;
}
// False means *text was left unwritten.
bool SqliteNativeStatement::asciiText(int, QLatin1StringView *) const { return false; }
void SqliteNativeStatement::finish() { }
void SqliteNativeStatement::bindText(int, const QString &) { }
void SqliteNativeStatement::bindUtf8(int, QByteArrayView) { }
void SqliteNativeStatement::bindDouble(int, double) { }
void SqliteNativeStatement::bindInt64(int, qint64) { }
void SqliteNativeStatement::bindNull(int) { }
bool SqliteNativeStatement::step() { return false; }

} // namespace brevane
