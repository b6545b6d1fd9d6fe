#pragma once

#include "ComponentStream.h"
#include "ReportDefinition.h"

#include <QByteArray>
#include <QString>

namespace brevane {

// What to do with a setting that the report cannot read.
class TemplateErrorHandler
{
public:
    enum class Choice { Ignore, Cancel, IgnoreAll };
    virtual ~TemplateErrorHandler() = default;
    virtual Choice settingError(const QString &message) = 0;
};

// Reads a template file ("object" text form or "TPF0" binary form) into a definition.
// Raises Error: "File not found: <path>", "Cannot open file \"<path>\". <reason>",
// "Invalid Template Format", or the reading error the handler chose to cancel on.
class TemplateLoader
{
public:
    static ReportDefinition load(const QString &path, TemplateErrorHandler &handler);
    // The file checks and the first bytes of load(): the file's bytes, or the same errors.
    static QByteArray readTemplateFile(const QString &path);
    // The reading step of load(): the tree of the file's bytes, or an Error that begins with the
    // file's name and the place in it ("PLU_Listing.rtm, line 10, column 4: ...").
    static ComponentObject parse(const QString &path, const QByteArray &data);
};

} // namespace brevane
