#pragma once

#include <QHeaderView>

namespace brevane {

// The grid's indicator column: a narrow vertical header that marks the current row with an
// arrow while browsing, an I-beam while the row is being edited and an asterisk while it is
// being inserted (the model's IndicatorRole).
class IndicatorHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit IndicatorHeader(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

} // namespace brevane
