/*
 * Totals a field over a run of rows and finds where groups of rows begin. groupStarts() yields an
 * ascending list of first rows, startOf() and endOf() search such a list for the run around a row,
 * and over() totals between two rows. Prefix sums and group starts are built on first use and
 * kept, so the table's rows must not change in between.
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

// Entry n covers the first n rows. The values 4, null and 8 give sums 0, 4, 4, 12 and counts 0, 1,
// 1, 2, so rows 1 to 2 total 12 - 4 = 8. The leading 0 also marks the vector as built for an empty
// table.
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
    // Rows outside the table are cut off, and a run left empty returns a fresh Totals.
    from = std::max(0, from);
    through = std::min(through, m_rowCount - 1);
    if (through < from)
        return t;
    const Prefix &p = prefix(field);
    t.sum = p.sum[through + 1] - p.sum[from];
    t.counted = p.counted[through + 1] - p.counted[from];
    // Minima and maxima walk their run; they are rare, and a run is one group or page at most
    // in the bands that show them.
    bool any = false;
    for (int row = from; row <= through && t.counted; ++row) {
        const QVariant v = m_table.visibleValue(row, field);
        if (v.isNull())
            continue;
        const double x = v.toDouble();
        t.minimum = any ? std::min(t.minimum, x) : x;
        t.maximum = any ? std::max(t.maximum, x) : x;
        any = true;
    }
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

// An inner group also restarts where its outer group does, even if its own value stays the same.
// With outer starts 0 and 3 and values A, A, B, B, the result is 0, 2, 3. The result is cached per
// group, so `outer` counts only on the first call.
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
            // Only neighbours are compared, so a value that returns later starts a new group.
            breaks = breaks || value != previous;
            previous = std::move(value);
        }
        if (breaks)
            starts.push_back(row);
    }
    return m_groupStarts.emplace(&group, std::move(starts)).first->second;
}

// With starts 0, 2 and 3, row 2 starts at 2, and endOf() gives 1 for row 0.
int ReportTotals::startOf(const std::vector<int> &starts, int row)
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), row);
    return after == starts.begin() ? 0 : *(after - 1);
}

int ReportTotals::endOf(const std::vector<int> &starts, int row) const
{
    const auto after = std::upper_bound(starts.begin(), starts.end(), row);
    return after == starts.end() ? m_rowCount - 1 : *after - 1;
}

} // namespace brevane
