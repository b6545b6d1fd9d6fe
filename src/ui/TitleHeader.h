#pragma once

#include <QHeaderView>

class QStyleOptionHeader;

namespace brevane {

// The grid's title row: title buttons that look pressed while the mouse button is held on
// them and run nothing when released. (Not every style draws a pressed header section.)
class TitleHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TitleHeader(QWidget *parent = nullptr);

    int pressedSection() const { return m_pressed; }
    // Where a section's title is drawn: the style's label rect, or a narrower margin where
    // the style's would cut the title.
    QRect labelRect(const QStyleOptionHeader &header) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool onHandle(int position, int logicalIndex) const;

    int m_pressed = -1;
};

} // namespace brevane
