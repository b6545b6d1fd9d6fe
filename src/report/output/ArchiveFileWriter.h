#pragma once

#include <QString>

namespace brevane {

class ReportLayout;

// "Archive File" (.raf): the pages as recorded drawings (QPicture streams), so that they can
// be shown or printed again later exactly as they were.
class ArchiveFileWriter {
public:
    static constexpr const char *magic = "BrevaneArchive1";
    static void write(const ReportLayout &layout, const QString &path, int fromPage, int toPage);
};

} // namespace brevane
