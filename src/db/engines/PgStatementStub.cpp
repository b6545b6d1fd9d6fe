#include "PgStatement.h"

namespace brevane {

// Built without libpq: the carriers and the search keep to QSqlQuery. Nothing else of the
// class is compiled, and nothing calls it.
std::unique_ptr<NativeStatement> PgStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

std::function<void()> PgStatement::connectionBreaker(const QSqlDatabase &)
{
    return {};
}

} // namespace brevane
