#pragma once

#include <QString>

class QWidget;

namespace brevane {

// The dialog that chooses a file to write. It adds the suffix when the name typed has none,
// and keeps nothing between runs: Qt's file dialog would store its history, last folder and
// view in the user's "QtProject" settings when it closes.
class FileChooser {
public:
    // The chosen name with native separators, or "" when the operator cancels. description
    // and suffix make the filter ("Text File (*.txt)").
    static QString saveFileName(QWidget *parent, const QString &title, const QString &name,
        const QString &description, const QString &suffix);
};

} // namespace brevane
