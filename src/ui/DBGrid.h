#pragma once

#include <QTableView>
#include <memory>

namespace brevane {

class WorkingTable;
class WorkingTableModel;

// wwDBGrid2: the data grid over the working table (its data source dsTmpTable). Five
// columns from the table's fields, an indicator column, a check-box SEL column, in-place
// editing, and the keyboard and mouse behaviour of a data grid. Errors raised by its edits
// are shown through HandlerGuard.
class DBGrid : public QTableView {
    Q_OBJECT

public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    // Binds the grid to its data source; nullptr leaves it without one.
    void setTable(WorkingTable *table);
    WorkingTable *table() const;
    bool hasDataSource() const { return table() != nullptr; }

    // Column width in pixels by the width rule: display width x "0" + 4, or the title + 4.
    int ruleColumnWidth(int column) const;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
        const QList<int> &roles = QList<int>()) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brevane
