/*
 * Guards a table with a QLockFile beside it, shared within the process. hold() looks the table up
 * by absolute path and hands out the lock still in use, or constructs one. The constructor tries
 * once without waiting and, on failure, words the error by its cause, so a TableLock that exists
 * holds its lock.
 */
#include "TableLock.h"

#include "WorkingTableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSysInfo>

namespace brevane {

QString TableLock::lockFilePath(const QString &tablePath)
{
    return tablePath + QStringLiteral(".lock");
}

std::shared_ptr<TableLock> TableLock::hold(const QString &tablePath)
{
    static QMutex mutex;
    // Weak pointers, so that the last user's release frees the lock; an expired entry gives null
    // below and is overwritten by the next insert.
    static QHash<QString, std::weak_ptr<TableLock>> held;
    const QString key = QFileInfo(tablePath).absoluteFilePath();
    // Kept through the construction: two threads opening the same table would otherwise both try
    // the lock file, and the second would be refused by its own process.
    const QMutexLocker locker(&mutex);
    if (std::shared_ptr<TableLock> lock = held.value(key).lock())
        return lock;
    auto lock = std::make_shared<TableLock>(key);
    held.insert(key, lock);
    return lock;
}

TableLock::TableLock(const QString &tablePath)
    : m_lock(lockFilePath(tablePath))
{
    // Never stale by age: a holder that runs for days keeps its table. A dead holder on this
    // computer is recognised by its process id; one on another computer keeps the lock until
    // the file is deleted.
    m_lock.setStaleLockTime(0);
    if (m_lock.tryLock(0))
        return;
    const QString table = QDir::toNativeSeparators(tablePath);
    const QString lockFile = QDir::toNativeSeparators(lockFilePath(tablePath));
    // The branches rely on fail() raising; no break stops a fall into the next case.
    switch (m_lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        if (!m_lock.getLockInfo(&pid, &host, &application))
            WorkingTableFile::fail(QStringLiteral("%1 is in use by another program").arg(table));
        QString holder = QStringLiteral("process %1").arg(pid);
        if (!application.isEmpty())
            holder = QFileInfo(application).fileName() + QStringLiteral(", ") + holder;
        // Only a holder on another computer brings the advice to delete the file, since a dead one
        // here is taken over.
        if (!host.isEmpty() && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
            WorkingTableFile::fail(
                QStringLiteral("%1 is in use by another program (%2 on %3); if it no longer runs there, "
                               "delete %4")
                    .arg(table, holder, host, lockFile));
        WorkingTableFile::fail(QStringLiteral("%1 is in use by another program (%2)").arg(table, holder));
    }
    case QLockFile::PermissionError:
        WorkingTableFile::fail(
            QStringLiteral("Cannot use %1: its directory %2 is read-only")
                .arg(table, QDir::toNativeSeparators(QFileInfo(tablePath).absolutePath())));
    default:
        WorkingTableFile::fail(
            QStringLiteral("Cannot use %1: the lock file %2 cannot be made").arg(table, lockFile));
    }
}

TableLock::~TableLock() = default; // QLockFile removes its file

} // namespace brevane
