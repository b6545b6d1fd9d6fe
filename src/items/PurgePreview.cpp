/*
 * Counts, table by table, the rows that belong to an item code, and renders the results as aligned
 * text or CSV. Counting one item walks the purge's own target list and takes the dialect, the
 * query text and the query object from maps that fill on first use. The renderers share no state
 * with the counting: they take finished items and match titles, counts and totals purely by
 * position, so an item's rows must keep the order of Purge::targets().
 */
#include "PurgePreview.h"

#include "Purge.h"
#include "Session.h"

#include <algorithm>

namespace brevane {

namespace {

// Quotes only where a comma, quote or line break demands it: 5" pipe, red becomes "5"" pipe, red".
QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled too.
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A code as the table shows it: whole (a listed code has no control character and at most 50
// characters), the empty code as "".
QString shown(const QString &code)
{
    return code.isEmpty() ? QStringLiteral("\"\"") : code;
}

} // namespace

qint64 PurgePreview::Item::total() const
{
    qint64 sum = 0;
    for (const qint64 n : rows)
        sum += n;
    return sum;
}

PurgePreview::PurgePreview(Session &session)
    : m_session(session)
    , m_targets(Purge::targets())
{ }

const SqlDialect &PurgePreview::dialect(const QString &databaseName)
{
    // A std::map leaves its elements in place when others are added, so the returned reference
    // stays valid while later databases are looked up.
    auto found = m_dialects.find(databaseName);
    if (found == m_dialects.end())
        found = m_dialects.emplace(databaseName, m_session.dialect(databaseName)).first;
    return found->second;
}

StatementQuery &PurgePreview::carrier(const QString &databaseName)
{
    auto found = m_carriers.find(databaseName);
    if (found == m_carriers.end())
        found = m_carriers.emplace(databaseName, std::make_unique<StatementQuery>(m_session, databaseName))
                    .first;
    return *found->second;
}

PurgePreview::Item PurgePreview::count(const QString &code)
{
    Item item;
    item.code = code;
    item.rows.reserve(m_targets.size());
    for (const PurgeTarget &target : m_targets) {
        const SqlDialect &forms = dialect(target.databaseName);
        // The purge refuses the whole item, before its first delete, where a key column's
        // character set cannot hold the code; its rows are then not going anywhere.
        if (item.refusal.isEmpty()) {
            // The first column that cannot hold the code supplies the reason; once it is set,
            // later targets skip this check but are still counted.
            const QString charset = forms.charsetLacking(target.table, target.column, code);
            if (!charset.isEmpty()) {
                item.refusal
                    = QStringLiteral("the column %1 of %2 keeps its text in the character set %3, which "
                                     "has no place for every character of this code")
                          .arg(target.column, target.table, charset);
            }
        }
        // The key is the table name alone, without the database. This holds as long as no two
        // targets in different databases share a table name, since they would then share one query
        // text.
        auto sql = m_counts.find(target.table);
        if (sql == m_counts.end())
            sql = m_counts.emplace(target.table, countQuery(target, forms)).first;
        // The values must come from the same branch as the condition in countQuery(): prefix
        // values for a prefix condition, code values for the other.
        item.rows.push_back(
            carrier(target.databaseName)
                .count(sql->second, target.byPrefix ? forms.prefixValues(code) : forms.codeValues(code)));
    }
    // The counts are zeroed rather than cleared, so a refused item still has one entry per target
    // and its columns stay in line.
    if (!item.refusal.isEmpty())
        std::fill(item.rows.begin(), item.rows.end(), 0);
    return item;
}

QString PurgePreview::countQuery(const PurgeTarget &target, const SqlDialect &forms)
{
    const QString condition = target.byPrefix ? forms.prefixCondition(target.table, target.column)
                                              : forms.codeCondition(target.table, target.column);
    // Only names and the condition go into the text; the code itself is bound at execution, which
    // is why one text serves every item.
    return QStringLiteral("Select Count(*) From %1 Where %2").arg(target.table, condition);
}

std::vector<PurgePreview::Item> PurgePreview::count(
    const QStringList &codes, const std::function<bool()> &stop)
{
    std::vector<Item> items;
    items.reserve(size_t(codes.size()));
    for (const QString &code : codes) {
        // Asked between items, so each returned item is fully counted. After a stop the result is
        // shorter than codes and matches its beginning.
        if (stop && stop())
            break;
        items.push_back(count(code));
    }
    return items;
}

QStringList PurgePreview::titles()
{
    QStringList titles { QStringLiteral("Item") };
    for (const PurgeTarget &target : Purge::targets())
        titles << target.table;
    titles << QStringLiteral("Total");
    return titles;
}

std::vector<qint64> PurgePreview::tableTotals(const std::vector<Item> &items)
{
    // Sized by the targets, not the items, so an empty list still gives a zero for each table.
    std::vector<qint64> totals(Purge::targets().size(), 0);
    for (const Item &item : items) {
        for (size_t i = 0; i < item.rows.size() && i < totals.size(); ++i)
            totals[i] += item.rows[i];
    }
    return totals;
}

QString PurgePreview::table(const std::vector<Item> &items)
{
    const QStringList head = titles();
    std::vector<QStringList> lines;
    lines.push_back(head);
    QStringList notes;
    qint64 total = 0;
    for (const Item &item : items) {
        QStringList line { shown(item.code) };
        if (!item.refusal.isEmpty()) {
            // The mark is added before the widths are measured, so it counts towards the first
            // column's width.
            line.front() += QStringLiteral(" *");
            // Both values are filled in by one arg() call, so a code that contains %2 is printed
            // as it is.
            notes << QStringLiteral("* %1 would be refused: %2.").arg(shown(item.code), item.refusal);
        }
        for (const qint64 n : item.rows)
            line << QString::number(n);
        line << QString::number(item.total());
        total += item.total();
        lines.push_back(line);
    }
    QStringList sums { QStringLiteral("Total") };
    for (const qint64 n : tableTotals(items))
        sums << QString::number(n);
    sums << QString::number(total);
    lines.push_back(sums);

    // There is one width per title, so no line may have more cells than the header: the item, one
    // count per target and the total.
    std::vector<qsizetype> widths(size_t(head.size()), 0);
    for (const QStringList &line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[size_t(i)] = std::max(widths[size_t(i)], line.at(i).size());
    }
    QString text;
    for (const QStringList &line : lines) {
        QString row;
        // Padding reaches the widest cell of the column. Under the title Total, if nothing there
        // is wider, the count 12 gets three blanks of padding after the two that separate the
        // columns.
        for (qsizetype i = 0; i < line.size(); ++i) {
            // The code to the left, the counts to the right.
            if (i == 0)
                row += line.at(i).leftJustified(widths[0]);
            else
                row += QStringLiteral("  ") + line.at(i).rightJustified(widths[size_t(i)]);
        }
        text += row + u'\n';
    }
    for (const QString &note : notes)
        text += note + u'\n';
    return text;
}

QByteArray PurgePreview::csv(const std::vector<Item> &items)
{
    QStringList head = titles();
    head << QStringLiteral("Refused");
    QString text;
    QStringList fields;
    for (const QString &title : head)
        fields << csvField(title);
    text += fields.join(u',') + QStringLiteral("\r\n");
    for (const Item &item : items) {
        // Unlike in the text table, an empty code stays an empty field here, and a refused item
        // carries no mark because its reason has a column of its own.
        fields = QStringList { csvField(item.code) };
        for (const qint64 n : item.rows)
            fields << QString::number(n);
        fields << QString::number(item.total()) << csvField(item.refusal);
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

} // namespace brevane
