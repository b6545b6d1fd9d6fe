#pragma once

#include "BandFlow.h"
#include "ObjectTexts.h"
#include "ReportDefinition.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;
class QPageLayout;

namespace brevane {

class WorkingTable;
class ReportTotals;
class TextMeasure;
enum class Field;

// One text of a page as printed: the object, its box on the page (thousandths of a mm from
// the paper's top left corner) and its text.
struct PlacedText
{
    const ReportObject *object = nullptr;
    int mmLeft = 0, mmTop = 0, mmWidth = 0, mmHeight = 0;
    QString text;
};

// The pages of a definition over the working table. The constructor is the first pass
// (BandFlow): it breaks the rows into groups and pages and records where each band prints,
// reading only break values and the texts of stretching objects. paintPage() is the second
// pass for one page, on any painter (preview, printer, PDF).
class ReportLayout
{
public:
    // The regional separators are those of `regional`, read once for the run. A report that
    // would print more than the first pass allows raises Error, which begins with
    // `templateName` when given ("PLU_Listing.rtm: ...").
    ReportLayout(ReportDefinition definition, WorkingTable &table,
        QDateTime runStart = QDateTime::currentDateTime(), const QLocale &regional = QLocale::system(),
        const QString &templateName = QString());
    ~ReportLayout();

    const ReportDefinition &definition() const { return m_definition; }
    QDateTime runStart() const { return m_runStart; }
    int pageCount() const;
    int rowCount() const { return m_rowCount; }
    int firstRowOfPage(int page) const;
    int rowsOnPage(int page) const;
    bool hasNoData() const { return m_rowCount == 0; }
    // What a report without data says, on its page or in a dialog, as its template asks.
    static QString noDataMessage();
    // A template's no-data setting: which of them it holds. Without data the report is laid
    // out only for ndBlankReport (its bands without rows); else its one page is blank, or holds
    // the message with ndMessageOnPage.
    bool noData(const char *behavior) const;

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

    // The boxes of a band's objects as printed for `row` (relative to the band, thousandths of
    // a mm), after stretching and shifting, and the band's height.
    struct Box
    {
        int mmLeft = 0, mmTop = 0, mmWidth = 0, mmHeight = 0;
        bool hidden = false; // in the other part of a band split around a sub-report
    };
    int bandBoxes(const ReportBand &band, int row, std::vector<Box> &boxes) const;

private:
    std::vector<PlacedBand> placements(int page) const;
    void resolveObjects();
    int bandHeight(const ReportBand *band) const;
    int flowHeight(const ReportBand &band, int row) const;
    void boxesOf(const PlacedBand &placement, std::vector<Box> &boxes) const;
    int neededHeight(const ReportObject &object, int row) const;
    QString paintedText(const ReportObject &object, int row, int page) const;
    ObjectTexts::PageNumber pageNumber(int page) const;
    void paintNoDataMessage(QPainter &painter) const;

    ReportDefinition m_definition;
    WorkingTable &m_table;
    QDateTime m_runStart;
    int m_rowCount = 0;
    const ReportBand *m_title = nullptr;
    const ReportBand *m_header = nullptr;
    const ReportBand *m_columnHeader = nullptr;
    const ReportBand *m_detail = nullptr;
    const ReportBand *m_columnFooter = nullptr;
    const ReportBand *m_footer = nullptr;
    const ReportBand *m_pageStyle = nullptr;
    std::unordered_map<const ReportBand *, bool> m_stretches; // bands that can grow
    std::vector<const ReportObject *> m_textFileObjects;
    std::unique_ptr<ReportTotals> m_totals;
    std::unique_ptr<ObjectTexts> m_texts;
    std::unique_ptr<BandFlow> m_flow;
    std::vector<int> m_pageSetEnd;
    mutable std::unique_ptr<TextMeasure> m_measure;
};

} // namespace brevane
