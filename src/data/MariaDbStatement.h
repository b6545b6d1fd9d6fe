#pragma once

#include "NativeStatement.h"

namespace brevane {

// A NativeStatement on a QMYSQL connection, through MariaDB Connector/C.
class MariaDbStatement : public NativeStatement
{
public:
    // nullptr when the build has no MariaDB Connector/C.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);
};

} // namespace brevane
