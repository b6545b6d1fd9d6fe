/*
 * Shows one page image inside a black frame one pixel wide, and keeps its own size matched to that
 * image.
 */
#include "PreviewPage.h"

#include <QPainter>

namespace brevane {

PreviewPage::PreviewPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pvPage"));
}

void PreviewPage::setImage(QImage image)
{
    m_image = std::move(image);
    setFixedSize(m_image.size() + QSize(2, 2));
    update();
}

QSize PreviewPage::sizeHint() const
{
    return m_image.size() + QSize(2, 2);
}

void PreviewPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    // For a 100 by 200 image the outline covers 102 by 202 pixels, the widget's full size.
    painter.drawRect(QRect(QPoint(0, 0), m_image.size() + QSize(1, 1)));
    painter.drawImage(QPoint(1, 1), m_image);
}

} // namespace brevane
