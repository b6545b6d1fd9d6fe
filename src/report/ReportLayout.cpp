/*
 * Cuts a report over the visible rows of a working table into pages, then draws a page or returns
 * its texts. The constructor fixes the row count, the page starts and the summary's place.
 * placements() turns these into a list of bands with a top and a row, and both paintPage() and
 * pageTexts() walk that list, so they agree on what a page holds. Lengths stay in thousandths of a
 * millimetre until painting scales them to the device. Band and object pointers lead into
 * m_definition, and running totals are cached per page start, so neither the definition nor the
 * rows may change after construction.
 */
#include "ReportLayout.h"

#include "BarcodeRenderer.h"
#include "DateTimeFormat.h"
#include "RegionalSettings.h"
#include "RichTextReader.h"
#include "WorkingTable.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace brevane {

namespace {

// A hidden band comes back as null, just like an absent one. The rest of the layout therefore
// needs only a null check, and a hidden band takes up no height.
const ReportBand *visibleBand(const ReportDefinition &definition, BandKind kind)
{
    const ReportBand *band = definition.band(kind);
    return band && band->visible ? band : nullptr;
}

// Decides what pageTexts() returns and what may go to the text file. Bar codes carry data too but
// are not text here; paintObject() draws them in a branch of their own.
bool isText(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Label:
    case ObjectKind::DBText:
    case ObjectKind::SystemVariable:
    case ObjectKind::DBCalc:
    case ObjectKind::Memo:
    case ObjectKind::DBMemo:
    case ObjectKind::RichText:
        return true;
    default:
        return false;
    }
}

// A calculation without a type is a count, so it needs no data field.
bool isCount(const ReportObject &object)
{
    return object.dbCalcType.isEmpty()
        || object.dbCalcType.compare(QLatin1String("dcCount"), Qt::CaseInsensitive) == 0;
}

QFont fontOf(const FontSpec &fontSpec)
{
    QFont font(fontSpec.name);
    // Qt accepts only point sizes above zero, so a missing or negative size becomes 10 points.
    font.setPointSizeF(fontSpec.size > 0 ? fontSpec.size : 10);
    font.setBold(fontSpec.bold);
    font.setItalic(fontSpec.italic);
    font.setUnderline(fontSpec.underline);
    font.setStrikeOut(fontSpec.strikeOut);
    // Unhinted glyphs keep their widths at every resolution, so a zoomed preview cuts and
    // places texts exactly as the printed page does.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

Qt::Alignment horizontal(Alignment alignment)
{
    switch (alignment) {
    case Alignment::Center:
        return Qt::AlignHCenter;
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// What a memo or rich text object holds in the template itself.
QString storedText(const ReportObject &object)
{
    return object.lines.isEmpty() ? object.caption : object.lines.join(QLatin1Char('\n'));
}

const QString noDataMessage = QStringLiteral("No data found for this report.");

} // namespace

// The table is kept by reference and read again for each page, so it must outlive the layout. The
// order matters: the table is opened and positioned before its rows are counted, and the bands are
// found before anything is measured.
ReportLayout::ReportLayout(
    ReportDefinition definition, WorkingTable &table, QDateTime runStart, const QLocale &regional)
    : m_definition(std::move(definition))
    , m_table(table)
    , m_runStart(std::move(runStart))
    , m_dateSeparator(RegionalSettings::dateSeparator(regional))
    , m_timeSeparator(RegionalSettings::timeSeparator(regional))
    , m_decimalSeparator(RegionalSettings::decimalSeparator(regional))
{
    // The pipeline opens a closed table, and its move to the first record settles a pending
    // grid edit before anything is read.
    if (!m_table.isActive())
        m_table.open();
    m_table.first();
    m_rowCount = m_table.visibleRowCount();

    // Looked up in the member, since the argument has been moved from. The pointers stay good for
    // as long as m_definition is left alone.
    m_title = visibleBand(m_definition, BandKind::Title);
    m_header = visibleBand(m_definition, BandKind::Header);
    m_columnHeader = visibleBand(m_definition, BandKind::ColumnHeader);
    m_detail = visibleBand(m_definition, BandKind::Detail);
    m_columnFooter = visibleBand(m_definition, BandKind::ColumnFooter);
    m_footer = visibleBand(m_definition, BandKind::Footer);
    m_summary = visibleBand(m_definition, BandKind::Summary);

    // Needs m_detail, which the text file list is built from, so it cannot move above the band
    // lookups.
    resolveObjects();
    // An empty table still gets one page, on which paintPage() can print its message. No summary
    // page is set.
    if (m_rowCount == 0) {
        m_pageFirstRow.push_back(0);
        return;
    }

    const PrinterSetup &p = m_definition.printerSetup;
    // The title stands between the header and the column header on the first page only, so that
    // page has less room for rows. Take paper 297 mm high with 10 mm margins, a 20 mm header, a 30
    // mm title and a 10 mm footer: rows start at 60000 on the first page and at 30000 on the
    // others, and end at 277000.
    const int top = p.mmMarginTop + bandHeight(m_header) + bandHeight(m_columnHeader);
    const int firstTop = top + bandHeight(m_title);
    const int bottom = int(paperSizeMm().height() * 1000) - p.mmMarginBottom - bandHeight(m_footer)
        - bandHeight(m_columnFooter);
    const int detailHeight = bandHeight(m_detail);
    // At least one record per page, so that a band taller than the page still ends.
    auto perPage = [&](int from) {
        // A row that fits only in part moves to the next page, as the division drops the
        // remainder. With 5 mm rows and the sizes above, the first page takes 217000 / 5000 = 43
        // rows and later ones 247000 / 5000 = 49. Without a detail height there is nothing to
        // divide by, and one page takes all the rows.
        return detailHeight > 0 ? std::max(1, (bottom - from) / detailHeight) : m_rowCount;
    };

    m_pageFirstRow.push_back(0);
    // With 100 rows the starts become 0, 43 and 92. The first page was entered above, so the loop
    // adds only the pages after it and adds none when the rows fit on one.
    for (int row = perPage(firstTop); row < m_rowCount; row += perPage(top))
        m_pageFirstRow.push_back(row);

    if (m_summary) {
        const int last = pageCount() - 1;
        const int y = (last == 0 ? firstTop : top) + rowsOnPage(last) * detailHeight;
        if (y + bandHeight(m_summary) <= bottom + bandHeight(m_columnFooter)) {
            m_summaryPage = last;
            m_summaryTop = y;
        } else {
            // The extra page starts at the row count, one past the last row, and so holds no
            // detail rows. With 100 rows the starts are 0, 43, 92 and 100, and rowsOnPage(3) is
            // 100 - 100 = 0.
            m_pageFirstRow.push_back(m_rowCount);
            m_summaryPage = last + 1;
            m_summaryTop = top;
        }
    }
}

// A page ends where the next one starts, and the last page ends at the row count. With starts 0,
// 43 and 92, page 1 has 92 - 43 = 49 rows.
int ReportLayout::rowsOnPage(int page) const
{
    const int end = page + 1 < pageCount() ? m_pageFirstRow.at(page + 1) : m_rowCount;
    return end - m_pageFirstRow.at(page);
}

QSizeF ReportLayout::paperSizeMm() const
{
    const PrinterSetup &p = m_definition.printerSetup;
    double w = p.mmPaperWidth / 1000.0, h = p.mmPaperHeight / 1000.0;
    // Swaps only when the stored size is upright. A size of 210 by 297 becomes 297 by 210, while
    // one already stored as 297 by 210 is not turned back.
    if (p.landscape && w < h)
        std::swap(w, h);
    return QSizeF(w, h);
}

QPageLayout ReportLayout::pageLayout() const
{
    const QSizeF size = paperSizeMm();
    // The orientation follows the final size, not the landscape flag, so wide paper without the
    // flag is landscape as well.
    const bool landscape = size.width() > size.height();
    const QSizeF portrait = landscape ? size.transposed() : size;
    // Qt turns the page size itself for landscape, so it must get the upright size; a wide one
    // would be turned upright again. The margins are zero because the band positions already
    // include them.
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
        QPageLayout::Millimeter);
}

// A negative height counts as zero, so a band can never pull the ones below it upwards.
int ReportLayout::bandHeight(const ReportBand *band) const
{
    return band ? std::max(0, band->mmHeight) : 0;
}

std::vector<ReportLayout::BandPlacement> ReportLayout::placements(int page) const
{
    std::vector<BandPlacement> out;
    if (m_rowCount == 0)
        return out;
    const PrinterSetup &p = m_definition.printerSetup;
    const int first = m_pageFirstRow.at(page);
    const int rows = rowsOnPage(page);
    // Bands above the rows see the record before the page, and bands below see the page's last
    // one. On a page with rows 43 to 91, a running count prints 43 in the header and 92 in the
    // footer. On the first page the row is -1, which gives empty fields and a count of 0. On a
    // page for the summary alone both are the last record.
    const int before = first - 1;
    const int last = first + rows - 1;

    int y = p.mmMarginTop;
    // Adds a band at the current height and moves down past it; a null band leaves the height as
    // it was.
    auto place = [&](const ReportBand *band, int row) {
        if (!band)
            return;
        out.push_back({ band, y, row });
        y += bandHeight(band);
    };
    place(m_header, before);
    if (page == 0)
        place(m_title, before);
    place(m_columnHeader, before);
    for (int row = first; row <= last; ++row)
        place(m_detail, row);
    place(m_columnFooter, last);
    if (page == m_summaryPage) {
        y = m_summaryTop;
        place(m_summary, last);
    }
    // The footer stands on the bottom margin however few rows the page has. The constructor kept
    // this height free when it worked out how many rows fit.
    if (m_footer) {
        y = int(paperSizeMm().height() * 1000) - p.mmMarginBottom - bandHeight(m_footer);
        place(m_footer, last);
    }
    return out;
}

// Looks up each object's field once, keyed by the object's address, then chooses the detail
// objects for the text file. As soon as one visible text object is marked for saving, only marked
// ones are used. Without a detail band the list stays empty, and so does the result of
// detailValues().
void ReportLayout::resolveObjects()
{
    for (const ReportBand &band : m_definition.bands) {
        for (const ReportObject &object : band.objects) {
            std::optional<Field> field;
            // A field the table does not have reads as no value, without an error.
            if (!object.dataField.isEmpty()) {
                try {
                    field = WorkingTable::fieldByName(object.dataField);
                } catch (const std::exception &) {
                }
            }
            m_fields.emplace(&object, field);
        }
    }

    if (!m_detail)
        return;
    for (const ReportObject &object : m_detail->objects) {
        if (object.visible && isText(object.kind) && object.saveToFile)
            m_textFileObjects.push_back(&object);
    }
    if (!m_textFileObjects.empty()) {
        // A stable sort keeps objects with the same save order in the order of the definition, so
        // the columns do not change places between runs.
        std::stable_sort(m_textFileObjects.begin(), m_textFileObjects.end(),
            [](const ReportObject *a, const ReportObject *b) { return a->saveOrder < b->saveOrder; });
        return;
    }
    for (const ReportObject &object : m_detail->objects) {
        if (object.visible && isText(object.kind))
            m_textFileObjects.push_back(&object);
    }
    std::stable_sort(m_textFileObjects.begin(), m_textFileObjects.end(),
        [](const ReportObject *a, const ReportObject *b) { return a->mmLeft < b->mmLeft; });
}

// objectText() can be called from outside with an object of another definition. Such an object has
// no entry and reads as having no field.
std::optional<Field> ReportLayout::fieldOf(const ReportObject &object) const
{
    const auto found = m_fields.find(&object);
    return found == m_fields.end() ? std::nullopt : found->second;
}

QString ReportLayout::fieldText(const ReportObject &object, int row) const
{
    const std::optional<Field> field = fieldOf(object);
    // Row -1 arrives here from the bands above the rows on the first page and prints as empty
    // text.
    if (!field || row < 0 || row >= m_rowCount)
        return QString();
    const QVariant value = m_table.visibleValue(row, *field);
    if (!WorkingTable::info(*field).isFloat)
        return value.toString();
    if (value.isNull())
        return QString();
    const double number = value.toDouble();
    if (number == 0 && object.blankWhenZero)
        return QString();
    return RegionalSettings::formatFloat(number, m_decimalSeparator);
}

// Expects a row from 0 up to the last one; calcText() sees to that. Entry k of the cache holds the
// totals of the rows before page k. With starts 0, 43 and 92, the total through row 60 is entry 1,
// covering rows 0 to 42, plus rows 43 to 60.
ReportLayout::Totals ReportLayout::totalsThrough(const ReportObject &object, Field field, int row) const
{
    // The totals at each page's start are worked out once, on first use, so that a page costs
    // only its own rows.
    std::vector<Totals> &starts = m_pageStartTotals[&object];
    // There is at least one page, so an empty vector can only mean that this object's totals have
    // not been worked out yet.
    if (starts.empty()) {
        starts.reserve(m_pageFirstRow.size());
        Totals t;
        // Carries on from page to page, so filling the cache reads no row twice.
        int next = 0;
        for (int page = 0; page < pageCount(); ++page) {
            for (; next < m_pageFirstRow[page]; ++next)
                t.add(m_table.visibleValue(next, field));
            starts.push_back(t);
        }
    }
    const int page = pageOfRow(row);
    Totals t = starts.at(page);
    for (int r = m_pageFirstRow.at(page); r <= row; ++r)
        t.add(m_table.visibleValue(r, field));
    return t;
}

// Nulls are left out altogether: 4, null and 8 give a sum of 12 over 2 values, an average of 6.
// The first value replaces the initial 0, which would otherwise stay as the minimum of positive
// values.
void ReportLayout::Totals::add(const QVariant &value)
{
    if (value.isNull())
        return;
    const double x = value.toDouble();
    minimum = counted ? std::min(minimum, x) : x;
    maximum = counted ? std::max(maximum, x) : x;
    sum += x;
    ++counted;
}

QString ReportLayout::calcText(const ReportObject &object, int row) const
{
    // Values up to and including `row`; a count counts detail bands, not field values.
    const int through = std::min(row, m_rowCount - 1);
    if (isCount(object))
        return RegionalSettings::formatFloat(double(through + 1), m_decimalSeparator);
    const std::optional<Field> field = fieldOf(object);
    Totals t;
    // A missing or non-float field, or a band before the first row, leaves the totals at zero.
    if (field && WorkingTable::info(*field).isFloat && through >= 0)
        t = totalsThrough(object, *field, through);
    const QString type = object.dbCalcType.toLower();
    // The sum is the default, so a type that matches none of the names below prints as a sum.
    double result = t.sum;
    if (type == QLatin1String("dcaverage"))
        result = t.counted ? t.sum / t.counted : 0;
    else if (type == QLatin1String("dcminimum") || type == QLatin1String("dcmin"))
        result = t.minimum;
    else if (type == QLatin1String("dcmaximum") || type == QLatin1String("dcmax"))
        result = t.maximum;
    if (result == 0 && object.blankWhenZero)
        return QString();
    return RegionalSettings::formatFloat(result, m_decimalSeparator);
}

// The page total is known even on the first page, because the constructor has counted the pages
// before anything is painted. Page numbers come in from 0 and print from 1.
QString ReportLayout::systemVariableText(const ReportObject &object, int page) const
{
    const QString type = object.varType.toLower();
    const QString n = QString::number(page + 1), m = QString::number(pageCount());
    if (type == QLatin1String("vtpagesetdesc"))
        return QStringLiteral("Page %1 of %2").arg(n, m);
    if (type == QLatin1String("vtpagenodesc"))
        return QStringLiteral("Page %1").arg(n);
    if (type == QLatin1String("vtpageno"))
        return n;
    if (type == QLatin1String("vtpagecount"))
        return m;
    // Dates show the start of the run, not the moment of painting, so all pages of one layout
    // carry the same time, whenever they are drawn.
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

QString ReportLayout::objectText(const ReportObject &object, int row, int page) const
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
    case ObjectKind::Memo:
        return storedText(object);
    // Painting does not come through here: paintObject() hands the stored rich text itself to the
    // reader, so that its formatting shows.
    case ObjectKind::RichText:
        // The text as printed, never its markup.
        return RichTextReader::plainText(object.dataField.isEmpty() ? storedText(object) : fieldText(object, row));
    default:
        return QString();
    }
}

// Gives the whole text even where painting cuts it at the box, and keeps empty texts as entries.
std::vector<PlacedText> ReportLayout::pageTexts(int page) const
{
    std::vector<PlacedText> out;
    const int left = m_definition.printerSetup.mmMarginLeft;
    for (const BandPlacement &placement : placements(page)) {
        for (const ReportObject &object : placement.band->objects) {
            if (!object.visible || !isText(object.kind))
                continue;
            out.push_back({ &object, left + object.mmLeft, placement.mmTop + object.mmTop, object.mmWidth,
                object.mmHeight, objectText(object, placement.row, page) });
        }
    }
    return out;
}

// Finds the first page that starts after the row and steps back one. With starts 0, 43 and 92, row
// 42 is on page 0 and row 43 on page 1. A negative row gives page 0, and a page that holds only
// the summary is never the answer for an existing row.
int ReportLayout::pageOfRow(int row) const
{
    const auto after = std::upper_bound(m_pageFirstRow.begin(), m_pageFirstRow.end(), row);
    return std::max(0, int(after - m_pageFirstRow.begin()) - 1);
}

// Empty texts stay in the list, so a value keeps the same position in each row. The page is needed
// because a system variable may print its number.
QStringList ReportLayout::detailValues(int row) const
{
    const int page = pageOfRow(row);
    QStringList values;
    values.reserve(int(m_textFileObjects.size()));
    for (const ReportObject *object : m_textFileObjects)
        values << objectText(*object, row, page);
    return values;
}

void ReportLayout::paintPage(int page, QPainter &painter) const
{
    QPaintDevice *device = painter.device();
    // An inch is 25400 thousandths of a millimetre. At 600 dpi a 10 mm margin becomes 10000 * 600
    // / 25400, about 236 device units. Each axis has its own factor because the two resolutions
    // can differ.
    const double sx = device->logicalDpiX() / 25400.0, sy = device->logicalDpiY() / 25400.0;
    const PrinterSetup &p = m_definition.printerSetup;

    if (m_rowCount == 0) {
        if (m_definition.noDataBehaviors.contains(QLatin1String("ndMessageOnPage"), Qt::CaseInsensitive)) {
            painter.save();
            QFont font(QStringLiteral("Arial"));
            font.setPointSize(10);
            // Binding the font to the device makes its 10 points follow that device's resolution.
            painter.setFont(QFont(font, device));
            painter.setPen(Qt::black);
            const QSizeF paper = paperSizeMm();
            // Centred on the full paper width rather than between the margins, in a strip 10 mm
            // high below the top margin.
            painter.drawText(QRectF(0, p.mmMarginTop * sy, paper.width() * 1000 * sx, 1e4 * sy),
                Qt::AlignHCenter | Qt::AlignTop, noDataMessage);
            painter.restore();
        }
        return;
    }
    const double left = p.mmMarginLeft * sx;
    const double width = (paperSizeMm().width() * 1000 - p.mmMarginLeft - p.mmMarginRight) * sx;
    // Fonts and their metrics for this device, made once per page rather than once per text.
    FontCache fonts;
    for (const BandPlacement &placement : placements(page)) {
        // Only the left and top edges are used by paintObject(). The band does not clip its
        // objects, so one that reaches past its band is still drawn there.
        const QRectF bandRect(left, placement.mmTop * sy, width, bandHeight(placement.band) * sy);
        for (const ReportObject &object : placement.band->objects) {
            if (object.visible)
                paintObject(painter, fonts, object, bandRect, placement.row, page);
        }
    }
}

// Rich text is handled first because isText() accepts it as well; further down it would lose its
// formatting. The text branches each return on their own, and what is left for the end is lines,
// shapes and images. Objects are painted in the order of the definition, later ones over earlier
// ones.
void ReportLayout::paintObject(QPainter &painter, FontCache &fonts, const ReportObject &object,
    const QRectF &bandRect, int row, int page) const
{
    QPaintDevice *device = painter.device();
    const double sx = device->logicalDpiX() / 25400.0, sy = device->logicalDpiY() / 25400.0;
    QRectF rect(bandRect.left() + object.mmLeft * sx, bandRect.top() + object.mmTop * sy, object.mmWidth * sx,
        object.mmHeight * sy);
    // Pen widths are in points.
    const double penWidth = std::max(1, object.penWidth) * device->logicalDpiX() / 72.0;

    if (object.kind == ObjectKind::RichText) {
        if (!object.transparent)
            painter.fillRect(rect, object.color);
        RichTextReader::paint(painter, rect,
            object.dataField.isEmpty() ? storedText(object) : fieldText(object, row), object.font);
        return;
    }
    if (object.kind == ObjectKind::BarCode || object.kind == ObjectKind::DBBarCode) {
        // A fixed bar code takes its data from the caption, a data-bound one from the current row.
        const QString data = object.kind == ObjectKind::BarCode ? object.caption : fieldText(object, row);
        if (!object.transparent)
            painter.fillRect(rect, object.color);
        const QFont font(fontOf(object.font), device);
        if (!BarcodeRenderer::paint(painter, rect, sx, sy, object.barcode, data, font, object.font.color)
            && !data.isEmpty()) {
            // Data the symbology refuses, or a build without an encoder: the data itself shows.
            painter.setFont(font);
            painter.setPen(object.font.color);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, data);
        }
        return;
    }
    if (isText(object.kind)) {
        const QString text = objectText(object, row, page);
        auto found = fonts.find(&object);
        if (found == fonts.end()) {
            const QFont font(fontOf(object.font), device);
            found = fonts.emplace(&object, std::make_pair(font, QFontMetricsF(font, device))).first;
        }
        const QFont &font = found->second.first;
        const QFontMetricsF &metrics = found->second.second;
        // Wrapped text is left to Qt to break inside the box. Single lines are measured and placed
        // by hand below.
        const bool multiLine = object.kind == ObjectKind::Memo || object.kind == ObjectKind::DBMemo
            || object.kind == ObjectKind::RichText || object.wordWrap;
        painter.setFont(font);
        // An auto-sized single line gets its background later, once its width is known. Filling
        // the box here would colour more or less than the text covers.
        if (!object.transparent && !(object.autoSize && !multiLine))
            painter.fillRect(rect, object.color);
        painter.setPen(object.font.color);
        if (multiLine) {
            painter.drawText(rect, int(horizontal(object.alignment)) | Qt::AlignTop | Qt::TextWordWrap, text);
            return;
        }
        // Nothing is left to draw: a fixed box has its background by now, and an auto-sized one
        // would have no width.
        if (text.isEmpty())
            return;
        // One line at the top of the box; an auto-sized box follows its text and keeps its left
        // edge, centre or right edge; a fixed box cuts what does not fit.
        // Shaped once, for both its width and its drawing.
        QTextLayout shaped(text, font, device);
        shaped.setCacheEnabled(true);
        QTextOption option;
        option.setUseDesignMetrics(true); // widths unrounded: the same at every resolution
        shaped.setTextOption(option);
        // One line is created and given no width, so the text is not wrapped. Its width can be
        // read only after endLayout().
        shaped.beginLayout();
        QTextLine line = shaped.createLine();
        shaped.endLayout();
        const double textWidth = line.naturalTextWidth();
        // Text wider than the box sticks out on the side away from its alignment. In a box from
        // 100 to 300, text 240 wide starts at 60 when right-aligned, and at 80 when centred, 20
        // over on both sides.
        double x = rect.left();
        if (object.alignment == Alignment::Center)
            x = rect.center().x() - textWidth / 2;
        else if (object.alignment == Alignment::Right)
            x = rect.right() - textWidth;
        // Puts the baseline at the ascent of the object's own font. If a substitute font for some
        // character makes the line's ascent 14 where the font's is 12, the line starts 2 higher
        // and the baseline stays level with neighbouring texts.
        const QPointF origin(x, rect.top() + metrics.ascent() - line.ascent());
        if (object.autoSize) {
            if (!object.transparent)
                painter.fillRect(QRectF(x, rect.top(), textWidth, rect.height()), object.color);
            line.draw(&painter, origin);
        } else if (textWidth <= rect.width() || object.kind == ObjectKind::Label) {
            // A caption's box was sized to its text at screen metrics, which run a little
            // narrower than the printed font: it is never cut. Data is cut at its box.
            line.draw(&painter, origin);
        } else {
            painter.save();
            // Intersecting keeps a clip the caller has set, and the restore afterwards lets the
            // next object draw outside this box.
            painter.setClipRect(rect, Qt::IntersectClip);
            line.draw(&painter, origin);
            painter.restore();
        }
        return;
    }

    // The branches below change the pen, the brush or the clip. None of them returns early, so the
    // restore at the end is always reached.
    painter.save();
    if (object.kind == ObjectKind::Line) {
        painter.setPen(QPen(object.penColor, penWidth));
        // An empty or unknown position draws the line along the top edge.
        const QString position = object.linePosition.toLower();
        if (position == QLatin1String("lpbottom"))
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        else if (position == QLatin1String("lpleft"))
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
        else if (position == QLatin1String("lpright"))
            painter.drawLine(rect.topRight(), rect.bottomRight());
        else
            painter.drawLine(rect.topLeft(), rect.topRight());
        // The centres lie two pen widths apart, which leaves a gap as wide as one line. A 1 point
        // line at 600 dpi is 8.3 units wide, so the second is moved by 16.7.
        if (object.lineStyle.compare(QLatin1String("lsDouble"), Qt::CaseInsensitive) == 0) {
            // The second line lies inside the box, beside the first.
            const double gap = 2 * penWidth;
            if (position == QLatin1String("lpleft"))
                painter.drawLine(rect.topLeft() + QPointF(gap, 0), rect.bottomLeft() + QPointF(gap, 0));
            else if (position == QLatin1String("lpright"))
                painter.drawLine(rect.topRight() - QPointF(gap, 0), rect.bottomRight() - QPointF(gap, 0));
            else if (position == QLatin1String("lpbottom"))
                painter.drawLine(rect.bottomLeft() - QPointF(0, gap), rect.bottomRight() - QPointF(0, gap));
            else
                painter.drawLine(rect.topLeft() + QPointF(0, gap), rect.topRight() + QPointF(0, gap));
        }
    } else if (object.kind == ObjectKind::Shape) {
        painter.setPen(QPen(object.penColor, penWidth));
        painter.setBrush(object.transparent ? QBrush(Qt::NoBrush) : QBrush(object.color));
        const QString shape = object.shapeType.toLower();
        QRectF r = rect;
        // These shapes use the largest square that fits, centred in the box: in a box of 40 by 20
        // the side is 20, with 10 left free on both sides.
        if (shape == QLatin1String("stsquare") || shape == QLatin1String("stroundsquare")
            || shape == QLatin1String("stcircle")) {
            const double side = std::min(r.width(), r.height());
            r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        }
        // The radii are percentages of half the width and height, so corners grow with the shape:
        // a width of 40 gives 5. An unknown shape is drawn as a plain rectangle.
        if (shape == QLatin1String("stellipse") || shape == QLatin1String("stcircle"))
            painter.drawEllipse(r);
        else if (shape == QLatin1String("stroundrect") || shape == QLatin1String("stroundsquare"))
            painter.drawRoundedRect(r, 25, 25, Qt::RelativeSize);
        else
            painter.drawRect(r);
    } else if (object.kind == ObjectKind::Image && !object.pictureData.isEmpty()) {
        const QImage image = QImage::fromData(object.pictureData);
        // Data that Qt cannot decode gives a null image, and the box stays empty.
        if (!image.isNull()) {
            painter.setClipRect(rect);
            // Stretching fills the box without regard to the picture's proportions.
            if (object.stretch) {
                painter.drawImage(rect, image);
            } else {
                // Keeps the picture's physical size: dots per metre times 0.0254 is dots per inch.
                // A picture 192 pixels wide without a resolution counts as 96 dpi, so it is 2
                // inches wide and covers 1200 units at 600 dpi. The clip cuts off what goes past
                // the box.
                const double dpiX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96;
                const double dpiY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 96;
                painter.drawImage(QRectF(rect.topLeft(),
                                      QSizeF(image.width() * device->logicalDpiX() / dpiX,
                                          image.height() * device->logicalDpiY() / dpiY)),
                    image);
            }
        }
    }
    painter.restore();
}

} // namespace brevane
