/*
 * Caps the disk space SQLite may use in one directory, so that a full disk can be produced at
 * will. A wrapper around SQLite's default VFS passes calls on to it, but refuses a write that
 * would grow a counted file past the limit. The constructor registers the wrapper and publishes
 * the limit through a global pointer, which opens and writes read. Whether a file counts is
 * settled when it is opened, so the budget must exist before the connection. Without
 * BREVANE_TEST_HAVE_SQLITE3 there is no limit and available() returns false.
 */
#include "DiskBudget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>

#ifdef BREVANE_TEST_HAVE_SQLITE3
#include <sqlite3.h>

namespace {

struct Budget
{
    QByteArray directory; // with a trailing separator
    // Atomic, so that setBytes() can change the limit while another thread is writing.
    std::atomic<qint64> bytes { 0 };
};

std::atomic<Budget *> budget { nullptr };
sqlite3_vfs *real = nullptr;
sqlite3_vfs shim;
sqlite3_io_methods methods;

struct ShimFile
{
    // Must stay the first member: SQLite handles the file as a sqlite3_file pointer, and the shim
    // casts that back to ShimFile.
    sqlite3_file base;
    sqlite3_file *inner;
    bool counted;
};

// The real methods expect their own file structure, so each forwarder below passes this one on and
// not the shim's.
sqlite3_file *inner(sqlite3_file *f)
{
    return reinterpret_cast<ShimFile *>(f)->inner;
}

// Adds up the sizes of the files directly in the directory, without descending. It reads the disk
// on each call, so journals and files not written by SQLite count too.
qint64 usedIn(const QByteArray &directory)
{
    qint64 total = 0;
    const QDir dir(QString::fromUtf8(directory));
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        total += file.size();
    return total;
}

// Only growth is checked; overwriting existing bytes passes even when the budget is used up. Take
// a file of 4096 bytes, 8192 used in the directory and a limit of 10000: writing 4096 bytes at
// offset 4096 adds 4096, and 12288 is over the limit, so SQLITE_FULL is returned and nothing is
// written. Landing exactly on the limit is allowed. The directory is scanned last, for growing
// writes only.
int shimWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
{
    auto *s = reinterpret_cast<ShimFile *>(f);
    Budget *b = budget.load();
    if (s->counted && b) {
        sqlite3_int64 size = 0;
        if (s->inner->pMethods->xFileSize(s->inner, &size) == SQLITE_OK && offset + amount > size
            && usedIn(b->directory) + (offset + amount - size) > b->bytes.load())
            return SQLITE_FULL;
    }
    return s->inner->pMethods->xWrite(s->inner, data, amount, offset);
}

int shimClose(sqlite3_file *f)
{
    return inner(f)->pMethods->xClose(inner(f));
}
int shimRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset)
{
    return inner(f)->pMethods->xRead(inner(f), data, amount, offset);
}
int shimTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return inner(f)->pMethods->xTruncate(inner(f), size);
}
int shimSync(sqlite3_file *f, int flags)
{
    return inner(f)->pMethods->xSync(inner(f), flags);
}
int shimFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return inner(f)->pMethods->xFileSize(inner(f), size);
}
int shimLock(sqlite3_file *f, int level)
{
    return inner(f)->pMethods->xLock(inner(f), level);
}
int shimUnlock(sqlite3_file *f, int level)
{
    return inner(f)->pMethods->xUnlock(inner(f), level);
}
int shimCheckReservedLock(sqlite3_file *f, int *out)
{
    return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
}
int shimFileControl(sqlite3_file *f, int op, void *arg)
{
    return inner(f)->pMethods->xFileControl(inner(f), op, arg);
}
int shimSectorSize(sqlite3_file *f)
{
    return inner(f)->pMethods->xSectorSize(inner(f));
}
int shimDeviceCharacteristics(sqlite3_file *f)
{
    return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
}
int shimShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file *f)
{
    inner(f)->pMethods->xShmBarrier(inner(f));
}
int shimShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag);
}

int shimOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *s = reinterpret_cast<ShimFile *>(f);
    // The real file lies directly behind the shim's part, in the memory SQLite allocated from
    // szOsFile.
    s->inner = reinterpret_cast<sqlite3_file *>(s + 1);
    const int rc = real->xOpen(real, name, s->inner, flags, outFlags);
    if (rc != SQLITE_OK || !s->inner->pMethods) {
        // A null method table tells SQLite that the file is not open, so it calls no methods on
        // it.
        s->base.pMethods = nullptr;
        return rc;
    }
    Budget *b = budget.load();
    // The name is null for temporary files, which do not count. Thanks to the trailing separator,
    // a budget on /tmp/a does not catch /tmp/ab/x.db.
    s->counted = b && name && QByteArray(name).startsWith(b->directory);
    // No memory-mapped I/O (version 3): every write passes the budget.
    methods.iVersion = std::min(s->inner->pMethods->iVersion, 2);
    s->base.pMethods = &methods;
    return rc;
}

// This and the following functions hand over real in place of their own VFS argument, since the
// real functions expect their own object.
int shimDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return real->xDelete(real, name, syncDir);
}
int shimAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return real->xAccess(real, name, flags, out);
}
int shimFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return real->xFullPathname(real, name, size, out);
}
void *shimDlOpen(sqlite3_vfs *, const char *name)
{
    return real->xDlOpen(real, name);
}
void shimDlError(sqlite3_vfs *, int size, char *out)
{
    real->xDlError(real, size, out);
}
void (*shimDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return real->xDlSym(real, handle, symbol);
}
void shimDlClose(sqlite3_vfs *, void *handle)
{
    real->xDlClose(real, handle);
}
int shimRandomness(sqlite3_vfs *, int size, char *out)
{
    return real->xRandomness(real, size, out);
}
int shimSleep(sqlite3_vfs *, int microseconds)
{
    return real->xSleep(real, microseconds);
}
int shimCurrentTime(sqlite3_vfs *, double *out)
{
    return real->xCurrentTime(real, out);
}
int shimGetLastError(sqlite3_vfs *, int size, char *out)
{
    return real->xGetLastError ? real->xGetLastError(real, size, out) : 0;
}
int shimCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return real->xCurrentTimeInt64(real, out);
}

// Registered once as the default and left so: connections opened under a budget keep using
// it, and without one it only passes every call on.
void install()
{
    // Doubles as the mark that the shim is installed. A second run would find the shim as the
    // default and make it forward to itself.
    if (real)
        return;
    // The built-in VFS has to be registered before the default can be looked up.
    sqlite3_initialize();
    real = sqlite3_vfs_find(nullptr);
    methods = sqlite3_io_methods {};
    methods.xClose = shimClose;
    methods.xRead = shimRead;
    methods.xWrite = shimWrite;
    methods.xTruncate = shimTruncate;
    methods.xSync = shimSync;
    methods.xFileSize = shimFileSize;
    methods.xLock = shimLock;
    methods.xUnlock = shimUnlock;
    methods.xCheckReservedLock = shimCheckReservedLock;
    methods.xFileControl = shimFileControl;
    methods.xSectorSize = shimSectorSize;
    methods.xDeviceCharacteristics = shimDeviceCharacteristics;
    methods.xShmMap = shimShmMap;
    methods.xShmLock = shimShmLock;
    methods.xShmBarrier = shimShmBarrier;
    methods.xShmUnmap = shimShmUnmap;
    shim = sqlite3_vfs {};
    shim.iVersion = 2;
    // Room for both structures: if ShimFile took 24 bytes and the real file 120, SQLite would
    // allocate 144, and the real one would start at byte 24.
    shim.szOsFile = int(sizeof(ShimFile)) + real->szOsFile;
    shim.mxPathname = real->mxPathname;
    shim.zName = "brevane-disk-budget";
    shim.xOpen = shimOpen;
    shim.xDelete = shimDelete;
    shim.xAccess = shimAccess;
    shim.xFullPathname = shimFullPathname;
    shim.xDlOpen = shimDlOpen;
    shim.xDlError = shimDlError;
    shim.xDlSym = shimDlSym;
    shim.xDlClose = shimDlClose;
    shim.xRandomness = shimRandomness;
    shim.xSleep = shimSleep;
    shim.xCurrentTime = shimCurrentTime;
    shim.xGetLastError = shimGetLastError;
    shim.xCurrentTimeInt64 = shimCurrentTimeInt64;
    // SQLite keeps the pointer, which is why shim is a global; the 1 makes it the default for
    // connections that name no VFS.
    sqlite3_vfs_register(&shim, 1);
}

} // namespace

bool DiskBudget::available()
{
    return true;
}

DiskBudget::DiskBudget(const QString &directory, qint64 bytes)
{
    install();
    auto *b = new Budget;
    // Made absolute because shimOpen compares it with the full path SQLite passes.
    b->directory = QFile::encodeName(QDir(QFileInfo(directory).absoluteFilePath()).absolutePath() + u'/');
    b->bytes = bytes;
    // Published last, so that a thread reading the pointer finds the budget filled in.
    budget.store(b);
}

DiskBudget::~DiskBudget()
{
    // Takes the pointer away before deleting; later writes find null and go through unchecked.
    delete budget.exchange(nullptr);
}

void DiskBudget::setBytes(qint64 bytes)
{
    // Applies from the next growing write; files already larger are left as they are.
    budget.load()->bytes = bytes;
}

qint64 DiskBudget::used() const
{
    return usedIn(budget.load()->directory);
}

#else

bool DiskBudget::available()
{
    return false;
}
DiskBudget::DiskBudget(const QString &, qint64) { }
DiskBudget::~DiskBudget() = default;
void DiskBudget::setBytes(qint64) { }
qint64 DiskBudget::used() const
{
    return 0;
}

#endif
