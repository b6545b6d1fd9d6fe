/*
 * Creates a file with its access limited before any content goes into it. Windows and the other
 * platforms each have their own version of writePrivateFile: the first hands an access list to the
 * call that creates the file, the second sets the mode on the open file and then writes. Failures
 * are raised as Error.
 */
#include "PrivateFile.h"

#include "Error.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>

#include <sddl.h>

#include <memory>
#endif

namespace brevane::test {

#ifdef Q_OS_WIN

namespace {

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw Error(QStringLiteral("OpenProcessToken failed"));
    char buffer[512];
    DWORD length = 0;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
    // Closed before the result is checked, so that the throw below leaves no handle open.
    CloseHandle(token);
    wchar_t *text = nullptr;
    if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text))
        throw Error(QStringLiteral("cannot read the user's SID"));
    const QString sid = QString::fromWCharArray(text);
    // Windows allocated the string; it is freed once the QString holds a copy.
    LocalFree(text);
    return sid;
}

} // namespace

void writePrivateFile(const QString &path, const QByteArray &content, bool othersMayRead)
{
    // The list is given when the file is made; an existing file would keep its own.
    QFile::remove(path);
    // "P" keeps the directory's entries from being inherited, leaving the current user's full
    // access as the one entry.
    QString sddl = QStringLiteral("D:P(A;;FA;;;%1)").arg(currentUserSid());
    if (othersMayRead)
        sddl += QStringLiteral("(A;;FR;;;WD)");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            reinterpret_cast<const wchar_t *>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr))
        throw Error(QStringLiteral("bad security descriptor %1").arg(sddl));
    // Frees the descriptor on every way out, including the throws below.
    const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor, FALSE };
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // CREATE_NEW fails if the file exists again by now, rather than opening one with another list.
    HANDLE file = CreateFileW(
        native.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw Error(QStringLiteral("cannot create %1 (error %2)").arg(path).arg(GetLastError()));
    DWORD written = 0;
    const bool ok = WriteFile(file, content.constData(), DWORD(content.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != DWORD(content.size()))
        throw Error(QStringLiteral("cannot write %1").arg(path));
}

#else

void writePrivateFile(const QString &path, const QByteArray &content, bool othersMayRead)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // Mode 600, or 644 with othersMayRead.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (othersMayRead)
        permissions |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The order counts: if the permissions cannot be set, nothing is written. A short write is an
    // error too.
    if (!file.setPermissions(permissions) || file.write(content) != content.size())
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

#endif

} // namespace brevane::test
