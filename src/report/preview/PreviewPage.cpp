/*
 * Shows one page image inside a one-pixel black frame; setting an image fixes the widget to the
 * size that sizeHint derives from it.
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
    setFixedSize(sizeHint());
    update();
}

QSize PreviewPage::sizeHint() const
{
    // An image painted for a scaled screen covers fewer device-independent pixels.
    return m_image.deviceIndependentSize().toSize() + QSize(2, 2);
}

void PreviewPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    // The one-pixel pen reaches one pixel past the rectangle, so one is taken off.
    painter.drawRect(QRect(QPoint(0, 0), sizeHint() - QSize(1, 1)));
    painter.drawImage(QPoint(1, 1), m_image);
}

} // namespace brevane
