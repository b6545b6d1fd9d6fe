/*
 * Encodes each piece as UTF-8 into a QSaveFile, which collects it in a temporary file; commit()
 * must come last, since an object destroyed without it leaves an earlier file at the path
 * untouched.
 */
#include "TextOutputFile.h"

#include "Error.h"

#include <QDir>

namespace brevane {

TextOutputFile::TextOutputFile(const QString &path)
    : m_path(path)
    , m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly))
        fail();
}

void TextOutputFile::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_file.write(bytes) != bytes.size())
        fail();
}

void TextOutputFile::commit()
{
    if (!m_file.commit())
        fail();
}

void TextOutputFile::fail()
{
    throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(m_path), m_file.errorString()));
}

} // namespace brevane
