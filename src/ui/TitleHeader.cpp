/*
 * Shows a grid title as a sunken button while the left mouse button is held on it, whatever the
 * style itself does for pressed headers. The press handler records the section in m_pressed, the
 * release handler clears it, and both repaint the viewport so that paintSection picks up the
 * change. Titles that are not pressed and fit the style's label area are left to QHeaderView; the
 * others are drawn here in the rectangle labelRect works out.
 */
#include "TitleHeader.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

namespace brevane {

TitleHeader::TitleHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{ }

// With a margin of 4 and a section from 100 to 180, positions up to 104 and from 176 on count as
// the border.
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
    // logicalIndexAt gives -1 beyond the last section, and -1 in m_pressed means that no title is
    // held.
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

QRect TitleHeader::labelRect(const QStyleOptionHeader &header) const
{
    const QRect styled = style()->subElementRect(QStyle::SE_HeaderLabel, &header, this);
    const int text = header.fontMetrics.horizontalAdvance(header.text);
    if (text <= styled.width())
        return styled;
    // Columns are as wide as their title plus a few pixels, narrower than some styles' label
    // margins (windowsvista): shrink the margins so the title shows whole, clipped to the
    // section when even that is not enough.
    const QRect &section = header.rect;
    // A 50 pixel title in a 60 pixel section gets margins of 5 and a label 50 wide. A 70 pixel
    // title gets margin 0, never a negative one, and is cut at the 60 pixels of the section.
    const int margin = std::max(0, (section.width() - text) / 2);
    return QRect(section.left() + margin, styled.top(), section.width() - 2 * margin, styled.height());
}

void TitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QStyleOptionHeader header;
    initStyleOption(&header);
    initStyleOptionForIndex(&header, logicalIndex);
    header.rect = rect;
    // labelRect reads header.rect as the whole section, so it must run before that rectangle is
    // narrowed to the label below.
    const QRect label = labelRect(header);
    const bool pressed = logicalIndex == m_pressed;
    if (!pressed && label == style()->subElementRect(QStyle::SE_HeaderLabel, &header, this)) {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        return;
    }
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    if (pressed) {
        QStyleOptionButton button;
        // Only the part common to all style options is copied, such as rectangle, state and
        // palette; the button gets no text, as the label is drawn separately.
        button.QStyleOption::operator=(header);
        button.state = (header.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, painter, this);
        header.state |= QStyle::State_Sunken;
    } else {
        style()->drawControl(QStyle::CE_HeaderSection, &header, painter, this);
    }
    // The background has used the full section by now. A pressed title moves one pixel right and
    // down to follow the sunken button.
    header.rect = pressed ? label.translated(1, 1) : label;
    style()->drawControl(QStyle::CE_HeaderLabel, &header, painter, this);
    painter->restore();
}

} // namespace brevane
