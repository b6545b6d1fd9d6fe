#pragma once

#include "NativeStatement.h"

namespace brevane {

// A NativeStatement on a QPSQL connection, through libpq.
class PgStatement : public NativeStatement
{
public:
    // nullptr when the build has no libpq.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);
};

} // namespace brevane
