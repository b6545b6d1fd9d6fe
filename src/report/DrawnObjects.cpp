/*
 * Draws no report object: paint() returns false and richTextHeight() returns -1 for every input.
 */
#include "DrawnObjects.h"

namespace brevane {

bool DrawnObjects::paint(QPainter &, const ReportObject &, const QRectF &, const QString &)
{
    return false;
}

int DrawnObjects::richTextHeight(const ReportObject &, const QString &, int)
{
    return -1;
}

} // namespace brevane
