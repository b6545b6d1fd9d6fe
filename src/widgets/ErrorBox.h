#pragma once

#include <QString>

class QWidget;

namespace brevane {

// The standard error box: stop icon, one OK button, modal; captioned with the application
// title (the executable's file name up to its first ".", all but the first character in
// lower case).
class ErrorBox
{
public:
    static void show(QWidget *parent, const QString &message);
    static QString caption();
    // The title derived from an executable's path, as caption() derives it from this program's.
    static QString applicationTitle(const QString &executablePath);
    // The message with a full stop appended when its last character's code is above '.'.
    static QString text(const QString &message);
};

} // namespace brevane
