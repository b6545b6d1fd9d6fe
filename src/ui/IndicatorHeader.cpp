#include "IndicatorHeader.h"

#include "WorkingTableModel.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QStyleOption>

namespace brevane {

namespace {

constexpr int indicatorWidth = 12;

void paintArrow(QPainter *p, const QRect &r, const QColor &color)
{
    // The triangle is h tall and h / 2 wide. In a section 12 pixels wide starting at 0,
    // center().x() is 5, so the base stands at x = 2 and the tip at x = 6.
    const int h = 8;
    const int x = r.center().x() - h / 4 - 1;
    const int y = r.center().y();
    QPainterPath path;
    path.moveTo(x, y - h / 2);
    path.lineTo(x + h / 2, y);
    path.lineTo(x, y + h / 2);
    path.closeSubpath();
    p->fillPath(path, color);
}

void paintIBeam(QPainter *p, const QRect &r, const QColor &color)
{
    const int x = r.center().x();
    // Both end rows are drawn, so the beam covers 10 pixel rows, from 5 above the centre to 4
    // below.
    const int top = r.center().y() - 5;
    const int bottom = r.center().y() + 4;
    p->setPen(QPen(color, 1));
    p->drawLine(x, top, x, bottom);
    p->drawLine(x - 2, top, x + 2, top);
    p->drawLine(x - 2, bottom, x + 2, bottom);
}

void paintAsterisk(QPainter *p, const QRect &r, const QColor &color)
{
    const QPoint c = r.center();
    p->setPen(QPen(color, 1));
    p->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
    p->drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
    p->drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
}

} // namespace

IndicatorHeader::IndicatorHeader(QWidget *parent)
    : QHeaderView(Qt::Vertical, parent)
{
    // Rows of one height from the font, never sized to their contents (cheap with many rows).
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

QSize IndicatorHeader::sizeHint() const
{
    // The fixed width keeps the column narrow whatever the row labels would need.
    return QSize(indicatorWidth, defaultSectionSize());
}

void IndicatorHeader::paintEvent(QPaintEvent *event)
{
    // An area wholly below the last row (a grid scrolled to its end leaves one) has no
    // section at its top, and QHeaderView then paints every section from the first, a style
    // call each: a million of them for a few pixels after a search of a million rows. It is
    // the header's empty area only.
    const QRect area = event->rect();
    if (count() > 0 && area.top() >= length() - offset()) {
        QPainter painter(viewport());
        QStyleOption option;
        option.initFrom(this);
        option.state &= ~QStyle::State_Horizontal;
        option.rect = area;
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
        return;
    }
    QHeaderView::paintEvent(event);
}

void IndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The style restores its clip as an empty region when there was none: keep it to itself.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    if (!model())
        return;
    const QVariant v = model()->headerData(logicalIndex, Qt::Vertical, WorkingTableModel::IndicatorRole);
    if (!v.isValid())
        return;
    painter->save();
    // The marks are a few pixels across, and smoothing would blur their edges.
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor color = palette().color(QPalette::ButtonText);
    switch (v.toInt()) {
    case WorkingTableModel::BrowseIndicator:
        paintArrow(painter, rect, color);
        break;
    case WorkingTableModel::EditIndicator:
        paintIBeam(painter, rect, color);
        break;
    case WorkingTableModel::InsertIndicator:
        paintAsterisk(painter, rect, color);
        break;
    // An unknown value draws nothing but still reaches the restore() that balances the save()
    // above.
    default:
        break;
    }
    painter->restore();
}

} // namespace brevane
