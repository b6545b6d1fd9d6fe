/*
 * Turns the alias file and the credentials file into an AliasConfig and answers lookups from it.
 * load() chooses the paths, fromFiles() has readIni() split each file into sections and then
 * checks every setting, and addAlias() stores the result. The first problem ends the reading and
 * is kept in m_problem, which alias() raises later. Names are matched without regard to case
 * throughout, by lower-casing the keys; the written spelling is kept beside them for messages.
 */
#include "AliasConfig.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace brevane {

namespace {

// Sections of an INI file: name (lower case) -> key (lower case) -> value, plus the written
// section names. Keys before the first section belong to the section "".
struct IniFile {
    QMap<QString, QMap<QString, QString>> sections;
    QMap<QString, QString> writtenNames;
    // Same keys as sections, but holding the key as typed, so that a message can quote the
    // operator's own spelling.
    QMap<QString, QMap<QString, QString>> writtenKeys;
};

// A deliberately plain reader: the whole rest of the line after "=" is the value, so that
// Qt connect options ("A=1;B=2") and passwords need no escaping. QSettings would cut a value
// at ";" and split it at ",". A value may be put in double quotes to keep outer blanks.
IniFile readIni(const QString &path, QString *problem)
{
    IniFile ini;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return ini;
    }
    QString section;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            section = name.toLower();
            ini.writtenNames.insert(section, name);
            // Creates the section even if no key follows, so that an alias section left empty is
            // still found and reported for its missing Driver. A repeated header adds to the
            // earlier section.
            ini.sections[section];
            continue;
        }
        // Only the first equals sign splits: ConnectOptions=A=1;B=2 gives the key ConnectOptions
        // and the value A=1;B=2.
        const qsizetype equals = line.indexOf(u'=');
        // Covers a line without an equals sign (-1) and one with an empty key (0).
        if (equals <= 0) {
            // The line is not quoted back: it may hold a password.
            *problem
                = QStringLiteral("%1, line %2: expected [section] or key=value").arg(path).arg(lineNumber);
            return ini;
        }
        const QString key = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // The size test keeps a value that is a single quote character from counting as both the
        // opening and the closing quote.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // A key given twice in a section keeps its last value.
        ini.sections[section].insert(key.toLower(), value);
        ini.writtenKeys[section].insert(key.toLower(), key);
    }
    return ini;
}

// The connection options an alias may carry, in the spelling AliasDefinition::options uses.
const QStringList &optionNames()
{
    static const QStringList names { QStringLiteral("DatabaseName"), QStringLiteral("HostName"),
        QStringLiteral("Port"), QStringLiteral("ConnectOptions") };
    return names;
}

// A name such as :memory: or a file: URI is not a plain path and would be ruined by putting a
// directory before it. The driver is compared in upper case, as fromFiles() stores it.
bool isRelativeSqlitePath(const QString &driver, const QString &databaseName)
{
    return driver == QLatin1String("QSQLITE") && !databaseName.isEmpty()
        && databaseName != QLatin1String(":memory:") && !databaseName.startsWith(QLatin1String("file:"))
        && QDir::isRelativePath(databaseName);
}

} // namespace

AliasConfig AliasConfig::load()
{
    QString aliasFile = qEnvironmentVariable("BREVANE_ALIASES");
    if (aliasFile.isEmpty()) {
        const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/brevane/aliases.ini");
        const QString system = QStringLiteral("/etc/brevane/aliases.ini");
        // The system file is used only when it exists and the user's does not. With neither
        // present the user's path is kept, and the message then names that one.
        aliasFile = (QFileInfo::exists(user) || !QFileInfo::exists(system)) ? user : system;
    }
    QString credentialsFile = qEnvironmentVariable("BREVANE_CREDENTIALS");
    if (credentialsFile.isEmpty())
        credentialsFile = QFileInfo(aliasFile).absoluteDir().filePath(QStringLiteral("credentials.ini"));
    return fromFiles(aliasFile, credentialsFile);
}

// Aliases added before a problem turns up stay in the map, but alias() and hasAlias() do not hand
// them out while m_problem is set.
AliasConfig AliasConfig::fromFiles(const QString &aliasFile, const QString &credentialsFile)
{
    AliasConfig config;
    const QFileInfo aliasInfo(aliasFile);
    config.m_source = aliasInfo.absoluteFilePath();
    // Problems are kept, not raised: starting the program must not fail. The first use of an
    // alias reports them.
    if (!aliasInfo.exists()) {
        config.m_problem = QStringLiteral("Alias file not found: %1").arg(config.m_source);
        return config;
    }
    QString problem;
    const IniFile aliases = readIni(config.m_source, &problem);
    if (!problem.isEmpty()) {
        config.m_problem = problem;
        return config;
    }
    // The map is sorted by lower-case name, so with several faulty sections the one reported is
    // the first by name, not the first in the file.
    for (auto section = aliases.sections.cbegin(); section != aliases.sections.cend(); ++section) {
        if (section.key().isEmpty()) {
            if (!section.value().isEmpty()) {
                config.m_problem
                    = QStringLiteral("%1: settings before the first [alias] section").arg(config.m_source);
                return config;
            }
            continue;
        }
        if (section.key() == QLatin1String("templates")) {
            // Not an alias: how report templates are read.
            for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
                bool ok = false;
                const int codePage = entry.value().toInt(&ok);
                if (entry.key() != QLatin1String("codepage")) {
                    config.m_problem = QStringLiteral("Unknown setting '%1' in [Templates] (alias file %2)")
                                           .arg(aliases.writtenKeys.value(section.key()).value(entry.key()),
                                               config.m_source);
                    return config;
                }
                // toInt() gives ok = false for text such as cp950; 0, negative numbers and
                // anything above 65535 are refused as well.
                if (!ok || codePage <= 0 || codePage > 65535) {
                    config.m_problem
                        = QStringLiteral("CodePage in [Templates] must be a Windows code page number such as "
                                         "1252 or 950, not '%1' (alias file %2)")
                              .arg(entry.value().left(40), config.m_source);
                    return config;
                }
                config.m_templateCodePage = codePage;
            }
            continue;
        }
        AliasDefinition alias;
        alias.name = aliases.writtenNames.value(section.key());
        for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
            if (entry.key() == QLatin1String("driver")) {
                alias.driver = entry.value().toUpper();
                continue;
            }
            // Finds the spelling that options uses: the key databasename is stored as
            // DatabaseName, which the exact lookup further down relies on. Both iterators belong
            // to the one static list.
            const auto known = std::find_if(optionNames().cbegin(), optionNames().cend(),
                [&](const QString &name) { return name.compare(entry.key(), Qt::CaseInsensitive) == 0; });
            if (known == optionNames().cend()) {
                config.m_problem = QStringLiteral("Unknown setting '%1' for alias %2 (alias file %3)")
                                       .arg(aliases.writtenKeys.value(section.key()).value(entry.key()),
                                           alias.name, config.m_source);
                return config;
            }
            alias.options.insert(*known, entry.value());
        }
        if (alias.driver.isEmpty()) {
            config.m_problem
                = QStringLiteral("Alias %1 names no Driver (alias file %2)").arg(alias.name, config.m_source);
            return config;
        }
        const QString databaseName = alias.options.value(QStringLiteral("DatabaseName"));
        // Makes the database independent of the directory the program is started from: with
        // /etc/brevane/aliases.ini, data/main.db becomes /etc/brevane/data/main.db.
        if (isRelativeSqlitePath(alias.driver, databaseName))
            alias.options.insert(
                QStringLiteral("DatabaseName"), aliasInfo.absoluteDir().absoluteFilePath(databaseName));
        config.addAlias(alias);
    }

    if (credentialsFile.isEmpty() || !QFileInfo::exists(credentialsFile))
        return config;
    const QFileInfo credentialsInfo(credentialsFile);
    constexpr auto othersMayRead
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Tested before the file is opened, so a password that others can reach is not even read.
    // Execute bits are ignored.
    if (credentialsInfo.permissions() & othersMayRead) {
        config.m_problem = QStringLiteral("The credentials file %1 may be read or written by other users; "
                                          "allow only its owner (chmod 600)")
                               .arg(credentialsInfo.absoluteFilePath());
        return config;
    }
    const IniFile credentials = readIni(credentialsInfo.absoluteFilePath(), &problem);
    if (!problem.isEmpty()) {
        config.m_problem = problem;
        return config;
    }
    // The credentials are the keys before any section header; keys below a header are not looked
    // at. A missing key gives an empty string.
    const QMap<QString, QString> values = credentials.sections.value(QString());
    config.setCredentials(values.value(QStringLiteral("user")), values.value(QStringLiteral("password")));
    return config;
}

const AliasDefinition &AliasConfig::alias(const QString &name) const
{
    // A file problem comes first, since an alias missing from a half-read file would otherwise be
    // called unknown and hide the real reason.
    if (!m_problem.isEmpty())
        throw Error(m_problem);
    const auto found = m_aliases.constFind(name.toLower());
    if (found == m_aliases.cend()) {
        // The source is empty when the configuration was built in code with addAlias(); there is
        // then no file to name.
        if (m_source.isEmpty())
            throw Error(QStringLiteral("Unknown database alias: %1").arg(name));
        throw Error(QStringLiteral("Unknown database alias: %1 (alias file %2)").arg(name, m_source));
    }
    // The reference points into m_aliases, so it must not outlive this object or be kept across
    // addAlias().
    return *found;
}

bool AliasConfig::hasAlias(const QString &name) const
{
    // False for every name while a problem is pending, so a true result means that alias() will
    // not throw for it.
    return m_problem.isEmpty() && m_aliases.contains(name.toLower());
}

void AliasConfig::addAlias(AliasDefinition alias)
{
    // Taken before the move below, which may leave alias.name empty. An alias whose name differs
    // only in case replaces the earlier one.
    const QString key = alias.name.toLower();
    m_aliases.insert(key, std::move(alias));
}

void AliasConfig::setCredentials(QString userName, QString password)
{
    m_userName = std::move(userName);
    m_password = std::move(password);
}

} // namespace brevane
