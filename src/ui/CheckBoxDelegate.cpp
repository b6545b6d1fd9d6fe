/*
 * Draws a cell's flag as a check box in two layers: the style paints an ordinary cell emptied of
 * its text, then the indicator goes on top. isTicked() decides the state here and in the grid's
 * flip, so what is shown and what is toggled agree. Editing is switched off, which leaves input to
 * the grid.
 */
#include "CheckBoxDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace brevane {

bool CheckBoxDelegate::isTicked(const QString &text)
{
    return text.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

QRect CheckBoxDelegate::boxRect(const QRect &cell)
{
    // A 40 x 17 cell at the origin has its centre at (19, 8), so the box starts at (13, 2).
    QRect box(0, 0, boxSize, boxSize);
    box.moveCenter(cell.center());
    return box;
}

void CheckBoxDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Has to be read before the text is cleared below, or no box would show a tick.
    const bool ticked = isTicked(cell.text);
    // The cell's background, selection and focus as for any cell, without text or item check.
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QStyleOptionButton box;
    box.rect = boxRect(option.rect);
    box.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    box.palette = option.palette;
    box.direction = option.direction;
    box.fontMetrics = option.fontMetrics;
    painter->save();
    // Keeps the box inside its own cell when the column is narrower than the box.
    painter->setClipRect(option.rect);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    painter->restore();
}

QSize CheckBoxDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(boxSize + 4, boxSize + 2));
}

QWidget *CheckBoxDelegate::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}

bool CheckBoxDelegate::editorEvent(
    QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &)
{
    // Clicks and keys on the box are the grid's: a single click must not flip it.
    return false;
}

} // namespace brevane
