#pragma once

#include "ReportDefinition.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace brevane {

// The seam to the objects that components of their own draw (bar codes, rich text): the layout
// hands over the object, its box in device units and the text it shows.
class DrawnObjects {
public:
    // Paints `object` when its kind is one of theirs; false otherwise.
    static bool paint(QPainter &painter, const ReportObject &object, const QRectF &box, const QString &text);
    // The height in thousandths of a mm that a rich text needs at `mmWidth`; -1 when no component
    // measures it (the object keeps its height).
    static int richTextHeight(const ReportObject &object, const QString &text, int mmWidth);
};

} // namespace brevane
