#pragma once

#include "DialogAnswer.h"

#include <QString>

class QWidget;

namespace brevane {

// The standard modal message dialogs, centred on the screen. Closing one by its close box or
// Alt+F4 answers Cancel.
class MessageDialogs
{
public:
    // "Information", information icon, OK (default; Escape presses it). The answer is Ok, or
    // Cancel when closed by the frame; the program's callers only wait for it.
    static DialogAnswer information(QWidget *parent, const QString &text);
    // "Confirm", question icon, "&Yes" (default) and "&No" (Escape).
    static DialogAnswer confirmYesNo(QWidget *parent, const QString &text);
    // "Confirm", question icon, OK (default) and Cancel (Escape) - the grid's row deletion.
    static DialogAnswer confirmOkCancel(QWidget *parent, const QString &text);
};

} // namespace brevane
