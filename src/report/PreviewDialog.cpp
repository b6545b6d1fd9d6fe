/*
 * Shows a laid-out report one page at a time in a modal dialog and starts printing from it.
 * Buttons, keys and the page box all lead to setCurrentPage(), and zoom choices to setZoom() or
 * setZoomPercent(); each changes the state, then calls render() and updateControls(). render()
 * paints the current page into an image at a resolution derived from the zoom and hands it to the
 * PreviewPage. Resizing the view renders again only for the fitting zooms. The layout is held by
 * reference, so it must outlive the dialog.
 */
#include "PreviewDialog.h"

#include "ObjectSupport.h"
#include "PreviewPage.h"
#include "PrintJob.h"
#include "ReportLayout.h"
#include "ReportPrintDialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "Error.h"

namespace brevane {

namespace {

// Each value is also the item data of its zoom box entry, which zoomChosen() and updateControls()
// rely on.
constexpr int percents[] = { 25, 50, 75, 100, 150, 200, 400 };

QPushButton *toolButton(const char *name, const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    // Push buttons in a QDialog are auto-default otherwise, and Enter in the page box would then
    // click one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

PreviewDialog::PreviewDialog(const ReportLayout &layout, QWidget *parent)
    : QDialog(parent)
    , m_layout(layout)
{
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setModal(true);
    setSizeGripEnabled(true);

    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_print = toolButton("btnPrint", QStringLiteral("&Print..."), QStringLiteral("Print"), this);
    m_first = toolButton("btnFirstPage", QStringLiteral("|<"), QStringLiteral("First page"), this);
    m_prior = toolButton("btnPriorPage", QStringLiteral("<"), QStringLiteral("Prior page"), this);
    m_pageNumber = new QSpinBox(this);
    m_pageNumber->setObjectName(QStringLiteral("spnPageNo"));
    // The upper bound is at least 1, so a layout without pages does not give the range 1 to 0.
    m_pageNumber->setRange(1, std::max(1, m_layout.pageCount()));
    // The value is reported only once typing is finished; otherwise entering 12 would render page
    // 1 on the way.
    m_pageNumber->setKeyboardTracking(false);
    m_pageCount = new QLabel(QStringLiteral("of %1").arg(m_layout.pageCount()), this);
    m_pageCount->setObjectName(QStringLiteral("lblPageCount"));
    m_next = toolButton("btnNextPage", QStringLiteral(">"), QStringLiteral("Next page"), this);
    m_last = toolButton("btnLastPage", QStringLiteral(">|"), QStringLiteral("Last page"), this);
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("cbxZoom"));
    // The two fitting zooms must stay at indexes 0 and 1, which zoomChosen() and updateControls()
    // use as fixed numbers.
    m_zoomBox->addItem(QStringLiteral("Whole Page"));
    m_zoomBox->addItem(QStringLiteral("Page Width"));
    for (int p : percents)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(p), p);
    m_close = toolButton("btnClose", QStringLiteral("&Close"), QStringLiteral("Close"), this);
    for (QWidget *w : { static_cast<QWidget *>(m_print), static_cast<QWidget *>(m_first),
             static_cast<QWidget *>(m_prior), static_cast<QWidget *>(m_pageNumber),
             static_cast<QWidget *>(m_pageCount), static_cast<QWidget *>(m_next),
             static_cast<QWidget *>(m_last), static_cast<QWidget *>(m_zoomBox) })
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(m_close);
    top->addLayout(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrPreview"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PreviewPage;
    // The scroll area takes ownership of the page widget, which is why it is created without a
    // parent.
    m_scroll->setWidget(m_view);
    top->addWidget(m_scroll, 1);

    // What the template holds that does not print, each kind named once, so that nobody takes
    // a missing object for missing data.
    const QStringList notPrinted = ObjectSupport::kindsNotPrinted(m_layout.definition());
    if (!notPrinted.isEmpty()) {
        auto *status = new QLabel(QStringLiteral("Not printed: %1").arg(notPrinted.join(QStringLiteral(", "))), this);
        status->setObjectName(QStringLiteral("lblNotPrinted"));
        status->setWordWrap(true);
        status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        top->addWidget(status);
    }

    connect(m_print, &QPushButton::clicked, this, &PreviewDialog::printReport);
    connect(m_first, &QPushButton::clicked, this, &PreviewDialog::firstPage);
    connect(m_prior, &QPushButton::clicked, this, &PreviewDialog::priorPage);
    connect(m_next, &QPushButton::clicked, this, &PreviewDialog::nextPage);
    connect(m_last, &QPushButton::clicked, this, &PreviewDialog::lastPage);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // The box counts from 1 and m_page from 0: entering 3 shows page index 2.
    connect(m_pageNumber, &QSpinBox::valueChanged, this, [this](int n) { setCurrentPage(n - 1); });
    connect(m_zoomBox, &QComboBox::activated, this, &PreviewDialog::zoomChosen);

    m_scroll->viewport()->installEventFilter(this);
    resize(900, 1000);
    // The first page needs an explicit render, because setCurrentPage(0) returns early while
    // m_page is already 0.
    render();
    updateControls();
}

PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::setCurrentPage(int page)
{
    // Out-of-range requests land on the nearest page, so priorPage() and nextPage() need no
    // checks: at either end the page stays the same and nothing is painted again.
    page = std::clamp(page, 0, m_layout.pageCount() - 1);
    if (page == m_page)
        return;
    m_page = page;
    render();
    updateControls();
}

void PreviewDialog::firstPage()
{
    setCurrentPage(0);
}
void PreviewDialog::priorPage()
{
    setCurrentPage(m_page - 1);
}
void PreviewDialog::nextPage()
{
    setCurrentPage(m_page + 1);
}
void PreviewDialog::lastPage()
{
    setCurrentPage(m_layout.pageCount() - 1);
}

void PreviewDialog::setZoomPercent(int percent)
{
    m_zoom = Zoom::Percent;
    // The range is wider than the list in the zoom box: 1000 becomes 800 and 5 becomes 10.
    m_percent = std::clamp(percent, 10, 800);
    render();
    updateControls();
}

void PreviewDialog::setZoom(Zoom zoom)
{
    // Passing Zoom::Percent returns to the percentage last set, 100 at first.
    m_zoom = zoom;
    render();
    updateControls();
}

void PreviewDialog::zoomChosen(int index)
{
    if (index == 0)
        setZoom(Zoom::WholePage);
    else if (index == 1)
        setZoom(Zoom::PageWidth);
    else
        setZoomPercent(m_zoomBox->itemData(index).toInt());
}

double PreviewDialog::fitScale() const
{
    // Against the page at the screen's resolution, leaving room for the frame and a scroll bar.
    const QSizeF paper = m_layout.paperSizeMm();
    const double dpi = logicalDpiX();
    const double w = paper.width() / 25.4 * dpi, h = paper.height() / 25.4 * dpi;
    const QSize room = m_scroll->viewport()->size() - QSize(8, 8);
    // Page Width sets aside the scroll bar's width beforehand, so that its appearance does not
    // cover part of the page.
    const double widthScale
        = (room.width() - (m_zoom == Zoom::PageWidth ? m_scroll->verticalScrollBar()->sizeHint().width() : 0))
        / w;
    if (m_zoom == Zoom::PageWidth)
        return widthScale;
    // The tighter side decides. For A4 at 96 dpi, about 794 by 1123 pixels, a viewport of 900 by
    // 850 leaves 892 by 842, giving 1.12 and 0.75, so 0.75 is used.
    return std::min(widthScale, room.height() / h);
}

double PreviewDialog::scale() const
{
    // A very small viewport can make the fitted scale zero or negative; the floor keeps it
    // positive.
    return std::max(0.05, m_zoom == Zoom::Percent ? m_percent / 100.0 : fitScale());
}

int PreviewDialog::pageDpi() const
{
    // Zoom works by changing the resolution, not by stretching an image: 150 % on a 96 dpi screen
    // paints the page at 144 dpi.
    return std::max(5, int(std::lround(logicalDpiX() * scale())));
}

void PreviewDialog::render()
{
    const QSizeF paper = m_layout.paperSizeMm();
    const int dpi = pageDpi();
    m_renderedDpi = dpi;
    QImage image(int(std::lround(paper.width() / 25.4 * dpi)), int(std::lround(paper.height() / 25.4 * dpi)),
        QImage::Format_RGB32);
    // The image's resolution is what turns the layout's lengths and font sizes into pixels.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    // A new QImage has undefined pixels, so the paper has to be filled before the page is painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_layout.paintPage(m_page, painter);
    // The painter must let go of the image before it is moved into the view.
    painter.end();
    m_rendered << m_page;
    m_view->setImage(std::move(image));
}

QImage PreviewDialog::currentImage() const
{
    return m_view->image();
}

void PreviewDialog::updateControls()
{
    const int last = m_layout.pageCount() - 1;
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    m_next->setEnabled(m_page < last);
    m_last->setEnabled(m_page < last);
    // Without the blocker, setValue() would emit valueChanged and call setCurrentPage() again from
    // here.
    const QSignalBlocker blocker(m_pageNumber);
    m_pageNumber->setValue(m_page + 1);
    const QSignalBlocker zoomBlocker(m_zoomBox);
    if (m_zoom == Zoom::WholePage)
        m_zoomBox->setCurrentIndex(0);
    else if (m_zoom == Zoom::PageWidth)
        m_zoomBox->setCurrentIndex(1);
    else {
        const int index = m_zoomBox->findData(m_percent);
        if (index >= 0)
            m_zoomBox->setCurrentIndex(index);
        else
            m_zoomBox->setEditText(QStringLiteral("%1%").arg(m_percent));
    }
}

bool PreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The fitting zooms follow the view's size.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_zoom != Zoom::Percent) {
        // A new image can show or hide scroll bars and so resize the viewport again; skipping an
        // unchanged resolution avoids painting the same image twice.
        if (pageDpi() != m_renderedDpi)
            render();
    }
    return QDialog::eventFilter(watched, event);
}

void PreviewDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        nextPage();
        return;
    case Qt::Key_PageUp:
        priorPage();
        return;
    case Qt::Key_Home:
        // Home and End turn pages only with Ctrl; without it they go on to QDialog like any other
        // key.
        if (event->modifiers() & Qt::ControlModifier) {
            firstPage();
            return;
        }
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier) {
            lastPage();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void PreviewDialog::printReport()
{
    ReportPrintDialog dialog(m_layout.definition(), m_layout.pageCount(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // This runs inside the preview's own event loop, so nothing may escape from here.
    try {
        PrintJob::run(m_layout, dialog.settings());
    } catch (const Error &error) {
        QString text = error.message();
        // Adds a full stop when the last character's code is above that of '.': a final letter
        // gets one, a final '.' or ')' does not. The empty test protects back().
        if (!text.isEmpty() && text.back().unicode() > '.')
            text += QLatin1Char('.');
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), text);
    } catch (const std::exception &error) {
        QMessageBox::critical(
            this, QGuiApplication::applicationDisplayName(), QString::fromLocal8Bit(error.what()));
    }
}

} // namespace brevane
