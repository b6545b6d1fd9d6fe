/*
 * Turns a report object and a row number into the string to show. The constructor walks the
 * definition and its child reports once, noting each object's field under the object's address and
 * each group under its lower-case name; later lookups only read these maps. text() chooses by
 * object kind, and numbers from fields, calculations and variables meet in numberText(), so
 * blanking and display formats work alike for them. paintedText() has its own rules for rich text
 * and bar codes and otherwise hands over to text(). Rows count from 0.
 */
#include "ObjectTexts.h"

#include "DateTimeFormat.h"
#include "NumberFormat.h"
#include "RegionalSettings.h"
#include "ReportTotals.h"
#include "RichTextReader.h"
#include "WorkingTable.h"

#include <functional>

namespace brevane {

namespace {

bool is(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// An object without a calculation type counts, so its data field plays no part in the result.
bool isCount(const ReportObject &object)
{
    return object.dbCalcType.isEmpty() || is(object.dbCalcType, "dcCount");
}

} // namespace

ObjectTexts::ObjectTexts(const ReportDefinition &definition, WorkingTable &table, const ReportTotals &totals,
    int rowCount, QDateTime runStart, const QLocale &regional)
    : m_table(table)
    , m_totals(totals)
    , m_rowCount(rowCount)
    , m_runStart(std::move(runStart))
    , m_dateSeparator(RegionalSettings::dateSeparator(regional))
    , m_timeSeparator(RegionalSettings::timeSeparator(regional))
    , m_decimalSeparator(RegionalSettings::decimalSeparator(regional))
    , m_thousandSeparator(RegionalSettings::thousandSeparator(regional))
{
    // The maps keep addresses of objects and definitions, so the definition passed in must outlive
    // this object and its bands must stay where they are in memory.
    std::function<void(const ReportDefinition &)> resolve = [&](const ReportDefinition &d) {
        for (const ReportBand &band : d.bands) {
            for (const ReportObject &object : band.objects) {
                std::optional<Field> field;
                // A field the table does not have reads as no value, without an error.
                if (!object.dataField.isEmpty()) {
                    try {
                        field = WorkingTable::fieldByName(object.dataField);
                    } catch (const std::exception &) { }
                }
                m_fields.emplace(&object, field);
            }
        }
        // emplace() keeps the first entry, and a parent is walked before its child reports: where
        // both have a group of the same name, the parent's is found.
        for (size_t g = 0; g < d.groups.size(); ++g)
            m_groups.emplace(d.groups[g].name.toLower(), std::make_pair(&d, int(g)));
        for (const ReportDefinition &child : d.subReports)
            resolve(child);
    };
    resolve(definition);
}

const std::vector<int> *ObjectTexts::resetStarts(const ReportObject &object) const
{
    // A nullptr result tells calcText() that no group resets the calculation; an unknown group
    // name ends the same way.
    if (object.resetGroup.isEmpty() || m_rowCount == 0)
        return nullptr;
    const auto found = m_groups.find(object.resetGroup.toLower());
    if (found == m_groups.end())
        return nullptr;
    const auto [report, index] = found->second;
    const std::vector<int> *starts = nullptr;
    // Each level needs the starts of the level outside it, so the loop has to run from the
    // outermost group, 0, inwards to the one asked for.
    for (int g = 0; g <= index; ++g)
        starts = &m_totals.groupStarts(report->groups[size_t(g)], *report, starts);
    return starts;
}

std::optional<Field> ObjectTexts::fieldOf(const ReportObject &object) const
{
    const auto found = m_fields.find(&object);
    return found == m_fields.end() ? std::nullopt : found->second;
}

QString ObjectTexts::numberText(const ReportObject &object, double value) const
{
    // Blanking comes before the display format, so it also wins over a format's own zero section.
    // The unrounded value is compared: 0.001 is still printed, even by a format with two decimals.
    if (value == 0 && object.blankWhenZero)
        return QString();
    if (!object.displayFormat.isEmpty())
        return NumberFormat::format(object.displayFormat, value, m_decimalSeparator, m_thousandSeparator);
    return RegionalSettings::formatFloat(value, m_decimalSeparator);
}

QString ObjectTexts::fieldText(const ReportObject &object, int row) const
{
    const std::optional<Field> field = fieldOf(object);
    // Bands ahead of the first record come with row -1 and show an empty field, so this check must
    // stand before the table is read.
    if (!field || row < 0 || row >= m_rowCount)
        return QString();
    const QVariant value = m_table.visibleValue(row, *field);
    if (!WorkingTable::info(*field).isFloat)
        return value.toString();
    if (value.isNull())
        return QString();
    return numberText(object, value.toDouble());
}

QString ObjectTexts::calcText(const ReportObject &object, int row) const
{
    // Values up to and including `row`, from the start of the group that resets the
    // calculation (or of the report); a look-ahead shows the whole group's.
    int through = std::min(row, m_rowCount - 1);
    int from = 0;
    // In a group of rows 4 to 9, row 6 counts 6 - 4 + 1 = 3, or 9 - 4 + 1 = 6 with look-ahead. At
    // row -1 `through` is -1: the count is 0 without look-ahead, while with it the second branch
    // takes the whole report, even if a reset group is set.
    if (const std::vector<int> *starts = resetStarts(object); starts && through >= 0) {
        from = ReportTotals::startOf(*starts, through);
        if (object.lookAhead)
            through = m_totals.endOf(*starts, through);
    } else if (object.lookAhead) {
        through = m_rowCount - 1;
    }
    // A count counts detail bands, not field values.
    if (isCount(object))
        return numberText(object, double(std::max(0, through - from + 1)));
    const std::optional<Field> field = fieldOf(object);
    ReportTotals::Totals t;
    if (field && WorkingTable::info(*field).isFloat && through >= 0)
        t = m_totals.over(*field, from, through);
    const QString type = object.dbCalcType.toLower();
    // The sum stands for every type not named below. An average over no counted values gives 0
    // instead of dividing by zero.
    double result = t.sum;
    if (type == QLatin1String("dcaverage"))
        result = t.counted ? t.sum / t.counted : 0;
    else if (type == QLatin1String("dcminimum") || type == QLatin1String("dcmin"))
        result = t.minimum;
    else if (type == QLatin1String("dcmaximum") || type == QLatin1String("dcmax"))
        result = t.maximum;
    return numberText(object, result);
}

QString ObjectTexts::variableText(const ReportObject &object) const
{
    // Script code is not run: a variable shows the initial value of its type.
    const QString type = object.dataType.toLower();
    static const QStringList numbers = { QStringLiteral("dtinteger"), QStringLiteral("dtsingle"),
        QStringLiteral("dtdouble"), QStringLiteral("dtextended"), QStringLiteral("dtcurrency"),
        QStringLiteral("dtlongint"), QStringLiteral("dtlargeint") };
    // Numeric variables go through numberText(), so a zero still follows the display format or is
    // blanked.
    if (numbers.contains(type))
        return numberText(object, 0);
    if (type == QLatin1String("dtboolean"))
        return object.blankWhenZero ? QString() : QStringLiteral("False");
    return QString(); // strings, characters, dates and times start empty
}

QString ObjectTexts::systemVariableText(const ReportObject &object, PageNumber page) const
{
    const QString type = object.varType.toLower();
    const int number = page.number, count = page.count;
    // Without a display format the number prints plainly and blankWhenZero is not looked at.
    auto formatted = [&](int value) {
        return object.displayFormat.isEmpty() ? QString::number(value) : numberText(object, value);
    };
    const QString n = QString::number(number), m = QString::number(count);
    if (type == QLatin1String("vtpagesetdesc"))
        return QStringLiteral("Page %1 of %2").arg(n, m);
    if (type == QLatin1String("vtpagenodesc"))
        return QStringLiteral("Page %1").arg(n);
    if (type == QLatin1String("vtpageno"))
        return formatted(number);
    if (type == QLatin1String("vtpagecount"))
        return formatted(count);
    // Every type not handled above ends here and prints the start of the run, so the time is the
    // same on all pages; an unknown type gets date and time.
    QDateTime when = m_runStart;
    QString format = object.displayFormat;
    if (type == QLatin1String("vtdate"))
        format = format.isEmpty() ? QStringLiteral("dd/mm/yyyy") : format;
    else if (type == QLatin1String("vttime"))
        format = format.isEmpty() ? QStringLiteral("h:nn:ss AM/PM") : format;
    else if (format.isEmpty())
        format = QStringLiteral("dd/mm/yyyy h:nn:ss AM/PM");
    return DateTimeFormat::format(format, when, m_dateSeparator, m_timeSeparator);
}

QString ObjectTexts::text(const ReportObject &object, int row, PageNumber page) const
{
    switch (object.kind) {
    case ObjectKind::Label:
        return object.caption;
    case ObjectKind::DBText:
    case ObjectKind::DBMemo:
        return fieldText(object, row);
    case ObjectKind::SystemVariable:
        return systemVariableText(object, page);
    case ObjectKind::DBCalc:
        return calcText(object, row);
    case ObjectKind::Variable:
        return variableText(object);
    case ObjectKind::Memo:
        return object.lines.isEmpty() ? object.caption : object.lines.join(QLatin1Char('\n'));
    case ObjectKind::RichText:
        // The text as printed, never its markup.
        return RichTextReader::plainText(paintedText(object, row, page));
    default:
        return object.dataField.isEmpty() ? object.caption : fieldText(object, row);
    }
}

QString ObjectTexts::paintedText(const ReportObject &object, int row, PageNumber page) const
{
    // text() calls this method for rich text, so that kind must keep its own case here: through
    // the default branch the two methods would call each other without end.
    switch (object.kind) {
    case ObjectKind::RichText:
    case ObjectKind::BarCode:
    case ObjectKind::DBBarCode:
        if (!object.dataField.isEmpty())
            return fieldText(object, row);
        return object.lines.isEmpty() ? object.caption : object.lines.join(QLatin1Char('\n'));
    default:
        return text(object, row, page);
    }
}

} // namespace brevane
