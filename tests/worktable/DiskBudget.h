#pragma once

#include <QString>

// A full disk for the working table's tests, without root: while the object lives, SQLite's
// default file layer is wrapped so that files in the directory together hold at most the
// given number of bytes. A write past that fails with SQLITE_FULL, which is what SQLite's own
// layer returns when the disk is out of space (ENOSPC), at the same moment: whichever write
// (table, journal, commit) finds no room. Connections opened meanwhile see the limit.
class DiskBudget
{
public:
    // Whether the tests were built with SQLite's headers, which this needs.
    static bool available();

    DiskBudget(const QString &directory, qint64 bytes);
    ~DiskBudget();
    DiskBudget(const DiskBudget &) = delete;
    DiskBudget &operator=(const DiskBudget &) = delete;

    void setBytes(qint64 bytes);
    // What the files in the directory hold now.
    qint64 used() const;
};
