/*
 * Encodes a text as UTF-8 and saves it through a QSaveFile, raising Error when a step fails.
 */
#include "TextOutputFile.h"

#include "Error.h"

#include <QDir>
#include <QSaveFile>

namespace brevane {

void TextOutputFile::write(const QString &path, const QString &text)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // Until commit succeeds, an existing file at the path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

} // namespace brevane
