#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace brevane {

// One configured alias: the Qt SQL driver and its connection options
// (e.g. DatabaseName, HostName, Port, ConnectOptions, LockTimeout, ReadTimeout; relative SQLite paths are
// resolved against the alias file's directory).
struct AliasDefinition {
    static constexpr int defaultLockTimeout = 60; // seconds
    static constexpr int maxLockTimeout = 86400;
    static constexpr int defaultReadTimeout = 120; // seconds
    static constexpr int maxReadTimeout = 86400;

    QString name;
    QString driver; // QSQLITE, QPSQL, QODBC, QMYSQL, QIBASE
    QMap<QString, QString> options;

    // The checked numbers; raise an Error naming the alias and the setting when a value is
    // not a whole number in its range. No Port: the driver's default (0 here).
    int port() const;
    // How long a statement waits for a lock held by another connection before it fails
    // with the database's own error (LockTimeout, in seconds).
    int lockTimeoutSeconds() const;
    // How long any one wait for an answer of the server may last before the connection is
    // closed as a lost link (ReadTimeout, in seconds): a stalled network must not freeze the
    // window for good.
    int readTimeoutSeconds() const;
    // Why a setting cannot be used ("" when all can), for the alias file's check at start.
    QString problem() const;
};

// The database layer's configuration, read once at start: the aliases and the one user name
// and password used for both databases. The credentials are never shown, logged or written;
// nothing in this class prints them.
class AliasConfig {
public:
    // Reads the alias file and the credentials from their standard places (see
    // docs/configuration.md). Never fails: a missing or unusable file is reported by alias().
    static AliasConfig load();
    // Reads the given alias file and, if given and present, the credentials file.
    // A credentials file that is Required must exist (it was named by the environment).
    enum class Credentials { Optional, Required };
    static AliasConfig fromFiles(const QString &aliasFile, const QString &credentialsFile = {},
        Credentials credentials = Credentials::Optional);

    // Raises an Error naming the alias when it is not configured, or the reason the files
    // could not be used, either ending with withRestartNote's sentence.
    const AliasDefinition &alias(const QString &name) const;
    bool hasAlias(const QString &name) const;
    // A configuration problem's message, saying that a fix takes effect at the next start.
    static QString withRestartNote(const QString &message);

    const QString &userName() const { return m_userName; }
    const QString &password() const { return m_password; }

    // The code page of template text whose font names none ([Templates] CodePage); 1252 unless set.
    int templateCodePage() const { return m_templateCodePage; }

    // Whether a purge leaves an archive of what it deletes ([Purge] Archive=off turns it off).
    bool purgeArchiveEnabled() const { return m_purgeArchive; }
    // Where the purge archives go ([Purge] ArchiveDirectory, relative to the alias file's
    // directory); by default the user's data directory (defaultPurgeArchiveDirectory()).
    QString purgeArchiveDirectory() const;
    // $XDG_DATA_HOME/brevane/purges on Unix, %LOCALAPPDATA%\Brevane\purges on Windows.
    static QString defaultPurgeArchiveDirectory();

    QString sourceDescription() const { return m_source; } // the alias file's path, for messages

    // Built in code by tests and tools.
    void addAlias(AliasDefinition alias);
    void setCredentials(QString userName, QString password);
    void setPurgeArchive(bool enabled, QString directory = {});

private:
    QMap<QString, AliasDefinition> m_aliases; // keyed by lower-case name
    QString m_userName;
    QString m_password;
    QString m_source;
    int m_templateCodePage = 1252;
    bool m_purgeArchive = true;
    QString m_purgeArchiveDirectory; // empty: the default
    QString m_problem; // why the files could not be used; raised at the first use of an alias
};

} // namespace brevane
