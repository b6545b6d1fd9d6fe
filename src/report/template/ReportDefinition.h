#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace brevane {

// A banded report's definition, as a template carries it. Lengths are integers in
// thousandths of a millimetre (the mm* settings); font sizes in points.

enum class BandKind { Title, Header, ColumnHeader, Detail, ColumnFooter, Footer, Summary, GroupHeader, GroupFooter, PageStyle, Other };
enum class ObjectKind {
    Label, DBText, SystemVariable, DBCalc, Memo, DBMemo, RichText, Line, Shape, Image, DBImage,
    BarCode, DBBarCode, Variable, Region, SubReport, Other
};
enum class Alignment { Left, Center, Right };

// Kinds that show a text (a caption, a field's value, a calculation, lines of a memo...).
bool isTextKind(ObjectKind kind);

struct FontSpec
{
    QString name = QStringLiteral("Arial");
    int size = 10;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    QColor color = Qt::black;
    int charset = 1;                       // DEFAULT_CHARSET

    friend bool operator==(const FontSpec &, const FontSpec &) = default;
};

// A bar code's look. The symbology is the template's own name (e.g. "bcCode39").
enum class BarcodeOrientation { LeftToRight, RightToLeft, TopToBottom, BottomToTop };

struct BarcodeSpec
{
    QString type = QStringLiteral("bcCode39");
    Alignment alignment = Alignment::Left; // of the bars in the box along their length
    BarcodeOrientation orientation = BarcodeOrientation::LeftToRight;
    bool humanReadable = true;
    bool calcCheckDigit = false;
    int mmBarWidth = 254; // the narrow bar (one module)
    int mmWideBarRatio = 76200; // the wide bar's ratio to the narrow one, times 25400
    QColor barColor = Qt::black;

    friend bool operator==(const BarcodeSpec &, const BarcodeSpec &) = default;
};

struct ReportObject
{
    ObjectKind kind = ObjectKind::Label;
    QString className;                     // as in the template, e.g. "TppDBText"
    QString name;                          // e.g. "ppDBText1"
    int mmLeft = 0, mmTop = 0, mmWidth = 0, mmHeight = 0;
    QString caption;                       // labels
    QStringList lines;                     // memos
    QString dataPipelineName;              // data objects
    QString dataField;
    QString displayFormat;
    QString varType;                       // system variables, e.g. "vtPageSetDesc"
    QString dbCalcType;                    // calculations, e.g. "dcCount"
    FontSpec font;
    Alignment alignment = Alignment::Left;
    bool autoSize = false;
    bool transparent = false;
    bool wordWrap = false;
    bool visible = true;
    bool blankWhenZero = false;
    bool saveToFile = false;               // marked for saving to a text file
    int saveOrder = -1;
    QColor color = Qt::white;              // background when not transparent
    // Drawings.
    QString shapeType;                     // "stRectangle", ...
    int penWidth = 1;
    QColor penColor = Qt::black;
    QString lineStyle;                     // "lsSingle", ...
    QString linePosition;                  // "lpTop", "lpLeft", ...
    QByteArray pictureData;                // the image bytes (graphic class stripped)
    QString pictureClass;                  // "TBitmap", "TJPEGImage", ...
    bool stretch = false;
    // Stretching and shifting in a band of dynamic height.
    QString shiftRelativeTo;               // the object whose growth moves this one down
    bool shiftWithParent = false;          // keeps its distance to the band's bottom
    bool stretchWithParent = false;        // grows with the band (lines, shapes, regions)
    QString resetGroup;                    // calculations: the group whose break starts them anew
    bool lookAhead = false;                // calculations: the whole group's value from its start
    QString dataType;                      // variables: "dtString", "dtInteger", "dtDouble", ...
    QString penStyle;                      // "psSolid", "psClear", ...
    QString brushStyle;                    // "bsSolid", "bsClear", ...
    int subReport = -1;                    // sub-reports: index into the definition's subReports
    int region = -1;                       // objects placed on a region: the region's index in the band
    BarcodeSpec barcode;                   // bar codes; their data is `caption` or the data field

    friend bool operator==(const ReportObject &, const ReportObject &) = default;
};

struct ReportBand
{
    BandKind kind = BandKind::Detail;
    QString className;                     // "TppHeaderBand", ...
    QString name;
    int mmHeight = 0;
    int mmBottomOffset = 0;
    int mmPrintPosition = 0;
    bool dynamicHeight = false;            // PrintHeight phDynamic
    bool visible = true;
    int group = -1;                        // group bands: index into the definition's groups
    std::vector<ReportObject> objects;

    friend bool operator==(const ReportBand &, const ReportBand &) = default;
};

// A break in the rows: a new group starts where the break value changes.
struct ReportGroup
{
    QString name;                          // e.g. "ppGroup1"
    QString breakName;                     // a data field, or with a custom break an object's name
    bool breakOnObject = false;            // BreakType btCustomField
    QString dataPipelineName;
    bool newPage = false;
    bool keepTogether = false;
    bool reprintOnSubsequentPage = true;   // the header again atop each page the group goes on
    bool resetPageNo = false;
    int mmNewPageThreshold = 0;            // less room than this left: the group starts a page

    friend bool operator==(const ReportGroup &, const ReportGroup &) = default;
};

struct PrinterSetup
{
    QString printerName = QStringLiteral("Default");
    QString binName = QStringLiteral("Default");
    QString documentName = QStringLiteral("Report");
    QString paperName = QStringLiteral("Letter");
    int paperSize = 1;
    int mmPaperWidth = 215900;
    int mmPaperHeight = 279400;
    bool landscape = false;
    int copies = 1;
    int mmMarginTop = 6350, mmMarginBottom = 6350, mmMarginLeft = 6350, mmMarginRight = 6350;

    friend bool operator==(const PrinterSetup &, const PrinterSetup &) = default;
};

struct ReportDefinition
{
    QString name;                          // the report object's name
    QString dataPipelineName;
    bool twoPass = false;                  // PassSetting psTwoPass
    bool autoStop = false;
    QStringList noDataBehaviors = {QStringLiteral("ndBlankPage")};
    QString deviceType = QStringLiteral("Screen");
    bool allowPrintToFile = false;
    bool allowPrintToArchive = false;
    bool showPrintDialog = true;
    QString templateFormat;                // "ftASCII" or empty (binary)
    int mmColumnWidth = 0;
    bool outlineEnabled = false, outlineVisible = false;
    bool textSearchEnabled = false;
    PrinterSetup printerSetup;
    std::vector<ReportBand> bands;         // in the template's order
    std::vector<ReportGroup> groups;       // outermost first
    std::vector<ReportDefinition> subReports; // the child reports of sub-report objects

    friend bool operator==(const ReportDefinition &, const ReportDefinition &) = default;

    const ReportBand *band(BandKind kind) const;
    // The listing's built-in definition (ppListing before any load).
    static ReportDefinition builtInListing();
};

} // namespace brevane
