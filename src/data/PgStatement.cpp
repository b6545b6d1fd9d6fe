/*
 * Ignores both arguments and gives nullptr, which NativeStatement::create passes on.
 */
#include "PgStatement.h"

namespace brevane {

std::unique_ptr<NativeStatement> PgStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

} // namespace brevane
