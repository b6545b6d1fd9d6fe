#pragma once

#include <QString>
#include <QStringList>

namespace brevane {

// Where the alias file and the credentials file are looked for, in the way of the platform
// (docs/configuration.md), and whether the credentials file is kept from other users.
class ConfigFiles {
public:
    // The environment variable BREVANE_ALIASES, else the first of places() that exists, else
    // the first of places() (so that the message names where the file belongs).
    static QString aliasFile();
    // The environment variable BREVANE_CREDENTIALS, else credentials.ini beside the alias file.
    static QString credentialsFile(const QString &aliasFile);

    // The alias file's places, the user's own first:
    // Unix:    $XDG_CONFIG_HOME/brevane/aliases.ini, /etc/brevane/aliases.ini
    // Windows: %APPDATA%\Brevane\aliases.ini, aliases.ini beside Brevane.exe
    static QStringList places();

    // Empty when nobody but the file's owner may read or change the credentials file;
    // otherwise the operator's message, naming the file (never its content) and the fix.
    static QString credentialsProblem(const QString &credentialsFile);
};

} // namespace brevane
