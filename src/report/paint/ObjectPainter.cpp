/*
 * Draws a single report object on the painter's device. paint() first offers the object to
 * DrawnObjects. What that declines goes, if it is text, to paintLines() when it may wrap and to
 * paintText() otherwise; the rest goes to paintDrawing(). Boxes arrive in device units while
 * TextMeasure works in thousandths of a millimetre, so m_sx and m_sy convert between the two.
 * paintText() keeps its fonts in m_fonts under the object's address, so objects must neither move
 * nor change font while an ObjectPainter is in use.
 */
#include "ObjectPainter.h"

#include "DrawnObjects.h"
#include "TextMeasure.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace brevane {

namespace {

// Enumeration names from the template are compared without regard to case, so "psclear" and
// "psClear" mean the same.
bool is(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// An inch is 25400 thousandths of a millimetre, so at 600 dpi each one is 600 / 25400, about
// 0.0236 device units. The painter must already be active on its device here, because the
// resolution is read once. Painter and measure are held by reference and must outlive this object.
ObjectPainter::ObjectPainter(QPainter &painter, TextMeasure &measure)
    : m_painter(painter)
    , m_measure(measure)
    , m_sx(painter.device()->logicalDpiX() / 25400.0)
    , m_sy(painter.device()->logicalDpiY() / 25400.0)
{ }

void ObjectPainter::paint(const ReportObject &object, const QRectF &box, const QString &text)
{
    // True means the object has been dealt with, even when little was drawn, so nothing below may
    // paint over it.
    if (DrawnObjects::paint(m_painter, object, box, text))
        return;
    if (isTextKind(object.kind)) {
        const bool multiLine = object.kind == ObjectKind::Memo || object.kind == ObjectKind::DBMemo
            || object.kind == ObjectKind::RichText || object.wordWrap;
        if (multiLine)
            paintLines(object, box, text);
        else
            paintText(object, box, text);
        return;
    }
    paintDrawing(object, box);
}

void ObjectPainter::paintText(const ReportObject &object, const QRectF &rect, const QString &text)
{
    QPaintDevice *device = m_painter.device();
    // The font is resolved against this device, and its metrics are computed on the first use of
    // the object; later calls, for example one per detail row, reuse both.
    auto found = m_fonts.find(&object);
    if (found == m_fonts.end()) {
        const QFont font(TextMeasure::fontOf(object.font), device);
        found = m_fonts.emplace(&object, std::make_pair(font, QFontMetricsF(font, device))).first;
    }
    const QFont &font = found->second.first;
    const QFontMetricsF &metrics = found->second.second;
    m_painter.setFont(font);
    // An auto-sized object gets its background further down, once the width of the text is known.
    if (!object.transparent && !object.autoSize)
        m_painter.fillRect(rect, object.color);
    m_painter.setPen(object.font.color);
    // An empty text leaves a fixed box with its background, and an auto-sized one with nothing at
    // all.
    if (text.isEmpty())
        return;
    // One line at the top of the box; an auto-sized box follows its text and keeps its left
    // edge, centre or right edge; a fixed box cuts what does not fit.
    // Shaped once, for both its width and its drawing.
    QTextLayout shaped(text, font, device);
    // Keeps the shaped glyphs after endLayout(), so that draw() does not shape the text again.
    shaped.setCacheEnabled(true);
    QTextOption option;
    option.setUseDesignMetrics(true); // widths unrounded: the same at every resolution
    shaped.setTextOption(option);
    shaped.beginLayout();
    // The line is given no width, so endLayout() lets it take the whole text without wrapping, and
    // naturalTextWidth() is then the width of all of it.
    QTextLine line = shaped.createLine();
    shaped.endLayout();
    const double textWidth = line.naturalTextWidth();
    double x = rect.left();
    if (object.alignment == Alignment::Center)
        x = rect.center().x() - textWidth / 2;
    else if (object.alignment == Alignment::Right)
        x = rect.right() - textWidth;
    // draw() puts the baseline line.ascent() below the origin, and that ascent grows when a
    // fallback font supplies some glyphs. Correcting by the difference keeps the baseline at the
    // object font's ascent: with 40 for the font and 44 for the line, the origin lies 4 above the
    // box and the baseline still 40 below its top.
    const QPointF origin(x, rect.top() + metrics.ascent() - line.ascent());
    if (object.autoSize) {
        if (!object.transparent)
            m_painter.fillRect(QRectF(x, rect.top(), textWidth, rect.height()), object.color);
        line.draw(&m_painter, origin);
    } else if (textWidth <= rect.width() || object.kind == ObjectKind::Label) {
        // A caption's box was sized to its text at screen metrics, which run a little
        // narrower than the printed font: it is never cut. Data is cut at its box.
        line.draw(&m_painter, origin);
    } else {
        // The save and restore confine the clip to this one text.
        m_painter.save();
        m_painter.setClipRect(rect, Qt::IntersectClip);
        line.draw(&m_painter, origin);
        m_painter.restore();
    }
}

void ObjectPainter::paintLines(const ReportObject &object, const QRectF &rect, const QString &text)
{
    QPaintDevice *device = m_painter.device();
    m_painter.save();
    if (!object.transparent)
        m_painter.fillRect(rect, object.color);
    m_painter.setClipRect(rect, Qt::IntersectClip);
    const QFont font(TextMeasure::fontOf(object.font), device);
    const QFontMetricsF metrics(font, device);
    m_painter.setFont(font);
    m_painter.setPen(object.font.color);
    // The lines the first pass counted, each where the same measure puts it.
    const TextMeasure::Lines lines = m_measure.wrap(object, text, object.mmWidth);
    // Lines advance by the measured line height rather than by this font's own metrics, which
    // keeps the spacing in step with the measure at every resolution.
    double y = rect.top();
    for (const QString &line : lines.lines) {
        // A line that starts inside the box is still drawn, and the clip cuts what hangs below;
        // the first one that starts under the bottom edge ends the loop.
        if (y > rect.bottom())
            break;
        double x = rect.left();
        if (object.alignment != Alignment::Left) {
            const double width = m_measure.mmTextWidth(object, line) * m_sx;
            x = object.alignment == Alignment::Center ? rect.center().x() - width / 2 : rect.right() - width;
        }
        // drawText() takes a point on the baseline, hence the ascent added to the top of the line.
        m_painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += lines.mmLineHeight * m_sy;
    }
    m_painter.restore();
}

// Draws lines, shapes, regions and images; a kind without a branch here leaves the page untouched.
// A pen width below 1 counts as 1 point, which is 600 / 72, about 8.3 device units, on a 600 dpi
// printer.
void ObjectPainter::paintDrawing(const ReportObject &object, const QRectF &rect)
{
    QPaintDevice *device = m_painter.device();
    // Pen widths are in points.
    const double penWidth = std::max(1, object.penWidth) * device->logicalDpiX() / 72.0;
    QPainter &painter = m_painter;
    painter.save();
    if (object.kind == ObjectKind::Line) {
        painter.setPen(QPen(object.penColor, penWidth));
        // An unknown or empty position falls through to the last branch and draws along the top
        // edge.
        const QString position = object.linePosition.toLower();
        if (position == QLatin1String("lpbottom"))
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        else if (position == QLatin1String("lpleft"))
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
        else if (position == QLatin1String("lpright"))
            painter.drawLine(rect.topRight(), rect.bottomRight());
        else
            painter.drawLine(rect.topLeft(), rect.topRight());
        if (object.lineStyle.compare(QLatin1String("lsDouble"), Qt::CaseInsensitive) == 0) {
            // The second line lies inside the box, beside the first.
            const double gap = 2 * penWidth;
            // The gap runs from centre to centre, so two pen widths leave a blank strip one pen
            // wide between the lines.
            if (position == QLatin1String("lpleft"))
                painter.drawLine(rect.topLeft() + QPointF(gap, 0), rect.bottomLeft() + QPointF(gap, 0));
            else if (position == QLatin1String("lpright"))
                painter.drawLine(rect.topRight() - QPointF(gap, 0), rect.bottomRight() - QPointF(gap, 0));
            else if (position == QLatin1String("lpbottom"))
                painter.drawLine(rect.bottomLeft() - QPointF(0, gap), rect.bottomRight() - QPointF(0, gap));
            else
                painter.drawLine(rect.topLeft() + QPointF(0, gap), rect.topRight() + QPointF(0, gap));
        }
    } else if (object.kind == ObjectKind::Shape || object.kind == ObjectKind::Region) {
        // A region is a rectangle framing the objects placed on it.
        const bool noPen = is(object.penStyle, "psClear");
        const bool noFill = object.transparent || is(object.brushStyle, "bsClear");
        painter.setPen(noPen ? QPen(Qt::NoPen) : QPen(object.penColor, penWidth));
        painter.setBrush(noFill ? QBrush(Qt::NoBrush) : QBrush(object.color));
        const QString shape = object.shapeType.toLower();
        QRectF r = rect;
        if (shape == QLatin1String("stsquare") || shape == QLatin1String("stroundsquare")
            || shape == QLatin1String("stcircle")) {
            // The square kinds take the shorter side and stay centred: a box of 300 by 200 gives a
            // square of 200 that starts 50 in from the left.
            const double side = std::min(r.width(), r.height());
            r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        }
        if (shape == QLatin1String("stellipse") || shape == QLatin1String("stcircle"))
            painter.drawEllipse(r);
        else if (shape == QLatin1String("stroundrect") || shape == QLatin1String("stroundsquare"))
            painter.drawRoundedRect(r, 25, 25, Qt::RelativeSize);
        else
            painter.drawRect(r);
    } else if (object.kind == ObjectKind::Image && !object.pictureData.isEmpty()) {
        // The format is recognised from the data itself; data that cannot be decoded gives a null
        // image, and nothing is drawn.
        const QImage image = QImage::fromData(object.pictureData);
        if (!image.isNull()) {
            // An unstretched picture may be larger than its box, and the clip cuts it there.
            painter.setClipRect(rect);
            if (object.stretch) {
                painter.drawImage(rect, image);
            } else {
                // An unstretched picture keeps its physical size. Dots per metre times 0.0254
                // gives dots per inch, with 96 assumed when the image states none: 192 pixels at
                // 96 dpi are 2 inches, or 1200 units on a 600 dpi device.
                const double dpiX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96;
                const double dpiY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 96;
                painter.drawImage(QRectF(rect.topLeft(),
                                      QSizeF(image.width() * device->logicalDpiX() / dpiX,
                                          image.height() * device->logicalDpiY() / dpiY)),
                    image);
            }
        }
    }
    painter.restore();
}

} // namespace brevane
