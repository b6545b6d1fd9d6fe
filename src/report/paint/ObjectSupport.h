#pragma once

#include "ReportDefinition.h"

#include <QString>
#include <QStringList>

namespace brevane {

// What of a template prints here, in words for the people who check their templates: the
// template check lists each object as printing or not, and names each kind that does not once.
class ObjectSupport
{
public:
    static bool prints(const ReportObject &object);
    // "label", "data field", ... for what prints; for what does not, the kind's name
    // ("crosstab", or the template's class name for classes of an application).
    static QString kindName(const ReportObject &object);
    // Non-visual objects: code modules hold script code, which is never run.
    static bool isCodeModule(const QString &className);
    // Each kind of the definition (and its sub-reports) that does not print, once, with how many
    // objects are of it: "TmyDBCheckBox (2)", "crosstab (1)".
    static QStringList kindsNotPrinted(const ReportDefinition &definition);
};

} // namespace brevane
