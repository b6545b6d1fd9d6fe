#pragma once

#include "AliasConfig.h"
#include "WindowPort.h"

#include <QElapsedTimer>
#include <QWidget>
#include <memory>

namespace brevane {

namespace Ui {
class Tfrm_Brevane;
}

class DBGrid;
class Report;
class Session;
class StatementQuery;
class WorkingTable;

// frm_Brevane, the program's one window. It holds the search settings, the grid over the
// working table and the buttons, owns the data components (tblTmpTable, the session of
// dbApp/dbStk, qryApp/qryStk, ppListing), and wires each event to the data or report layer
// inside HandlerGuard. The data layer reaches the controls through WindowPort.
class Tfrm_Brevane : public QWidget, public WindowPort {
    Q_OBJECT

public:
    // The configuration is read once at start by the caller (AliasConfig::load()).
    // The least time between two paints of the progress bar while the purge walks.
    static constexpr int progressFrameMs = 40;

    explicit Tfrm_Brevane(AliasConfig config, QWidget *parent = nullptr);
    ~Tfrm_Brevane() override;

    WorkingTable &tblTmpTable() const;
    Session &session() const;
    Report &ppListing() const;
    DBGrid *wwDBGrid2() const;

    // Where the operator's guide (F1) is looked for, in order: beside the program (Windows,
    // the build tree), then in the data directory of an installed prefix.
    static QStringList guidePlaces();
    static constexpr const char *guideFileName = "brevane-guide.html";
    // The grid's context menu entry that shows what Delete would remove from the databases.
    static constexpr const char *purgePreviewText = "What would Delete remove?";
    static constexpr const char *nothingTickedText = "No row is ticked. Tick the rows to delete, then ask again.";

    // WindowPort, on the real controls.
    QDateTime fromDateTime() const override;
    QDateTime toDateTime() const override;
    bool includeNegativeBalance() const override;
    void clearSelectAll() override;
    void hideCount() override;
    void showCount(const QString &text) override;
    void information(const QString &text) override;
    DialogAnswer confirm(const QString &text) override;
    void startProgress(int maximum) override;
    void advanceProgress() override;
    void endProgress() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The event handlers; each runs its body inside HandlerGuard.
    void FormCreate();
    void FormClose();
    void btnSearchClick();
    void chkSelectAllClick();
    void btnDeleteClick();
    void purgePreviewClick();
    void btnPrintClick();
    void btnExitClick();
    void showGuide();

    // Handler bodies that other handlers call directly, so that an error raised in them
    // stops the caller too and is shown once.
    void search();
    void selectAll();

    void applyFonts();
    // The bar takes the position the walk has reached.
    void showProgressPosition();

    std::unique_ptr<Ui::Tfrm_Brevane> m_ui;
    std::unique_ptr<WorkingTable> m_tblTmpTable;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<StatementQuery> m_qryApp;
    std::unique_ptr<StatementQuery> m_qryStk;
    std::unique_ptr<Report> m_ppListing;
    int m_progressPosition = 0; // the rows the purge has examined; the bar takes it at each paint
    QElapsedTimer m_progressPainted; // since the progress bar was last painted
};

} // namespace brevane
