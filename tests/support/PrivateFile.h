#pragma once

#include <QByteArray>
#include <QString>

namespace brevane::test {

// Writes a file that only its owner may read and change: mode 600, or on Windows an access list
// naming the owner alone (a new file would take its directory's list, which may let others
// read). With othersMayRead, every account may read it as well. Raises brevane::Error.
void writePrivateFile(const QString &path, const QByteArray &content, bool othersMayRead = false);

} // namespace brevane::test
