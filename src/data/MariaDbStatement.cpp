#include "MariaDbStatement.h"

namespace brevane {

std::unique_ptr<NativeStatement> MariaDbStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

} // namespace brevane
