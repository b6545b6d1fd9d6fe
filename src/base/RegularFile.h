#pragma once

#include <QFile>
#include <QString>

namespace brevane {

// Opening a file the program reads at start or on a click (alias, credentials, template):
// a FIFO would block the open or the read for ever, a device or a directory is never what
// was meant. Only a regular file (or a link to one) is opened, and a FIFO is not waited on.
class RegularFile
{
public:
    // Opens file (its name set) read-only. On failure returns false and sets *why to the
    // reason without the path, e.g. "It is not a regular file (a named pipe)".
    static bool open(QFile &file, QString *why);
};

} // namespace brevane
