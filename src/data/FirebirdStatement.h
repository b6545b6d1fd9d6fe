#pragma once

#include "NativeStatement.h"

namespace brevane {

// A NativeStatement on a QIBASE connection, through the Firebird client.
class FirebirdStatement : public NativeStatement
{
public:
    // nullptr when the build has no the Firebird client.
    static std::unique_ptr<NativeStatement> create(const QSqlDatabase &db, const Options &options);
};

} // namespace brevane
