/*
 * Opens a file for reading only if it is a regular one and otherwise gives the reason as text. On
 * Unix the path is checked before the open and the descriptor again after it, and QFile then takes
 * over that descriptor; elsewhere QFileInfo checks and QFile opens by name.
 */
#include "RegularFile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brevane {

namespace {

#ifdef Q_OS_UNIX
QString notRegular(mode_t mode)
{
    const char *kind = S_ISDIR(mode)       ? "a directory"
        : S_ISFIFO(mode)                   ? "a named pipe"
        : S_ISSOCK(mode)                   ? "a socket"
        : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device"
                                           : "not a plain file";
    return QStringLiteral("It is not a regular file (%1)").arg(QLatin1String(kind));
}
#endif

} // namespace

bool RegularFile::open(QFile &file, QString *why)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(file.fileName());
    struct stat info;
    if (::stat(path.constData(), &info) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = notRegular(info.st_mode);
        return false;
    }
    // Non-blocking, so that a FIFO put in its place since the stat cannot hold the open.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Asks the descriptor, not the path, so the answer is about the very file that will be read
    // even if the path was replaced after the first check.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = notRegular(info.st_mode);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Once this succeeds, AutoCloseHandle leaves closing the descriptor to file; until then each
    // way out has to close it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
#else
    const QFileInfo info(file.fileName());
    // A missing file passes this test, so that open() below reports it.
    if (info.exists() && !info.isFile()) {
        *why = info.isDir() ? QStringLiteral("It is not a regular file (a directory)")
                            : QStringLiteral("It is not a regular file");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    return true;
#endif
}

} // namespace brevane
