#pragma once

#include <QString>
#include <QStringList>

namespace brevane {

// Who besides a file's owner may read or change it, as the platform records it: the group and
// other permission bits on Unix, the file's access control list on Windows.
class FileAccess {
public:
    // The accounts other than the owner that may read or change the file (on Windows the system
    // account and the Administrators, who can take any file, do not count), by name; empty when
    // there are none. Sets problem when the file's access cannot be read.
    static QStringList othersWithAccess(const QString &path, QString *problem);

    // The command that leaves only the owner with access to the file, for messages.
    static QString ownerOnlyCommand(const QString &path);
};

} // namespace brevane
