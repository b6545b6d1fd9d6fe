/*
 * Ignores both arguments and gives nullptr, which NativeStatement::create passes on.
 */
#include "FirebirdStatement.h"

namespace brevane {

std::unique_ptr<NativeStatement> FirebirdStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

} // namespace brevane
