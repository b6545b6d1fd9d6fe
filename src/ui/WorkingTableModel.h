#pragma once

#include "WorkingTable.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace brevane {

// The data source dsTmpTable as a Qt item model: the five field objects of the working table
// as columns, its visible rows (a pending inserted row included) as rows. Everything is read
// from the table's cache; edits go through the dataset (edit state, then the field).
class WorkingTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The indicator of a row, as the vertical header's IndicatorRole gives it.
    enum Indicator { NoIndicator = 0, BrowseIndicator, EditIndicator, InsertIndicator };
    static constexpr int IndicatorRole = Qt::UserRole + 1;

    explicit WorkingTableModel(QObject *parent = nullptr);
    ~WorkingTableModel() override;

    void setTable(WorkingTable *table);
    WorkingTable *table() const { return m_table; }

    static Field fieldOf(int column) { return static_cast<Field>(column); }
    static bool isSelColumn(int column) { return column == int(Field::Sel); }
    // The tooltip of the SEL title and cells: how a row is ticked.
    static QString tickHint();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Writes into the field of the current row (raising what the field raises, e.g. for text
    // that is not a number in BALANCE); puts a browsing row into edit state first.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The text a cell shows: BALANCE in the regional general number form, empty when null.
    QString cellText(int row, int column) const;
    // Writes an editor's text into the field of the current row; raises on failure.
    void setCellText(int row, int column, const QString &text);

    // The row whose indicator shows the dataset state (the current row), -1 when none.
    int indicatorRow() const { return m_indicatorRow; }

private:
    void connectTable();
    void onCurrentRowChanged(int row);
    void onStateChanged();
    void updateIndicator(int row);

    QPointer<WorkingTable> m_table;
    int m_rowCount = 0; // follows the table's signals, so that begin/end calls pair up
    int m_indicatorRow = -1;
    bool m_resetting = false;
    bool m_batch = false; // inside the table's batch: one reset, begun at its start
};

} // namespace brevane
