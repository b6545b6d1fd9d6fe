#include "PurgeArchiver.h"

#include "ArchiveValue.h"
#include "Error.h"
#include "Session.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace brevane {

namespace {

// Whether a value the delete returned is the one the read found, as the archive keeps them:
// the two reads may give one value in different types (a MariaDB decimal as text, say).
bool sameValue(const QVariant &returned, const QVariant &read, const QString &kind)
{
    const QVariant a = ArchiveValue::toArchive(returned, kind);
    const QVariant b = ArchiveValue::toArchive(read, kind);
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.typeId() == b.typeId())
        return a == b;
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::LongLong)
        return a.toLongLong() == b.toLongLong() && a.toString() == b.toString();
    return a.toString() == b.toString();
}

bool sameRow(
    const QVariantList &returned, const QVariantList &read, const std::vector<PurgeArchive::Column> &columns)
{
    if (returned.size() != read.size() || size_t(read.size()) != columns.size())
        return false;
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (!sameValue(returned.at(i), read.at(i), columns.at(size_t(i)).kind))
            return false;
    }
    return true;
}

} // namespace

PurgeArchiver::PurgeArchiver(Session &session, PurgeTargets targets, Period period, QString directory)
    : m_session(session)
    , m_targets(std::move(targets))
    , m_period(period)
    , m_directory(std::move(directory))
    , m_reader(m_session, m_targets)
{
}

PurgeArchiver::~PurgeArchiver() = default;

QString PurgeArchiver::archivePath() const
{
    return m_archive ? m_archive->path() : QString();
}

QString PurgeArchiver::osUser()
{
    for (const char *name : { "USER", "USERNAME", "LOGNAME" }) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty())
            return user;
    }
    return {};
}

QString PurgeArchiver::withoutPassword(const QString &connection)
{
    static const QRegularExpression password(
        QStringLiteral("(^|;)\\s*(PWD|PASSWORD)\\s*=\\s*(\\{[^}]*\\}|[^;]*)"), QRegularExpression::CaseInsensitiveOption);
    QString text = connection;
    text.replace(password, QStringLiteral("\\1"));
    return text;
}

std::vector<PurgeArchive::AliasLine> PurgeArchiver::aliasLines(Session &session)
{
    std::vector<PurgeArchive::AliasLine> lines;
    for (const char *databaseName : { Session::appDatabaseName, Session::stockDatabaseName }) {
        const QString name = QString::fromLatin1(databaseName);
        const QString aliasName = session.aliasName(name);
        PurgeArchive::AliasLine line { name, aliasName, {}, {}, {} };
        if (session.config().hasAlias(aliasName)) {
            const AliasDefinition &alias = session.config().alias(aliasName);
            line.driver = alias.driver;
            line.host = alias.options.value(QStringLiteral("HostName"));
            line.database = withoutPassword(alias.options.value(QStringLiteral("DatabaseName")));
        }
        lines.push_back(line);
    }
    return lines;
}

PurgeArchive &PurgeArchiver::archive()
{
    if (!m_archive) {
        PurgeArchive::Header header;
        header.started = QDateTime::currentDateTime();
        header.osUser = osUser();
        header.host = QSysInfo::machineHostName();
        header.dbUser = m_session.config().userName();
        header.from = m_period.from;
        header.to = m_period.to;
        header.negativeBalance = m_period.negativeBalance;
        header.aliases = aliasLines(m_session);
        m_archive = PurgeArchive::create(m_directory, header, m_targets);
    }
    return *m_archive;
}

int PurgeArchiver::itemsAhead() const
{
    return !m_readAheadFailed && m_reader.readsAhead() ? readAheadItems - 1 : 0;
}

void PurgeArchiver::beforeItem(const QString &code, const QStringList &ahead)
{
    auto found = m_ahead.find(code);
    if (found == m_ahead.end()) {
        // The items after this one that are not read yet: not this code again (its second row
        // is read after this one's deletes), each code once.
        QStringList codes { code };
        for (const QString &next : ahead) {
            if (codes.size() >= readAheadItems)
                break;
            if (!codes.contains(next) && m_ahead.find(next) == m_ahead.end())
                codes << next;
        }
        std::vector<PurgeArchive::NewItem> items;
        std::vector<QStringList> marks;
        if (codes.size() == 1) {
            items.push_back({ code, m_reader.readItem(code) });
        } else {
            try {
                items = m_reader.readItems(codes, &marks);
            } catch (const Error &) {
                // Read alone, the item fails with its own message, if it fails; those ahead
                // are read at their turn, and no more items are read ahead (a server that
                // lacks what the read ahead asks).
                m_readAheadFailed = true;
                items.clear();
                marks.clear();
                items.push_back({ code, m_reader.readItem(code) });
            }
        }
        std::vector<qint64> ids;
        try {
            ids = archive().addItems(items);
        } catch (const Error &error) {
            throw Error(QStringLiteral("Item %1 was not deleted. %2").arg(code, error.message()));
        }
        for (size_t i = 0; i < items.size(); ++i)
            m_ahead[items[i].code] = { ids[i], std::move(items[i].tables), i < marks.size() ? marks[i] : QStringList() };
        found = m_ahead.find(code);
    } else {
        ReadItem &item = found->second;
        bool same = true;
        if (m_reader.marksAny()) {
            // No RETURNING there to bring back what changed since the read ahead: asked again.
            try {
                same = m_reader.marksOf(code) == item.marks;
            } catch (const Error &) {
                same = false;
            }
        }
        if (!same)
            item.tables = m_reader.readItem(code);
        try {
            if (same)
                archive().setOutcome(item.id, QStringLiteral("archived"));
            else
                archive().replaceRows(item.id, item.tables);
        } catch (const Error &error) {
            throw Error(QStringLiteral("Item %1 was not deleted. %2").arg(code, error.message()));
        }
    }
    m_items[code] = found->second.id;
    m_read.clear();
    for (PurgeArchive::TableRows &rows : found->second.tables) {
        const QString table = rows.table;
        m_read.emplace(table, std::move(rows));
    }
    m_ahead.erase(found);
}

void PurgeArchiver::removed(const QString &code, const QString &table, const std::vector<QVariantList> &rows)
{
    const auto item = m_items.find(code);
    const auto read = m_read.find(table);
    if (item == m_items.end() || read == m_read.end())
        return;
    // Each row read pairs with one returned; a returned row left over was written after the
    // read, a row read left over was changed or deleted by another program before the delete.
    std::vector<bool> paired(read->second.rows.size(), false);
    PurgeArchive::TableRows added;
    added.table = table;
    added.columns = read->second.columns;
    for (const QVariantList &row : rows) {
        bool found = false;
        for (size_t i = 0; i < paired.size() && !found; ++i) {
            if (!paired[i] && sameRow(row, read->second.rows[i], added.columns))
                paired[i] = found = true;
        }
        if (!found)
            added.rows.push_back(row);
    }
    const bool allPaired = std::all_of(paired.begin(), paired.end(), [](bool pair) { return pair; });
    if (added.rows.empty() && allPaired)
        return;
    if (allPaired) {
        try {
            archive().addRows(item->second, added);
        } catch (const Error &error) {
            throw Error(
                QStringLiteral("Item %1: the delete on %2 removed %3 rows written after the item was read, and "
                               "they could not be added to the archive. %4")
                    .arg(code, table)
                    .arg(added.rows.size())
                    .arg(error.message()));
        }
        for (QVariantList &row : added.rows)
            read->second.rows.push_back(std::move(row));
        return;
    }
    // A put-back must give the rows as they went, not a row as it was before another program
    // changed it (or one that program deleted): the table's rows become those returned.
    PurgeArchive::TableRows went { table, read->second.columns, rows };
    try {
        archive().replaceRows(item->second, { went });
    } catch (const Error &error) {
        throw Error(QStringLiteral("Item %1: the delete on %2 removed rows other than those read (another program "
                                   "changed them in between), and the archive could not be made to hold them as "
                                   "they went. %3")
                        .arg(code, table, error.message()));
    }
    read->second.rows = rows;
}

void PurgeArchiver::purged(const QString &code)
{
    const auto found = m_items.find(code);
    if (found == m_items.end())
        return;
    archive().setOutcome(found->second, QStringLiteral("purged"));
    m_items.erase(found);
}

void PurgeArchiver::failed(const QString &code, const QString &table, const QString &message)
{
    const auto ahead = m_ahead.find(code);
    if (ahead != m_ahead.end()) {
        // Refused before its turn came to be read (a code its columns cannot hold): read
        // ahead, nothing of it went.
        archive().setOutcome(ahead->second.id, QStringLiteral("failed"), table, message);
        m_ahead.erase(ahead);
        return;
    }
    const auto found = m_items.find(code);
    if (found == m_items.end())
        return;
    archive().setOutcome(found->second, QStringLiteral("failed"), table, message);
    m_items.erase(found);
}

void PurgeArchiver::notReached(const QString &code)
{
    if (!m_archive)
        return;
    const auto found = m_ahead.find(code);
    if (found != m_ahead.end()) {
        // Read ahead, its rows stay in the archive; none of them went.
        m_archive->setOutcome(found->second.id, QStringLiteral("not reached"));
        m_ahead.erase(found);
        return;
    }
    m_archive->addNotReached(code);
}

void PurgeArchiver::finished()
{
    if (!m_archive)
        return;
    while (!m_ahead.empty())
        notReached(m_ahead.begin()->first);
    m_archive->finish(QDateTime::currentDateTime());
}

} // namespace brevane
