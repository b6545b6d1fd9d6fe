#pragma once

#include <QStyledItemDelegate>

namespace brevane {

// The SEL column: a standard 13 x 13 check box centred in the cell, ticked when the cell's
// text is "T" in any letter case. It opens no editor; the grid flips the flag.
class CheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int boxSize = 13;

    using QStyledItemDelegate::QStyledItemDelegate;

    static bool isTicked(const QString &text);
    static QRect boxRect(const QRect &cell);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
};

} // namespace brevane
