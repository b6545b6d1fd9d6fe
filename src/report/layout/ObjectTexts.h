#pragma once

#include "ReportDefinition.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

namespace brevane {

class ReportTotals;
class WorkingTable;
enum class Field;

// What each object of a definition (and of its child reports) shows for a row: field values,
// calculations, variables and system variables, in their display formats with the regional
// separators read once for the run.
class ObjectTexts
{
public:
    struct PageNumber
    {
        int number = 1; // within the page's set
        int count = 1; // pages in the set
    };

    ObjectTexts(const ReportDefinition &definition, WorkingTable &table, const ReportTotals &totals,
        int rowCount, QDateTime runStart, const QLocale &regional);

    // The text as printed (a rich text's without its markup).
    QString text(const ReportObject &object, int row, PageNumber page) const;
    // What the painter gets: the markup of a rich text, a bar code's data, else text().
    QString paintedText(const ReportObject &object, int row, PageNumber page) const;

private:
    std::optional<Field> fieldOf(const ReportObject &object) const;
    QString numberText(const ReportObject &object, double value) const;
    QString fieldText(const ReportObject &object, int row) const;
    QString calcText(const ReportObject &object, int row) const;
    QString variableText(const ReportObject &object) const;
    QString systemVariableText(const ReportObject &object, PageNumber page) const;
    const std::vector<int> *resetStarts(const ReportObject &object) const;

    WorkingTable &m_table;
    const ReportTotals &m_totals;
    int m_rowCount;
    QDateTime m_runStart;
    QChar m_dateSeparator, m_timeSeparator, m_decimalSeparator, m_thousandSeparator;
    std::unordered_map<const ReportObject *, std::optional<Field>> m_fields; // resolved once
    std::unordered_map<QString, std::pair<const ReportDefinition *, int>> m_groups; // by name
};

} // namespace brevane
