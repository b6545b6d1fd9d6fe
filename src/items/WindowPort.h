#pragma once

#include "DialogAnswer.h"

#include <QDateTime>
#include <QString>

namespace brevane {

// The few things the data layer needs of the main window. The window implements it with its
// real controls; tests implement it with a recorder. Everything is called on the UI thread.
class WindowPort
{
public:
    virtual ~WindowPort() = default;

    // The period pickers hold a full date-time; callers use the date part.
    virtual QDateTime fromDateTime() const = 0;
    virtual QDateTime toDateTime() const = 0;
    virtual bool includeNegativeBalance() const = 0;

    // Clears "Select All"; when it was ticked, this raises its click handling
    // (every flag set to "F") before returning.
    virtual void clearSelectAll() = 0;

    virtual void hideCount() = 0;
    // Shows the count label, then sets its text.
    virtual void showCount(const QString &text) = 0;

    // "Information" dialog with OK; returns when it is closed.
    virtual void information(const QString &text) = 0;
    // "Confirm" dialog with Yes and No.
    virtual DialogAnswer confirm(const QString &text) = 0;

    // ProgressBar1: minimum 0, maximum, position 0, shown - in this order.
    virtual void startProgress(int maximum) = 0;
    // Position plus one; the bar is painted at once (the handler does not return to the
    // event loop while it walks).
    virtual void advanceProgress() = 0;
    virtual void endProgress() = 0;
};

} // namespace brevane
