// Where the configuration files are looked for, and the credentials file's protection, in the
// way of each platform: mode bits on Unix, the file's access list on Windows.
#include "ConfigFiles.h"
#include "Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <sddl.h>
#endif

using brevane::ConfigFiles;

namespace {

// Creates an empty file, or empties an existing one; the directory must exist. QVERIFY2 returns
// from this helper alone, so after a failure the calling test runs on with the failure recorded.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
}

// Sets an environment variable for the scope of the returned guard.
auto setEnvironment(const char *name, const QString &value)
{
    // Both the old value and whether there was one are read before the change, so that the guard
    // can put back an unset variable as unset rather than as empty.
    const QByteArray saved = qgetenv(name);
    const bool had = qEnvironmentVariableIsSet(name);
    // A null string removes the variable. Tests pass QString() to shut out a value inherited from
    // the shell.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
    // Captures by value because the guard outlives this call. The name is kept as a bare pointer,
    // so it has to stay valid as long as the guard, as a string literal does. The caller must hold
    // the guard in a variable: a discarded one restores the old value at once.
    return qScopeGuard([=] {
        if (had)
            qputenv(name, saved);
        else
            qunsetenv(name);
    });
}

#ifdef Q_OS_WIN

// The user's SID in its text form, for use in an access list; empty if the token cannot be read or
// the SID cannot be converted.
QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // Receives a TOKEN_USER followed by the SID that its Sid pointer leads to. The token can thus
    // be closed before the conversion, but the buffer must still be in scope.
    char buffer[512];
    DWORD length = 0;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
    CloseHandle(token);
    wchar_t *text = nullptr;
    if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    // ConvertSidToStringSidW allocates the text and leaves it to the caller to free, once it is
    // copied into the QString.
    LocalFree(text);
    return sid;
}

// Makes the file with the access list written in SDDL ("D:P(A;;FR;;;WD)..."); %1 is the user.
bool createWithAccessList(const QString &path, const QString &dacl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A plain replace also accepts a list without %1, such as "D:NO_ACCESS_CONTROL", where arg()
    // would print a warning.
    const QString sddl = QString(dacl).replace(QLatin1String("%1"), currentUserSid());
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            reinterpret_cast<const wchar_t *>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    // Given at creation, the descriptor applies from the file's first moment. FALSE keeps the
    // handle from being inherited by child processes.
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor, FALSE };
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // CREATE_NEW fails if the path exists. That matters because Windows ignores the security
    // descriptor when it opens an existing file, and the test would then examine some other access
    // list.
    HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// Wine's ntdll exports wine_get_version and Windows' own does not, so the lookup tells them apart.
bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

#endif

} // namespace

class tst_ConfigFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void places();
    void aliasFileChoice_data();
    void aliasFileChoice();
    void credentialsBesideTheAliasFile();
    void credentialsProtection_data();
    void credentialsProtection();
};

// Pins the order as well as the paths: the user's file first, then the machine's. aliasFileChoice
// relies on this when it takes entry 0 as the user's.
void tst_ConfigFiles::places()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // Set with backslashes, as Windows has it, while the expected path has forward slashes, so the
    // conversion is covered too.
    const auto appData = setEnvironment("APPDATA", QDir::toNativeSeparators(dir.filePath(QStringLiteral("Roaming"))));
    QCOMPARE(ConfigFiles::places(),
        QStringList({ dir.filePath(QStringLiteral("Roaming/Brevane/aliases.ini")),
            QCoreApplication::applicationDirPath() + QStringLiteral("/aliases.ini") }));
#else
    const auto config = setEnvironment("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")));
    QCOMPARE(ConfigFiles::places(),
        QStringList({ dir.filePath(QStringLiteral("config/brevane/aliases.ini")),
            QStringLiteral("/etc/brevane/aliases.ini") }));
#endif
}

void tst_ConfigFiles::aliasFileChoice_data()
{
    QTest::addColumn<bool>("named"); // BREVANE_ALIASES names a file (that need not exist)
    QTest::addColumn<bool>("user"); // the user's file exists
    QTest::addColumn<bool>("machine"); // the machine's file exists (Windows: beside the program)
    QTest::addColumn<QString>("expected"); // named, user or machine
    // With no file anywhere the answer is still a path, the user's, and not an empty string.
    QTest::newRow("nothing: the user's place") << false << false << false << "user";
    QTest::newRow("the user's file") << false << true << false << "user";
    QTest::newRow("the environment before the user's") << true << true << false << "named";
#ifdef Q_OS_WIN
    // On Unix the machine's file is /etc/brevane/aliases.ini, which a test does not write.
    QTest::newRow("the user's before the machine's") << false << true << true << "user";
    QTest::newRow("the machine's alone") << false << false << true << "machine";
    QTest::newRow("the environment before both") << true << true << true << "named";
#endif
}

// Lays out the files a row asks for, sets the environment to match, and compares the choice with
// the one path the row names. The guards undo the environment changes when the function ends, also
// after a failed check.
void tst_ConfigFiles::aliasFileChoice()
{
    QFETCH(bool, named);
    QFETCH(bool, user);
    QFETCH(bool, machine);
    QFETCH(QString, expected);
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    const auto userPlace = setEnvironment("APPDATA", dir.filePath(QStringLiteral("Roaming")));
    // Beside the test program, as beside Brevane.exe; removed again at the end.
    const QString machinePath = QCoreApplication::applicationDirPath() + QStringLiteral("/aliases.ini");
    // Must come before touch and the guard below: if a file is already there the test ends here,
    // and it is neither emptied nor removed.
    QVERIFY(!QFile::exists(machinePath));
    if (machine)
        touch(machinePath);
    const auto removeMachine = qScopeGuard([&] { QFile::remove(machinePath); });
#else
    QVERIFY(!machine);
    const auto userPlace = setEnvironment("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("Roaming")));
    const QString machinePath = QStringLiteral("/etc/brevane/aliases.ini");
#endif
    const QString userPath = ConfigFiles::places().value(0);
    // Checked before anything is written, so that the directory and file made below land in the
    // temporary directory and not in the real user's configuration. An empty list of places fails
    // here too, since value(0) is then an empty string.
    QVERIFY(userPath.startsWith(dir.path()));
    if (user) {
        QVERIFY(QDir().mkpath(QFileInfo(userPath).absolutePath()));
        touch(userPath);
    }
    const QString namedPath = dir.filePath(QStringLiteral("elsewhere/mine.ini"));
    const auto environment = setEnvironment("BREVANE_ALIASES", named ? namedPath : QString());
    const QString want = expected == QLatin1String("named") ? namedPath
        : expected == QLatin1String("user")                 ? userPath
                                                            : machinePath;
    QCOMPARE(ConfigFiles::aliasFile(), want);
}

// Neither file is created: the credentials path is worked out from the alias file's path alone,
// unless BREVANE_CREDENTIALS names another.
void tst_ConfigFiles::credentialsBesideTheAliasFile()
{
    QTemporaryDir dir;
    const QString aliases = dir.filePath(QStringLiteral("office/aliases.ini"));
    {
        const auto unset = setEnvironment("BREVANE_CREDENTIALS", QString());
        QCOMPARE(ConfigFiles::credentialsFile(aliases), dir.filePath(QStringLiteral("office/credentials.ini")));
    }
    const auto named = setEnvironment("BREVANE_CREDENTIALS", dir.filePath(QStringLiteral("secret.ini")));
    QCOMPARE(ConfigFiles::credentialsFile(aliases), dir.filePath(QStringLiteral("secret.ini")));
}

void tst_ConfigFiles::credentialsProtection_data()
{
    // Unix: the file's mode. Windows: its access list in SDDL, %1 standing for the user.
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("others"); // the accounts the message names; empty: accepted
#ifdef Q_OS_WIN
    // D:P is a protected list, which takes no entries from the directory above; (A;;FA;;;%1)
    // allows the user full access. The later rows add entries for the system (SY), the
    // Administrators (BA), everyone (WD) and the users (BU).
    QTest::newRow("the owner alone") << "D:P(A;;FA;;;%1)" << "";
    QTest::newRow("the owner, the system and the Administrators")
        << "D:P(A;;FA;;;%1)(A;;FA;;;SY)(A;;FA;;;BA)" << "";
    QTest::newRow("everyone may read") << "D:P(A;;FA;;;%1)(A;;FR;;;WD)" << "Everyone";
    QTest::newRow("the users of the PC may read") << "D:P(A;;FA;;;%1)(A;;FR;;;BU)" << "Users";
    // A file without any list is open to everyone, unlike one with an empty list, which lets
    // nobody in.
    QTest::newRow("no access list at all") << "D:NO_ACCESS_CONTROL" << "Everyone";
#else
    // On Unix the test only looks at whether the second text is empty; the words "group" and
    // "others" are not compared with the message.
    QTest::newRow("600") << "600" << "";
    QTest::newRow("400") << "400" << "";
    QTest::newRow("640: the group may read") << "640" << "group";
    QTest::newRow("620: the group may write") << "620" << "group";
    QTest::newRow("604: others may read") << "604" << "others";
#endif
}

void tst_ConfigFiles::credentialsProtection()
{
    QFETCH(QString, access);
    QFETCH(QString, others);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("credentials.ini"));
#ifdef Q_OS_WIN
    // Wine keeps a file's access as unix mode bits: the owner and "Everyone" (the others' bits),
    // no other account and no empty list.
    if (underWine() && (others == QLatin1String("Users") || access.contains(QLatin1String("NO_ACCESS"))))
        QSKIP("Wine keeps only the owner's and everyone's access of a file (as its mode bits)");
    QVERIFY(createWithAccessList(path, access));
    const QString message = ConfigFiles::credentialsProblem(path);
    if (others.isEmpty()) {
        QCOMPARE(message, QString());
        return;
    }
    const QString native = QDir::toNativeSeparators(path);
    QVERIFY2(message.startsWith(QStringLiteral("The credentials file %1 may be read or written by other users (").arg(native)),
        qPrintable(message));
    QVERIFY2(message.contains(others), qPrintable(message));
    // Stops at the opening quote after /grant:r, since the account that follows depends on who
    // runs the test.
    QVERIFY2(message.contains(QStringLiteral("; allow only its owner (icacls \"%1\" /inheritance:r /grant:r \"").arg(native)),
        qPrintable(message));
#else
    touch(path);
    const int mode = access.toInt(nullptr, 8);
    QFileDevice::Permissions permissions;
    // In the order of the mode bits from 0400 down, so that bits[i] belongs to 0400 >> i. For
    // "640" the bits 0400, 0200 and 0040 are set, i = 0, 1 and 3: owner read, owner write and
    // group read.
    const QFileDevice::Permission bits[] = { QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner,
        QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup, QFileDevice::ReadOther,
        QFileDevice::WriteOther, QFileDevice::ExeOther };
    for (int i = 0; i < 9; ++i)
        if (mode & (0400 >> i))
            permissions |= bits[i];
    // Sets the exact mode, whatever the umask made of the file that touch created.
    QVERIFY(QFile::setPermissions(path, permissions));
    const QString message = ConfigFiles::credentialsProblem(path);
    if (others.isEmpty())
        QCOMPARE(message, QString());
    else
        QCOMPARE(message,
            QStringLiteral("The credentials file %1 may be read or written by other users; allow only its "
                           "owner (chmod 600)")
                .arg(path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

// Creates the QCoreApplication that applicationDirPath() needs in the tests above.
QTEST_GUILESS_MAIN(tst_ConfigFiles)
#include "tst_ConfigFiles.moc"
