/*
 * Gives a test an open WorkingTable backed by a file in its own temporary directory. The
 * constructor creates the file before binding and opening the table, add() posts one row at a
 * time, and fill() builds numbered rows through add().
 */
#pragma once

#include "WorkingTable.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

// A working table in a temporary directory, filled with rows for the listing.
struct ListingRow {
    QString sel, pluCode, desc;
    QVariant balance; // null: no value
    QString lastDate;
};

class ListingTableFixture {
public:
    ListingTableFixture()
    {
        brevane::WorkingTable::createFile(dir.path());
        table.bind(dir.path());
        table.open();
    }

    void add(const ListingRow &row)
    {
        table.append();
        table.setValue(brevane::Field::Sel, row.sel);
        table.setValue(brevane::Field::PluCode, row.pluCode);
        table.setValue(brevane::Field::Desc, row.desc);
        // A null balance is never assigned, so the new row keeps the field as append() left it.
        if (!row.balance.isNull())
            table.setValue(brevane::Field::Balance, row.balance);
        table.setValue(brevane::Field::LastDate, row.lastDate);
        table.post();
    }

    // Rows "P00001", "Item 1", balance -row, "01/02/2024"..., every other one ticked.
    void fill(int rows)
    {
        brevane::WorkingTable::Batch batch(table);
        for (int i = 1; i <= rows; ++i)
            add({ i % 2 ? QStringLiteral("T") : QStringLiteral("F"), code(i),
                QStringLiteral("Item %1").arg(i), double(-i), QStringLiteral("01/02/2024") });
    }

    static QString code(int i) { return QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')); }

    // Declared before the table so that it is destroyed after it, and the directory outlives the
    // table using it.
    QTemporaryDir dir;
    brevane::WorkingTable table;
};
