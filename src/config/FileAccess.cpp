/*
 * Answers from the file's permission bits. It defines the same two functions as
 * FileAccessWindows.cpp, so a build can link only one of the two.
 */
#include "FileAccess.h"

#include <QFileInfo>

namespace brevane {

QStringList FileAccess::othersWithAccess(const QString &path, QString *problem)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *problem = QStringLiteral("Cannot read the permissions of %1: no such file").arg(path);
        return {};
    }
    QStringList others;
    const QFileDevice::Permissions permissions = info.permissions();
    // Execute bits do not count: 0640 gives group, 0604 gives others, 0711 and 0600 give an empty
    // list.
    if (permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup))
        others << QStringLiteral("group");
    if (permissions & (QFileDevice::ReadOther | QFileDevice::WriteOther))
        others << QStringLiteral("others");
    return others;
}

QString FileAccess::ownerOnlyCommand(const QString &) { return QStringLiteral("chmod 600"); }

} // namespace brevane
