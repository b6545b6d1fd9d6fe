#pragma once

#include "ReportDefinition.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <unordered_map>

class QPainter;

namespace brevane {

class TextMeasure;

// Paints one object into its box on one page's device: texts on one line or, for memos and
// wrapped texts, on the lines TextMeasure breaks them into; lines, shapes, regions, images;
// the rest through DrawnObjects. Fonts and their metrics are made once per page.
class ObjectPainter
{
public:
    ObjectPainter(QPainter &painter, TextMeasure &measure);

    // `box` in device units; `text` what the object shows.
    void paint(const ReportObject &object, const QRectF &box, const QString &text);

private:
    void paintText(const ReportObject &object, const QRectF &box, const QString &text);
    void paintLines(const ReportObject &object, const QRectF &box, const QString &text);
    void paintDrawing(const ReportObject &object, const QRectF &box);

    QPainter &m_painter;
    TextMeasure &m_measure;
    double m_sx, m_sy; // device units per thousandth of a mm
    std::unordered_map<const ReportObject *, std::pair<QFont, QFontMetricsF>> m_fonts;
};

} // namespace brevane
