/*
 * Answers questions about report objects from their kind and class name: whether they print, what
 * to call them in messages, and whether a class is a code module. It keeps no state, and
 * ObjectKind::Other is the one kind that does not print.
 */
#include "ObjectSupport.h"

namespace brevane {

bool ObjectSupport::prints(const ReportObject &object)
{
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
        return QStringLiteral("bar code");
    case ObjectKind::DBBarCode:
        return QStringLiteral("data bar code");
    case ObjectKind::Other:
        break;
    }
    // Only Other gets here, so the class name has to identify the object. The crosstab gets a
    // readable name; the rest show their class name unchanged.
    if (object.className.compare(QLatin1String("TppCrossTab"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("crosstab");
    return object.className;
}

bool ObjectSupport::isCodeModule(const QString &className)
{
    // Compared without regard to case, as the crosstab's class name is above.
    return className.compare(QLatin1String("TraCodeModule"), Qt::CaseInsensitive) == 0;
}

} // namespace brevane
