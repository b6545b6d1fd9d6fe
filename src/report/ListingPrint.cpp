#include "ListingPrint.h"

#include "Report.h"

#include <QDir>

namespace brevane {

void ListingPrint::run(Report &listing)
{
    // The directory current at this press, not the one at start; written in the platform's
    // form (C:\Office\PLU_Listing.rtm) since messages show it.
    const QString path
        = QDir::toNativeSeparators(QDir(QDir::currentPath()).filePath(QStringLiteral("PLU_Listing.rtm")));
    listing.setTemplateFileName(path);
    listing.loadFromFile();
    listing.setDeviceType(QStringLiteral("Screen"));
    listing.setAllowPrintToFile(true);
    listing.print();
}

} // namespace brevane
