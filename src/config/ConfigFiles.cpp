/*
 * Picks the paths of the alias and credentials files and words the complaint when others can get
 * at the credentials. An environment variable beats the search in places(). The credentials path
 * is derived from the alias path, so aliasFile() has to run first. Neither file is opened here:
 * only existence and access rights are looked at.
 */
#include "ConfigFiles.h"

#include "FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace brevane {

QStringList ConfigFiles::places()
{
#ifdef Q_OS_WIN
    // The roaming profile follows the operator from PC to PC; beside the program is the place
    // for a setting shared by everybody on this PC.
    QString appData = qEnvironmentVariable("APPDATA");
    if (appData.isEmpty())
        appData = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    QStringList result { QDir::fromNativeSeparators(appData) + QStringLiteral("/Brevane/aliases.ini") };
    // applicationDirPath() needs the application object; without one it returns an empty string
    // and this entry would become /aliases.ini.
    if (QCoreApplication::instance())
        result << QCoreApplication::applicationDirPath() + QStringLiteral("/aliases.ini");
    return result;
#else
    return { QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/brevane/aliases.ini"),
        QStringLiteral("/etc/brevane/aliases.ini") };
#endif
}

QString ConfigFiles::aliasFile()
{
    const QString named = qEnvironmentVariable("BREVANE_ALIASES");
    // A file named this way is taken even if it does not exist, so that a wrong path is not hidden
    // by silently using another file.
    if (!named.isEmpty())
        return named;
    const QStringList candidates = places();
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return candidates.value(0);
}

QString ConfigFiles::credentialsFile(const QString &aliasFile)
{
    const QString named = qEnvironmentVariable("BREVANE_CREDENTIALS");
    if (!named.isEmpty())
        return named;
    return QFileInfo(aliasFile).absoluteDir().filePath(QStringLiteral("credentials.ini"));
}

QString ConfigFiles::credentialsProblem(const QString &credentialsFile)
{
    const QString path = QDir::toNativeSeparators(QFileInfo(credentialsFile).absoluteFilePath());
    QString problem;
    const QStringList others = FileAccess::othersWithAccess(credentialsFile, &problem);
    // Tested before the list: after a failed lookup the list is empty too and would pass for a
    // file nobody else can reach.
    if (!problem.isEmpty())
        return problem;
    if (others.isEmpty())
        return {};
#ifdef Q_OS_WIN
    // Accounts have names on Windows; Unix's "group" and "others" say nothing the text does not.
    const QString who = QStringLiteral(" (%1)").arg(others.join(QStringLiteral(", ")));
#else
    const QString who;
#endif
    return QStringLiteral("The credentials file %1 may be read or written by other users%2; allow only its "
                          "owner (%3)")
        .arg(path, who, FileAccess::ownerOnlyCommand(path));
}

} // namespace brevane
