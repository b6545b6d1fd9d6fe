#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace brevane {

// Holds the working table for as long as it lives, so that a second program started in the
// same directory cannot empty the first one's table under it. The lock is a file beside the
// table ("TMP_TABLE.DB.lock", Qt's QLockFile): it names the holder's process and computer,
// the system keeps it locked while the holder runs (on a network share too), and one left by
// a program that died on this computer is taken over at once. Tables of one process on the
// same file share one lock.
class TableLock
{
public:
    // The process's lock on the table, taken now if no table of this process holds it yet.
    // Raises, naming the table, when another program holds it ("... is in use by another
    // program (Brevane, process 4242)") or the lock file cannot be made there.
    static std::shared_ptr<TableLock> hold(const QString &tablePath);

    explicit TableLock(const QString &tablePath);
    ~TableLock();
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    static QString lockFilePath(const QString &tablePath);

private:
    QLockFile m_lock;
};

} // namespace brevane
