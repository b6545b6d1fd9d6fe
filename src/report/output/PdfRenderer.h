#pragma once

#include "ReportDefinition.h"

#include <QString>

namespace brevane {

class WorkingTable;

// Lays the definition out over the working table and writes every page to a PDF file
// (the template check and tests use it; the preview paints the same pages). Errors of the
// layout begin with `templateName` when given.
class PdfRenderer
{
public:
    static void render(const ReportDefinition &definition, WorkingTable &table, const QString &pdfPath,
        const QString &templateName = QString());
};

} // namespace brevane
