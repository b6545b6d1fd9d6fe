#pragma once

#include <QString>

namespace brevane {

// The file: URI by which SQLite opens a local file (its connections use QSQLITE_OPEN_URI so
// that the mode can forbid creating the file).
class SqliteUri {
public:
    // path is made absolute; mode is SQLite's (ro, rw, rwc). Drive letters (C:/...) and UNC
    // paths (//server/share/...) work as well as Unix paths.
    static QString forFile(const QString &path, const char *mode);
};

} // namespace brevane
