#include "FirebirdStatement.h"

namespace brevane {

// Built without the Firebird client (firebird-dev): the carriers keep to QSqlQuery.
std::unique_ptr<NativeStatement> FirebirdStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

std::function<void()> FirebirdStatement::connectionBreaker(const QSqlDatabase &)
{
    return {};
}

std::unique_ptr<NativeTransaction> FirebirdStatement::beginTransaction(
    const QSqlDatabase &, const Options &, QSqlError *, bool)
{
    return nullptr;
}

} // namespace brevane
