#pragma once

#include "PackedRow.h"
#include "WorkingTableSchema.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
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
// the report read them without touching the file. Rows go in and come out by value.
//
// A row is kept as one slot (rowid, balance, where its texts are) and its four texts as UTF-8
// back to back in large shared blocks: some 30 bytes a row besides the text itself, where a
// row of QStrings costs several allocations. Slots live in a deque, which grows without
// copying what it holds.
class RowStore
{
public:
    RowStore();
    ~RowStore();
    RowStore(RowStore &&) noexcept;
    RowStore &operator=(RowStore &&) noexcept;

    int size() const { return int(m_slots.size()); }
    bool empty() const { return m_slots.empty(); }

    TableRow row(int i) const;
    qint64 rowid(int i) const { return m_slots[size_t(i)].rowid; }
    void setRowid(int i, qint64 rowid) { m_slots[size_t(i)].rowid = rowid; }
    // A text field as a QString, BALANCE as a double or a null QVariant.
    QVariant value(int i, Field field) const;
    QString text(int i, Field field) const;
    // Whether ItemCode refuses the row's PLU (a file written by another program may hold
    // such a code), so that a post of the row would fail.
    bool hasRefusedCode(int i) const { return m_slots[size_t(i)].refusedCode; }
    // The index of the row with that rowid, -1 when there is none.
    int find(qint64 rowid) const;

    void append(const TableRow &row);
    void insert(int pos, const PackedRow &row);
    void replace(int i, const TableRow &row);
    void setText(int i, Field field, const QString &text);
    void erase(int i);
    void clear(); // and gives the memory back

    // What the rows take in memory, in bytes.
    std::size_t bytes() const;

private:
    struct Slot
    {
        qint64 rowid;
        double balance;
        const char *text; // the four texts as PackedRow packs them
        quint32 length;
        bool hasBalance;
        bool refusedCode; // a PLU that ItemCode refuses: a post of the row would fail
    };
    struct Block
    {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };

    Slot place(const PackedRow &row);
    Slot encode(const TableRow &row);
    const char *store(const char *bytes, std::size_t length);
    void compactIfWasteful();

    std::deque<Slot> m_slots;
    std::vector<Block> m_blocks;
    std::size_t m_live = 0; // bytes of text that slots point at
    std::size_t m_waste = 0; // bytes of text no slot points at any more
    PackedRow m_scratch;
};

} // namespace brevane
