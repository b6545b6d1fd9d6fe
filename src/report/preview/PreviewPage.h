#pragma once

#include <QImage>
#include <QWidget>

namespace brevane {

// Shows one rendered page image inside the preview's scroll area.
class PreviewPage : public QWidget {
    Q_OBJECT

public:
    explicit PreviewPage(QWidget *parent = nullptr);
    void setImage(QImage image);
    const QImage &image() const { return m_image; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

} // namespace brevane
