#pragma once

#include "ReportDefinition.h"

#include <QtGlobal>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace brevane {

class ReportTotals;

// A band as it prints: which band, of which report (the report itself or a child report of a
// sub-report), for which row, where on its page, and how tall after stretching.
struct PlacedBand
{
    const ReportBand *band = nullptr;
    const ReportDefinition *report = nullptr;
    int row = -1;
    int mmTop = 0; // from the paper's top edge
    int mmLeft = 0; // a child report's offset from the left margin
    int mmHeight = 0;
    // A band holding a sub-report: its objects from `mmShiftFrom` down (relative to the band)
    // move down by `mmShift`, under what the child report printed.
    int mmShiftFrom = 0;
    int mmShift = 0;
    // When the child report ran onto later pages, the band prints in two parts: what is above
    // the sub-report where the band started, what is under it where the child ended.
    enum class Part : char { Whole, Above, Below } part = Part::Whole;
};

// The first pass: the bands that flow down the pages (title and summary, group headers and
// footers, details, and the bands of child reports in place of their sub-reports), broken
// into pages. The page header, footer, column bands and page style are not in the flow: every
// page has them (but the first page's column header, which follows the title there). Linear in the rows; the
// only per-row work is reading break values and, for bands that stretch, the height `height` gives.
class BandFlow
{
public:
    struct Page
    {
        int firstBand = 0; // index into bands()
        int firstRow = 0; // the report's first detail row on the page
        int rows = 0; // the report's detail rows on the page
        int setStart = 0; // the page where its page numbering starts
        int mmBottom = 0; // where the flow ends on the page
    };
    using HeightOf = std::function<int(const ReportBand &, int row)>;

    // The most a report prints. Nested sub-reports over the report's own rows multiply each
    // other's rows: a small template could otherwise print rows to the fifth power and run out
    // of memory. A million-row listing stays well inside both.
    static constexpr double maxBands = 10'000'000;
    static constexpr int maxPages = 1'000'000;

    // Raises Error, beginning with `templateName` when given, past maxBands or maxPages; the
    // bands are counted before any is laid out.
    BandFlow(const ReportDefinition &definition, const ReportTotals &totals, int rowCount, int mmFirstTop,
        int mmTop, int mmBottom, int mmColumnFooter, HeightOf height,
        const QString &templateName = QString());

    // The placed bands of all pages, in order (a page's from its firstBand).
    PlacedBand band(int index) const;
    int bandCount() const { return int(m_placed.size()); }
    const std::vector<Page> &pages() const { return m_pages; }
    int bandsOnPageEnd(int page) const;
    // The starts of each group of a report, outermost first.
    const std::vector<const std::vector<int> *> &groupStarts(const ReportDefinition &report) const;

private:
    enum class Type : quint8 { Band, GroupHeader, GroupFooter, SubReportEnd };
    // What many items share (which band of which report, where, for which group), kept once:
    // an item per detail row must stay small, the flow holds one for every row.
    struct Kind
    {
        const ReportBand *band = nullptr;
        const ReportDefinition *report = nullptr;
        int left = 0;
        int group = -1; // group headers and footers
    };
    // Ends of child reports: where the band holding the sub-report goes on.
    struct End
    {
        int parent = -1; // the item of the band holding the sub-report
        int tail = 0; // the parent band's room under the sub-report
        int subBottom = 0; // the sub-report's bottom in the parent band
    };
    struct Item
    {
        int row = -1;
        int height = 0;
        int advance = 0; // how far the next band moves down; less than height above a child
        // Group headers: the height of the whole group; ends of child reports: index into m_ends.
        int extra = 0;
        quint32 kind = 0; // index into m_kinds
        Type type = Type::Band;
        bool summary = false;
        bool parentOfChild = false; // child report items follow
        bool firstPageOnly = false; // the column header after the title: later pages have theirs
    };
    // A placed band as kept: one for every detail row, so the rest is shared (its kind) or
    // aside (the shape of a band holding a sub-report).
    struct Placed
    {
        int row = -1;
        int mmTop = 0;
        int mmHeight = 0;
        quint32 kind = 0;
        int shape = -1; // index into m_shapes
    };
    struct Shape
    {
        int mmShiftFrom = 0;
        int mmShift = 0;
        PlacedBand::Part part = PlacedBand::Part::Whole;
    };
    quint32 kindOf(const ReportBand *band, const ReportDefinition *report, int left, int group);
    const Kind &kind(const Item &item) const { return m_kinds[item.kind]; }

    // At least as many items as emitReport and emitBand would make (the same walk, rows counted
    // rather than visited).
    enum class Rows : quint8 { None, One, All };
    double countReport(const ReportDefinition &report, Rows rows, int depth);
    double countBand(const ReportBand &band, const ReportDefinition &report, int depth);
    [[noreturn]] void tooLarge(const QString &what) const;

    void emitReport(const ReportDefinition &report, int first, int last, int left, int depth);
    void emitBand(
        const ReportBand &band, const ReportDefinition &report, int row, int left, Type type, int depth);
    void paginate();

    const ReportDefinition &m_definition;
    const ReportTotals &m_totals;
    int m_rowCount;
    int m_firstTop, m_top, m_bottom, m_columnFooter;
    HeightOf m_height;
    QString m_templateName;
    std::vector<Kind> m_kinds;
    std::vector<End> m_ends;
    std::vector<Item> m_items;
    std::vector<Placed> m_placed;
    std::vector<Shape> m_shapes;
    std::vector<Page> m_pages;
    mutable std::vector<std::pair<const ReportDefinition *, std::vector<const std::vector<int> *>>> m_starts;
    std::map<std::tuple<const ReportDefinition *, Rows, int>, double> m_counted;
};

} // namespace brevane
