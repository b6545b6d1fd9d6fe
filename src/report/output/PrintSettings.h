#pragma once

#include <QString>
#include <climits>

namespace brevane {

// What the print dialog asks for. The file devices are "TextFile", "ReportTextFile" and
// "ArchiveFile".
struct PrintSettings {
    QString printerName; // empty: the system's default printer
    int fromPage = 1; // 1-based, inclusive
    int toPage = INT_MAX;
    int copies = 1;
    bool toFile = false;
    QString fileDevice = QStringLiteral("TextFile");
    QString fileName;
};

} // namespace brevane
