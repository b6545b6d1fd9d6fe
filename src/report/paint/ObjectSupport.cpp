/*
 * Decides which objects of a template can print and gives each a readable name. kindsNotPrinted()
 * walks the bands and nested sub-reports through countNotPrinted(), which asks prints() about each
 * object and counts the refused ones under their kindName(). That name is the key of the count, so
 * changing a text in kindName() also changes how objects are grouped.
 */
#include "ObjectSupport.h"

#include "BarcodeRenderer.h"

#include <QMap>

namespace brevane {

bool ObjectSupport::prints(const ReportObject &object)
{
    // A bar code of a type the encoder lacks, or in a build without one, prints only its data.
    if (object.kind == ObjectKind::BarCode || object.kind == ObjectKind::DBBarCode)
        return BarcodeRenderer::available() && BarcodeRenderer::symbology(object.barcode.type) != 0;
    // Any kind the reader of the template recognised counts as printing, whether or not it has
    // content.
    return object.kind != ObjectKind::Other;
}

QString ObjectSupport::kindName(const ReportObject &object)
{
    switch (object.kind) {
    case ObjectKind::Label:
        return QStringLiteral("label");
    case ObjectKind::DBText:
        return QStringLiteral("data field");
    case ObjectKind::SystemVariable:
        return QStringLiteral("system variable");
    case ObjectKind::DBCalc:
        return QStringLiteral("calculation");
    case ObjectKind::Memo:
        return QStringLiteral("memo");
    case ObjectKind::DBMemo:
        return QStringLiteral("data memo");
    case ObjectKind::RichText:
        return QStringLiteral("rich text");
    case ObjectKind::Line:
        return QStringLiteral("line");
    case ObjectKind::Shape:
        return QStringLiteral("shape");
    case ObjectKind::Image:
        return QStringLiteral("image");
    case ObjectKind::DBImage:
        return QStringLiteral("data image");
    case ObjectKind::Variable:
        return QStringLiteral("variable");
    case ObjectKind::Region:
        return QStringLiteral("region");
    case ObjectKind::SubReport:
        return QStringLiteral("sub-report");
    case ObjectKind::BarCode:
    case ObjectKind::DBBarCode:
        // A refused bar code carries its type in the name, so two unsupported types are counted
        // apart.
        if (!prints(object))
            return QStringLiteral("bar code %1").arg(object.barcode.type);
        return object.kind == ObjectKind::BarCode ? QStringLiteral("bar code")
                                                  : QStringLiteral("data bar code");
    case ObjectKind::Other:
        break;
    }
    // Only objects of kind Other get this far, and their class name is all that tells them apart.
    if (object.className.compare(QLatin1String("TppCrossTab"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("crosstab");
    return object.className;
}

bool ObjectSupport::isCodeModule(const QString &className)
{
    return className.compare(QLatin1String("TraCodeModule"), Qt::CaseInsensitive) == 0;
}

namespace {

// Adds to the counts already in the map, so one map gathers the whole tree; a name seen for the
// first time starts at 0.
void countNotPrinted(const ReportDefinition &definition, QMap<QString, int> &kinds, int depth)
{
    for (const ReportBand &band : definition.bands) {
        for (const ReportObject &o : band.objects) {
            if (!ObjectSupport::prints(o))
                ++kinds[ObjectSupport::kindName(o)];
            // The index is checked against both ends of the list before use, and the depth limit
            // of 64 bounds the recursion.
            if (o.kind == ObjectKind::SubReport && o.subReport >= 0
                && o.subReport < int(definition.subReports.size()) && depth < 64)
                countNotPrinted(definition.subReports[size_t(o.subReport)], kinds, depth + 1);
        }
    }
}

} // namespace

QStringList ObjectSupport::kindsNotPrinted(const ReportDefinition &definition)
{
    // QMap keeps its keys sorted, so the list comes out ordered by name, not by position in the
    // template.
    QMap<QString, int> kinds;
    countNotPrinted(definition, kinds, 0);
    QStringList out;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        out << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
    return out;
}

} // namespace brevane
