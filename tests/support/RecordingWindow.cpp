/*
 * Appends a text for every call to one list, then sets the plain fields a test reads or runs the
 * hook it installed, so the list shows how dialogs, count and progress followed one another.
 */
#include "RecordingWindow.h"

using brevane::DialogAnswer;

void RecordingWindow::clearSelectAll()
{
    calls << QStringLiteral("clearSelectAll");
    // The call is recorded even when nothing is ticked; the hook runs only when a tick is really
    // taken away, and then sees selectAll already false.
    if (!selectAll)
        return;
    selectAll = false;
    if (onSelectAllCleared)
        onSelectAllCleared();
}

void RecordingWindow::hideCount()
{
    calls << QStringLiteral("hideCount");
    countVisible = false;
}

void RecordingWindow::showCount(const QString &text)
{
    calls << QStringLiteral("showCount:") + text;
    countVisible = true;
    countText = text;
}

void RecordingWindow::information(const QString &text)
{
    calls << QStringLiteral("information:") + text;
    if (onInformation)
        onInformation(text);
}

DialogAnswer RecordingWindow::confirm(const QString &text)
{
    calls << QStringLiteral("confirm:") + text;
    if (answers.empty())
        return DialogAnswer::Yes;
    const DialogAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingWindow::startProgress(int maximum)
{
    calls << QStringLiteral("startProgress:%1").arg(maximum);
    progressMax = maximum;
    progressPosition = 0;
    progressVisible = true;
}

void RecordingWindow::advanceProgress()
{
    ++progressPosition;
    // The position is raised first, so the first step after startProgress() is recorded as
    // "progress:1".
    calls << QStringLiteral("progress:%1").arg(progressPosition);
    if (onAdvance)
        onAdvance(progressPosition);
}

void RecordingWindow::endProgress()
{
    calls << QStringLiteral("endProgress");
    progressVisible = false;
}
