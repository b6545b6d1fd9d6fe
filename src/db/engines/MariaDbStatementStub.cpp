#include "MariaDbStatement.h"

namespace brevane {

// Built without MariaDB Connector/C (libmariadb-dev): the carriers and the search keep to
// QSqlQuery. Nothing else of the class is compiled, and nothing calls it.
std::unique_ptr<NativeStatement> MariaDbStatement::create(const QSqlDatabase &, const Options &)
{
    return nullptr;
}

} // namespace brevane
