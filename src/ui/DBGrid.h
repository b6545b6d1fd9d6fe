#pragma once

#include <QTableView>

namespace brevane {

class WorkingTable;
class WorkingTableModel;

// wwDBGrid2: the data grid over the working table (its data source dsTmpTable). Five
// columns from the table's fields, an indicator column, a check-box SEL column, in-place
// editing, and the keyboard and mouse behaviour of a data grid. Errors raised by its edits
// are shown through HandlerGuard.
class DBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    // Binds the grid to its data source; nullptr leaves it without one.
    void setTable(WorkingTable *table);
    WorkingTable *table() const;
    bool hasDataSource() const { return table() != nullptr; }

private:
    struct Private;
    Private *d;
};

} // namespace brevane
