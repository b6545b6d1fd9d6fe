#pragma once

#include <QString>

namespace brevane {

// Writes a whole text output in UTF-8, replacing the file only once everything is written.
// Raises Error "Cannot create file \"<path>\". <reason>".
class TextOutputFile {
public:
    static void write(const QString &path, const QString &text);
};

} // namespace brevane
