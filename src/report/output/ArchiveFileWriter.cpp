/*
 * Streams a header (magic, page count, paper size) and then one QPicture per page in range into a
 * QSaveFile, which replaces the target only on commit().
 */
#include "ArchiveFileWriter.h"

#include "Error.h"
#include "ReportLayout.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QPainter>
#include <QPicture>
#include <QSaveFile>
#include <algorithm>

namespace brevane {

void ArchiveFileWriter::write(const ReportLayout &layout, const QString &path, int fromPage, int toPage)
{
    const int first = std::max(1, fromPage) - 1;
    const int last = std::min(layout.pageCount(), toPage) - 1;
    QSaveFile file(path);
    auto fail = [&] {
        throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    QDataStream out(&file);
    // A fixed stream version keeps the bytes the same whichever Qt release writes them; a reader
    // must set the same one.
    out.setVersion(QDataStream::Qt_6_4);
    out << QByteArray(magic) << qint32(std::max(0, last - first + 1)) << layout.paperSizeMm();
    for (int page = first; page <= last; ++page) {
        QPicture picture;
        QPainter painter(&picture);
        layout.paintPage(page, painter);
        // Recording has to end before the picture is streamed.
        painter.end();
        out << picture;
    }
    if (out.status() != QDataStream::Ok || !file.commit())
        fail();
}

} // namespace brevane
