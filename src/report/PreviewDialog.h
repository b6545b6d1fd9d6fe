#pragma once

#include <QDialog>
#include <QImage>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace brevane {

class ReportLayout;
class PreviewPage;

// The modal print preview: one page at a time, painted only when it is shown, with page
// navigation, zoom, Print (the print dialog) and Close.
class PreviewDialog : public QDialog {
    Q_OBJECT

public:
    enum class Zoom { WholePage, PageWidth, Percent };

    explicit PreviewDialog(const ReportLayout &layout, QWidget *parent = nullptr);
    ~PreviewDialog() override;

    int currentPage() const { return m_page; } // 0-based
    void setCurrentPage(int page);
    void setZoomPercent(int percent);
    void setZoom(Zoom zoom);
    double scale() const; // device pixels per pixel at 100 %
    // The pages painted so far, in order (a page is painted again on a zoom or a resize).
    const QList<int> &pagesRendered() const { return m_rendered; }
    QImage currentImage() const;

public Q_SLOTS:
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void printReport();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void zoomChosen(int index);
    void render();
    void updateControls();
    double fitScale() const;
    int pageDpi() const;

    const ReportLayout &m_layout;
    int m_page = 0;
    Zoom m_zoom = Zoom::WholePage;
    int m_percent = 100;
    QList<int> m_rendered;
    int m_renderedDpi = 0;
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
