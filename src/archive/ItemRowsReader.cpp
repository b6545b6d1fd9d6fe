/*
 * Builds and runs the selects that fetch the rows of items from each purge target. readItem reads
 * one item, a statement per table; readItems joins the reads of several items into one statement
 * per table and hands the rows back to their items by the number that leads each row. Both take
 * their columns from selectList and go through read, whose first run of a text leaves the columns
 * in m_shapes, where readItems needs them before its joined statement can be checked. marksOf asks
 * for row keys and versions in the form readItems writes them, so that two lists can be compared.
 */
#include "ItemRowsReader.h"

#include "ArchiveValue.h"
#include "Error.h"
#include "Session.h"
#include "StatementQuery.h"

#include <QSqlDriver>
#include <QSqlField>

#include <algorithm>

namespace brevane {

// Both arguments are held by reference and must outlive the reader. A target's index in the list
// is part of every mark, so the list must keep its order between readItems and marksOf.
ItemRowsReader::ItemRowsReader(Session &session, const PurgeTargets &targets)
    : m_session(session)
    , m_targets(targets)
{
}

// Defined here, where StatementQuery is a complete type: the map of unique_ptr needs that to
// delete its carriers.
ItemRowsReader::~ItemRowsReader() = default;

bool ItemRowsReader::readsAhead() const
{
    for (const char *name : { Session::appDatabaseName, Session::stockDatabaseName }) {
        const QString databaseName = QString::fromLatin1(name);
        // Through ODBC each read is counted again (a short result must not pass): one at a time.
        if (m_session.database(databaseName).driverName().compare(QLatin1String("QODBC"), Qt::CaseInsensitive) == 0)
            return false;
        // One database that neither returns deleted rows nor is marked is enough to rule out
        // reading ahead for both, since rows read early from it would have nothing to be checked
        // against at the delete.
        if (!dialect(databaseName).deletesReturnRows() && !marksRows(databaseName))
            return false;
    }
    return true;
}

bool ItemRowsReader::marksAny() const
{
    return std::any_of(m_targets.begin(), m_targets.end(),
        [this](const PurgeTarget &target) { return marksRows(target.databaseName); });
}

const SqlDialect &ItemRowsReader::dialect(const QString &databaseName) const
{
    // A std::map keeps its entries in place, so the reference returned stays good while dialects
    // of other databases are added later; callers hold it over a whole loop body. The map is
    // mutable because const methods fill it.
    auto found = m_dialects.find(databaseName);
    if (found == m_dialects.end())
        found = m_dialects.emplace(databaseName, m_session.dialect(databaseName)).first;
    return found->second;
}

bool ItemRowsReader::marksRows(const QString &databaseName) const
{
    const SqlDialect &forms = dialect(databaseName);
    return forms.kind() == SqlDialect::Kind::Firebird && !forms.deletesReturnRows();
}

QString ItemRowsReader::mark(int table, const QVariant &key, const QVariant &version)
{
    // The key is raw bytes and goes into the text as hex. Table 3 with key bytes 00 81 and version
    // 57 gives "3 0081 57". Two marks are equal when table, key and version all are, so a changed
    // version alone makes a different mark.
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(table), QString::fromLatin1(key.toByteArray().toHex()), version.toString());
}

QStringList ItemRowsReader::marksOf(const QString &code)
{
    std::map<QString, std::pair<QStringList, QVariantList>> queries; // database -> branches, values
    for (size_t t = 0; t < m_targets.size(); ++t) {
        const PurgeTarget &target = m_targets[t];
        if (!marksRows(target.databaseName))
            continue;
        const SqlDialect &forms = dialect(target.databaseName);
        auto &[branches, values] = queries[target.databaseName];
        // The branch number is the target's index in m_targets, the same number readItems passes
        // to mark; with another numbering the two lists would differ for unchanged rows. Values
        // are appended in the order of the branches because the placeholders are bound by
        // position.
        branches << QStringLiteral("Select %1, RDB$DB_KEY, RDB$RECORD_VERSION From %2 Where %3")
                        .arg(QString::number(t), target.table,
                            target.byPrefix ? forms.prefixCondition(target.table, target.column)
                                            : forms.codeCondition(target.table, target.column));
        values << (target.byPrefix ? forms.prefixValues(code) : forms.codeValues(code));
    }
    QStringList marks;
    for (const auto &[databaseName, query] : queries) {
        std::vector<QVariantList> rows;
        carrier(databaseName).exec(query.first.join(QStringLiteral(" Union All ")), query.second, &rows);
        for (const QVariantList &row : rows) {
            if (row.size() != 3)
                throw Error(QStringLiteral("the rows of item %1 did not read as asked").arg(code));
            marks << mark(row.at(0).toInt(), row.at(1), row.at(2));
        }
    }
    // Union All promises no order, and the databases are visited by name. Sorting lets a caller
    // compare whole lists. The order is that of text, so table 10 comes before table 2, which does
    // no harm as readItems sorts its lists the same way.
    marks.sort();
    return marks;
}

StatementQuery &ItemRowsReader::carrier(const QString &databaseName)
{
    auto found = m_carriers.find(databaseName);
    if (found == m_carriers.end())
        found = m_carriers.emplace(databaseName, std::make_unique<StatementQuery>(m_session, databaseName)).first;
    return *found->second;
}

QString ItemRowsReader::selectList(const PurgeTarget &target, const SqlDialect &forms)
{
    if (forms.kind() != SqlDialect::Kind::Firebird)
        return QStringLiteral("*");
    // Worked out once per table. On Firebird this must run before columnsOf for the same table,
    // because it is also what fills m_decimals.
    const auto found = m_selects.find(target.table);
    if (found != m_selects.end())
        return found->second;
    // Qt's Firebird driver reads a scaled NUMERIC through a double even at high precision;
    // as text the server gives every digit. Which columns are scaled is asked of the server's
    // catalogue: Qt's driver would ask it once per scaled column, each in a transaction of
    // its own that the server writes to disk.
    QStringList list;
    std::vector<QVariantList> fields;
    try {
        // The catalogue stores unquoted names in capitals and pads them with blanks, hence toUpper
        // on the value and Trim on the result. The field order is that of the table, which becomes
        // the order of the archived columns.
        carrier(target.databaseName)
            .exec(QStringLiteral("Select Trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_SCALE From RDB$RELATION_FIELDS rf "
                                 "Join RDB$FIELDS f On f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                                 "Where rf.RDB$RELATION_NAME = ? Order By rf.RDB$FIELD_POSITION"),
                { target.table.toUpper() }, &fields);
    } catch (const Error &) {
        // A failed catalogue read is treated like a table not found there: the list is then built
        // from the record of an empty select below.
        fields.clear();
    }
    const QSqlDriver *driver = m_session.database(target.databaseName).driver();
    const auto add = [&](const QString &field, bool scaled) {
        const QString name = driver->escapeIdentifier(field, QSqlDriver::FieldName);
        if (scaled) {
            // The alias gives the cast column its own name back, so the archive records it under
            // the name the table uses. A NUMERIC(12,2) has scale -2 in the catalogue and is cast;
            // an integer has scale 0 and is selected as it is.
            list << QStringLiteral("Cast(%1 As Varchar(40)) As %1").arg(name);
            m_decimals[target.table].insert(field);
        } else {
            list << name;
        }
    };
    if (!fields.empty()) {
        for (const QVariantList &field : fields)
            add(field.value(0).toString(), field.value(1).toInt() < 0);
    } else {
        // Not found there under its name in capitals (a quoted name): from a read's record.
        const SourceRows shape = SourceRows::read(m_session, target.databaseName,
            QStringLiteral("Select * From %1 Where 1 = 0").arg(target.table), {});
        for (int i = 0; i < shape.columns.count(); ++i) {
            const QSqlField field = shape.columns.field(i);
            add(field.name(), field.metaType().id() == QMetaType::Double && field.precision() > 0);
        }
    }
    return m_selects.emplace(target.table, list.join(QStringLiteral(", "))).first->second;
}

SourceRows ItemRowsReader::read(const QString &databaseName, const QString &sql, const QVariantList &values)
{
    // Keyed by the text alone: the values may differ from call to call, the columns of a text do
    // not unless the table changes.
    const auto shape = m_shapes.find(sql);
    if (shape != m_shapes.end()) {
        SourceRows result;
        result.columns = shape->second;
        bool whole = true;
        try {
            carrier(databaseName).exec(sql, values, &result.rows);
            for (const QVariantList &row : result.rows)
                whole = whole && row.size() == result.columns.count();
        } catch (const Error &) {
            // Read again below, through Qt's driver, which raises the failure if it stays.
            whole = false;
        }
        if (whole)
            return result;
        // The kept columns no longer hold or the carrier failed, so the entry goes and the read
        // below names the columns afresh. Rows already fetched by the carrier are dropped with the
        // inner result, so none can appear twice.
        m_shapes.erase(shape);
    }
    // The first read names the columns; Qt's query is not kept for the next: on Firebird its
    // driver keeps a prepared query's transaction, and with it the snapshot of its first
    // read, from one execution to the next, so that a kept query would miss rows written
    // since (and find rows deleted since).
    SourceRows result = SourceRows::read(m_session, databaseName, sql, values);
    m_shapes[sql] = result.columns;
    return result;
}

qint64 ItemRowsReader::count(const QString &databaseName, const QString &sql, const QVariantList &values)
{
    return carrier(databaseName).count(sql, values);
}

std::vector<PurgeArchive::TableRows> ItemRowsReader::readItem(const QString &code)
{
    // Gets one entry per target in the order of m_targets, also where the item has no rows in a
    // table, so the archive learns the columns of every table from the first item.
    std::vector<PurgeArchive::TableRows> tables;
    for (const PurgeTarget &target : m_targets) {
        const SqlDialect &forms = dialect(target.databaseName);
        const QString condition
            = target.byPrefix ? forms.prefixCondition(target.table, target.column) : forms.codeCondition(target.table, target.column);
        const QVariantList values = target.byPrefix ? forms.prefixValues(code) : forms.codeValues(code);
        SourceRows read;
        try {
            // The qualified call is needed because the local variable hides the method of that
            // name. Placeholders stay in the condition and the code travels as a bound value.
            read = this->read(target.databaseName,
                QStringLiteral("Select %1 From %2 Where %3")
                    .arg(selectList(target, forms), target.table, condition),
                values);
        } catch (const Error &error) {
            throw Error(QStringLiteral("Item %1 was not deleted: its rows of %2 could not be read for the archive: %3")
                            .arg(code, target.table, error.message()));
        }
        if (m_session.database(target.databaseName).driverName().compare(QLatin1String("QODBC"), Qt::CaseInsensitive)
            == 0) {
            // Qt's ODBC driver can end a result early without an error; a short read must not
            // pass for the whole.
            const qint64 expected = count(target.databaseName,
                QStringLiteral("Select Count(*) From %1 Where %2").arg(target.table, condition), values);
            if (expected != qint64(read.rows.size())) {
                throw Error(QStringLiteral("Item %1 was not deleted: %2 of its %3 rows of %4 could be read for the "
                                           "archive")
                                .arg(code)
                                .arg(read.rows.size())
                                .arg(expected)
                                .arg(target.table));
            }
        }
        PurgeArchive::TableRows rows;
        rows.table = target.table;
        rows.columns = columnsOf(target, read.columns);
        rows.rows = std::move(read.rows);
        tables.push_back(std::move(rows));
    }
    return tables;
}

std::vector<PurgeArchive::Column> ItemRowsReader::columnsOf(const PurgeTarget &target, const QSqlRecord &record)
{
    const bool sqlite = dialect(target.databaseName).kind() == SqlDialect::Kind::Sqlite;
    std::vector<PurgeArchive::Column> columns;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // A cast column comes back as text, and kindOf would take it for a text column; the set
        // left by selectList tells the two apart. For a table without such columns the lookup adds
        // an empty set.
        const bool decimal = m_decimals[target.table].contains(field.name());
        columns.push_back({ field.name(), decimal ? QStringLiteral("decimal") : ArchiveValue::kindOf(field, sqlite),
            QString::fromLatin1(field.metaType().name()), QString::number(field.typeID()) });
    }
    return columns;
}

QString ItemRowsReader::lateralRead(const PurgeTarget &target, const QString &condition)
{
    // The condition's placeholders become the columns of one row of values per item.
    const QStringList pieces = condition.split(QLatin1Char('?'));
    // Splitting at the question marks leaves one piece more than there are placeholders. With "a =
    // ? Or b = ?" the pieces are "a = ", " Or b = " and an empty one, and the result is "a =
    // v.brevane_value1 Or b = v.brevane_value2". A question mark in the condition that is not a
    // placeholder would be replaced as well.
    QString lateral = pieces.front();
    QStringList names { QStringLiteral("brevane_item") };
    for (qsizetype k = 1; k < pieces.size(); ++k) {
        names << QStringLiteral("brevane_value%1").arg(k);
        lateral += QStringLiteral("v.") + names.back() + pieces.at(k);
    }
    QStringList rows;
    const QString placeholders = QStringList(pieces.size() - 1, QStringLiteral("?")).join(QStringLiteral(", "));
    // With two placeholders the rows run from "(0, ?, ?)" to "(63, ?, ?)". Their number is fixed,
    // so the text does not depend on how many items are read.
    for (int i = 0; i < batchItems; ++i)
        rows << QStringLiteral("(%1, %2)").arg(QString::number(i), placeholders);
    return QStringLiteral("Select v.brevane_item, x.* From (Values %1) As v (%2) Cross Join Lateral (Select %3.* From %3 "
                          "Where %4) As x")
        .arg(rows.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")), target.table, lateral);
}

// codes must hold at least one code and no more than batchItems, and marks must point to a list.
// The result has one entry per code, in the order of codes, and *marks is replaced by lists that
// match it by index.
std::vector<PurgeArchive::NewItem> ItemRowsReader::readItems(const QStringList &codes, std::vector<QStringList> *marks)
{
    std::vector<PurgeArchive::NewItem> items;
    for (const QString &code : codes)
        items.push_back({ code, {} });
    marks->assign(size_t(codes.size()), {});
    for (size_t t = 0; t < m_targets.size(); ++t) {
        const PurgeTarget &target = m_targets[t];
        const SqlDialect &forms = dialect(target.databaseName);
        const QString condition
            = target.byPrefix ? forms.prefixCondition(target.table, target.column) : forms.codeCondition(target.table, target.column);
        const QString list = selectList(target, forms);
        // The same text readItem builds, so whichever of the two reads a table first also names
        // its columns for the other.
        const QString single = QStringLiteral("Select %1 From %2 Where %3").arg(list, target.table, condition);
        qsizetype first = 0;
        auto shape = m_shapes.find(single);
        if (shape == m_shapes.end()) {
            // The first read of the table names its columns.
            SourceRows read;
            try {
                read = this->read(target.databaseName, single,
                    target.byPrefix ? forms.prefixValues(codes.front()) : forms.codeValues(codes.front()));
            } catch (const Error &error) {
                throw Error(QStringLiteral("Item %1 was not deleted: its rows of %2 could not be read for the archive: %3")
                                .arg(codes.front(), target.table, error.message()));
            }
            items.front().tables.push_back({ target.table, columnsOf(target, read.columns), std::move(read.rows) });
            first = 1;
            shape = m_shapes.find(single);
        }
        const std::vector<PurgeArchive::Column> columns = columnsOf(target, shape->second);
        // Each remaining item gets its entry for this table before any rows arrive, so
        // tables.back() below is this table's entry, and an item without rows keeps an empty one.
        for (qsizetype i = first; i < codes.size(); ++i)
            items[size_t(i)].tables.push_back({ target.table, columns, {} });
        if (first >= codes.size())
            continue;
        // A row's place and version lead its columns where they are asked again (marksOf).
        const bool marked = marksRows(target.databaseName);
        // The leading values are the item's number, and where rows are marked also the key and the
        // version. They are cut off before the row is stored, so that value i belongs to column i
        // again.
        const qsizetype lead = marked ? 3 : 1;
        const QString columnList = (list == QLatin1String("*") ? target.table + QStringLiteral(".*") : list);
        // Each item's rows are told apart by its number from first on.
        QStringList branches;
        QVariantList values;
        for (qsizetype i = first; i < codes.size(); ++i) {
            branches << QStringLiteral("Select %1, %2%3 From %4 Where %5")
                            .arg(QString::number(i - first),
                                marked ? QStringLiteral("RDB$DB_KEY, RDB$RECORD_VERSION, ") : QString(), columnList,
                                target.table, condition);
            values << (target.byPrefix ? forms.prefixValues(codes.at(i)) : forms.codeValues(codes.at(i)));
        }
        QString sql = branches.join(QStringLiteral(" Union All "));
        if (forms.kind() == SqlDialect::Kind::Postgres) {
            // Always as many rows of values, those past the last item NULL (they find nothing):
            // one statement a table, prepared once, for every read ahead of the purge.
            sql = lateralRead(target, condition);
            // The statement has placeholders for batchItems items whatever the number of codes.
            // With two placeholders in the condition it wants 128 values; three items supply 6,
            // and 122 NULLs fill the rest.
            const qsizetype perItem = condition.count(QLatin1Char('?'));
            while (values.size() < perItem * batchItems)
                values << QVariant();
        }
        std::vector<QVariantList> rows;
        try {
            carrier(target.databaseName).exec(sql, values, &rows);
        } catch (const Error &error) {
            throw Error(QStringLiteral("Items %1 to %2 were not deleted: their rows of %3 could not be read for the "
                                       "archive: %4")
                            .arg(codes.at(first), codes.back(), target.table, error.message()));
        }
        for (QVariantList &row : rows) {
            bool ok = false;
            // The number counts from first: when the first item was read on its own, number 0
            // means codes.at(1). An empty row or a number that does not parse leaves ok false.
            // Number and width are both checked before the row is used, since the number becomes
            // an index into items and a wrong width would shift values to other columns.
            const qlonglong branch = row.isEmpty() ? -1 : first + row.front().toLongLong(&ok);
            if (!ok || branch < first || branch >= codes.size() || row.size() != qsizetype(columns.size()) + lead) {
                throw Error(QStringLiteral("Items %1 to %2 were not deleted: their rows of %3 did not read as the "
                                           "table's columns (it changed during the purge?)")
                                .arg(codes.at(first), codes.back(), target.table));
            }
            if (marked)
                (*marks)[size_t(branch)] << mark(int(t), row.at(1), row.at(2));
            row.remove(0, lead);
            items[size_t(branch)].tables.back().rows.push_back(std::move(row));
        }
    }
    for (QStringList &list : *marks)
        list.sort();
    return items;
}

} // namespace brevane
