#include "Tfrm_Brevane.h"

#include "ui_Tfrm_Brevane.h"

#include "Abort.h"
#include "ApplicationLook.h"
#include "CandidateSearch.h"
#include "DBGrid.h"
#include "Error.h"
#include "HandlerGuard.h"
#include "ListingPrint.h"
#include "MessageDialogs.h"
#include "Purge.h"
#include "PurgeArchiver.h"
#include "PurgePreview.h"
#include "Report.h"
#include "Session.h"
#include "StatementQuery.h"
#include "Text.h"
#include "TextViewDialog.h"
#include "WorkingTable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QUrl>
#include <QSignalBlocker>
#include <optional>

namespace brevane {

Tfrm_Brevane::Tfrm_Brevane(AliasConfig config, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
            | Qt::WindowCloseButtonHint)
    , m_ui(std::make_unique<Ui::Tfrm_Brevane>())
    , m_tblTmpTable(std::make_unique<WorkingTable>())
    , m_session(std::make_unique<Session>(std::move(config)))
    , m_qryApp(std::make_unique<StatementQuery>(*m_session, QString::fromLatin1(Session::appDatabaseName)))
    , m_qryStk(std::make_unique<StatementQuery>(*m_session, QString::fromLatin1(Session::stockDatabaseName)))
{
    m_ui->setupUi(this);
    applyFonts();
    // The count label is drawn in the hot-track colour.
    QPalette countPalette = m_ui->lblDisplay->palette();
    countPalette.setColor(QPalette::WindowText, countPalette.color(QPalette::Link));
    m_ui->lblDisplay->setPalette(countPalette);
    // Labels size themselves to their text in the form's font.
    m_ui->Label1->adjustSize();
    m_ui->Label2->adjustSize();
    // The position is the stored one, not one the window system picks.
    move(417, 120);

    m_ui->wwDBGrid2->setTable(m_tblTmpTable.get());
    m_ppListing = std::make_unique<Report>(*m_tblTmpTable, this);
    m_ppListing->setHandlerRunner(&HandlerGuard::run);

    connect(m_ui->btnSearch, &QPushButton::clicked, this, &Tfrm_Brevane::btnSearchClick);
    // toggled is every change of the box's state, by the operator or by code.
    connect(m_ui->chkSelectAll, &QCheckBox::toggled, this, &Tfrm_Brevane::chkSelectAllClick);
    connect(m_ui->btnPrint, &QPushButton::clicked, this, &Tfrm_Brevane::btnPrintClick);
    connect(m_ui->btnDelete, &QPushButton::clicked, this, &Tfrm_Brevane::btnDeleteClick);
    connect(m_ui->btnExit, &QPushButton::clicked, this, &Tfrm_Brevane::btnExitClick);
    // The dry run of Delete, on the grid's context menu.
    auto *preview = new QAction(QString::fromLatin1(purgePreviewText), m_ui->wwDBGrid2);
    preview->setObjectName(QStringLiteral("actPurgePreview"));
    m_ui->wwDBGrid2->addAction(preview);
    m_ui->wwDBGrid2->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(preview, &QAction::triggered, this, &Tfrm_Brevane::purgePreviewClick);
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &Tfrm_Brevane::showGuide);

    FormCreate();
}

Tfrm_Brevane::~Tfrm_Brevane()
{
    // The grid goes before the table it shows.
    delete m_ui->wwDBGrid2;
}

void Tfrm_Brevane::applyFonts()
{
    setFont(ApplicationLook::formFont());
    for (QWidget *button : { m_ui->btnSearch, m_ui->btnDelete, m_ui->btnExit })
        button->setFont(ApplicationLook::formFont(ApplicationLook::largeFontPixels, true));
    m_ui->lblDisplay->setFont(ApplicationLook::formFont(ApplicationLook::formFontPixels, true));
}

WorkingTable &Tfrm_Brevane::tblTmpTable() const
{
    return *m_tblTmpTable;
}
Session &Tfrm_Brevane::session() const
{
    return *m_session;
}
Report &Tfrm_Brevane::ppListing() const
{
    return *m_ppListing;
}
DBGrid *Tfrm_Brevane::wwDBGrid2() const
{
    return m_ui->wwDBGrid2;
}

void Tfrm_Brevane::FormCreate()
{
    HandlerGuard::run(this, [this] {
        m_tblTmpTable->close();
        m_tblTmpTable->bind(QDir::currentPath());
        m_tblTmpTable->emptyTable();
        m_tblTmpTable->open();
        clearSelectAll();
        m_ui->chkNegativeBal->setChecked(false);
    });
}

void Tfrm_Brevane::FormClose()
{
    HandlerGuard::run(this, [this] { m_tblTmpTable->close(); });
}

void Tfrm_Brevane::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void Tfrm_Brevane::btnSearchClick()
{
    HandlerGuard::run(this, [this] { search(); });
}

void Tfrm_Brevane::search()
{
    CandidateSearch(*m_session, *m_tblTmpTable, *this).run();
}

void Tfrm_Brevane::chkSelectAllClick()
{
    HandlerGuard::run(this, [this] { selectAll(); });
}

void Tfrm_Brevane::selectAll()
{
    if (!m_ui->wwDBGrid2->hasDataSource())
        throw Abort();
    m_tblTmpTable->setEverySelectionFlag(
        m_ui->chkSelectAll->isChecked() ? QStringLiteral("T") : QStringLiteral("F"));
}

void Tfrm_Brevane::btnDeleteClick()
{
    HandlerGuard::run(this, [this] {
        // A purge that fails mid-walk leaves the bar at the rows it examined, the failing one
        // included, from before its error box is shown.
        struct ShowPosition {
            Tfrm_Brevane &window;
            ~ShowPosition() { window.showProgressPosition(); }
        } showPosition { *this };
        // The archive keeps what the purge deletes, so that brevane-restore can put it back.
        const AliasConfig &config = m_session->config();
        std::optional<PurgeArchiver> archiver;
        if (config.purgeArchiveEnabled()) {
            archiver.emplace(*m_session, Purge::targets(),
                PurgeArchiver::Period { fromDateTime().date(), toDateTime().date(), includeNegativeBalance() },
                config.purgeArchiveDirectory());
        }
        Purge(*m_qryApp, *m_qryStk, *m_tblTmpTable, *this, [this] { search(); }, archiver ? &*archiver : nullptr)
            .run();
    });
}

void Tfrm_Brevane::purgePreviewClick()
{
    HandlerGuard::run(this, [this] {
        if (!m_ui->wwDBGrid2->hasDataSource())
            throw Abort();
        // A tick just made in the grid counts, as it does for Delete.
        if (m_tblTmpTable->state() == DatasetState::Edit)
            m_tblTmpTable->moveTo(m_tblTmpTable->currentRow());
        QStringList ticked;
        for (int row = 0; row < m_tblTmpTable->visibleRowCount(); ++row) {
            if (Text::trimmed(m_tblTmpTable->visibleValue(row, Field::Sel).toString()) == QLatin1String("T"))
                ticked << Text::trimmed(m_tblTmpTable->visibleValue(row, Field::PluCode).toString());
        }
        if (ticked.isEmpty()) {
            information(QString::fromLatin1(nothingTickedText));
            return;
        }
        const std::vector<PurgePreview::Item> items = PurgePreview(*m_session).count(ticked);
        qint64 rows = 0;
        for (const PurgePreview::Item &item : items)
            rows += item.total();
        TextViewDialog::showModal(this, QString::fromLatin1(purgePreviewText).chopped(1),
            PurgePreview::table(items)
                + QStringLiteral("\nDelete would remove %1 items, %2 rows. Nothing was deleted.\n")
                      .arg(items.size())
                      .arg(rows));
    });
}

void Tfrm_Brevane::btnPrintClick()
{
    HandlerGuard::run(this, [this] { ListingPrint::run(*m_ppListing); });
}

void Tfrm_Brevane::btnExitClick()
{
    HandlerGuard::run(this, [this] { close(); });
}

QStringList Tfrm_Brevane::guidePlaces()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(guideFileName);
    return { QDir::cleanPath(dir + QLatin1Char('/') + name),
        QDir::cleanPath(dir + QStringLiteral("/../share/brevane/") + name) };
}

void Tfrm_Brevane::showGuide()
{
    HandlerGuard::run(this, [] {
        const QStringList places = guidePlaces();
        for (const QString &place : places) {
            if (!QFileInfo(place).isFile())
                continue;
            // The system's browser; the guide is a local page and needs no network.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(place)))
                throw Error(QStringLiteral("The operator's guide %1 could not be opened: no program "
                                           "to show web pages was found")
                                .arg(QDir::toNativeSeparators(place)));
            return;
        }
        QStringList shown;
        for (const QString &place : places)
            shown << QDir::toNativeSeparators(place);
        throw Error(
            QStringLiteral("The operator's guide was not found in %1").arg(shown.join(QStringLiteral(" or "))));
    });
}

QDateTime Tfrm_Brevane::fromDateTime() const
{
    return m_ui->DateTimePicker1->dateTime();
}
QDateTime Tfrm_Brevane::toDateTime() const
{
    return m_ui->DateTimePicker2->dateTime();
}
bool Tfrm_Brevane::includeNegativeBalance() const
{
    return m_ui->chkNegativeBal->isChecked();
}

void Tfrm_Brevane::clearSelectAll()
{
    if (!m_ui->chkSelectAll->isChecked())
        return;
    {
        // The click handling runs here as a direct call, inside the caller's handler, so that
        // its error stops the caller and is shown once.
        const QSignalBlocker blocker(m_ui->chkSelectAll);
        m_ui->chkSelectAll->setChecked(false);
    }
    selectAll();
}

void Tfrm_Brevane::hideCount()
{
    m_ui->lblDisplay->hide();
}

void Tfrm_Brevane::showCount(const QString &text)
{
    m_ui->lblDisplay->show();
    m_ui->lblDisplay->setText(text);
    m_ui->lblDisplay->adjustSize();
}

void Tfrm_Brevane::information(const QString &text)
{
    MessageDialogs::information(this, text);
}

DialogAnswer Tfrm_Brevane::confirm(const QString &text)
{
    return MessageDialogs::confirmYesNo(this, text);
}

void Tfrm_Brevane::startProgress(int maximum)
{
    m_progressPosition = 0;
    m_ui->ProgressBar1->setMinimum(0);
    m_ui->ProgressBar1->setMaximum(maximum);
    m_ui->ProgressBar1->setValue(0);
    m_ui->ProgressBar1->show();
    // The purge holds the event loop until it ends: the bar is drawn now or not at all.
    m_ui->ProgressBar1->repaint();
    m_progressPainted.invalidate();
}

void Tfrm_Brevane::advanceProgress()
{
    // The purge does not return to the event loop while it walks, and QProgressBar::setValue
    // costs a microsecond or more whatever it paints (a bar without text works out its drawn
    // length through the style on every call), a seventh of a purge over 100,000 rows with
    // few ticked. So the window counts the position, and the bar takes it, painted at once,
    // when a frame has passed since its last paint, at the last step, and whenever the walk
    // stops (showProgressPosition): whenever the bar is seen, it shows the rows examined.
    const int position = ++m_progressPosition;
    if (m_progressPainted.isValid() && m_progressPainted.elapsed() < progressFrameMs
        && position < m_ui->ProgressBar1->maximum())
        return;
    m_ui->ProgressBar1->setValue(position);
    m_progressPainted.start();
}

void Tfrm_Brevane::showProgressPosition()
{
    if (m_ui->ProgressBar1->isVisible())
        m_ui->ProgressBar1->setValue(m_progressPosition);
}

void Tfrm_Brevane::endProgress()
{
    // The last step has reached the bar already.
    m_ui->ProgressBar1->hide();
}

} // namespace brevane
