#pragma once

#include <QDialog>
#include <QImage>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace brevane {

class ReportLayout;
class PreviewPage;

// The modal print preview: one page at a time, painted only when it is shown, with page
// navigation, zoom, Print (the print dialog) and Close. It opens within the available area of
// its parent's screen, centred on the parent. The keys are a document viewer's: PageUp and
// PageDown a screen or a page, Home and End the first and last page, Ctrl+wheel and Ctrl+Plus
// or Ctrl+Minus zoom.
class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Zoom { WholePage, PageWidth, Percent };
    // Runs one of the preview's own handlers so that an error in it is shown like the errors
    // of the window's handlers (HandlerGuard::run); none set, an error is only logged.
    using HandlerRunner = std::function<void(QWidget *parent, const std::function<void()> &body)>;

    explicit PreviewDialog(
        const ReportLayout &layout, QWidget *parent = nullptr, HandlerRunner runner = HandlerRunner());
    ~PreviewDialog() override;

    int currentPage() const { return m_page; } // 0-based
    void setCurrentPage(int page);
    void setZoomPercent(int percent);
    void setZoom(Zoom zoom);
    Zoom zoom() const { return m_zoom; }
    double scale() const; // device-independent pixels per pixel at 100 %
    // The pages painted so far, in order (a page is painted again on a zoom or a resize).
    const QList<int> &pagesRendered() const { return m_rendered; }
    QImage currentImage() const;
    // The size the preview asks for when the screen has room.
    static constexpr QSize preferredSize { 900, 1000 };

public Q_SLOTS:
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void printReport();
    // A screenful down, or the next page from its top once the bottom shows; and back.
    void pageDown();
    void pageUp();
    void zoomIn();
    void zoomOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void guarded(const std::function<void()> &body);
    void addShortcut(const QKeySequence &key, void (PreviewDialog::*slot)());
    void placeOnScreen();
    void zoomChosen(int index);
    void zoomStep(int direction, QPoint anchor);
    void render();
    void updateControls();
    double fitScale() const;
    int pageDpi() const;

    const ReportLayout &m_layout;
    HandlerRunner m_runner;
    int m_page = 0;
    Zoom m_zoom = Zoom::WholePage;
    int m_percent = 100;
    int m_wheelAngle = 0; // Ctrl+wheel turns not yet a whole zoom step
    QList<int> m_rendered;
    int m_renderedDpi = 0;
    qreal m_renderedRatio = 0;
    QPushButton *m_print;
    QPushButton *m_first;
    QPushButton *m_prior;
    QSpinBox *m_pageNumber;
    QLabel *m_pageCount;
    QPushButton *m_next;
    QPushButton *m_last;
    QComboBox *m_zoomBox;
    QPushButton *m_close;
    QScrollArea *m_scroll;
    PreviewPage *m_view;
};

} // namespace brevane
