#include "SqliteUri.h"

#include <QFileInfo>
#include <QUrl>

namespace brevane {

QString SqliteUri::forFile(const QString &path, const char *mode)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString query = QStringLiteral("mode=") + QLatin1String(mode);
    // QUrl would make the server of a UNC path the URI's authority, which SQLite refuses.
    // Behind an empty authority the whole path stays the path.
    if (absolute.startsWith(QLatin1String("//")))
        return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")) + u'?'
            + query;
    QUrl url = QUrl::fromLocalFile(absolute);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace brevane
