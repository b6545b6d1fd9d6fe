#include "TitleHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

namespace brevane {

TitleHeader::TitleHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
}

bool TitleHeader::onHandle(int position, int logicalIndex) const
{
    // Near a border the press resizes the column; it presses no title.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int start = sectionViewportPosition(logicalIndex);
    const int end = start + sectionSize(logicalIndex);
    return position - start <= margin || end - position <= margin;
}

void TitleHeader::mousePressEvent(QMouseEvent *event)
{
    QHeaderView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    const int section = logicalIndexAt(x);
    m_pressed = (section >= 0 && !onHandle(x, section)) ? section : -1;
    viewport()->update();
}

void TitleHeader::mouseReleaseEvent(QMouseEvent *event)
{
    QHeaderView::mouseReleaseEvent(event);
    if (m_pressed >= 0) {
        m_pressed = -1;
        viewport()->update();
    }
}

void TitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    if (logicalIndex != m_pressed) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        return;
    }
    QStyleOptionHeader header;
    initStyleOption(&header);
    initStyleOptionForIndex(&header, logicalIndex);
    header.rect = rect;
    QStyleOptionButton button;
    button.QStyleOption::operator=(header);
    button.state = (header.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, painter, this);
    header.rect = rect.translated(1, 1);
    header.state |= QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_HeaderLabel, &header, painter, this);
    painter->restore();
}

} // namespace brevane
