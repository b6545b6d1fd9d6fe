#pragma once

#include <QVariant>
#include <QtGlobal>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brevane {

class WorkingTable;
enum class Field;
struct ReportDefinition;
struct ReportGroup;

// What calculations and groups need from the rows: where each group starts, and sums, counts,
// minima and maxima over any run of rows. Each is worked out once, on first use, in one walk
// over the rows, so that any page costs only its own rows afterwards (minima and maxima: when
// asked for in row order).
class ReportTotals
{
public:
    ReportTotals(WorkingTable &table, int rowCount);

    struct Totals
    {
        double sum = 0, minimum = 0, maximum = 0;
        int counted = 0; // values that are not null
    };
    // Over the rows from..through (both included) of a float field.
    Totals over(Field field, int from, int through) const;

    // The rows where a group starts, ascending, always 0 first: where its break value changes,
    // or where a group around it starts (`outer`, already worked out).
    const std::vector<int> &groupStarts(
        const ReportGroup &group, const ReportDefinition &definition, const std::vector<int> *outer) const;
    // The first row of the group holding `row`, and the last.
    static int startOf(const std::vector<int> &starts, int row);
    int endOf(const std::vector<int> &starts, int row) const;

private:
    struct Prefix
    {
        std::vector<double> sum;
        std::vector<int> counted;
    };
    const Prefix &prefix(Field field) const;
    std::optional<Field> breakField(const ReportGroup &group, const ReportDefinition &definition) const;

    WorkingTable &m_table;
    int m_rowCount;
    struct Extremes
    {
        int from = -1, through = -1;
        double minimum = 0, maximum = 0;
        bool any = false;
    };
    mutable std::unordered_map<int, Prefix> m_prefix;
    mutable std::unordered_map<quint64, Extremes> m_extremes; // the last run asked for, per field and start
    mutable std::unordered_map<const ReportGroup *, std::vector<int>> m_groupStarts;
};

} // namespace brevane
