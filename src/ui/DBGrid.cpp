#include "DBGrid.h"

#include "CheckBoxDelegate.h"
#include "HandlerGuard.h"
#include "IndicatorHeader.h"
#include "MessageDialogs.h"
#include "TitleHeader.h"
#include "WorkingTable.h"
#include "WorkingTableModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

namespace brevane {

namespace {

// What the field objects pass on at most, the editor's limit (0: none).
constexpr int editorMaxLength[] = { 1, 150, 100, 0, 10 };

} // namespace

struct DBGrid::Private {
    explicit Private(DBGrid *grid)
        : q(grid)
    {
    }

    DBGrid *q;
    QPointer<WorkingTable> table;
    WorkingTableModel *model = nullptr;
    CheckBoxDelegate *checkDelegate = nullptr;
    int column = 0; // the current column (logical), kept while the table has no rows
    bool pressReachedCell = false; // the last mouse press made its cell current

    QPointer<QLineEdit> editor;
    QPersistentModelIndex editorIndex;
    bool editorModified = false; // text typed since the editor opened

    bool active() const { return table && table->isActive(); }
    int rowCount() const { return model->rowCount(); }
    bool isSel(int logicalColumn) const { return WorkingTableModel::isSelColumn(logicalColumn); }

    QHeaderView *titles() const { return q->horizontalHeader(); }
    int firstColumn() const { return titles()->logicalIndex(0); }
    int lastColumn() const { return titles()->logicalIndex(titles()->count() - 1); }

    int pageRows() const
    {
        const int h = q->verticalHeader()->defaultSectionSize();
        return std::max(1, h > 0 ? q->viewport()->height() / h : 1);
    }

    // --- the current cell follows the table's current row ---------------------------------

    void syncCurrent()
    {
        const int row = table ? table->currentRow() : -1;
        if (editorOpen() && editorIndex.row() != row)
            dropEditor();
        const QModelIndex idx = (row >= 0 && row < rowCount()) ? model->index(row, column) : QModelIndex();
        QItemSelectionModel *sel = q->selectionModel();
        if (!sel)
            return;
        if (idx == q->currentIndex() && (!idx.isValid() || sel->isSelected(idx)))
            return;
        // Scrolling paints at once; a walk over many rows scrolls once, when it is done.
        const bool autoScroll = q->hasAutoScroll();
        q->setAutoScroll(false);
        sel->setCurrentIndex(
            idx, idx.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
        q->setAutoScroll(autoScroll);
        requestScroll();
    }

    // A whole-area update already pending since the last paint needs no second one (a walk
    // over many rows asks for one per change).
    bool cellsDirty = false;
    bool indicatorDirty = false;
    static void markDirty(QWidget *area, bool &dirty)
    {
        if (dirty)
            return;
        dirty = true;
        area->update();
    }

    int inputDepth = 0; // inside a handler of the operator's input
    bool scrollPending = false; // scroll when that handler ends
    bool scrollQueued = false; // scroll when the event loop runs again

    void requestScroll()
    {
        if (inputDepth > 0) {
            scrollPending = true;
            return;
        }
        if (scrollQueued)
            return;
        scrollQueued = true;
        QMetaObject::invokeMethod(
            q,
            [this] {
                scrollQueued = false;
                scrollToCurrent();
            },
            Qt::QueuedConnection);
    }

    void scrollToCurrent()
    {
        if (!q->hasAutoScroll() || !q->currentIndex().isValid())
            return;
        // Rows just added have no scroll range yet: lay them out first, or the scroll stops
        // at the old end.
        q->executeDelayedItemsLayout();
        q->scrollTo(q->currentIndex());
    }

    // QTableView aligns the last row with the bottom edge when scrolled to the end, which
    // cuts the top row; a data grid shows whole rows from its top edge, space left below.
    void keepTopRowWhole()
    {
        QHeaderView *rows = q->verticalHeader();
        const QScrollBar *bar = q->verticalScrollBar();
        if (q->verticalScrollMode() != QAbstractItemView::ScrollPerItem || bar->maximum() <= 0
            || bar->value() != bar->maximum())
            return;
        const int offset = rows->sectionPosition(rows->logicalIndex(bar->value()));
        if (offset < 0 || rows->offset() == offset)
            return;
        rows->setOffset(offset);
        q->updateEditorGeometries();
        q->viewport()->update();
    }

    void setColumn(int logicalColumn)
    {
        if (logicalColumn == column && q->currentIndex().column() == column)
            return;
        leaveCell();
        column = logicalColumn;
        syncCurrent();
    }

    // --- the in-place editor --------------------------------------------------------------

    bool editorOpen() const
    {
        return editor && editorIndex.isValid() && q->indexWidget(editorIndex) == editor.data();
    }

    void openEditor(QKeyEvent *typed)
    {
        if (!active() || isSel(column))
            return;
        if (rowCount() == 0)
            table->edit(); // a new row, as typing into an empty grid gives
        const int row = table->currentRow();
        const QModelIndex idx = model->index(row, column);
        if (!idx.isValid())
            return;
        const bool opening = !editorOpen();
        if (opening) {
            if (!q->QAbstractItemView::edit(idx, QAbstractItemView::AllEditTriggers, nullptr))
                return;
            auto *line = qobject_cast<QLineEdit *>(q->indexWidget(idx));
            if (!line)
                return;
            editor = line;
            editorIndex = idx;
            editorModified = false;
            if (editorMaxLength[column] > 0)
                line->setMaxLength(editorMaxLength[column]);
            // Last installed, first asked: the grid sees the editor's keys before the delegate.
            line->installEventFilter(q);
            QObject::connect(line, &QLineEdit::textEdited, q, [this] { onTextEdited(); });
            line->deselect();
            line->end(false);
        }
        if (typed) {
            // A character typed on the cell replaces its text.
            if (opening)
                editor->selectAll();
            QCoreApplication::sendEvent(editor, typed);
        }
    }

    void onTextEdited()
    {
        editorModified = true;
        if (active() && table->state() == DatasetState::Browse)
            HandlerGuard::run(q, [this] { table->edit(); });
    }

    // The editor's text into the field; raises (and keeps the editor open) on failure.
    void flushEditor()
    {
        if (!editorOpen() || !editorModified || !active() || editorIndex.row() != table->currentRow())
            return;
        const QString text = editor->text();
        editorModified = false;
        try {
            model->setCellText(editorIndex.row(), editorIndex.column(), text);
        } catch (...) {
            editorModified = true;
            throw;
        }
    }

    void dropEditor()
    {
        if (editorOpen()) {
            QWidget *w = editor;
            editor = nullptr;
            q->QTableView::closeEditor(w, QAbstractItemDelegate::NoHint);
        }
        editor = nullptr;
        editorIndex = QPersistentModelIndex();
        editorModified = false;
    }

    // Leaving the current cell: its editor's text goes into the field first.
    void leaveCell()
    {
        flushEditor();
        dropEditor();
    }

    // --- moves ----------------------------------------------------------------------------

    // Up, Down, Page Up, Page Down and the row wrap of Tab: moving off a row posts it (the
    // table settles), an untouched new row is dropped, except that moving down from an
    // untouched row at the end keeps it; Down past the last row appends one.
    void moveRows(int delta, bool appendPastEnd)
    {
        leaveCell();
        if (!active())
            return;
        const int row = table->currentRow();
        const int n = table->visibleRowCount();
        const bool untouchedNew = table->state() == DatasetState::Insert && !table->isModified();
        if (delta > 0 && untouchedNew && row == n - 1)
            return;
        if (delta > 0 && appendPastEnd && row >= n - 1) {
            table->append();
            return;
        }
        if (n == 0)
            return;
        table->moveTo(std::clamp(row + delta, 0, n - 1));
    }

    void moveToRow(int row)
    {
        leaveCell();
        if (!active() || table->visibleRowCount() == 0)
            return;
        table->moveTo(row);
    }

    void tab(bool forward)
    {
        QHeaderView *h = titles();
        const int visual = h->visualIndex(column) + (forward ? 1 : -1);
        if (visual >= h->count()) {
            moveRows(1, true);
            setColumn(firstColumn());
        } else if (visual < 0) {
            moveRows(-1, false);
            setColumn(lastColumn());
        } else {
            setColumn(h->logicalIndex(visual));
        }
    }

    void stepColumn(int step)
    {
        QHeaderView *h = titles();
        const int visual = std::clamp(h->visualIndex(column) + step, 0, h->count() - 1);
        setColumn(h->logicalIndex(visual));
    }

    // --- the flag, deletion, Esc -----------------------------------------------------------

    void flip()
    {
        if (!active() || table->currentRow() < 0)
            return;
        if (table->state() == DatasetState::Browse)
            table->edit();
        const QString text = table->value(Field::Sel).toString();
        table->setValue(
            Field::Sel, CheckBoxDelegate::isTicked(text) ? QStringLiteral("F") : QStringLiteral("T"));
    }

    void deleteRow()
    {
        if (!active() || table->visibleRowCount() == 0)
            return;
        if (MessageDialogs::confirmOkCancel(q, QStringLiteral("Delete record?")) != DialogAnswer::Ok)
            return;
        dropEditor();
        table->deleteRecord();
    }

    void escape()
    {
        if (editorOpen()) {
            const bool typed = editorModified;
            dropEditor();
            if (typed)
                return; // the cell shows the field's text again
        }
        if (!active())
            return;
        const DatasetState state = table->state();
        if (state != DatasetState::Edit && state != DatasetState::Insert)
            return;
        if (table->isModified()
            && MessageDialogs::confirmYesNo(q, QStringLiteral("Discard changes to this record?"))
                != DialogAnswer::Yes)
            return;
        table->cancel();
    }

    // --- keys -----------------------------------------------------------------------------

    // The focus goes to the control after or before the grid, from the grid or its editor.
    void leaveByTab(bool next)
    {
        QWidget *target = q;
        do {
            target = next ? target->nextInFocusChain() : target->previousInFocusChain();
        } while (target != q
            && (q->isAncestorOf(target) || !(target->focusPolicy() & Qt::TabFocus) || !target->isEnabled()
                || !target->isVisibleTo(q->window())));
        if (target != q)
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }

    // The grid's keys, from the grid or from its open editor; false for keys it leaves alone.
    bool handleKey(QKeyEvent *e, bool fromEditor)
    {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        const bool alt = e->modifiers() & (Qt::AltModifier | Qt::MetaModifier);
        if (alt)
            return false;
        switch (e->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Ctrl+Tab leaves the grid, as it leaves Qt's other controls that take Tab.
            if (ctrl) {
                leaveByTab(e->key() == Qt::Key_Tab && !shift);
                return true;
            }
            run([&] { tab(e->key() == Qt::Key_Tab && !shift); });
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            run([&] { tab(!shift); });
            return true;
        case Qt::Key_Up:
            run([&] { moveRows(-1, false); });
            return true;
        case Qt::Key_Down:
            run([&] { moveRows(1, true); });
            return true;
        case Qt::Key_PageUp:
            run([&] { moveRows(-pageRows(), false); });
            return true;
        case Qt::Key_PageDown:
            run([&] { moveRows(pageRows(), false); });
            return true;
        case Qt::Key_Home:
        case Qt::Key_End: {
            const bool home = e->key() == Qt::Key_Home;
            if (ctrl) {
                run([&] { moveToRow(home ? 0 : table ? table->visibleRowCount() - 1 : 0); });
                return true;
            }
            if (fromEditor)
                return false; // within the editor's text
            run([&] { setColumn(home ? firstColumn() : lastColumn()); });
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (fromEditor || ctrl)
                return false;
            run([&] { stepColumn(e->key() == Qt::Key_Left ? -1 : 1); });
            return true;
        case Qt::Key_Insert:
            if (ctrl || shift)
                return false;
            run([&] {
                leaveCell();
                if (active())
                    table->insert();
            });
            return true;
        case Qt::Key_Delete:
            if (!ctrl)
                return !fromEditor; // plain Del deletes no row
            run([&] { deleteRow(); });
            return true;
        case Qt::Key_Escape:
            run([&] { escape(); });
            return true;
        case Qt::Key_F2:
            if (fromEditor)
                return true;
            run([&] { openEditor(nullptr); });
            return true;
        default:
            break;
        }
        if (fromEditor || ctrl)
            return false;
        const QString text = e->text();
        if (text.isEmpty() || !text.at(0).isPrint())
            return false;
        if (isSel(column)) {
            if (e->key() == Qt::Key_Space)
                run([&] { flip(); });
            return true; // characters typed into SEL are ignored
        }
        run([&] { openEditor(e); });
        return true;
    }

    template <typename F> void run(F &&body)
    {
        ++inputDepth;
        HandlerGuard::run(q, [&] { body(); });
        if (--inputDepth == 0 && scrollPending) {
            scrollPending = false;
            scrollToCurrent();
        }
    }

    // --- the focus leaving the grid (dgCancelOnExit) ---------------------------------------

    void onFocusChanged(QWidget *old, QWidget *now)
    {
        const auto inGrid = [this](QWidget *w) { return w && (w == q || q->isAncestorOf(w)); };
        if (!inGrid(old) || !now || inGrid(now) || now->window() != q->window())
            return; // a dialog over the window takes the focus only for a while
        run([this] {
            leaveCell();
            if (active() && table->state() == DatasetState::Insert && !table->isModified())
                table->cancel();
        });
    }

    void onUpdateRecord()
    {
        // Raises into the table's operation when the text does not fit the field.
        flushEditor();
    }

    // --- layout ---------------------------------------------------------------------------

    void applyMetrics()
    {
        const QFontMetrics fm(q->font());
        const int rowHeight = std::max(fm.height() + 3, CheckBoxDelegate::boxSize + 4);
        QHeaderView *v = q->verticalHeader();
        v->setMinimumSectionSize(std::min(v->minimumSectionSize(), rowHeight));
        v->setDefaultSectionSize(rowHeight);
        // The style's smallest section (wider under the Windows style) must not widen a column
        // past its rule.
        for (int c = 0; c < int(WorkingTable::fields().size()); ++c) {
            const int width = q->ruleColumnWidth(c);
            titles()->setMinimumSectionSize(std::min(titles()->minimumSectionSize(), width));
            titles()->resizeSection(c, width);
        }
    }
};

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent)
    , d(std::make_unique<Private>(this))
{
    setHorizontalHeader(new TitleHeader(this));
    setVerticalHeader(new IndicatorHeader(this));
    d->model = new WorkingTableModel(this);
    setModel(d->model);
    d->checkDelegate = new CheckBoxDelegate(this);
    setItemDelegateForColumn(int(Field::Sel), d->checkDelegate);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // Titles look pressed while held and run nothing: no column selection, no sorting.
    QHeaderView *h = horizontalHeader();
    h->setSectionsClickable(true);
    h->setSectionsMovable(true);
    h->setHighlightSections(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setStretchLastSection(false);
    disconnect(h, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(h, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));

    // Data cells on the tooltip background (clInfoBk), in the window text colour.
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    setPalette(p);

    // The indicator changes with every move: repaint the narrow header instead of locating
    // the row's section, which costs a pass over all rows after each insert.
    for (QHeaderView *header : { horizontalHeader(), verticalHeader() }) {
        disconnect(d->model, SIGNAL(headerDataChanged(Qt::Orientation, int, int)), header,
            SLOT(headerDataChanged(Qt::Orientation, int, int)));
        // Sections are not highlighted: the headers need not follow the selection, and
        // following it locates sections too.
        disconnect(selectionModel(), nullptr, header, nullptr);
    }
    connect(d->model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
        if (o == Qt::Vertical)
            d->markDirty(verticalHeader()->viewport(), d->indicatorDirty);
    });
    verticalHeader()->viewport()->installEventFilter(this);
    connect(d->model, &QAbstractItemModel::modelReset, this, [this] { d->syncCurrent(); });
    connect(d->model, &QAbstractItemModel::rowsInserted, this, [this] { d->syncCurrent(); });
    connect(d->model, &QAbstractItemModel::rowsRemoved, this, [this] { d->syncCurrent(); });
    connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget *old, QWidget *now) { d->onFocusChanged(old, now); });
    d->applyMetrics();
}

DBGrid::~DBGrid() = default;

void DBGrid::setTable(WorkingTable *table)
{
    if (d->table == table)
        return;
    d->dropEditor();
    if (d->table)
        disconnect(d->table, nullptr, this, nullptr);
    d->table = table;
    d->model->setTable(table);
    if (table) {
        // Inside a batch the model is being reset: the grid catches up when it ends.
        connect(table, &WorkingTable::currentRowChanged, this, [this] {
            if (!d->table->inBatch())
                d->syncCurrent();
        });
        connect(table, &WorkingTable::updateRecord, this, [this] { d->onUpdateRecord(); });
    }
    d->column = d->firstColumn();
    d->syncCurrent();
}

WorkingTable *DBGrid::table() const
{
    return d->table;
}

int DBGrid::ruleColumnWidth(int column) const
{
    const FieldInfo &f = WorkingTable::info(WorkingTableModel::fieldOf(column));
    const int cells = f.displayWidth * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 4;
    const int title = horizontalHeader()->fontMetrics().horizontalAdvance(QLatin1String(f.label)) + 4;
    return std::max(cells, title);
}

void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        d->applyMetrics();
}

void DBGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    d->scrollToCurrent();
}

void DBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    d->keepTopRowWhole();
}

void DBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    d->keepTopRowWhole();
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    if (d->handleKey(event, false))
        event->accept();
    else
        event->ignore();
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab move between cells and never take the focus out of the grid.
    d->run([&] { d->tab(next); });
    return true;
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid() || !d->active())
        return;
    const bool wasCurrent = idx.row() == d->table->currentRow() && idx.column() == d->column;
    d->pressReachedCell = false;
    d->run([&] {
        if (idx.row() != d->table->currentRow())
            d->moveToRow(idx.row());
        d->setColumn(idx.column());
        // A click on the current text cell opens its editor.
        d->pressReachedCell = true;
        if (wasCurrent && !d->isSel(idx.column()))
            d->openEditor(nullptr);
    });
}

void DBGrid::mouseMoveEvent(QMouseEvent *)
{
    // No drag selection: the current cell moves only by a click.
}

void DBGrid::mouseReleaseEvent(QMouseEvent *) { }

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid() || !d->active())
        return;
    // The first press made the cell current, or failed to when the row left did not post.
    // The flip is the current cell's: the press may have dropped an untouched new row, so
    // that the row now under the mouse is another one.
    if (!d->pressReachedCell)
        return;
    d->run([&] {
        if (d->isSel(d->column))
            d->flip();
        else
            d->openEditor(nullptr);
    });
}

bool DBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Paint)
        d->cellsDirty = false;
    return QTableView::viewportEvent(event);
}

bool DBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalHeader()->viewport() && event->type() == QEvent::Paint)
        d->indicatorDirty = false;
    if (d->editor && watched == d->editor.data()) {
        switch (event->type()) {
        case QEvent::KeyPress:
            return d->handleKey(static_cast<QKeyEvent *>(event), true);
        case QEvent::FocusOut:
            // The grid decides when the editor's text is written (moves, focus leaving the grid).
            return true;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

QModelIndex DBGrid::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // Every move goes through the table; the view never moves the cursor on its own.
    return currentIndex();
}

// Outside the operator's input (a fill, Select All, a purge walk: many rows, no event loop in
// between) the view's own updates locate each changed cell, and each locating costs a pass
// over all rows once a row was inserted. The whole viewport is marked dirty instead; it is
// painted once, when the event loop runs again.
void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (d->inputDepth > 0 || d->editorOpen()) {
        QTableView::currentChanged(current, previous);
        return;
    }
    d->markDirty(viewport(), d->cellsDirty);
    setAttribute(Qt::WA_InputMethodEnabled, current.isValid() && (current.flags() & Qt::ItemIsEditable));
}

void DBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (d->inputDepth > 0) {
        QTableView::selectionChanged(selected, deselected);
        return;
    }
    d->markDirty(viewport(), d->cellsDirty);
}

void DBGrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (d->inputDepth > 0 || d->editorOpen()) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    d->markDirty(viewport(), d->cellsDirty);
}

void DBGrid::commitData(QWidget *)
{
    // Editors' text is written by the grid itself (flushEditor), at the moments it chooses.
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    if (editor == d->editor.data()) {
        d->dropEditor();
        return;
    }
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

} // namespace brevane
