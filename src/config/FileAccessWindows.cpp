/*
 * Works out from a file's owner and access control list which other accounts may read or change
 * it, and builds the icacls command that restricts it. The list is walked entry by entry, and the
 * accounts that remain are turned into names by accountName(). A list that cannot be read is
 * reported through problem; a name that cannot be found only makes the text less readable.
 */
#include "FileAccess.h"

#include <QDir>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

namespace brevane {

namespace {

// Rights that let an account read the file's content, change it, or give itself either.
constexpr ACCESS_MASK readOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC
    | WRITE_OWNER | GENERIC_READ | GENERIC_WRITE | GENERIC_ALL;

// Frees what Windows allocates for the caller here: message texts, SID strings and the security
// descriptor. unique_ptr skips the call for null.
struct LocalFreeDeleter {
    void operator()(void *p) const { LocalFree(p); }
};

QString systemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    // No insert arguments are passed, so the flag must keep placeholders such as %1 as plain text.
    // System messages end in a line break, which trimmed() removes below.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
            | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
    if (length == 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromWCharArray(text, length).trimmed();
}

// Tries DOMAIN\name first, then the SID as text (as for a deleted account), then a fixed phrase,
// so that a message has something to show.
QString accountName(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        const QString account = QString::fromWCharArray(name);
        return domainLength > 0 ? QString::fromWCharArray(domain) + u'\\' + account : account;
    }
    wchar_t *text = nullptr;
    if (ConvertSidToStringSidW(sid, &text)) {
        const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
        return QString::fromWCharArray(text);
    }
    return QStringLiteral("an unknown account");
}

// The account this program runs as; empty when the process token cannot be read.
std::string currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    std::string buffer(512, '\0');
    DWORD length = 0;
    const bool ok = GetTokenInformation(token, TokenUser, buffer.data(), DWORD(buffer.size()), &length);
    CloseHandle(token);
    if (!ok)
        return {};
    // Sid points into buffer, so its bytes are copied out before buffer is destroyed.
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    return std::string(static_cast<const char *>(sid), GetLengthSid(sid));
}

} // namespace

QStringList FileAccess::othersWithAccess(const QString &path, QString *problem)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        *problem = QStringLiteral("Cannot read the access list of %1: %2")
                       .arg(QDir::toNativeSeparators(path), systemMessage(status));
        return {};
    }
    // owner and dacl point into this descriptor: it must live until the loop is done, and they are
    // not freed themselves.
    const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    // No list at all lets everybody do everything.
    if (!dacl)
        return { QStringLiteral("Everyone") };

    // Not const, because PSID is a plain void pointer and needs data() to give writable memory.
    std::string me = currentUserSid();
    QStringList others;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        const auto *header = static_cast<const ACE_HEADER *>(ace);
        // Deny entries only take rights away; inherit-only ones apply to children, not this file.
        if ((header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        // Both accepted entry types share this layout up to SidStart, where the SID begins and
        // runs on past the struct.
        const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(ace);
        if (!(allowed->Mask & readOrChange))
            continue;
        PSID sid = const_cast<DWORD *>(&allowed->SidStart);
        const bool isMe = !me.empty() && EqualSid(sid, me.data());
        if ((owner && EqualSid(sid, owner)) || isMe || IsWellKnownSid(sid, WinLocalSystemSid)
            || IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            continue;
        const QString name = accountName(sid);
        // An account can have several entries, say one for reading and one for writing; it is
        // named once.
        if (!others.contains(name))
            others << name;
    }
    return others;
}

QString FileAccess::ownerOnlyCommand(const QString &path)
{
    std::string me = currentUserSid();
    const QString user = me.empty() ? QStringLiteral("%USERNAME%") : accountName(me.data());
    // Both arguments go in with one arg() call, so a %2 inside the path is not replaced.
    return QStringLiteral("icacls \"%1\" /inheritance:r /grant:r \"%2:F\"")
        .arg(QDir::toNativeSeparators(path), user);
}

} // namespace brevane
