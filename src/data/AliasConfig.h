#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace brevane {

// One configured alias: the Qt SQL driver and its connection options
// (e.g. DatabaseName, HostName, Port, ConnectOptions; relative SQLite paths are resolved
// against the alias file's directory).
struct AliasDefinition {
    QString name;
    QString driver; // QSQLITE, QPSQL, QODBC, QMYSQL, QIBASE
    QMap<QString, QString> options;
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
    static AliasConfig fromFiles(const QString &aliasFile, const QString &credentialsFile = {});

    // Raises an Error naming the alias when it is not configured, or the reason the files
    // could not be used.
    const AliasDefinition &alias(const QString &name) const;
    bool hasAlias(const QString &name) const;

    const QString &userName() const { return m_userName; }
    const QString &password() const { return m_password; }

    // The code page of template text whose font names none ([Templates] CodePage); 1252 unless set.
    int templateCodePage() const { return m_templateCodePage; }

    QString sourceDescription() const { return m_source; } // the alias file's path, for messages

    // Built in code by tests and tools.
    void addAlias(AliasDefinition alias);
    void setCredentials(QString userName, QString password);

private:
    QMap<QString, AliasDefinition> m_aliases; // keyed by lower-case name
    QString m_userName;
    QString m_password;
    QString m_source;
    int m_templateCodePage = 1252;
    QString m_problem; // why the files could not be used; raised at the first use of an alias
};

} // namespace brevane
