/*
 * Shows a laid-out report one page at a time as an image, with controls, keys and the wheel for
 * paging and zooming, and hands the report on to printing. Page and zoom changes set their state
 * first, then call render() to paint the page anew and updateControls() to bring the buttons and
 * boxes in line. Handlers started by signals, shortcuts and view events go through guarded(),
 * which lets the runner deal with exceptions before they reach the event loop. The scale comes
 * either from a fixed percentage or from the size of the scroll area's viewport, which is why the
 * event filter watches that viewport for resizing.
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
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <exception>

#include "Error.h"

namespace brevane {

namespace {

// Must stay in ascending order: zoomStep() takes the first entry above the current scale, or the
// last one below it.
constexpr int percents[] = { 25, 50, 75, 100, 150, 200, 400 };

// Push buttons in a dialog are auto-default unless told otherwise, and Enter in the page-number
// box would then click one of them.
QPushButton *toolButton(const char *name, const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

// Without the window's guard (a tool or a test that builds the preview alone) an error must
// still not cross the event loop.
void runLogged(QWidget *, const std::function<void()> &body)
{
    try {
        body();
    } catch (const Error &error) {
        // The message goes in as an argument, not as the format, so a percent sign in it does no
        // harm.
        qCritical("%s", qPrintable(error.message()));
    } catch (const std::exception &error) {
        qCritical("%s", error.what());
    } catch (...) {
        qCritical("Unknown error");
    }
}

} // namespace

// An empty runner is replaced by runLogged, so guarded() has something to call in either case. The
// closing steps depend on the widgets above them: render() needs the scroll area and the page
// view, and updateControls() touches the buttons and both boxes.
PreviewDialog::PreviewDialog(const ReportLayout &layout, QWidget *parent, HandlerRunner runner)
    : QDialog(parent)
    , m_layout(layout)
    , m_runner(runner ? std::move(runner) : HandlerRunner(&runLogged))
{
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setModal(true);
    setSizeGripEnabled(true);

    auto *top = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_print = toolButton("btnPrint", QStringLiteral("&Print..."), QStringLiteral("Print"), this);
    m_first = toolButton("btnFirstPage", QStringLiteral("|<"), QStringLiteral("First page (Home)"), this);
    m_prior = toolButton("btnPriorPage", QStringLiteral("<"), QStringLiteral("Prior page (Page Up)"), this);
    m_pageNumber = new QSpinBox(this);
    m_pageNumber->setObjectName(QStringLiteral("spnPageNo"));
    // A report without pages still needs a valid range, so the upper end is at least 1.
    m_pageNumber->setRange(1, std::max(1, m_layout.pageCount()));
    // Without this, typing 12 would first render page 1 and then page 12.
    m_pageNumber->setKeyboardTracking(false);
    m_pageCount = new QLabel(QStringLiteral("of %1").arg(m_layout.pageCount()), this);
    m_pageCount->setObjectName(QStringLiteral("lblPageCount"));
    m_next = toolButton("btnNextPage", QStringLiteral(">"), QStringLiteral("Next page (Page Down)"), this);
    m_last = toolButton("btnLastPage", QStringLiteral(">|"), QStringLiteral("Last page (End)"), this);
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("cbxZoom"));
    m_zoomBox->addItem(QStringLiteral("Whole Page"));
    m_zoomBox->addItem(QStringLiteral("Page Width"));
    // The percentage travels as item data, which zoomChosen() and updateControls() read back. The
    // two fitting entries above have none and are known by their indexes 0 and 1.
    for (int p : percents)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(p), p);
    m_zoomBox->setToolTip(QStringLiteral("Zoom (Ctrl+wheel, Ctrl+Plus, Ctrl+Minus)"));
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
    // Built without a parent because setWidget() takes ownership of it.
    m_view = new PreviewPage;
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
    connect(m_first, &QPushButton::clicked, this, [this] { guarded([this] { firstPage(); }); });
    connect(m_prior, &QPushButton::clicked, this, [this] { guarded([this] { priorPage(); }); });
    connect(m_next, &QPushButton::clicked, this, [this] { guarded([this] { nextPage(); }); });
    connect(m_last, &QPushButton::clicked, this, [this] { guarded([this] { lastPage(); }); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // The box counts pages from 1, the dialog from 0.
    connect(m_pageNumber, &QSpinBox::valueChanged, this,
        [this](int n) { guarded([this, n] { setCurrentPage(n - 1); }); });
    // activated() fires only when the user picks an entry, so setting the index from code does not
    // change the zoom again.
    connect(m_zoomBox, &QComboBox::activated, this,
        [this](int index) { guarded([this, index] { zoomChosen(index); }); });

    // A window-wide shortcut takes the key before the control with the focus, except where
    // that control edits text: Home and End then stay within the page-number box.
    addShortcut(QKeySequence(Qt::Key_PageDown), &PreviewDialog::pageDown);
    addShortcut(QKeySequence(Qt::Key_PageUp), &PreviewDialog::pageUp);
    addShortcut(QKeySequence(Qt::Key_Home), &PreviewDialog::firstPage);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), &PreviewDialog::firstPage);
    addShortcut(QKeySequence(Qt::Key_End), &PreviewDialog::lastPage);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), &PreviewDialog::lastPage);
    addShortcut(QKeySequence::ZoomIn, &PreviewDialog::zoomIn);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PreviewDialog::zoomIn);
    addShortcut(QKeySequence::ZoomOut, &PreviewDialog::zoomOut);

    // The viewport is watched for resizing and Ctrl+wheel, the page-number box for the keys it
    // would otherwise keep to itself.
    m_scroll->viewport()->installEventFilter(this);
    m_pageNumber->installEventFilter(this);
    placeOnScreen();
    render();
    updateControls();
}

PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::guarded(const std::function<void()> &body)
{
    m_runner(this, body);
}

void PreviewDialog::addShortcut(const QKeySequence &key, void (PreviewDialog::*slot)())
{
    auto *shortcut = new QShortcut(key, this);
    shortcut->setAutoRepeat(true);
    connect(
        shortcut, &QShortcut::activated, this, [this, slot] { guarded([this, slot] { (this->*slot)(); }); });
}

void PreviewDialog::placeOnScreen()
{
    // Within the available area of the screen the parent window is on, centred on that window
    // as far as the area allows. The window system's frame is not known before the first
    // show; the parent's frame stands for it.
    QWidget *anchor = parentWidget() ? parentWidget()->window() : nullptr;
    // screenAt() gives null if the parent's centre lies off every screen; then the parent's own
    // screen is used, then the primary one. With no screen at all the dialog only gets its
    // preferred size.
    QScreen *screen = anchor ? QGuiApplication::screenAt(anchor->frameGeometry().center()) : nullptr;
    if (!screen && anchor)
        screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(preferredSize);
        return;
    }
    const QRect area = screen->availableGeometry();
    QMargins frame;
    if (windowHandle() && !windowHandle()->frameMargins().isNull())
        frame = windowHandle()->frameMargins();
    else if (anchor && anchor->windowHandle())
        frame = anchor->windowHandle()->frameMargins();
    const QSize chrome(frame.left() + frame.right(), frame.top() + frame.bottom());
    // The minimum size is applied last, so it wins over the screen's size if the two conflict.
    const QSize client = preferredSize.boundedTo(area.size() - chrome).expandedTo(minimumSizeHint());
    resize(client);
    QRect outer(QPoint(0, 0), client + chrome);
    outer.moveCenter(anchor ? anchor->frameGeometry().center() : area.center());
    // right() is the last pixel inside the area, hence the + 1. With an area from 0 to 1919 and a
    // window 1000 wide that would start at 1200, the left edge moves back to 920. The outer max()
    // comes last, so a window wider than the area keeps its left edge in view.
    outer.moveLeft(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())));
    outer.moveTop(std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
    move(outer.topLeft()); // a window's position is that of its frame
}

void PreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Now that the dialog has a window of its own its frame may be known: fit again if the
    // frame makes it stick out.
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (!area.contains(frameGeometry()))
            placeOnScreen();
    }
}

// Clamping lets callers ask for one page before the first or after the last without a check of
// their own. Asking for the page already shown returns before any rendering.
void PreviewDialog::setCurrentPage(int page)
{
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

// Scrolls within the page first and turns it only once the bottom is reached, starting the next
// page at its top. If the whole page fits, the bar has no range and each press turns the page.
void PreviewDialog::pageDown()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() < bar->maximum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (m_page < m_layout.pageCount() - 1) {
        nextPage();
        bar->setValue(bar->minimum());
    }
}

void PreviewDialog::pageUp()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() > bar->minimum()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (m_page > 0) {
        priorPage();
        // Going back continues at the bottom of the earlier page. The maximum is read after
        // priorPage() has rendered, so it belongs to the new page.
        bar->setValue(bar->maximum());
    }
}

void PreviewDialog::setZoomPercent(int percent)
{
    m_zoom = Zoom::Percent;
    // The limits are wider than the zoom list, so percentages outside the list are accepted too.
    m_percent = std::clamp(percent, 10, 800);
    render();
    updateControls();
}

void PreviewDialog::setZoom(Zoom zoom)
{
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

// The keys have no pointer position to go by, so the middle of the view stays in place; the wheel
// passes the pointer's position instead.
void PreviewDialog::zoomIn()
{
    zoomStep(1, m_scroll->viewport()->rect().center());
}

void PreviewDialog::zoomOut()
{
    zoomStep(-1, m_scroll->viewport()->rect().center());
}

void PreviewDialog::zoomStep(int direction, QPoint anchor)
{
    // To the next step of the zoom list from what is shown now (a fitting zoom included),
    // keeping the point of the page under `anchor` (viewport coordinates) where it is.
    const double shown = scale() * 100;
    int target = 0;
    // From a fitted scale of 61.3, zooming in stops at 75, while zooming out runs on through 25
    // and ends with 50. The half percent of slack makes 99.7 count as 100, so the next step in is
    // 150 and not a barely visible change.
    for (int p : percents) {
        if (direction > 0 && p > shown + 0.5) {
            target = p;
            break;
        }
        if (direction < 0 && p < shown - 0.5)
            target = p;
    }
    // Already at or beyond the end of the list in this direction.
    if (target == 0)
        return;
    QScrollBar *h = m_scroll->horizontalScrollBar();
    QScrollBar *v = m_scroll->verticalScrollBar();
    // Point and size have to be taken before setZoomPercent(), which replaces the image they refer
    // to.
    const QPointF onPage = m_view->mapFrom(m_scroll->viewport(), anchor);
    const QSizeF before = m_view->size();
    setZoomPercent(target);
    const QSizeF after = m_view->size();
    // The point is scaled with the page, and the anchor's offset in the viewport is taken off. If
    // the page grows from 800 to 1200 wide, a point at 400 moves to 600; with the anchor at 300
    // the bar goes to 300. The scroll bars limit values outside their range themselves.
    h->setValue(int(std::lround(onPage.x() * after.width() / before.width())) - anchor.x());
    v->setValue(int(std::lround(onPage.y() * after.height() / before.height())) - anchor.y());
}

// A4 at 96 dpi is about 794 by 1123 pixels. In a viewport of 808 by 608 the room is 800 by 600, so
// the ratios are about 1.01 and 0.53, and Whole Page takes the smaller. Page Width looks at the
// width alone and sets aside a vertical scroll bar's width, since the page may then be taller than
// the view.
double PreviewDialog::fitScale() const
{
    // Against the page at the screen's resolution, leaving room for the frame and a scroll bar.
    const QSizeF paper = m_layout.paperSizeMm();
    const double dpi = logicalDpiX();
    const double w = paper.width() / 25.4 * dpi, h = paper.height() / 25.4 * dpi;
    const QSize room = m_scroll->viewport()->size() - QSize(8, 8);
    const double widthScale
        = (room.width() - (m_zoom == Zoom::PageWidth ? m_scroll->verticalScrollBar()->sizeHint().width() : 0))
        / w;
    if (m_zoom == Zoom::PageWidth)
        return widthScale;
    return std::min(widthScale, room.height() / h);
}

double PreviewDialog::scale() const
{
    // A very small viewport can make the fitted scale zero or negative; the floor keeps it
    // positive for the sizes computed from it.
    return std::max(0.05, m_zoom == Zoom::Percent ? m_percent / 100.0 : fitScale());
}

// Rounded to whole dots per inch, so a small change in the fitted scale often gives the same value
// and needs no new image. At 96 dpi, 75 percent gives 72.
int PreviewDialog::pageDpi() const
{
    return std::max(5, int(std::lround(logicalDpiX() * scale())));
}

void PreviewDialog::render()
{
    const QSizeF paper = m_layout.paperSizeMm();
    const int dpi = pageDpi();
    // On a scaled screen the page gets the screen's own pixels, so that its text stays sharp.
    const qreal ratio = devicePixelRatioF();
    // Kept so that the event filter can tell whether a resize really calls for a new image.
    m_renderedDpi = dpi;
    m_renderedRatio = ratio;
    // Device pixels, not logical ones: a page 210 mm wide at 96 dpi and a ratio of 1.5 becomes
    // 1191 pixels wide.
    QImage image(int(std::lround(paper.width() / 25.4 * dpi * ratio)),
        int(std::lround(paper.height() / 25.4 * dpi * ratio)), QImage::Format_RGB32);
    // The image's resolution is what turns the layout's lengths and font sizes into pixels;
    // the painter scales them by the pixel ratio.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so the paper has to be filled before anything is
    // painted on it.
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
    // setValue() would otherwise emit valueChanged() and send a page that is already set through
    // the runner again.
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
    if (watched == m_pageNumber && event->type() == QEvent::ShortcutOverride) {
        // The page-number box keeps Home and End for its text, but not with Ctrl: those
        // still go to the first and last page.
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys on the numeric pad carry an extra modifier, which is masked out so that Ctrl+Home
        // works there as well.
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            // Returning true keeps the event from the spin box, which could claim the key for its
            // text. Left ignored, the key goes on to the dialog's shortcut.
            event->ignore();
            return true;
        }
    }
    if (watched == m_scroll->viewport()) {
        // The fitting zooms follow the view's size.
        if (event->type() == QEvent::Resize && m_zoom != Zoom::Percent) {
            // Rendering only when the resolution or pixel ratio differs saves repainting the page
            // on resizes that leave the rounded scale as it was.
            if (pageDpi() != m_renderedDpi || devicePixelRatioF() != m_renderedRatio)
                guarded([this] { render(); });
        } else if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // A notch is 120; finer wheels add up to one.
                m_wheelAngle += wheel->angleDelta().y();
                const QPoint at = wheel->position().toPoint();
                // An angle of 300 makes two steps and leaves 60 for the next event; turning the
                // other way first uses up what is left.
                while (std::abs(m_wheelAngle) >= 120) {
                    const int direction = m_wheelAngle > 0 ? 1 : -1;
                    m_wheelAngle -= direction * 120;
                    guarded([this, direction, at] { zoomStep(direction, at); });
                }
                // Handled here even when no full notch has been reached yet, so that the scroll
                // area does not scroll as well.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Printing runs inside the same guard as the dialog, so an error from either reaches the runner.
// Cancelling leaves without printing; the settings are read from the dialog after it closes, while
// it still exists on the stack.
void PreviewDialog::printReport()
{
    guarded([this] {
        ReportPrintDialog dialog(m_layout.definition(), m_layout.pageCount(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        PrintJob::run(m_layout, dialog.settings());
    });
}

} // namespace brevane
