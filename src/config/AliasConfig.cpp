/*
 * Reads the alias file and the optional credentials file into an AliasConfig that later answers by
 * alias name. readIni() turns a file into lower-case sections and keys; fromFiles() checks each
 * section, fills in the aliases, the template code page and the purge settings, and only then
 * turns to the credentials. The first problem found ends the reading and is kept as text instead
 * of raised; from then on alias() throws it for whatever name is asked and hasAlias() answers
 * false. load() takes the paths from ConfigFiles and rewords the message when the alias file is
 * missing.
 */
#include "AliasConfig.h"

#include "ConfigFiles.h"
#include "Error.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace brevane {

namespace {

// Sections of an INI file: name (lower case) -> key (lower case) -> value, plus the written
// section names. Keys before the first section belong to the section "".
struct IniFile {
    // All three maps use lower-case section names and keys, so lookups ignore how the file spells
    // them; the two written maps give back the operator's own spelling for messages, writtenKeys
    // by section and then key.
    QMap<QString, QMap<QString, QString>> sections;
    QMap<QString, QString> writtenNames;
    QMap<QString, QMap<QString, QString>> writtenKeys;
};

// A deliberately plain reader: the whole rest of the line after "=" is the value, so that
// Qt connect options ("A=1;B=2") and passwords need no escaping. QSettings would cut a value
// at ";" and split it at ",". A value may be put in double quotes to keep outer blanks.
IniFile readIni(const QString &fileName, QString *problem)
{
    const QString path = QDir::toNativeSeparators(fileName); // for messages
    IniFile ini;
    QFile file(fileName);
    QString why;
    if (!RegularFile::open(file, &why)) {
        *problem = QStringLiteral("Cannot read %1: %2").arg(path, why);
        return ini;
    }
    // A few kilobytes in practice; a huge file is not a configuration.
    constexpr qint64 maxBytes = 1024 * 1024;
    // One byte more than the limit is asked for, so that a file over 1 MB shows itself without
    // being read whole; one of exactly 1048576 bytes still passes.
    const QByteArray content = file.read(maxBytes + 1);
    if (content.size() > maxBytes) {
        *problem = QStringLiteral("Cannot read %1: it is larger than 1 MB").arg(path);
        return ini;
    }
    QString section;
    int lineNumber = 0;
    const QList<QByteArray> rawLines = content.split('\n');
    for (QByteArray raw : rawLines) {
        ++lineNumber;
        if (lineNumber == 1 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        // Decoded strictly: a password saved in another code page would reach the server
        // mangled and fail there with a message that names neither the file nor the key.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = QString(utf8.decode(raw)).trimmed();
        // Checked before comments are skipped, so badly encoded bytes in a comment also end the
        // reading. The key is decoded apart, from the bytes before the first '=', and named only
        // if it is valid itself; the value is not quoted.
        if (utf8.hasError()) {
            const qsizetype equals = raw.indexOf('=');
            QStringDecoder keyDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString key
                = equals > 0 ? QString(keyDecoder.decode(raw.left(equals))).trimmed() : QString();
            *problem = key.isEmpty() || keyDecoder.hasError()
                ? QStringLiteral("%1, line %2: not valid UTF-8; save the file as UTF-8")
                      .arg(path)
                      .arg(lineNumber)
                : QStringLiteral("%1, line %2: the value of %3 is not valid UTF-8; save the file as UTF-8")
                      .arg(path)
                      .arg(lineNumber)
                      .arg(key);
            return ini;
        }
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            section = name.toLower();
            ini.writtenNames.insert(section, name);
            // operator[] creates the section even when no key follows, so that fromFiles() sees a
            // bare heading and can report, for instance, an alias with no Driver. A heading that
            // comes twice carries on the same section: a later key replaces an earlier one and the
            // last spelling of the name is kept.
            ini.sections[section];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Refuses a line with no '=' as well as one that begins with it, which would have an empty
        // key.
        if (equals <= 0) {
            // The line is not quoted back: it may hold a password.
            *problem
                = QStringLiteral("%1, line %2: expected [section] or key=value").arg(path).arg(lineNumber);
            return ini;
        }
        const QString key = line.left(equals).trimmed();
        // Only the first '=' separates: ConnectOptions=A=1;B=2 gives the value A=1;B=2. One pair
        // of outer quotes is then taken off, and the length test keeps a lone quote mark from
        // counting as both ends of a pair.
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        ini.sections[section].insert(key.toLower(), value);
        ini.writtenKeys[section].insert(key.toLower(), key);
    }
    return ini;
}

// The connection options an alias may carry, in the spelling AliasDefinition::options uses.
const QStringList &optionNames()
{
    // Alias options are stored under exactly these spellings and read back by them, as port() does
    // with "Port", and QMap lookups are case-sensitive.
    static const QStringList names { QStringLiteral("DatabaseName"), QStringLiteral("HostName"),
        QStringLiteral("Port"), QStringLiteral("ConnectOptions"), QStringLiteral("LockTimeout"),
        QStringLiteral("ReadTimeout") };
    return names;
}

// The :memory: and file: names are not plain paths and must reach the driver unchanged. The driver
// is compared in upper case, which fromFiles() has already given it.
bool isRelativeSqlitePath(const QString &driver, const QString &databaseName)
{
    return driver == QLatin1String("QSQLITE") && !databaseName.isEmpty()
        && databaseName != QLatin1String(":memory:") && !databaseName.startsWith(QLatin1String("file:"))
        && QDir::isRelativePath(databaseName);
}

// A whole number from min to max written in the option, or nothing.
std::optional<int> wholeNumber(const QString &text, int min, int max)
{
    // Parsed as 64 bits and held against the range before the cast, so that int(value) cannot
    // change the number. For a port, ' 1433 ' gives 1433 while 70000, -1 and 12a give nothing.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return int(value);
}

} // namespace

// Returns 0 when no port is set. That cannot be mistaken for a written value, because Port=0 lies
// below the range and raises.
int AliasDefinition::port() const
{
    const QString text = options.value(QStringLiteral("Port"));
    if (text.isEmpty())
        return 0;
    const std::optional<int> value = wholeNumber(text, 1, 65535);
    if (!value)
        throw Error(
            QStringLiteral("Port '%1' of alias %2 is not a whole number from 1 to 65535").arg(text, name));
    return *value;
}

// A missing or empty setting gives the default; a written one must lie from 1 to maxLockTimeout,
// so 0 is no way to switch the timeout off.
int AliasDefinition::lockTimeoutSeconds() const
{
    const QString text = options.value(QStringLiteral("LockTimeout"));
    if (text.isEmpty())
        return defaultLockTimeout;
    const std::optional<int> value = wholeNumber(text, 1, maxLockTimeout);
    if (!value)
        throw Error(
            QStringLiteral("LockTimeout '%1' of alias %2 is not a whole number of seconds from 1 to %3")
                .arg(text, name)
                .arg(maxLockTimeout));
    return *value;
}

int AliasDefinition::readTimeoutSeconds() const
{
    const QString text = options.value(QStringLiteral("ReadTimeout"));
    if (text.isEmpty())
        return defaultReadTimeout;
    const std::optional<int> value = wholeNumber(text, 1, maxReadTimeout);
    if (!value)
        throw Error(
            QStringLiteral("ReadTimeout '%1' of alias %2 is not a whole number of seconds from 1 to %3")
                .arg(text, name)
                .arg(maxReadTimeout));
    return *value;
}

// Calls the three number getters only for what they raise and hands back the first message, or an
// empty string when all pass. fromFiles() uses it so that a bad number shows while the file is
// read and not at a later use of the alias.
QString AliasDefinition::problem() const
{
    try {
        port();
        lockTimeoutSeconds();
        readTimeoutSeconds();
    } catch (const Error &error) {
        return error.message();
    }
    return {};
}

AliasConfig AliasConfig::load()
{
    const QString aliasFile = ConfigFiles::aliasFile();
    // A file the environment names must be there: without it the servers would only say
    // that no password was supplied.
    const Credentials credentials
        = qEnvironmentVariableIsEmpty("BREVANE_CREDENTIALS") ? Credentials::Optional : Credentials::Required;
    AliasConfig config = fromFiles(aliasFile, ConfigFiles::credentialsFile(aliasFile), credentials);
    // fromFiles() has already noted the missing file; the text is replaced here because load()
    // knows whether the path came from BREVANE_ALIASES or from the list of places.
    if (!QFileInfo::exists(aliasFile)) {
        // Every place that was tried, so that the operator sees where the file may go.
        if (!qEnvironmentVariableIsEmpty("BREVANE_ALIASES")) {
            config.m_problem = QStringLiteral("Alias file not found: %1 (named by BREVANE_ALIASES)")
                                   .arg(QDir::toNativeSeparators(QFileInfo(aliasFile).absoluteFilePath()));
        } else {
            QStringList places;
            for (const QString &place : ConfigFiles::places())
                places << QDir::toNativeSeparators(QFileInfo(place).absoluteFilePath());
            config.m_problem
                = QStringLiteral("Alias file not found: looked for %1").arg(places.join(QStringLiteral(", then ")));
        }
    }
    return config;
}

// Adds a full stop only where one is lacking: 'x' and 'x.' both become 'x. Restart Brevane after
// changing it.'
QString AliasConfig::withRestartNote(const QString &message)
{
    // The files are read once at start: a fix made while the program runs shows only after.
    const QString note = QStringLiteral("Restart Brevane after changing it.");
    if (message.endsWith(QLatin1Char('.')))
        return message + QLatin1Char(' ') + note;
    return message + QStringLiteral(". ") + note;
}

// An early return with m_problem set may leave aliases already added in the map. They stay out of
// reach, since alias() and hasAlias() look at m_problem first.
AliasConfig AliasConfig::fromFiles(
    const QString &aliasFile, const QString &credentialsFile, Credentials credentialsNeed)
{
    AliasConfig config;
    const QFileInfo aliasInfo(aliasFile);
    config.m_source = aliasInfo.absoluteFilePath();
    const QString shown = QDir::toNativeSeparators(config.m_source); // for messages
    // Problems are kept, not raised: starting the program must not fail. The first use of an
    // alias reports them.
    if (!aliasInfo.exists()) {
        config.m_problem = QStringLiteral("Alias file not found: %1").arg(shown);
        return config;
    }
    QString problem;
    const IniFile aliases = readIni(config.m_source, &problem);
    if (!problem.isEmpty()) {
        config.m_problem = problem;
        return config;
    }
    // QMap runs through its keys in sorted order, not the file's, so the empty section comes
    // first, and of several faulty sections the first by lower-case name is reported.
    for (auto section = aliases.sections.cbegin(); section != aliases.sections.cend(); ++section) {
        if (section.key().isEmpty()) {
            if (!section.value().isEmpty()) {
                config.m_problem
                    = QStringLiteral("%1: settings before the first [alias] section").arg(shown);
                return config;
            }
            continue;
        }
        // Templates and Purge are therefore reserved: no alias in the file can bear either name,
        // however it is capitalised.
        if (section.key() == QLatin1String("templates")) {
            // Not an alias: how report templates are read.
            for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
                bool ok = false;
                const int codePage = entry.value().toInt(&ok);
                if (entry.key() != QLatin1String("codepage")) {
                    config.m_problem = QStringLiteral("Unknown setting '%1' in [Templates] (alias file %2)")
                                           .arg(aliases.writtenKeys.value(section.key()).value(entry.key()),
                                               shown);
                    return config;
                }
                if (!ok || codePage <= 0 || codePage > 65535) {
                    config.m_problem
                        = QStringLiteral("CodePage in [Templates] must be a Windows code page number such as "
                                         "1252 or 950, not '%1' (alias file %2)")
                              .arg(entry.value().left(40), shown);
                    return config;
                }
                config.m_templateCodePage = codePage;
            }
            continue;
        }
        if (section.key() == QLatin1String("purge")) {
            // Not an alias: where the purge keeps its archives.
            for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
                if (entry.key() == QLatin1String("archivedirectory")) {
                    // A relative directory counts from the alias file's folder, not the working
                    // directory. An empty value is passed over, so purgeArchiveDirectory() goes on
                    // giving the default.
                    if (!entry.value().isEmpty())
                        config.m_purgeArchiveDirectory = aliasInfo.absoluteDir().absoluteFilePath(entry.value());
                } else if (entry.key() == QLatin1String("archive")) {
                    const QString value = entry.value().toLower();
                    if (value == QLatin1String("off") || value == QLatin1String("no") || value == QLatin1String("0")
                        || value == QLatin1String("false")) {
                        config.m_purgeArchive = false;
                    } else if (value == QLatin1String("on") || value == QLatin1String("yes")
                        || value == QLatin1String("1") || value == QLatin1String("true")) {
                        config.m_purgeArchive = true;
                    } else {
                        config.m_problem = QStringLiteral("Archive in [Purge] must be on or off, not '%1' (alias file %2)")
                                               .arg(entry.value().left(40), config.m_source);
                        return config;
                    }
                } else {
                    config.m_problem = QStringLiteral("Unknown setting '%1' in [Purge] (alias file %2)")
                                           .arg(aliases.writtenKeys.value(section.key()).value(entry.key()),
                                               config.m_source);
                    return config;
                }
            }
            continue;
        }
        AliasDefinition alias;
        alias.name = aliases.writtenNames.value(section.key());
        for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
            if (entry.key() == QLatin1String("driver")) {
                // Upper case lets qsqlite in the file match the QSQLITE that
                // isRelativeSqlitePath() compares with.
                alias.driver = entry.value().toUpper();
                continue;
            }
            // Matched without regard to case but stored under the known spelling: locktimeout=5
            // goes in as LockTimeout, the key lockTimeoutSeconds() asks for.
            const auto known = std::find_if(optionNames().cbegin(), optionNames().cend(),
                [&](const QString &name) { return name.compare(entry.key(), Qt::CaseInsensitive) == 0; });
            if (known == optionNames().cend()) {
                config.m_problem = QStringLiteral("Unknown setting '%1' for alias %2 (alias file %3)")
                                       .arg(aliases.writtenKeys.value(section.key()).value(entry.key()),
                                           alias.name, shown);
                return config;
            }
            alias.options.insert(*known, entry.value());
        }
        if (alias.driver.isEmpty()) {
            config.m_problem
                = QStringLiteral("Alias %1 names no Driver (alias file %2)").arg(alias.name, shown);
            return config;
        }
        if (const QString problem = alias.problem(); !problem.isEmpty()) {
            config.m_problem = QStringLiteral("%1 (alias file %2)").arg(problem, shown);
            return config;
        }
        const QString databaseName = alias.options.value(QStringLiteral("DatabaseName"));
        // For an alias file in /etc/brevane, data/items.db becomes /etc/brevane/data/items.db, so
        // the database opened does not depend on where the program was started.
        if (isRelativeSqlitePath(alias.driver, databaseName))
            alias.options.insert(
                QStringLiteral("DatabaseName"), aliasInfo.absoluteDir().absoluteFilePath(databaseName));
        config.addAlias(alias);
    }

    if (credentialsFile.isEmpty())
        return config;
    const QFileInfo credentialsInfo(credentialsFile);
    // exists() follows links, so a link whose target is gone counts as missing; isSymLink() sends
    // it on to readIni(), which reports it instead of treating the credentials as simply not
    // given.
    if (!credentialsInfo.exists() && !credentialsInfo.isSymLink()) {
        if (credentialsNeed == Credentials::Required)
            config.m_problem = QStringLiteral("Credentials file not found: %1 (named by BREVANE_CREDENTIALS)")
                                   .arg(QDir::toNativeSeparators(credentialsInfo.absoluteFilePath()));
        return config;
    }
    // Read first, so that a pipe or a directory is named as such; nothing read is kept when
    // the permissions are refused.
    const IniFile credentials = readIni(credentialsInfo.absoluteFilePath(), &problem);
    if (!problem.isEmpty()) {
        config.m_problem = problem;
        return config;
    }
    config.m_problem = ConfigFiles::credentialsProblem(credentialsFile);
    if (!config.m_problem.isEmpty())
        return config;
    // Only the two keys belong here: a misspelt one would silently leave a credential empty.
    for (auto section = credentials.sections.cbegin(); section != credentials.sections.cend(); ++section) {
        // readIni() records a section even when it is empty, so a bare heading is refused here
        // too.
        if (!section.key().isEmpty()) {
            config.m_problem
                = QStringLiteral("Unknown section [%1] in the credentials file %2 "
                                 "(it holds only User and Password)")
                      .arg(credentials.writtenNames.value(section.key()), QDir::toNativeSeparators(credentialsInfo.absoluteFilePath()));
            return config;
        }
        for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
            if (entry.key() != QLatin1String("user") && entry.key() != QLatin1String("password")) {
                config.m_problem = QStringLiteral("Unknown setting '%1' in the credentials file %2 "
                                                  "(it holds only User and Password)")
                                       .arg(credentials.writtenKeys.value(section.key()).value(entry.key()),
                                           QDir::toNativeSeparators(credentialsInfo.absoluteFilePath()));
                return config;
            }
        }
    }
    // A key that is absent gives an empty string, so a file with only Password sets an empty user
    // name.
    const QMap<QString, QString> values = credentials.sections.value(QString());
    config.setCredentials(values.value(QStringLiteral("user")), values.value(QStringLiteral("password")));
    return config;
}

// Raises a kept problem before looking up the name, so one faulty section blocks every alias, not
// only its own. The reference points into m_aliases and holds no longer than this object and its
// entry.
const AliasDefinition &AliasConfig::alias(const QString &name) const
{
    if (!m_problem.isEmpty())
        throw Error(withRestartNote(m_problem));
    const auto found = m_aliases.constFind(name.toLower());
    if (found == m_aliases.cend()) {
        // m_source is set by fromFiles(), so it is empty for a config filled through addAlias()
        // alone; there is then no file to name and nothing to restart for.
        if (m_source.isEmpty())
            throw Error(QStringLiteral("Unknown database alias: %1").arg(name));
        throw Error(withRestartNote(QStringLiteral("Unknown database alias: %1 (alias file %2)")
                                        .arg(name, QDir::toNativeSeparators(m_source))));
    }
    return *found;
}

// Does not raise: with a problem pending each name counts as absent, and alias() gives the reason.
bool AliasConfig::hasAlias(const QString &name) const
{
    return m_problem.isEmpty() && m_aliases.contains(name.toLower());
}

void AliasConfig::addAlias(AliasDefinition alias)
{
    // The key is taken before the alias is moved from. An alias whose name differs only in case
    // replaces the earlier one.
    const QString key = alias.name.toLower();
    m_aliases.insert(key, std::move(alias));
}

QString AliasConfig::purgeArchiveDirectory() const
{
    return m_purgeArchiveDirectory.isEmpty() ? defaultPurgeArchiveDirectory() : m_purgeArchiveDirectory;
}

QString AliasConfig::defaultPurgeArchiveDirectory()
{
    // GenericDataLocation is $XDG_DATA_HOME (~/.local/share) on Unix and %LOCALAPPDATA% on
    // Windows; the program's own folder under it is named as the platform names folders.
#ifdef Q_OS_WIN
    const QString folder = QStringLiteral("Brevane/purges");
#else
    const QString folder = QStringLiteral("brevane/purges");
#endif
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(folder);
}

void AliasConfig::setPurgeArchive(bool enabled, QString directory)
{
    m_purgeArchive = enabled;
    m_purgeArchiveDirectory = std::move(directory);
}

void AliasConfig::setCredentials(QString userName, QString password)
{
    m_userName = std::move(userName);
    m_password = std::move(password);
}

} // namespace brevane
