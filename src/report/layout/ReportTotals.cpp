/*
 * Answers questions about runs of rows from three caches filled on first use: running sums per
 * field, the latest minimum and maximum walk per field and start row, and the start rows per
 * group. over() takes sums and counts from prefix() and walks rows only for the extremes;
 * groupStarts() finds its field through breakField(), and startOf() and endOf() search the list it
 * returns. The caches are never cleared, so the table's visible rows must stay as they are for the
 * object's life.
 */
#include "ReportTotals.h"

#include "ReportDefinition.h"
#include "WorkingTable.h"

#include <algorithm>

namespace brevane {

ReportTotals::ReportTotals(WorkingTable &table, int rowCount)
    : m_table(table)
    , m_rowCount(rowCount)
{ }

// Entry i covers the rows before row i, hence one entry more than rows: values 5, null, 2 give
// sums 0, 5, 5, 7 and counts 0, 1, 1, 2. Rows 1..2 then sum to 7 - 5 = 2. The extra entry also
// marks a table without rows as done.
const ReportTotals::Prefix &ReportTotals::prefix(Field field) const
{
    Prefix &p = m_prefix[int(field)];
    if (p.sum.empty()) {
        p.sum.resize(size_t(m_rowCount) + 1);
        p.counted.resize(size_t(m_rowCount) + 1);
        for (int row = 0; row < m_rowCount; ++row) {
            const QVariant v = m_table.visibleValue(row, field);
            p.sum[row + 1] = p.sum[row] + (v.isNull() ? 0 : v.toDouble());
            p.counted[row + 1] = p.counted[row] + (v.isNull() ? 0 : 1);
        }
    }
    return p;
}

ReportTotals::Totals ReportTotals::over(Field field, int from, int through) const
{
    Totals t;
    from = std::max(0, from);
    through = std::min(through, m_rowCount - 1);
    if (through < from)
        return t;
    const Prefix &p = prefix(field);
    t.sum = p.sum[through + 1] - p.sum[from];
    t.counted = p.counted[through + 1] - p.counted[from];
    // Minima and maxima walk their run, carried on from the last one asked for when it starts
    // at the same row: rows are asked for in order, page by page and row by row.
    if (t.counted == 0)
        return t;
    Extremes &run = m_extremes[(quint64(int(field)) << 32) | quint32(from)];
    // A run that went too far cannot give a value back: after rows 0..9, a question for 0..12
    // reads three more rows, one for 0..5 starts over.
    if (run.from != from || run.through > through) {
        run = Extremes();
        run.from = from;
        run.through = from - 1;
    }
    for (int row = run.through + 1; row <= through; ++row) {
        const QVariant v = m_table.visibleValue(row, field);
        if (v.isNull())
            continue;
        const double x = v.toDouble();
        run.minimum = run.any ? std::min(run.minimum, x) : x;
        run.maximum = run.any ? std::max(run.maximum, x) : x;
        run.any = true;
    }
    run.through = through;
    t.minimum = run.minimum;
    t.maximum = run.maximum;
    return t;
}

std::optional<Field> ReportTotals::breakField(
    const ReportGroup &group, const ReportDefinition &definition) const
{
    QString name = group.breakName;
    if (group.breakOnObject) {
        // A custom break names an object; it breaks on what that object shows.
        name.clear();
        for (const ReportBand &band : definition.bands) {
            for (const ReportObject &object : band.objects) {
                if (object.name.compare(group.breakName, Qt::CaseInsensitive) == 0)
                    name = object.dataField;
            }
        }
    }
    if (name.isEmpty())
        return std::nullopt;
    try {
        return WorkingTable::fieldByName(name);
    } catch (const std::exception &) {
        return std::nullopt; // a field the table lacks never changes
    }
}

// Cached by the group's address, so the definition must not move its groups while this object is
// in use, and `outer` matters only on a group's first call. Values A, A, B, B with outer starts 0,
// 3 give 0, 2, 3.
const std::vector<int> &ReportTotals::groupStarts(
    const ReportGroup &group, const ReportDefinition &definition, const std::vector<int> *outer) const
{
    auto found = m_groupStarts.find(&group);
    if (found != m_groupStarts.end())
        return found->second;
    std::vector<int> starts { 0 };
    const std::optional<Field> field = breakField(group, definition);
    auto outerAt = outer ? outer->begin() : std::vector<int>::const_iterator();
    QVariant previous = field && m_rowCount > 0 ? m_table.visibleValue(0, *field) : QVariant();
    for (int row = 1; row < m_rowCount; ++row) {
        bool breaks = false;
        if (outer) {
            while (outerAt != outer->end() && *outerAt < row)
                ++outerAt;
            breaks = outerAt != outer->end() && *outerAt == row;
        }
        if (field) {
            QVariant value = m_table.visibleValue(row, *field);
            breaks = breaks || value != previous;
            // Kept up even where the outer group already breaks, so that the next row is compared
            // with the one directly above it.
            previous = std::move(value);
        }
        if (breaks)
            starts.push_back(row);
    }
    return m_groupStarts.emplace(&group, std::move(starts)).first->second;
}

int ReportTotals::startOf(const std::vector<int> &starts, int row)
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), row);
    return after == starts.begin() ? 0 : *(after - 1);
}

int ReportTotals::endOf(const std::vector<int> &starts, int row) const
{
    // For starts 0, 2, 3 and row 2 the next start is 3, so the group ends at row 2; the last group
    // runs to the last row.
    const auto after = std::upper_bound(starts.begin(), starts.end(), row);
    return after == starts.end() ? m_rowCount - 1 : *after - 1;
}

} // namespace brevane
