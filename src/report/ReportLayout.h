#pragma once

#include "ReportDefinition.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;
class QPageLayout;

namespace brevane {

class WorkingTable;
enum class Field;

// One text of a page as printed: the object, its box on the page (thousandths of a mm from
// the paper's top left corner) and its text.
struct PlacedText {
    const ReportObject *object = nullptr;
    int mmLeft = 0, mmTop = 0, mmWidth = 0, mmHeight = 0;
    QString text;
};

// The pages of a definition over the working table. The constructor is the first pass: it
// counts the pages and records where each one starts, without drawing or reading a value.
// paintPage() is the second pass for one page, on any painter (preview, printer, PDF).
// Band heights are the design heights, so the first pass costs O(pages), not O(rows).
class ReportLayout {
public:
    // The regional separators are those of `regional`, read once for the run.
    ReportLayout(ReportDefinition definition, WorkingTable &table,
        QDateTime runStart = QDateTime::currentDateTime(), const QLocale &regional = QLocale::system());

    const ReportDefinition &definition() const { return m_definition; }
    QDateTime runStart() const { return m_runStart; }
    int pageCount() const { return int(m_pageFirstRow.size()); }
    int rowCount() const { return m_rowCount; }
    int firstRowOfPage(int page) const { return m_pageFirstRow.at(page); }
    int rowsOnPage(int page) const;
    bool hasNoData() const { return m_rowCount == 0; }

    QSizeF paperSizeMm() const;
    QPageLayout pageLayout() const;

    // Paints page `page` (0-based) with the paper's top left corner at the painter's origin;
    // lengths become device units through the device's resolution.
    void paintPage(int page, QPainter &painter) const;

    // What the page shows as text, in paint order (band by band, object by object).
    std::vector<PlacedText> pageTexts(int page) const;

    // The printed values of one row's detail band for the text file: the objects marked for
    // saving in their save order, or every printed object from left to right.
    QStringList detailValues(int row) const;

    int pageOfRow(int row) const;

    // The text an object shows on `page` while printing `row` (-1 outside a detail band).
    QString objectText(const ReportObject &object, int row, int page) const;

private:
    struct BandPlacement {
        const ReportBand *band;
        int mmTop;
        int row; // the record a detail band prints; the last one printed before otherwise
    };
    std::vector<BandPlacement> placements(int page) const;
    void resolveObjects();
    int bandHeight(const ReportBand *band) const;
    std::optional<Field> fieldOf(const ReportObject &object) const;
    QString fieldText(const ReportObject &object, int row) const;
    struct Totals {
        double sum = 0, minimum = 0, maximum = 0;
        int counted = 0;
        void add(const QVariant &value);
    };
    Totals totalsThrough(const ReportObject &object, Field field, int row) const;
    QString calcText(const ReportObject &object, int row) const;
    QString systemVariableText(const ReportObject &object, int page) const;
    using FontCache = std::unordered_map<const ReportObject *, std::pair<QFont, QFontMetricsF>>;
    void paintObject(QPainter &painter, FontCache &fonts, const ReportObject &object, const QRectF &bandRect,
        int row, int page) const;

    ReportDefinition m_definition;
    WorkingTable &m_table;
    QDateTime m_runStart;
    QChar m_dateSeparator, m_timeSeparator, m_decimalSeparator;
    int m_rowCount = 0;
    std::vector<int> m_pageFirstRow; // one entry per page
    int m_summaryPage = -1; // where the summary band prints, if there is one
    int m_summaryTop = 0;
    const ReportBand *m_title = nullptr;
    const ReportBand *m_header = nullptr;
    const ReportBand *m_columnHeader = nullptr;
    const ReportBand *m_detail = nullptr;
    const ReportBand *m_columnFooter = nullptr;
    const ReportBand *m_footer = nullptr;
    const ReportBand *m_summary = nullptr;
    std::unordered_map<const ReportObject *, std::optional<Field>> m_fields; // resolved once
    std::vector<const ReportObject *> m_textFileObjects;
    mutable std::unordered_map<const ReportObject *, std::vector<Totals>> m_pageStartTotals;
};

} // namespace brevane
