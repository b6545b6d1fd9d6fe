#include "TemplateLoader.h"

#include "CodePages.h"
#include "ComponentStream.h"
#include "Error.h"
#include "RegularFile.h"
#include "TemplateMapping.h"

#include <QFile>
#include <QFileInfo>

namespace brevane {

QByteArray TemplateLoader::readTemplateFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw Error(QStringLiteral("File not found: %1").arg(path));
    QFile file(path);
    QString why;
    if (!RegularFile::open(file, &why))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, why));
    // Read at most one byte past the limit. The file is a regular one, so its size says how much
    // to ask for: asking for the limit itself would reserve that much memory at every Print.
    constexpr qint64 limit = ComponentStreamLimits::maxInputBytes;
    const qint64 expected = qMin(file.size(), limit);
    QByteArray data = file.read(expected + 1);
    if (data.size() > expected && data.size() <= limit) // it grew while being read
        data += file.read(limit + 1 - data.size());
    if (data.size() > ComponentStreamLimits::maxInputBytes)
        throw Error(QStringLiteral("The template file \"%1\" is too large").arg(path));
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    if (ComponentStream::detectForm(data) == ComponentStream::Form::Unknown)
        throw Error(QStringLiteral("Invalid Template Format"));
    return data;
}

ComponentObject TemplateLoader::parse(const QString &path, const QByteArray &data)
{
    try {
        return ComponentStream::parse(data);
    } catch (const ComponentStreamError &error) {
        // Said as an editor would point at it: the file, then where in it.
        throw Error(QStringLiteral("%1, %2: %3")
                        .arg(QFileInfo(path).fileName(), error.position().text(), error.reason()));
    }
}

ReportDefinition TemplateLoader::load(const QString &path, TemplateErrorHandler &handler)
{
    const ComponentObject root = parse(path, readTemplateFile(path));
    if (!CodePages::isSupported(CodePages::defaultCodePage()))
        throw Error(
            QStringLiteral("The code page %1 set for templates ([Templates] CodePage) is not known to "
                           "this system")
                .arg(CodePages::defaultCodePage()));
    TemplateMapping mapping(handler, QFileInfo(path).fileName());
    return mapping.map(root);
}

} // namespace brevane
