/*
 * Lays a report out on pages and paints them. The constructor settles the table, counts its rows,
 * prepares totals and texts, marks the bands that can grow and then has BandFlow break the bands
 * into pages, which asks back through flowHeight() how tall each band is for its row. Afterwards
 * placements() lists the bands of a page and boxesOf() the boxes of a band's objects; pageTexts()
 * and paintPage() both build on these two, so exported texts and painted ones share their
 * positions. Lengths are in thousandths of a millimetre until painting scales them to the device.
 */
#include "ReportLayout.h"

#include "DrawnObjects.h"
#include "ObjectPainter.h"
#include "ReportTotals.h"
#include "TextMeasure.h"
#include "WorkingTable.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace brevane {

namespace {

// A hidden band is treated as if the definition had none; bandHeight() then gives 0 for it, so it
// takes no room on the page.
const ReportBand *visibleBand(const ReportDefinition &definition, BandKind kind)
{
    const ReportBand *band = definition.band(kind);
    return band && band->visible ? band : nullptr;
}

// resolveObjects() uses this to mark bands and bandBoxes() to choose what to measure, so a kind
// added here must be one neededHeight() can measure.
bool canStretch(const ReportObject &object)
{
    return object.visible && object.stretch
        && (object.kind == ObjectKind::Memo || object.kind == ObjectKind::DBMemo
            || object.kind == ObjectKind::RichText);
}

} // namespace

QString ReportLayout::noDataMessage()
{
    return QStringLiteral("No data found for this report.");
}

bool ReportLayout::noData(const char *behavior) const
{
    return m_definition.noDataBehaviors.contains(QLatin1String(behavior), Qt::CaseInsensitive);
}

ReportLayout::ReportLayout(ReportDefinition definition, WorkingTable &table, QDateTime runStart,
    const QLocale &regional, const QString &templateName)
    : m_definition(std::move(definition))
    , m_table(table)
    , m_runStart(std::move(runStart))
    , m_measure(std::make_unique<TextMeasure>())
{
    // The pipeline opens a closed table, and its move to the first record settles a pending
    // grid edit before anything is read.
    if (!m_table.isActive())
        m_table.open();
    m_table.first();
    m_rowCount = m_table.visibleRowCount();
    m_totals = std::make_unique<ReportTotals>(m_table, m_rowCount);
    // ObjectTexts keeps addresses into the definition it gets, so it is given the member, not the
    // parameter that was moved from.
    m_texts
        = std::make_unique<ObjectTexts>(m_definition, m_table, *m_totals, m_rowCount, m_runStart, regional);

    m_title = visibleBand(m_definition, BandKind::Title);
    m_header = visibleBand(m_definition, BandKind::Header);
    m_columnHeader = visibleBand(m_definition, BandKind::ColumnHeader);
    m_detail = visibleBand(m_definition, BandKind::Detail);
    m_columnFooter = visibleBand(m_definition, BandKind::ColumnFooter);
    m_footer = visibleBand(m_definition, BandKind::Footer);
    m_pageStyle = visibleBand(m_definition, BandKind::PageStyle);

    // Must run before the flow is built: flowHeight() looks bands up in m_stretches and takes the
    // design height for one it does not find, so nothing would grow.
    resolveObjects();
    // Without rows there is a single page and no flow, which is why the methods below check
    // m_flow. With ndBlankReport the flow is built even for zero rows.
    if (m_rowCount == 0 && !noData("ndBlankReport")) {
        m_pageSetEnd.push_back(1);
        return;
    }

    const PrinterSetup &p = m_definition.printerSetup;
    // On paper 297000 high with margins of 6350, a header of 12000, a column header of 5000, a
    // footer of 10000 and no column footer, the flow runs from 23350 to 280650.
    const int top = p.mmMarginTop + bandHeight(m_header) + bandHeight(m_columnHeader);
    const int bottom = int(paperSizeMm().height() * 1000) - p.mmMarginBottom - bandHeight(m_footer)
        - bandHeight(m_columnFooter);
    // On the first page the title and the column header open the flow.
    const int firstTop = m_title ? p.mmMarginTop + bandHeight(m_header) : top;
    m_flow = std::make_unique<BandFlow>(
        m_definition, *m_totals, m_rowCount, firstTop, top, bottom, bandHeight(m_columnFooter),
        [this](const ReportBand &band, int row) { return flowHeight(band, row); }, templateName);

    const int pages = pageCount();
    m_pageSetEnd.assign(size_t(pages), pages);
    // Each page's set ends where the next set starts.
    int end = pages;
    // Walks backwards so that the start of the following set is already known. With five pages
    // whose sets start at 0, 0, 2, 2, 2, pages 4 to 2 get the end 5 and pages 1 and 0 the end 2.
    for (int page = pages - 1; page >= 0; --page) {
        m_pageSetEnd[size_t(page)] = end;
        if (m_flow->pages()[size_t(page)].setStart == page)
            end = page;
    }
}

// Defaulted here, where TextMeasure and ReportTotals are complete types, as deleting them through
// a unique_ptr requires.
ReportLayout::~ReportLayout() = default;

int ReportLayout::pageCount() const
{
    return m_flow ? int(m_flow->pages().size()) : 1;
}

int ReportLayout::firstRowOfPage(int page) const
{
    return m_flow ? m_flow->pages().at(size_t(page)).firstRow : 0;
}

int ReportLayout::rowsOnPage(int page) const
{
    return m_flow ? m_flow->pages().at(size_t(page)).rows : 0;
}

QSizeF ReportLayout::paperSizeMm() const
{
    const PrinterSetup &p = m_definition.printerSetup;
    double w = p.mmPaperWidth / 1000.0, h = p.mmPaperHeight / 1000.0;
    // Sides are swapped only if the paper is not wide already: 210 x 297 becomes 297 x 210, while
    // a setup stored as 297 x 210 stays as it is.
    if (p.landscape && w < h)
        std::swap(w, h);
    return QSizeF(w, h);
}

QPageLayout ReportLayout::pageLayout() const
{
    const QSizeF size = paperSizeMm();
    // The orientation follows the actual sides, not the landscape flag. QPageSize gets the upright
    // size, as QPageLayout does the turning itself. Margins are zero because the band positions
    // already contain them.
    const bool landscape = size.width() > size.height();
    const QSizeF portrait = landscape ? size.transposed() : size;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
        QPageLayout::Millimeter);
}

int ReportLayout::bandHeight(const ReportBand *band) const
{
    return band ? std::max(0, band->mmHeight) : 0;
}

int ReportLayout::neededHeight(const ReportObject &object, int row) const
{
    // Page 0 is good enough: the kinds that stretch do not print page numbers. This also runs
    // while the flow is being built, when pageNumber() has no pages to look at yet.
    const QString text = paintedText(object, row, 0);
    if (object.kind == ObjectKind::RichText)
        return DrawnObjects::richTextHeight(object, text, object.mmWidth);
    return m_measure->wrap(object, text, object.mmWidth).mmHeight();
}

// Fills `boxes` with one box per object, in the band's order and relative to the band, and returns
// the band's height. First text growth pushes objects down along their chains, then the height
// gained is passed to what keeps to the bottom. A band not marked in m_stretches keeps its design.
int ReportLayout::bandBoxes(const ReportBand &band, int row, std::vector<Box> &boxes) const
{
    const size_t n = band.objects.size();
    boxes.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const ReportObject &o = band.objects[i];
        boxes[i] = { o.mmLeft, o.mmTop, o.mmWidth, o.mmHeight };
    }
    const int design = bandHeight(&band);
    const auto found = m_stretches.find(&band);
    if (found == m_stretches.end() || !found->second)
        return design;

    // Stretching objects take the height their text needs; an object shifting relative to
    // another moves down by as much as that one's bottom moved, in the order of the chain.
    std::vector<int> grown(n, 0), moved(n, 0);
    std::vector<char> done(n, 0);
    // A region comes before the objects placed on it.
    auto regionOf = [&](size_t i) {
        const int region = band.objects[i].region;
        return region >= 0 && size_t(region) < i ? region : -1;
    };
    std::function<void(size_t, int)> settle = [&](size_t i, int depth) {
        if (done[i])
            return;
        // Marked before the recursion, so two objects that shift relative to each other end the
        // chain instead of looping. The depth limit bounds the recursion in long chains.
        done[i] = 1;
        const ReportObject &o = band.objects[i];
        // What is placed on a region moves with it, as far as the region moved at least.
        const int region = regionOf(i);
        if (region >= 0 && depth < 32) {
            settle(size_t(region), depth + 1);
            moved[i] = moved[size_t(region)];
        }
        if (!o.shiftRelativeTo.isEmpty() && depth < 32) {
            for (size_t j = 0; j < n; ++j) {
                if (j != i && band.objects[j].name.compare(o.shiftRelativeTo, Qt::CaseInsensitive) == 0) {
                    settle(j, depth + 1);
                    // The larger shift wins: if the region moved by 1000 and the other object
                    // moved by 500 and grew by 2000, this one moves by 2500. Only the first object
                    // of that name counts.
                    moved[i] = std::max(moved[i], moved[j] + grown[j]);
                    break;
                }
            }
        }
        if (canStretch(o)) {
            const int needed = neededHeight(o, row);
            // Text shorter than the design box does not shrink it.
            grown[i] = std::max(0, needed - o.mmHeight);
        }
    };
    int height = design;
    for (size_t i = 0; i < n; ++i) {
        settle(i, 0);
        boxes[i].mmTop += moved[i];
        boxes[i].mmHeight += grown[i];
        // A visible object at top 0 and height 4000 that grows by 3000 in a band of 5000 with a
        // bottom offset of 500 makes the band 7500 high. Objects that neither grew nor moved
        // cannot enlarge it, even if they reach past its bottom.
        if (band.objects[i].visible && (grown[i] || moved[i]))
            height = std::max(height, boxes[i].mmTop + boxes[i].mmHeight + std::max(0, band.mmBottomOffset));
    }
    // What keeps to its parent's bottom follows it: the band's, or for what is placed on a
    // region the region's, which carries its objects along as it moves.
    const int growth = height - design;
    if (growth <= 0)
        return height;
    std::vector<int> down(n, 0), longer(n, 0);
    // One forward pass is enough because regionOf() accepts only regions with a lower index, whose
    // values are ready by then. If the band grew by 2500, a region stretching with it gets 2500
    // longer, and an object on it that shifts with its parent moves down by 2500. Shifting takes
    // precedence over stretching.
    for (size_t i = 0; i < n; ++i) {
        const ReportObject &o = band.objects[i];
        const int region = regionOf(i);
        const int parentDown = region >= 0 ? down[size_t(region)] : 0;
        const int parentLonger = region >= 0 ? longer[size_t(region)] : growth;
        down[i] = parentDown + (o.shiftWithParent ? parentLonger : 0);
        longer[i] = !o.shiftWithParent && o.stretchWithParent ? parentLonger : 0;
        boxes[i].mmTop += down[i];
        boxes[i].mmHeight += longer[i];
    }
    return height;
}

// Adapts the boxes to one placement. A band split in two is placed once per part, each hiding the
// objects of the other; otherwise the objects from mmShiftFrom down move by mmShift. The
// comparison uses tops after growth, not design tops.
void ReportLayout::boxesOf(const PlacedBand &placement, std::vector<Box> &boxes) const
{
    bandBoxes(*placement.band, placement.row, boxes);
    for (Box &b : boxes) {
        const bool below = b.mmTop >= placement.mmShiftFrom;
        if (placement.part == PlacedBand::Part::Above)
            b.hidden = below;
        else if (placement.part == PlacedBand::Part::Below)
            b.hidden = !below;
        else if (below)
            b.mmTop += placement.mmShift;
    }
}

int ReportLayout::flowHeight(const ReportBand &band, int row) const
{
    const auto found = m_stretches.find(&band);
    if (found == m_stretches.end() || !found->second)
        return bandHeight(&band);
    // Scratch space that keeps its memory between calls; bandBoxes() resizes and overwrites it,
    // and only the height is used.
    thread_local std::vector<Box> boxes;
    return bandBoxes(band, row, boxes);
}

std::vector<PlacedBand> ReportLayout::placements(int page) const
{
    std::vector<PlacedBand> out;
    if (!m_flow)
        return out;
    const PrinterSetup &p = m_definition.printerSetup;
    const BandFlow::Page &info = m_flow->pages().at(size_t(page));
    // With firstRow 10 and 5 rows, the bands at the top get row 9 and those at the bottom row 14,
    // so running calculations show the state before and after the page. On a first page starting
    // at row 0 the top bands get -1, and on a page without rows both are the same.
    const int before = info.firstRow - 1;
    const int last = info.rows ? info.firstRow + info.rows - 1 : before;

    int y = p.mmMarginTop;
    auto place = [&](const ReportBand *band, int row) {
        if (!band)
            return;
        out.push_back({ band, &m_definition, row, y, 0, bandHeight(band) });
        y += bandHeight(band);
    };
    if (m_pageStyle) {
        // Behind everything else on the page.
        out.push_back({ m_pageStyle, &m_definition, before, p.mmMarginTop, 0, bandHeight(m_pageStyle) });
    }
    place(m_header, before);
    // Has to agree with firstTop in the constructor: with a title, the first page's column header
    // comes out of the flow and would be printed twice here.
    if (page != 0 || !m_title)
        place(m_columnHeader, before);
    for (int i = info.firstBand; i < m_flow->bandsOnPageEnd(page); ++i)
        out.push_back(m_flow->band(i));
    // The column footer follows the last band directly, but never starts above the end of the
    // header bands. The footer is instead fixed to the bottom margin.
    y = std::max(y, info.mmBottom);
    place(m_columnFooter, last);
    if (m_footer) {
        y = int(paperSizeMm().height() * 1000) - p.mmMarginBottom - bandHeight(m_footer);
        place(m_footer, last);
    }
    return out;
}

void ReportLayout::resolveObjects()
{
    std::function<void(const ReportDefinition &)> resolve = [&](const ReportDefinition &d) {
        for (const ReportBand &band : d.bands) {
            bool stretches = false;
            for (const ReportObject &object : band.objects)
                stretches = stretches || canStretch(object);
            // Only bands of dynamic height that flow down the page grow.
            const bool flows = band.kind != BandKind::Header && band.kind != BandKind::Footer
                && band.kind != BandKind::PageStyle && band.kind != BandKind::ColumnHeader
                && band.kind != BandKind::ColumnFooter;
            m_stretches.emplace(&band, stretches && band.dynamicHeight && flows);
        }
        for (const ReportDefinition &child : d.subReports)
            resolve(child);
    };
    resolve(m_definition);

    if (!m_detail)
        return;
    // Objects marked for saving alone make up the text file, in their save order. If none is
    // marked, all visible text objects are taken from left to right. The stable sorts leave ties
    // in the order of the definition.
    for (const ReportObject &object : m_detail->objects) {
        if (object.visible && isTextKind(object.kind) && object.saveToFile)
            m_textFileObjects.push_back(&object);
    }
    if (!m_textFileObjects.empty()) {
        std::stable_sort(m_textFileObjects.begin(), m_textFileObjects.end(),
            [](const ReportObject *a, const ReportObject *b) { return a->saveOrder < b->saveOrder; });
        return;
    }
    for (const ReportObject &object : m_detail->objects) {
        if (object.visible && isTextKind(object.kind))
            m_textFileObjects.push_back(&object);
    }
    std::stable_sort(m_textFileObjects.begin(), m_textFileObjects.end(),
        [](const ReportObject *a, const ReportObject *b) { return a->mmLeft < b->mmLeft; });
}

ObjectTexts::PageNumber ReportLayout::pageNumber(int page) const
{
    // Page numbers count within the page's set (a group may start numbering anew).
    const int setStart = m_flow ? m_flow->pages().at(size_t(page)).setStart : 0;
    // With sets starting at pages 0 and 2 of five, page 3 is number 3 - 2 + 1 = 2 of 5 - 2 = 3.
    const int end = page < int(m_pageSetEnd.size()) ? m_pageSetEnd[size_t(page)] : pageCount();
    return { page - setStart + 1, end - setStart };
}

QString ReportLayout::objectText(const ReportObject &object, int row, int page) const
{
    return m_texts->text(object, row, pageNumber(page));
}

QString ReportLayout::paintedText(const ReportObject &object, int row, int page) const
{
    return m_texts->paintedText(object, row, pageNumber(page));
}

std::vector<PlacedText> ReportLayout::pageTexts(int page) const
{
    std::vector<PlacedText> out;
    const int left = m_definition.printerSetup.mmMarginLeft;
    std::vector<Box> boxes;
    for (const PlacedBand &placement : placements(page)) {
        boxesOf(placement, boxes);
        for (size_t i = 0; i < placement.band->objects.size(); ++i) {
            const ReportObject &object = placement.band->objects[i];
            if (!object.visible || !isTextKind(object.kind) || boxes[i].hidden)
                continue;
            const Box &b = boxes[i];
            out.push_back({ &object, left + placement.mmLeft + b.mmLeft, placement.mmTop + b.mmTop, b.mmWidth,
                b.mmHeight, objectText(object, placement.row, page) });
        }
    }
    return out;
}

int ReportLayout::pageOfRow(int row) const
{
    if (!m_flow)
        return 0;
    const auto &pages = m_flow->pages();
    // Needs pages in ascending order of firstRow. For pages starting at rows 0, 10 and 20, row 12
    // finds the third page as the first one starting later, and the one before it, page 1, is the
    // answer. Where pages share a first row, the last of them is taken.
    const auto after = std::upper_bound(
        pages.begin(), pages.end(), row, [](int r, const BandFlow::Page &p) { return r < p.firstRow; });
    return std::max(0, int(after - pages.begin()) - 1);
}

QStringList ReportLayout::detailValues(int row) const
{
    const int page = pageOfRow(row);
    QStringList values;
    values.reserve(int(m_textFileObjects.size()));
    for (const ReportObject *object : m_textFileObjects)
        values << objectText(*object, row, page);
    return values;
}

void ReportLayout::paintNoDataMessage(QPainter &painter) const
{
    QPaintDevice *device = painter.device();
    // An inch has 25400 thousandths of a millimetre, so at 96 dpi a length of 25400 becomes 96
    // device units.
    const double sx = device->logicalDpiX() / 25400.0, sy = device->logicalDpiY() / 25400.0;
    painter.save();
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    // Bound to the device so that 10 points are converted with its resolution, not the screen's.
    painter.setFont(QFont(font, device));
    painter.setPen(Qt::black);
    const QSizeF paper = paperSizeMm();
    painter.drawText(
        QRectF(0, m_definition.printerSetup.mmMarginTop * sy, paper.width() * 1000 * sx, 1e4 * sy),
        Qt::AlignHCenter | Qt::AlignTop, noDataMessage());
    painter.restore();
}

void ReportLayout::paintPage(int page, QPainter &painter) const
{
    QPaintDevice *device = painter.device();
    const double sx = device->logicalDpiX() / 25400.0, sy = device->logicalDpiY() / 25400.0;
    const PrinterSetup &p = m_definition.printerSetup;

    // Comes before the flow check, as a report without rows may have no flow and would otherwise
    // lose its message.
    if (m_rowCount == 0 && noData("ndMessageOnPage"))
        paintNoDataMessage(painter);
    if (!m_flow)
        return;
    const double left = p.mmMarginLeft * sx;
    ObjectPainter objects(painter, *m_measure);
    std::vector<Box> boxes;
    for (const PlacedBand &placement : placements(page)) {
        boxesOf(placement, boxes);
        const double x = left + placement.mmLeft * sx, y = placement.mmTop * sy;
        for (size_t i = 0; i < placement.band->objects.size(); ++i) {
            const ReportObject &object = placement.band->objects[i];
            if (!object.visible || object.kind == ObjectKind::SubReport || boxes[i].hidden)
                continue;
            const Box &b = boxes[i];
            // Only the kinds listed get a text; for the others an empty string is passed and no
            // field is read.
            objects.paint(object,
                QRectF(x + b.mmLeft * sx, y + b.mmTop * sy, b.mmWidth * sx, b.mmHeight * sy),
                isTextKind(object.kind) || object.kind == ObjectKind::Other || object.kind == ObjectKind::BarCode
                        || object.kind == ObjectKind::DBBarCode
                    ? paintedText(object, placement.row, page)
                    : QString());
        }
    }
}

} // namespace brevane
