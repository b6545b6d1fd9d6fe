#pragma once

#include "WorkingTableSchema.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <vector>

namespace brevane {

// One row of the working table as the dataset and the file exchange it.
struct TableRow
{
    qint64 rowid = 0;
    std::array<QString, 5> text; // by Field; the Balance slot stays empty
    double balance = 0;
    bool hasBalance = false;
};

// The working table's rows in memory, in the order the dataset shows them, so that views and
// the report read them without touching the file. Rows go in and come out by value: how they
// are kept is this class's business.
class RowStore
{
public:
    int size() const { return int(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }

    TableRow row(int i) const { return m_rows[size_t(i)]; }
    qint64 rowid(int i) const { return m_rows[size_t(i)].rowid; }
    void setRowid(int i, qint64 rowid) { m_rows[size_t(i)].rowid = rowid; }
    // A text field as a QString, BALANCE as a double or a null QVariant.
    QVariant value(int i, Field field) const;
    // The index of the row with that rowid, -1 when there is none.
    int find(qint64 rowid) const;

    void reserve(int n) { m_rows.reserve(size_t(n)); }
    void append(TableRow row) { m_rows.push_back(std::move(row)); }
    void insert(int pos, TableRow row) { m_rows.insert(m_rows.begin() + pos, std::move(row)); }
    void replace(int i, TableRow row) { m_rows[size_t(i)] = std::move(row); }
    void erase(int i) { m_rows.erase(m_rows.begin() + i); }
    void clear(); // and gives the memory back

private:
    std::vector<TableRow> m_rows;
};

} // namespace brevane
