#pragma once

#include <QSaveFile>
#include <QString>

namespace brevane {

// A text output in UTF-8, written piece by piece and put in place only once everything is
// written. Raises Error "Cannot create file \"<path>\". <reason>".
class TextOutputFile {
public:
    explicit TextOutputFile(const QString &path);
    void write(const QString &text);
    void commit();

private:
    [[noreturn]] void fail();

    QString m_path;
    QSaveFile m_file;
};

} // namespace brevane
