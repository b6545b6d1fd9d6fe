/*
 * Supplies the logic behind the definition types: which object kinds show text, how a band is
 * looked up, and the listing that exists before a template is loaded. The built-in listing is
 * assembled bottom up, with textObject filling the fields common to text objects, label and dbText
 * adding their own, and builtInListing placing the results in bands. Lengths are passed in
 * thousandths of a millimetre and in the order left, top, width, height.
 */
#include "ReportDefinition.h"

namespace brevane {

bool isTextKind(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Label:
    case ObjectKind::DBText:
    case ObjectKind::SystemVariable:
    case ObjectKind::DBCalc:
    case ObjectKind::Memo:
    case ObjectKind::DBMemo:
    case ObjectKind::RichText:
    case ObjectKind::Variable:
        return true;
    default:
        return false;
    }
}

// Searches in the template's order and returns the first match, so with several group headers only
// the first is found. A missing band gives nullptr. The pointer leads into the bands vector and
// becomes invalid when that vector grows.
const ReportBand *ReportDefinition::band(BandKind kind) const
{
    for (const ReportBand &b : bands) {
        if (b.kind == kind)
            return &b;
    }
    return nullptr;
}

namespace {

// Fields not set here keep the ReportObject defaults, for example visible true and wordWrap false.
// The four trailing integers have the same type, so the compiler cannot notice a swapped pair.
ReportObject textObject(ObjectKind kind, const char *className, const char *name, int size, bool bold,
    Alignment alignment, bool autoSize, int left, int top, int width, int height)
{
    ReportObject o;
    o.kind = kind;
    o.className = QString::fromLatin1(className);
    o.name = QString::fromLatin1(name);
    o.font.name = QStringLiteral("Arial");
    o.font.size = size;
    o.font.bold = bold;
    o.font.color = Qt::black; // clWindowText
    o.font.charset = 1; // DEFAULT_CHARSET
    o.alignment = alignment;
    o.autoSize = autoSize;
    o.transparent = true;
    o.mmLeft = left;
    o.mmTop = top;
    o.mmWidth = width;
    o.mmHeight = height;
    return o;
}

ReportObject label(const char *name, const char *caption, int size, bool bold, Alignment alignment,
    bool autoSize, int left, int top, int width, int height)
{
    ReportObject o = textObject(
        ObjectKind::Label, "TppLabel", name, size, bold, alignment, autoSize, left, top, width, height);
    o.caption = QString::fromLatin1(caption);
    return o;
}

// Binds the object to the same pipeline that builtInListing gives the report, so the two names
// must change together.
ReportObject dbText(const char *name, const char *field, int left, int top, int width, int height)
{
    ReportObject o = textObject(
        ObjectKind::DBText, "TppDBText", name, 9, false, Alignment::Left, false, left, top, width, height);
    o.dataPipelineName = QStringLiteral("ppDBListing");
    o.dataField = QString::fromLatin1(field);
    return o;
}

} // namespace

// Each band is filled completely before it is pushed, because push_back copies it and later
// changes to the local variable would not reach the definition. No groups or sub-reports are
// added.
ReportDefinition ReportDefinition::builtInListing()
{
    ReportDefinition d;
    d.name = QStringLiteral("ppListing");
    d.dataPipelineName = QStringLiteral("ppDBListing");
    d.twoPass = true;
    d.autoStop = false;
    d.noDataBehaviors = { QStringLiteral("ndBlankPage") };
    d.deviceType = QStringLiteral("Screen");
    d.allowPrintToFile = false;
    d.allowPrintToArchive = false;
    d.showPrintDialog = true;
    d.templateFormat = QStringLiteral("ftASCII");
    d.mmColumnWidth = 0;
    d.outlineEnabled = false;
    d.outlineVisible = false;
    d.textSearchEnabled = false;

    PrinterSetup &p = d.printerSetup;
    p.printerName = QStringLiteral("Default");
    p.binName = QStringLiteral("Default");
    p.documentName = QStringLiteral("Report");
    p.paperName = QStringLiteral("Custom");
    p.paperSize = 256;
    p.mmPaperWidth = 215900;
    // One more than the PrinterSetup default of 279400; the member-wise comparison therefore tells
    // the two page sizes apart.
    p.mmPaperHeight = 279401;
    p.landscape = false;
    p.copies = 1;
    p.mmMarginTop = 6350;
    p.mmMarginBottom = 6350;
    p.mmMarginLeft = 7620;
    p.mmMarginRight = 6350;

    ReportBand header;
    header.kind = BandKind::Header;
    header.className = QStringLiteral("TppHeaderBand");
    header.name = QStringLiteral("ppHeaderBand1");
    header.mmHeight = 23283;
    header.objects.push_back(
        label("ppLabel9", "PLU Listing", 11, true, Alignment::Center, false, 1852, 3440, 197115, 4498));
    header.objects.push_back(
        label("ppLabel10", "Print Date :", 9, false, Alignment::Center, true, 2646, 11642, 15875, 3704));
    ReportObject printDate = textObject(ObjectKind::SystemVariable, "TppSystemVariable", "ppSystemVariable1",
        9, false, Alignment::Left, false, 19315, 11642, 53181, 3704);
    printDate.varType = QStringLiteral("vtPrintDateTime");
    printDate.displayFormat = QStringLiteral("dd/mm/yyyy h:nn:ss AM/PM");
    header.objects.push_back(printDate);
    // Its right edge is 165629 + 16140 = 181769, the same as that of the "Last Update" heading at
    // 157427 + 24342. Move both to keep them flush.
    ReportObject pageSet = textObject(ObjectKind::SystemVariable, "TppSystemVariable", "ppSystemVariable2", 9,
        false, Alignment::Center, true, 165629, 11906, 16140, 3704);
    pageSet.varType = QStringLiteral("vtPageSetDesc");
    header.objects.push_back(pageSet);
    header.objects.push_back(
        label("ppLabel1", "PLU Code", 9, true, Alignment::Left, false, 13987, 19403, 14890, 3879));
    header.objects.push_back(
        label("ppLabel2", "Description", 9, true, Alignment::Left, false, 48683, 19314, 34660, 3879));
    header.objects.push_back(
        label("ppLabel3", "Balance", 9, true, Alignment::Right, false, 126736, 19050, 24342, 3969));
    header.objects.push_back(
        label("ppLabel4", "Last Update", 9, true, Alignment::Right, false, 157427, 19315, 24342, 3969));
    d.bands.push_back(header);

    ReportBand detail;
    detail.kind = BandKind::Detail;
    detail.className = QStringLiteral("TppDetailBand");
    detail.name = QStringLiteral("ppDetailBand1");
    // The lowest field, ppDBText3, ends at 529 + 3704 = 4233, exactly this height. A field placed
    // lower would need a taller band.
    detail.mmHeight = 4233;
    detail.dynamicHeight = true;
    // No resetGroup is set, so the calculation names no group whose break would start it anew.
    ReportObject count = textObject(
        ObjectKind::DBCalc, "TppDBCalc", "ppDBCalc1", 9, false, Alignment::Left, false, 3969, 0, 8731, 3704);
    count.dbCalcType = QStringLiteral("dcCount");
    count.dataPipelineName = QStringLiteral("ppDBListing");
    count.dataField = QStringLiteral("M_SubDeptBarcode");
    detail.objects.push_back(count);
    detail.objects.push_back(dbText("ppDBText1", "M_PLUCODE", 13758, 0, 31485, 3704));
    detail.objects.push_back(dbText("ppDBText6", "M_DESC", 48154, 0, 76729, 3704));
    detail.objects.push_back(dbText("ppDBText2", "M_BALANCE", 127000, 265, 24342, 3704));
    detail.objects.push_back(dbText("ppDBText3", "M_LASTDATE", 153459, 529, 28575, 3704));
    d.bands.push_back(detail);
    return d;
}

} // namespace brevane
