/*
 * Turns the component tree of a parsed template into a ReportDefinition. The control flow follows
 * the tree: map checks the root, mapReport reads the report's settings and hands its children to
 * mapBand and mapGroup, and mapObjects walks the printable objects, going back into mapReport for
 * a sub-report. Settings that no branch recognises are passed over silently, while a recognised
 * setting with an unusable value goes through badValue and leaves its target as it was. The list
 * of errors, the list of skipped objects and the "ignore all" answer are shared by the whole run,
 * sub-reports included. Text is decoded once an object's properties have all been read, since its
 * font charset may come late.
 */
#include "TemplateMapping.h"

#include "CodePages.h"
#include "Error.h"

#include <QHash>
#include <QtEndian>
#include <limits>
#include <optional>

namespace brevane {

namespace {

// Class names, setting names and enumeration words are compared through this, so "tppreport" and
// "TppReport" are the same. The second argument is taken as Latin-1.
bool is(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QString lastPart(const QString &dotted)
{
    // "Form1.ppDBListing" gives "ppDBListing"; a name without a dot comes back whole.
    return dotted.section(QLatin1Char('.'), -1);
}

// Windows' standard system colours (the palette a template's clWindowText etc. meant).
QColor systemColor(int index)
{
    // The position in the table is the system colour's index, and the name list in colorNames runs
    // in the same order. An entry inserted or removed in one of them shifts the meaning of those
    // after it in the other.
    static const QRgb table[31] = { 0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464,
        0x000000, 0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0,
        0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1, 0x000000, 0x0066CC,
        0xB9D1EA, 0xD7E4F2, 0x0078D7, 0xF0F0F0 };
    // readColor can pass any low byte from 0 to 255, so the range check is needed; index 40, for
    // instance, gives black.
    return index >= 0 && index < 31 ? QColor(table[index]) : QColor(Qt::black);
}

// The table is built on the first call and shared afterwards. Its keys are lower case, so a lookup
// has to lower its word first, as readColor does.
const QHash<QString, QColor> &colorNames()
{
    static const QHash<QString, QColor> names = [] {
        QHash<QString, QColor> h;
        // Values here are 0xRRGGBB, while integers stored in a template have red in the low byte.
        // clRed is 0xFF0000 in this table but 255 as a stored integer.
        auto rgb = [&](const char *name, QRgb value) {
            h.insert(QString::fromLatin1(name).toLower(), QColor(value));
        };
        rgb("clBlack", 0x000000);
        rgb("clMaroon", 0x800000);
        rgb("clGreen", 0x008000);
        rgb("clOlive", 0x808000);
        rgb("clNavy", 0x000080);
        rgb("clPurple", 0x800080);
        rgb("clTeal", 0x008080);
        rgb("clGray", 0x808080);
        rgb("clSilver", 0xC0C0C0);
        rgb("clRed", 0xFF0000);
        rgb("clLime", 0x00FF00);
        rgb("clYellow", 0xFFFF00);
        rgb("clBlue", 0x0000FF);
        rgb("clFuchsia", 0xFF00FF);
        rgb("clAqua", 0x00FFFF);
        rgb("clWhite", 0xFFFFFF);
        rgb("clLtGray", 0xC0C0C0);
        rgb("clDkGray", 0x808080);
        rgb("clMoneyGreen", 0xC0DCC0);
        rgb("clSkyBlue", 0xA6CAF0);
        rgb("clCream", 0xFFFBF0);
        rgb("clMedGray", 0xA0A0A4);
        // These two bypass the helper above, so their keys must already be written in lower case.
        // clNone needs an alpha of zero, which a QColor made from a plain QRgb does not carry.
        h.insert(QStringLiteral("clnone"), QColor(Qt::transparent));
        h.insert(QStringLiteral("cldefault"), QColor(Qt::white));
        const char *system[31] = { "clScrollBar", "clBackground", "clActiveCaption", "clInactiveCaption",
            "clMenu", "clWindow", "clWindowFrame", "clMenuText", "clWindowText", "clCaptionText",
            "clActiveBorder", "clInactiveBorder", "clAppWorkSpace", "clHighlight", "clHighlightText",
            "clBtnFace", "clBtnShadow", "clGrayText", "clBtnText", "clInactiveCaptionText", "clBtnHighlight",
            "cl3DDkShadow", "cl3DLight", "clInfoText", "clInfoBk", nullptr, "clHotLight",
            "clGradientActiveCaption", "clGradientInactiveCaption", "clMenuHighlight", "clMenuBar" };
        for (int i = 0; i < 31; ++i) {
            // Index 25 has no name. Without this test it would be entered under an empty key, and
            // an empty colour word would then be found.
            if (system[i])
                h.insert(QString::fromLatin1(system[i]).toLower(), systemColor(i));
        }
        return h;
    }();
    return names;
}

// Keys are lower case, as in colorNames. readFont also accepts the bare number, so this table
// matters only for charsets written as words.
const QHash<QString, int> &charsetNames()
{
    static const QHash<QString, int> names = { { QStringLiteral("ansi_charset"), 0 },
        { QStringLiteral("default_charset"), 1 }, { QStringLiteral("symbol_charset"), 2 },
        { QStringLiteral("mac_charset"), 77 }, { QStringLiteral("shiftjis_charset"), 128 },
        { QStringLiteral("hangeul_charset"), 129 }, { QStringLiteral("johab_charset"), 130 },
        { QStringLiteral("gb2312_charset"), 134 }, { QStringLiteral("chinesebig5_charset"), 136 },
        { QStringLiteral("greek_charset"), 161 }, { QStringLiteral("turkish_charset"), 162 },
        { QStringLiteral("vietnamese_charset"), 163 }, { QStringLiteral("hebrew_charset"), 177 },
        { QStringLiteral("arabic_charset"), 178 }, { QStringLiteral("baltic_charset"), 186 },
        { QStringLiteral("russian_charset"), 204 }, { QStringLiteral("thai_charset"), 222 },
        { QStringLiteral("easteurope_charset"), 238 }, { QStringLiteral("oem_charset"), 255 } };
    return names;
}

// An empty result means "not a band" and is no error: mapReport then tries the class as a group or
// notes the object as skipped.
std::optional<BandKind> bandKind(const QString &className)
{
    static const QHash<QString, BandKind> kinds = {
        { QStringLiteral("tpptitleband"), BandKind::Title },
        { QStringLiteral("tppheaderband"), BandKind::Header },
        { QStringLiteral("tppcolumnheaderband"), BandKind::ColumnHeader },
        { QStringLiteral("tppdetailband"), BandKind::Detail },
        { QStringLiteral("tppcolumnfooterband"), BandKind::ColumnFooter },
        { QStringLiteral("tppfooterband"), BandKind::Footer },
        { QStringLiteral("tppsummaryband"), BandKind::Summary },
        { QStringLiteral("tppgroupheaderband"), BandKind::GroupHeader },
        { QStringLiteral("tppgroupfooterband"), BandKind::GroupFooter },
        { QStringLiteral("tpppagestyle"), BandKind::PageStyle },
    };
    const auto it = kinds.constFind(className.toLower());
    return it == kinds.cend() ? std::nullopt : std::optional<BandKind>(*it);
}

// Several classes may share a kind, for example the plain and the data-bound rich text. The
// object's className keeps them apart. TppCrossTab is absent from the table, so it reaches its own
// branch in mapObjects.
std::optional<ObjectKind> objectKind(const QString &className)
{
    static const QHash<QString, ObjectKind> kinds = {
        { QStringLiteral("tpplabel"), ObjectKind::Label },
        { QStringLiteral("tppdbtext"), ObjectKind::DBText },
        { QStringLiteral("tppsystemvariable"), ObjectKind::SystemVariable },
        { QStringLiteral("tppdbcalc"), ObjectKind::DBCalc },
        { QStringLiteral("tppvariable"), ObjectKind::Variable },
        { QStringLiteral("tppregion"), ObjectKind::Region },
        { QStringLiteral("tppsubreport"), ObjectKind::SubReport },
        { QStringLiteral("tppmemo"), ObjectKind::Memo },
        { QStringLiteral("tppdbmemo"), ObjectKind::DBMemo },
        { QStringLiteral("tpprichtext"), ObjectKind::RichText },
        { QStringLiteral("tppdbrichtext"), ObjectKind::RichText },
        { QStringLiteral("tppline"), ObjectKind::Line },
        { QStringLiteral("tppshape"), ObjectKind::Shape },
        { QStringLiteral("tppimage"), ObjectKind::Image },
        { QStringLiteral("tppdbimage"), ObjectKind::DBImage },
        { QStringLiteral("tppbarcode"), ObjectKind::BarCode },
        { QStringLiteral("tppdbbarcode"), ObjectKind::DBBarCode },
        { QStringLiteral("tpp2dbarcode"), ObjectKind::BarCode },
        { QStringLiteral("tppdb2dbarcode"), ObjectKind::DBBarCode },
    };
    const auto it = kinds.constFind(className.toLower());
    return it == kinds.cend() ? std::nullopt : std::optional<ObjectKind>(*it);
}

// How a message names an object or its class: a short piece of what the template says.
QString label(const ComponentObject &o)
{
    // An object without a name is called by its class, so an unnamed TppLabel appears in the
    // skipped list as "TppLabel: TppLabel".
    return ComponentStream::excerpt(o.name.isEmpty() ? o.className : o.name);
}

QString classLabel(const ComponentObject &o)
{
    return ComponentStream::excerpt(o.className);
}

// Lengths in thousandths of a millimetre: 10 m either way is more than any page, and sums of
// a page's worth of them stay far inside an int.
constexpr int maxLength = 10'000'000;

// Gives the "found ..." part of badValue's message. Strings are quoted so that the text 'True' can
// be told from the Boolean True, a common reason for a refused value. Types without a short form,
// such as sets, lists and binary data, are named by type instead of being printed.
QString describe(const ComponentValue &v)
{
    switch (v.type) {
    case ComponentValueType::String:
        return QStringLiteral("'%1'").arg(ComponentStream::excerpt(v.text));
    case ComponentValueType::Identifier:
        return ComponentStream::excerpt(v.text);
    case ComponentValueType::Integer:
        return QString::number(v.integer);
    case ComponentValueType::Boolean:
        return v.integer ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.typeName();
    }
}

// These words serve both as the test in readIdentifier and, joined with commas, as the expected
// values in its message. taFullJustified is accepted although mapObject lays it out as left
// aligned.
const QStringList textAlignments = { QStringLiteral("taLeftJustified"), QStringLiteral("taCentered"),
    QStringLiteral("taRightJustified"), QStringLiteral("taFullJustified") };
const QStringList oldAlignments
    = { QStringLiteral("taLeftJustify"), QStringLiteral("taCenter"), QStringLiteral("taRightJustify") };

} // namespace

// The handler is used by reference and must outlive the mapping. The file name serves messages
// only; nothing is opened here.
TemplateMapping::TemplateMapping(TemplateErrorHandler &handler, const QString &fileName)
    : m_handler(handler)
    , m_fileName(fileName)
{
}

// With a file name, a message starts like "PLU_Listing.rtm: Error reading ..."; with an empty one
// it is returned unchanged.
QString TemplateMapping::inFile(const QString &message) const
{
    return m_fileName.isEmpty() ? message : m_fileName + QStringLiteral(": ") + message;
}

ReportDefinition TemplateMapping::map(const ComponentObject &root)
{
    // A child report may also stand at the root. Any other class throws at once, without asking
    // the handler, because there would be nothing to map.
    if (!is(root.className, "TppReport") && !is(root.className, "TppChildReport"))
        throw Error(inFile(
            QStringLiteral("The template holds no report: its root object is a %1").arg(classLabel(root))));
    // The new definition already carries the defaults from its struct, and a setting missing from
    // the template keeps them. If the user cancels, the exception discards this local object, so
    // no half-read definition gets out.
    ReportDefinition definition;
    definition.name = root.name;
    mapReport(root, definition, 0);
    return definition;
}

// Settings are read first and children second. The same method serves the main report and
// sub-reports, each with its own definition, and depth only bounds the nesting. When a setting
// occurs twice, the later usable value generally wins; the pipeline is the exception.
void TemplateMapping::mapReport(const ComponentObject &report, ReportDefinition &d, int depth)
{
    // Set once DataPipelineName has been read, so that the name wins in either order. If it comes
    // first, the later reference is not used; if it comes second, it overwrites what the reference
    // gave.
    bool pipelineNamed = false;
    for (const ComponentProperty &p : report.properties) {
        const QString &n = p.name;
        PrinterSetup &ps = d.printerSetup;
        QString word;
        if (is(n, "DataPipelineName")) {
            // readString stands on the left so that it runs even when the flag is already set; the
            // other way round, || would skip it. A bad second value does not clear the flag.
            pipelineNamed = readString(report, p, d.dataPipelineName) || pipelineNamed;
        } else if (is(n, "DataPipeline")) {
            // nil or a reference; the name given as DataPipelineName wins.
            if (p.value.type == ComponentValueType::Identifier) {
                // A reference may carry its owner's name, and only the part after the last dot is
                // the pipeline.
                if (!pipelineNamed)
                    d.dataPipelineName = lastPart(p.value.text);
            } else if (p.value.type != ComponentValueType::Nil) {
                badValue(report, p, QStringLiteral("a pipeline name"));
            }
        } else if (is(n, "PassSetting")) {
            // The flag changes only after a successful read, so a refused word keeps the earlier
            // setting. The other enumeration settings follow the same pattern.
            if (readIdentifier(report, p, word, { QStringLiteral("psOnePass"), QStringLiteral("psTwoPass") }))
                d.twoPass = is(word, "psTwoPass");
        } else if (is(n, "AutoStop")) {
            readBool(report, p, d.autoStop);
        } else if (is(n, "NoDataBehaviors")) {
            static const QStringList allowed
                = { QStringLiteral("ndBlankPage"), QStringLiteral("ndBlankReport"),
                      QStringLiteral("ndMessageOnPage"), QStringLiteral("ndMessageDialog") };
            // The set is taken or refused as a whole: one unknown word rejects it and the earlier
            // behaviours stay. An empty set is valid and replaces the default of ndBlankPage with
            // no behaviour at all.
            bool ok = p.value.type == ComponentValueType::Set;
            for (const QString &item : p.value.setItems)
                ok = ok && allowed.contains(item, Qt::CaseInsensitive);
            if (ok)
                d.noDataBehaviors = p.value.setItems;
            else
                badValue(report, p, QStringLiteral("a set of no-data behaviours"));
        } else if (is(n, "DeviceType")) {
            readString(report, p, d.deviceType);
        } else if (is(n, "AllowPrintToFile")) {
            readBool(report, p, d.allowPrintToFile);
        } else if (is(n, "AllowPrintToArchive")) {
            readBool(report, p, d.allowPrintToArchive);
        } else if (is(n, "ShowPrintDialog")) {
            readBool(report, p, d.showPrintDialog);
        } else if (is(n, "Template.Format")) {
            // Stores one fixed spelling, whatever the template's letter case, and an empty string
            // for ftBinary, as the field's definition expects.
            if (readIdentifier(report, p, word, { QStringLiteral("ftASCII"), QStringLiteral("ftBinary") }))
                d.templateFormat = is(word, "ftASCII") ? QStringLiteral("ftASCII") : QString();
        } else if (is(n, "mmColumnWidth")) {
            readLength(report, p, d.mmColumnWidth);
        } else if (is(n, "OutlineSettings.Enabled")) {
            readBool(report, p, d.outlineEnabled);
        } else if (is(n, "OutlineSettings.Visible")) {
            readBool(report, p, d.outlineVisible);
        } else if (is(n, "TextSearchSettings.Enabled")) {
            readBool(report, p, d.textSearchEnabled);
        } else if (is(n, "Units")) {
            // The word is checked but not kept, so an unknown unit is reported while a known one
            // changes nothing. Lengths come from the mm settings and need no conversion.
            readIdentifier(report, p, word,
                { QStringLiteral("utInches"), QStringLiteral("utMillimeters"),
                    QStringLiteral("utScreenPixels"), QStringLiteral("utPrinterPixels"),
                    QStringLiteral("utMMThousandths") });
        } else if (is(n, "Version") || is(n, "Template.FileName")) {
            // Only the type is checked; the text lands in the scratch variable and is dropped.
            readString(report, p, word);
        } else if (is(n, "PrinterSetup.PrinterName")) {
            readString(report, p, ps.printerName);
        } else if (is(n, "PrinterSetup.BinName")) {
            readString(report, p, ps.binName);
        } else if (is(n, "PrinterSetup.DocumentName")) {
            readString(report, p, ps.documentName);
        } else if (is(n, "PrinterSetup.PaperName")) {
            readString(report, p, ps.paperName);
        } else if (is(n, "PrinterSetup.PaperSize")) {
            readInt(report, p, ps.paperSize);
        } else if (is(n, "PrinterSetup.mmPaperWidth")) {
            readLength(report, p, ps.mmPaperWidth);
        } else if (is(n, "PrinterSetup.mmPaperHeight")) {
            readLength(report, p, ps.mmPaperHeight);
        } else if (is(n, "PrinterSetup.mmMarginTop")) {
            readLength(report, p, ps.mmMarginTop);
        } else if (is(n, "PrinterSetup.mmMarginBottom")) {
            readLength(report, p, ps.mmMarginBottom);
        } else if (is(n, "PrinterSetup.mmMarginLeft")) {
            readLength(report, p, ps.mmMarginLeft);
        } else if (is(n, "PrinterSetup.mmMarginRight")) {
            readLength(report, p, ps.mmMarginRight);
        } else if (is(n, "PrinterSetup.Copies")) {
            // Both limits are inclusive: 0 and 9999 pass, 10000 is reported and the earlier number
            // of copies stays.
            readInt(report, p, ps.copies, 0, 9999);
        } else if (is(n, "PrinterSetup.Orientation")) {
            if (readIdentifier(
                    report, p, word, { QStringLiteral("poPortrait"), QStringLiteral("poLandscape") }))
                ps.landscape = is(word, "poLandscape");
        }
        // Everything else (preview, e-mail, PDF, outline details, design-time positions...) only
        // changes what this report does not show.
    }

    // Bands and groups are appended in the order of the tree, which is the order the definition
    // promises to its users. Objects that fit nowhere are only noted in m_skippedObjects; the
    // handler is not asked about them.
    for (const ComponentObject &child : report.children) {
        if (const auto kind = bandKind(child.className)) {
            mapBand(child, *kind, d, depth);
        } else if (is(child.className, "TppGroup")) {
            // The group has to be stored before its bands are mapped, because their index is taken
            // from the size of the vector. For the second group the size is 2 and its bands get
            // index 1.
            d.groups.push_back(mapGroup(child));
            for (const ComponentObject &groupChild : child.children) {
                if (const auto groupKind = bandKind(groupChild.className)) {
                    mapBand(groupChild, *groupKind, d, depth);
                    // Relies on mapBand appending exactly one band to d, as its last step. Bands
                    // of a sub-report inside it go to that sub-report's own definition, so back()
                    // is still the group's band.
                    d.bands.back().group = int(d.groups.size()) - 1;
                } else
                    m_skippedObjects.append(
                        QStringLiteral("%1: %2").arg(label(groupChild), classLabel(groupChild)));
            }
        } else {
            m_skippedObjects.append(QStringLiteral("%1: %2").arg(label(child), classLabel(child)));
        }
    }
}

// Builds the band locally and appends it to d at the end. The caller decides the kind, and for a
// group band it also sets the group index afterwards.
void TemplateMapping::mapBand(const ComponentObject &object, BandKind kind, ReportDefinition &d, int depth)
{
    ReportBand band;
    band.kind = kind;
    band.className = object.className;
    band.name = object.name;
    for (const ComponentProperty &p : object.properties) {
        QString word;
        if (is(p.name, "mmHeight"))
            readLength(object, p, band.mmHeight);
        else if (is(p.name, "mmBottomOffset"))
            readLength(object, p, band.mmBottomOffset);
        else if (is(p.name, "mmPrintPosition"))
            readLength(object, p, band.mmPrintPosition);
        else if (is(p.name, "Visible"))
            readBool(object, p, band.visible);
        else if (is(p.name, "PrintHeight")) {
            // An unknown word leaves the height static, the default of a new band.
            if (readIdentifier(object, p, word, { QStringLiteral("phStatic"), QStringLiteral("phDynamic") }))
                band.dynamicHeight = is(word, "phDynamic");
        }
    }
    // Must come before the push: the band is moved away there, and objects added to the local
    // variable afterwards would be lost.
    mapObjects(object, band, d, depth);
    d.bands.push_back(std::move(band));
}

// Reads only the group's own settings. Its header and footer bands are children of the object, and
// mapReport maps them once this result is stored.
ReportGroup TemplateMapping::mapGroup(const ComponentObject &object)
{
    ReportGroup g;
    g.name = object.name;
    // The same rule as in mapReport: a pipeline given by name wins over a reference, whichever
    // comes first. The flag is local, so one group does not influence the next.
    bool pipelineNamed = false;
    for (const ComponentProperty &p : object.properties) {
        QString word;
        if (is(p.name, "BreakName")) {
            readString(object, p, g.breakName);
        } else if (is(p.name, "BreakType")) {
            if (readIdentifier(object, p, word, { QStringLiteral("btDataField"), QStringLiteral("btCustomField") }))
                g.breakOnObject = is(word, "btCustomField");
        } else if (is(p.name, "DataPipelineName")) {
            pipelineNamed = readString(object, p, g.dataPipelineName) || pipelineNamed;
        } else if (is(p.name, "DataPipeline")) {
            if (p.value.type == ComponentValueType::Identifier) {
                if (!pipelineNamed)
                    g.dataPipelineName = lastPart(p.value.text);
            } else if (p.value.type != ComponentValueType::Nil) {
                badValue(object, p, QStringLiteral("a pipeline name"));
            }
        } else if (is(p.name, "NewPage")) {
            readBool(object, p, g.newPage);
        } else if (is(p.name, "KeepTogether")) {
            readBool(object, p, g.keepTogether);
        } else if (is(p.name, "ReprintOnSubsequentPage")) {
            readBool(object, p, g.reprintOnSubsequentPage);
        } else if (is(p.name, "ResetPageNo")) {
            readBool(object, p, g.resetPageNo);
        } else if (is(p.name, "mmNewPageThreshold")) {
            readLength(object, p, g.mmNewPageThreshold);
        }
    }
    return g;
}

// Flattens the tree into band.objects. The region argument is the index of the enclosing region in
// that vector; mapBand leaves it out for objects placed directly on the band. Since indices are
// stored, objects must not be reordered or removed later without adjusting them.
void TemplateMapping::mapObjects(
    const ComponentObject &parent, ReportBand &band, ReportDefinition &d, int depth, int region)
{
    for (const ComponentObject &child : parent.children) {
        ReportObject target;
        target.region = region;
        // The result may be empty. Comparing the optional with a kind is then simply false, and
        // control runs on to the branches for unknown classes.
        const auto kind = objectKind(child.className);
        if (kind == ObjectKind::Region) {
            // A region frames objects placed in the band; they print as the band's own, after it,
            // and know their region, with which they move.
            mapObject(child, ObjectKind::Region, target);
            // The region goes in before its children so that its index is known. With three
            // objects already in the band it becomes index 3, and its children are added from
            // index 4 on with region set to 3.
            band.objects.push_back(std::move(target));
            // Regions and sub-reports count towards the same depth, which bounds the recursion.
            // The index is worked out before the call, so the objects the call adds do not change
            // it.
            if (depth < ComponentStreamLimits::maxDepth)
                mapObjects(child, band, d, depth + 1, int(band.objects.size()) - 1);
        } else if (kind == ObjectKind::SubReport) {
            mapObject(child, ObjectKind::SubReport, target);
            for (const ComponentObject &inner : child.children) {
                // Only the first child report is mapped, because the object has room for one
                // index. A further one, or one nested too deep, is listed as skipped.
                if (is(inner.className, "TppChildReport") && depth < ComponentStreamLimits::maxDepth
                    && target.subReport < 0) {
                    ReportDefinition childDefinition;
                    childDefinition.name = inner.name;
                    // The child gets its own definition, and sub-reports inside it are stored
                    // there and not in d. An index in subReport is therefore valid only for the
                    // definition that holds the band.
                    mapReport(inner, childDefinition, depth + 1);
                    d.subReports.push_back(std::move(childDefinition));
                    target.subReport = int(d.subReports.size()) - 1;
                } else {
                    m_skippedObjects.append(
                        QStringLiteral("%1: %2 (in %3)").arg(label(inner), classLabel(inner), label(child)));
                }
            }
            // Added even when no child report was found; subReport is then still -1, which users
            // of the definition have to expect.
            band.objects.push_back(std::move(target));
        } else if (kind) {
            mapObject(child, *kind, target);
            band.objects.push_back(std::move(target));
        } else if (is(child.className, "TppCrossTab")) {
            // The cross-tab keeps its place as a box of kind Other. Its inner objects are not
            // mapped, and each is noted as skipped along with the name of the cross-tab.
            mapObject(child, ObjectKind::Other, target);
            band.objects.push_back(std::move(target));
            for (const ComponentObject &inner : child.children)
                m_skippedObjects.append(
                    QStringLiteral("%1: %2 (in %3)").arg(label(inner), classLabel(inner), label(child)));
        } else {
            // Other printable classes (bar codes, check boxes of the application...) keep their
            // box so that the band's layout stays whole; they draw nothing.
            mapObject(child, ObjectKind::Other, target);
            band.objects.push_back(std::move(target));
        }
    }
}

// Fills one object from its settings in the order the template gives them. Some branches also test
// the kind, so a setting such as Style on something other than a line falls through the chain and
// is ignored without a message.
void TemplateMapping::mapObject(const ComponentObject &object, ObjectKind kind, ReportObject &o)
{
    o.kind = kind;
    o.className = object.className;
    o.name = object.name;
    // For kind Other, only position, size and visibility are read, and the text decoding at the
    // end is left out.
    const bool known = kind != ObjectKind::Other;
    bool pipelineNamed = false;
    // The class defaults, which a file never stores.
    if (kind == ObjectKind::SystemVariable)
        o.varType = QStringLiteral("vtDate");
    // Set before the loop so that a value in the template replaces it. Set afterwards, it would
    // overwrite what was read.
    if (kind == ObjectKind::DBCalc)
        o.dbCalcType = QStringLiteral("dcSum");
    if (kind == ObjectKind::Variable)
        o.dataType = QStringLiteral("dtString");
    for (const ComponentProperty &p : object.properties) {
        const QString &n = p.name;
        QString word;
        if (is(n, "mmLeft")) {
            readLength(object, p, o.mmLeft);
        } else if (is(n, "mmTop")) {
            readLength(object, p, o.mmTop);
        } else if (is(n, "mmWidth")) {
            readLength(object, p, o.mmWidth);
        } else if (is(n, "mmHeight")) {
            readLength(object, p, o.mmHeight);
        } else if (is(n, "Visible")) {
            readBool(object, p, o.visible);
        } else if (!known) {
            // Because the setting is skipped before its value is examined, an odd value in an
            // unknown class does not trouble the handler.
            continue; // a class this report does not draw: only its box matters
        } else if (is(n, "Caption")) {
            readString(object, p, o.caption);
        } else if (is(n, "DataField")) {
            readString(object, p, o.dataField);
        } else if (is(n, "DataPipelineName")) {
            // As in mapReport, the name wins over a reference in either order, and the read comes
            // first so that || cannot skip it.
            pipelineNamed = readString(object, p, o.dataPipelineName) || pipelineNamed;
        } else if (is(n, "DataPipeline")) {
            if (p.value.type == ComponentValueType::Identifier) {
                if (!pipelineNamed)
                    o.dataPipelineName = lastPart(p.value.text);
            } else if (p.value.type != ComponentValueType::Nil) {
                badValue(object, p, QStringLiteral("a pipeline name"));
            }
        } else if (is(n, "DisplayFormat")) {
            readString(object, p, o.displayFormat);
        } else if (is(n, "VarType")) {
            if (readIdentifier(object, p, word)) {
                // Only the prefix is tested, so a type this code has no list of is stored with the
                // template's spelling. Users of varType must cope with words they do not know and
                // with differing letter case.
                if (word.startsWith(QLatin1String("vt"), Qt::CaseInsensitive))
                    o.varType = word;
                else
                    badValue(object, p, QStringLiteral("a system variable type"));
            }
        } else if (is(n, "DBCalcType")) {
            if (readIdentifier(object, p, word)) {
                if (word.startsWith(QLatin1String("dc"), Qt::CaseInsensitive))
                    o.dbCalcType = word;
                else
                    badValue(object, p, QStringLiteral("a calculation type"));
            }
        } else if (n.startsWith(QLatin1String("Font."), Qt::CaseInsensitive)) {
            readFont(object, p, o.font);
        } else if (is(n, "TextAlignment")) {
            // Centred and right are picked out, and the rest, including taFullJustified, becomes
            // left.
            if (readIdentifier(object, p, word, textAlignments))
                o.alignment = is(word, "taCentered") ? Alignment::Center
                    : is(word, "taRightJustified")   ? Alignment::Right
                                                     : Alignment::Left;
        } else if (is(n, "Alignment")) {
            // This setting has its own set of words: "taCenter" is valid here but not under
            // TextAlignment. Both write the same field, so if an object carries both, the later
            // one decides.
            if (readIdentifier(object, p, word, oldAlignments))
                o.alignment = is(word, "taCenter") ? Alignment::Center
                    : is(word, "taRightJustify")   ? Alignment::Right
                                                   : Alignment::Left;
        } else if (is(n, "AutoSize")) {
            readBool(object, p, o.autoSize);
        } else if (is(n, "Transparent")) {
            readBool(object, p, o.transparent);
        } else if (is(n, "WordWrap")) {
            readBool(object, p, o.wordWrap);
        } else if (is(n, "BlankWhenZero")) {
            readBool(object, p, o.blankWhenZero);
        } else if (is(n, "Save")) {
            readBool(object, p, o.saveToFile);
        } else if (is(n, "SaveOrder")) {
            readInt(object, p, o.saveOrder);
        } else if (is(n, "Color")) {
            // Brush.Color writes the same field, so the one that comes later in the template
            // decides.
            readColor(object, p, o.color);
        } else if (is(n, "Lines.Strings")) {
            // The list is collected aside and taken only if each item is a string; one wrong item
            // keeps the earlier lines. A list that is taken gives exactly one line per item, which
            // decodeByCharset needs to match them by index.
            bool ok = p.value.type == ComponentValueType::List;
            QStringList lines;
            for (const ComponentValue &item : p.value.items) {
                ok = ok && item.type == ComponentValueType::String;
                lines.append(item.text);
            }
            if (ok)
                o.lines = lines;
            else
                badValue(object, p, QStringLiteral("a list of strings"));
        } else if (is(n, "RichText")) {
            // The whole text becomes a single entry and replaces lines read before it; it is not
            // split at line breaks here.
            if (readString(object, p, word))
                o.lines = QStringList { word };
        } else if (is(n, "Shape")) {
            if (readIdentifier(object, p, word)) {
                if (word.startsWith(QLatin1String("st"), Qt::CaseInsensitive))
                    o.shapeType = word;
                else
                    badValue(object, p, QStringLiteral("a shape type"));
            }
        } else if (is(n, "Pen.Width")) {
            readInt(object, p, o.penWidth, 0, 1000);
        } else if (is(n, "Pen.Color")) {
            readColor(object, p, o.penColor);
        } else if (is(n, "Brush.Color")) {
            readColor(object, p, o.color);
        } else if (is(n, "Position") && kind == ObjectKind::Line) {
            // Reads straight into the field, which is fine because readIdentifier writes to it
            // only when the word is accepted.
            readIdentifier(object, p, o.linePosition,
                { QStringLiteral("lpTop"), QStringLiteral("lpBottom"), QStringLiteral("lpLeft"),
                    QStringLiteral("lpRight") });
        } else if (is(n, "Style") && kind == ObjectKind::Line) {
            readIdentifier(
                object, p, o.lineStyle, { QStringLiteral("lsSingle"), QStringLiteral("lsDouble") });
        } else if (is(n, "Weight") && kind == ObjectKind::Line) {
            // The weight is checked and then dropped; the line's width in the definition comes
            // from Pen.Width.
            if (!p.value.isNumber())
                badValue(object, p, QStringLiteral("a number"));
        } else if ((kind == ObjectKind::BarCode || kind == ObjectKind::DBBarCode) && mapBarcode(object, p, o)) {
        } else if (is(n, "Stretch")) {
            readBool(object, p, o.stretch);
        } else if (is(n, "ShiftRelativeTo") || is(n, "ResetGroup")) {
            // A reference to another component, or nil.
            QString &target = is(n, "ShiftRelativeTo") ? o.shiftRelativeTo : o.resetGroup;
            // Only the last part of a dotted reference is kept. Nil is valid and leaves the field
            // as it was, which normally means empty.
            if (p.value.type == ComponentValueType::Identifier)
                target = lastPart(p.value.text);
            else if (p.value.type != ComponentValueType::Nil)
                badValue(object, p, QStringLiteral("a component name"));
        } else if (is(n, "LookAhead")) {
            readBool(object, p, o.lookAhead);
        } else if (is(n, "ShiftWithParent")) {
            readBool(object, p, o.shiftWithParent);
        } else if (is(n, "StretchWithParent")) {
            readBool(object, p, o.stretchWithParent);
        } else if (is(n, "DataType") && kind == ObjectKind::Variable) {
            if (readIdentifier(object, p, word)) {
                if (word.startsWith(QLatin1String("dt"), Qt::CaseInsensitive))
                    o.dataType = word;
                else
                    badValue(object, p, QStringLiteral("a data type"));
            }
        } else if (is(n, "Pen.Style")) {
            // No list or prefix is given, so any identifier is accepted and stored as written.
            readIdentifier(object, p, o.penStyle);
        } else if (is(n, "Brush.Style")) {
            readIdentifier(object, p, o.brushStyle);
        } else if (is(n, "Picture.Data")) {
            // A short-string graphic class, a 4-byte length, then the image bytes.
            const QByteArray &b = p.value.bytes;
            // The length byte has to be read as unsigned: with a signed char, a length of 200
            // would turn negative and the size checks would be meaningless. For "TBitmap" the byte
            // is 7, the name follows, then four length bytes, and the image starts at offset 1 + 7
            // + 4 = 12.
            const int classLength = b.isEmpty() ? 0 : static_cast<uchar>(b[0]);
            // Makes sure that the name and the four length bytes are really there before they are
            // read below. It also keeps the number of remaining bytes from going negative.
            if (p.value.type != ComponentValueType::Binary || b.isEmpty() || classLength == 0
                || b.size() < 1 + classLength + 4) {
                badValue(object, p, QStringLiteral("picture data"));
                // badValue returns when the user ignores the error, so the loop must move on here
                // instead of reading the refused bytes.
                continue;
            }
            const quint32 length = qFromLittleEndian<quint32>(b.constData() + 1 + classLength);
            // What is left after the header. For 112 bytes and a 7-letter class this is 100: a
            // stated length of 100 passes and 101 is refused. A shorter length is accepted, and
            // the bytes beyond it are dropped.
            const qsizetype available = b.size() - 1 - classLength - 4;
            if (length > static_cast<quint64>(available)) {
                badValue(object, p, QStringLiteral("picture data"));
                continue;
            }
            o.pictureClass = QString::fromLatin1(b.mid(1, classLength));
            o.pictureData = b.mid(1 + classLength + 4, length);
        }
    }
    // Must follow the loop, because Font.Charset may stand after Caption and the text cannot be
    // decoded correctly before it is known.
    if (known)
        decodeByCharset(object, o);
}

// Goes through the settings a second time and replaces the text of strings that still carry their
// raw bytes. It covers captions, bar code data, lines, rich text, font names and display formats;
// data fields and pipeline names stay as the reader gave them.
void TemplateMapping::decodeByCharset(const ComponentObject &object, ReportObject &o)
{
    // The reader could only guess the code page of code-page bytes; the font's charset, known
    // now, or the deployment's code page says which it is.
    const int charset = o.font.charset;
    // The reader's text stands when the charset gives no code page of its own and the default is
    // 1252. If either differs, the strings are decoded again.
    if (CodePages::ofCharset(charset) == 0 && CodePages::defaultCodePage() == 1252)
        return; // what the reader decoded
    // Starts from the raw bytes and not from the text, since a wrong first decoding could not be
    // undone reliably.
    auto decoded = [&](const ComponentValue &v) { return CodePages::decodeText(v.bytes, charset); };
    for (const ComponentProperty &p : object.properties) {
        const ComponentValue &v = p.value;
        // The size test protects the indexing below. If the list was refused in mapObject, or a
        // later RichText replaced the lines, the counts can differ and the lines are left alone.
        if (v.type == ComponentValueType::List && is(p.name, "Lines.Strings")
            && o.lines.size() == qsizetype(v.items.size())) {
            for (size_t i = 0; i < v.items.size(); ++i) {
                // Items without raw bytes were complete when read and keep their text, so one list
                // may mix both sorts.
                if (!v.items[i].bytes.isEmpty())
                    o.lines[qsizetype(i)] = decoded(v.items[i]);
            }
            continue;
        }
        // A string without raw bytes has nothing to decode again; its text is already final.
        if (v.type != ComponentValueType::String || v.bytes.isEmpty())
            continue;
        // The names here must match the fields that mapObject and mapBarcode fill. A new text
        // setting added there needs a branch here too, or it keeps the reader's guess. "Data"
        // counts only for bar codes, the kinds for which mapBarcode stored it as the caption.
        if (is(p.name, "Caption")
            || (is(p.name, "Data") && (o.kind == ObjectKind::BarCode || o.kind == ObjectKind::DBBarCode)))
            o.caption = decoded(v);
        else if (is(p.name, "RichText"))
            o.lines = QStringList { decoded(v) };
        else if (is(p.name, "Font.Name"))
            o.font.name = decoded(v);
        else if (is(p.name, "DisplayFormat"))
            o.displayFormat = decoded(v);
    }
}

// Returns whether the setting belongs to bar codes, not whether its value was good. A bad value is
// reported here and still gives true, while false lets mapObject try its remaining branches, such
// as Stretch.
bool TemplateMapping::mapBarcode(const ComponentObject &object, const ComponentProperty &p, ReportObject &o)
{
    const QString &n = p.name;
    BarcodeSpec &b = o.barcode;
    QString word;
    if (is(n, "BarCodeType")) {
        if (readIdentifier(object, p, word)) {
            if (word.startsWith(QLatin1String("bc"), Qt::CaseInsensitive))
                b.type = word;
            else
                badValue(object, p, QStringLiteral("a bar code type"));
        }
    } else if (is(n, "Data")) {
        // Bar codes have no field for fixed data and use the caption, which decodeByCharset takes
        // into account.
        readString(object, p, o.caption);
    } else if (is(n, "AlignBarCode")) {
        if (readIdentifier(object, p, word,
                { QStringLiteral("ahLeft"), QStringLiteral("ahCenter"), QStringLiteral("ahRight") }))
            b.alignment = is(word, "ahCenter") ? Alignment::Center
                : is(word, "ahRight")          ? Alignment::Right
                                               : Alignment::Left;
    } else if (is(n, "Orientation")) {
        // The final left-to-right case covers only the one remaining allowed word, since anything
        // else has been refused by then. A new orientation must be added both to the list and to
        // the choice.
        if (readIdentifier(object, p, word,
                { QStringLiteral("orLeftToRight"), QStringLiteral("orRightToLeft"), QStringLiteral("orTopToBottom"),
                    QStringLiteral("orBottomToTop") }))
            b.orientation = is(word, "orRightToLeft") ? BarcodeOrientation::RightToLeft
                : is(word, "orTopToBottom")          ? BarcodeOrientation::TopToBottom
                : is(word, "orBottomToTop")          ? BarcodeOrientation::BottomToTop
                                                     : BarcodeOrientation::LeftToRight;
    } else if (is(n, "PrintHumanReadable")) {
        readBool(object, p, b.humanReadable);
    } else if (is(n, "CalcCheckDigit")) {
        readBool(object, p, b.calcCheckDigit);
    } else if (is(n, "mmBarWidth")) {
        readLength(object, p, b.mmBarWidth);
    } else if (is(n, "mmWideBarRatio")) {
        // A ratio and not a length, but it passes through the same check. It is stored times
        // 25400, so 76200 means 3 to 1, and the limit of 10000000 allows a ratio of about 393.
        readLength(object, p, b.mmWideBarRatio);
    } else if (is(n, "BarColor")) {
        readColor(object, p, b.barColor);
    } else {
        // Not an error: the caller goes on looking for the setting among those that other kinds
        // have too.
        return false;
    }
    return true;
}

// The read helpers share one contract: on success they write out and return true, otherwise they
// report through badValue, leave out untouched and return false. Here the value must fit an int,
// so 3000000000 is reported and not wrapped to a negative number.
bool TemplateMapping::readInt(const ComponentObject &owner, const ComponentProperty &p, int &out)
{
    if (p.value.type != ComponentValueType::Integer || p.value.integer < std::numeric_limits<int>::min()
        || p.value.integer > std::numeric_limits<int>::max()) {
        badValue(owner, p, QStringLiteral("an integer"));
        return false;
    }
    out = static_cast<int>(p.value.integer);
    return true;
}

bool TemplateMapping::readInt(
    const ComponentObject &owner, const ComponentProperty &p, int &out, int min, int max)
{
    // Both ends of the range belong to it, and the message names them so that the user sees what
    // would be accepted.
    if (p.value.type != ComponentValueType::Integer || p.value.integer < min || p.value.integer > max) {
        badValue(owner, p, QStringLiteral("an integer from %1 to %2").arg(min).arg(max));
        return false;
    }
    out = static_cast<int>(p.value.integer);
    return true;
}

// The layout adds and scales lengths: a value it could not add safely is refused here.
bool TemplateMapping::readLength(const ComponentObject &owner, const ComponentProperty &p, int &out)
{
    // Negative lengths pass down to -10000000, limit included. A number with a decimal part is no
    // Integer value and is refused, not rounded.
    if (p.value.type != ComponentValueType::Integer || p.value.integer < -maxLength
        || p.value.integer > maxLength) {
        badValue(owner, p, QStringLiteral("a length from %1 to %2").arg(-maxLength).arg(maxLength));
        return false;
    }
    out = static_cast<int>(p.value.integer);
    return true;
}

bool TemplateMapping::readBool(const ComponentObject &owner, const ComponentProperty &p, bool &out)
{
    // A number is not taken as a Boolean, so 1 in place of True is reported.
    if (p.value.type != ComponentValueType::Boolean) {
        badValue(owner, p, QStringLiteral("True or False"));
        return false;
    }
    out = p.value.integer != 0;
    return true;
}

// An empty string is a valid value and replaces a default, for instance a printer name of
// "Default". The text taken here is the reader's decoding; for objects, decodeByCharset may
// replace it later.
bool TemplateMapping::readString(const ComponentObject &owner, const ComponentProperty &p, QString &out)
{
    if (p.value.type != ComponentValueType::String) {
        badValue(owner, p, QStringLiteral("a string"));
        return false;
    }
    out = p.value.text;
    return true;
}

// An empty list of allowed words means that any identifier will do, and the caller then checks it
// further if needed. The word keeps the template's spelling: "pstwopass" passes as it stands, so
// callers compare it with is() and not with ==.
bool TemplateMapping::readIdentifier(
    const ComponentObject &owner, const ComponentProperty &p, QString &out, const QStringList &allowed)
{
    if (p.value.type != ComponentValueType::Identifier
        || (!allowed.isEmpty() && !allowed.contains(p.value.text, Qt::CaseInsensitive))) {
        badValue(owner, p, allowed.isEmpty() ? QStringLiteral("a name") : allowed.join(QStringLiteral(", ")));
        return false;
    }
    out = p.value.text;
    return true;
}

// Accepts a colour name or one of three integer forms. Whatever matches none of them, such as an
// unknown name or another type of value, reaches badValue at the end.
bool TemplateMapping::readColor(const ComponentObject &owner, const ComponentProperty &p, QColor &out)
{
    if (p.value.type == ComponentValueType::Identifier) {
        const auto it = colorNames().constFind(p.value.text.toLower());
        if (it != colorNames().cend()) {
            out = *it;
            return true;
        }
    } else if (p.value.type == ComponentValueType::Integer) {
        // The cast turns a negative number into the bit pattern it stands for. -16777211 becomes
        // 0xFF000005, a system colour with index 5, which the table gives as white.
        const auto v = static_cast<quint32>(p.value.integer);
        if ((v & 0xFF000000u) == 0xFF000000u) {
            out = systemColor(static_cast<int>(v & 0xFF));
            return true;
        }
        // The integer form of "no colour", with the same result as clNone. It has to be tested by
        // itself because its top byte is neither 0xFF nor 0 and the other two tests would refuse
        // it.
        if (v == 0x1FFFFFFFu) {
            out = QColor(Qt::transparent);
            return true;
        }
        // Only a zero top byte marks a plain colour; others are refused, not masked off. The low
        // byte is red, so 255 gives pure red and 0xFF0000 pure blue.
        if ((v & 0xFF000000u) == 0) {
            // Stored as 0x00BBGGRR.
            out = QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
            return true;
        }
    }
    badValue(owner, p, QStringLiteral("a colour"));
    return false;
}

// Handles one "Font." setting at a time and changes only the part of the font it names, so
// settings may come in any order. mapObject does not use the result, because errors have already
// been reported by then.
bool TemplateMapping::readFont(const ComponentObject &owner, const ComponentProperty &p, FontSpec &font)
{
    const QString &n = p.name;
    if (is(n, "Font.Name"))
        return readString(owner, p, font.name);
    if (is(n, "Font.Size"))
        return readInt(owner, p, font.size, -1000, 1000);
    if (is(n, "Font.Color"))
        return readColor(owner, p, font.color);
    if (is(n, "Font.Charset")) {
        // A charset may be written as a number or as a word. A number outside 0 to 255 falls
        // through both tests to the error below, as does an unknown word.
        if (p.value.type == ComponentValueType::Integer && p.value.integer >= 0 && p.value.integer <= 255) {
            font.charset = static_cast<int>(p.value.integer);
            return true;
        }
        if (p.value.type == ComponentValueType::Identifier) {
            const auto it = charsetNames().constFind(p.value.text.toLower());
            if (it != charsetNames().cend()) {
                font.charset = *it;
                return true;
            }
        }
        badValue(owner, p, QStringLiteral("a character set"));
        return false;
    }
    if (is(n, "Font.Style")) {
        bool ok = p.value.type == ComponentValueType::Set;
        // Works on a copy so that a set with one unknown item changes nothing, even if fsBold came
        // before it. All four flags are cleared first because the set lists the complete style: an
        // empty set means plain text.
        FontSpec styled = font;
        styled.bold = styled.italic = styled.underline = styled.strikeOut = false;
        for (const QString &item : p.value.setItems) {
            if (is(item, "fsBold"))
                styled.bold = true;
            else if (is(item, "fsItalic"))
                styled.italic = true;
            else if (is(item, "fsUnderline"))
                styled.underline = true;
            else if (is(item, "fsStrikeOut"))
                styled.strikeOut = true;
            else
                ok = false;
        }
        if (!ok) {
            badValue(owner, p, QStringLiteral("a set of font styles"));
            return false;
        }
        font = styled;
        return true;
    }
    return true; // Font.Height, Font.Pitch...: the size and name decide
}

// The single place where a bad value is dealt with. It returns normally when the error is ignored,
// so callers must be able to carry on with the earlier value; it throws only on Cancel.
void TemplateMapping::badValue(
    const ComponentObject &owner, const ComponentProperty &p, const QString &expected)
{
    const QString message
        = inFile(QStringLiteral("Error reading %1.%2: Invalid property value (%3 expected, found %4) at %5")
                .arg(label(owner), ComponentStream::excerpt(p.name), expected, describe(p.value),
                    p.value.position.text()));
    // Recorded before anyone is asked, so the list also holds errors that were ignored or that led
    // to a cancel.
    m_settingErrors.append(message);
    if (m_ignoreAll)
        return;
    switch (m_handler.settingError(message)) {
    // Covers this one value only; the next bad value asks again.
    case TemplateErrorHandler::Choice::Ignore:
        break;
    case TemplateErrorHandler::Choice::IgnoreAll:
        // Holds for the rest of this mapping, including sub-reports, since the same object maps
        // them. Later errors are still recorded above.
        m_ignoreAll = true;
        break;
    case TemplateErrorHandler::Choice::Cancel:
        // Leaves through all the mapping methods up to the caller of map, with the same text the
        // handler was shown.
        throw Error(message);
    }
}

} // namespace brevane
