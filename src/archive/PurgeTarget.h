#pragma once

#include <QString>
#include <vector>

namespace brevane {

// One of the purge's deletes, as the archive reads and restores its rows: the table on the
// database named databaseName (Session::appDatabaseName...), its key column, and whether the
// key is matched as the item code itself or as the link id prefix "<code>-".
struct PurgeTarget
{
    QString databaseName;
    QString table;
    QString column;
    bool byPrefix = false;
};

using PurgeTargets = std::vector<PurgeTarget>;

} // namespace brevane
