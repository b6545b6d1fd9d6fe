#include "DrawnObjects.h"

#include "BarcodeRenderer.h"
#include "RichTextReader.h"
#include "TextMeasure.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>

namespace brevane {

bool DrawnObjects::paint(
    QPainter &painter, const ReportObject &object, const QRectF &box, const QString &text)
{
    switch (object.kind) {
    case ObjectKind::RichText:
        if (!object.transparent)
            painter.fillRect(box, object.color);
        RichTextReader::paint(painter, box, text, object.font);
        return true;
    case ObjectKind::BarCode:
    case ObjectKind::DBBarCode: {
        QPaintDevice *device = painter.device();
        if (!object.transparent)
            painter.fillRect(box, object.color);
        const QFont font(TextMeasure::fontOf(object.font), device);
        if (!BarcodeRenderer::paint(painter, box, device->logicalDpiX() / 25400.0,
                device->logicalDpiY() / 25400.0, object.barcode, text, font, object.font.color)
            && !text.isEmpty()) {
            // Data the symbology refuses, or a build without an encoder: the data itself shows.
            painter.save();
            painter.setFont(font);
            painter.setPen(object.font.color);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
            painter.restore();
        }
        return true;
    }
    default:
        return false;
    }
}

int DrawnObjects::richTextHeight(const ReportObject &object, const QString &text, int mmWidth)
{
    // The first pass asks for every row; a text that is the same on every row (a rich text of the
    // template, not of a data field) is laid out once.
    static QHash<QString, int> heights;
    const FontSpec &f = object.font;
    const QString key = QStringLiteral("%1|%2|%3%4%5%6|%7|%8|")
                            .arg(f.name)
                            .arg(f.size)
                            .arg(int(f.bold))
                            .arg(int(f.italic))
                            .arg(int(f.underline))
                            .arg(int(f.strikeOut))
                            .arg(f.color.rgba())
                            .arg(mmWidth)
        + text;
    if (const auto found = heights.constFind(key); found != heights.cend())
        return *found;
    if (heights.size() > 512)
        heights.clear();
    const int height = RichTextReader::mmHeight(text, mmWidth, f);
    heights.insert(key, height);
    return height;
}

} // namespace brevane
