#pragma once

#include "WindowPort.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <atomic>
#include <functional>

namespace brevane {

// The window's port for the command-line purge: the period and balance rule come from the
// command line, messages go to the output, the confirmation was had before the purge began,
// and the progress is a line redrawn in place on a terminal (at most every redrawMs) or
// nothing at all otherwise (the caller then prints a plain line per item).
//
// A stop request (Ctrl+C, SIGTERM) is honoured where the purge steps to its next row: the
// item before has had all its statements, and the purge unwinds by Abort from there.
class PurgeTerminal : public WindowPort
{
public:
    static constexpr int redrawMs = 250;

    struct Progress
    {
        int itemsDone = 0;
        int items = 0;
        qint64 rows = 0;
    };

    PurgeTerminal(QDateTime from, QDateTime to, bool negative, QTextStream &out, bool terminal);

    // Set from a signal handler; read at each row.
    void setStopFlag(const std::atomic<bool> *stop) { m_stop = stop; }
    bool stopRequested() const { return m_stop && m_stop->load(); }
    // What the progress line shows, asked at each redraw.
    void setProgressSource(std::function<Progress()> source) { m_source = std::move(source); }
    // Prints text above the progress line (or as a plain line), then redraws the line.
    void say(const QString &text);
    // Redraws the line now, whatever time has passed, and ends it.
    void finishLine();

    QDateTime fromDateTime() const override { return m_from; }
    QDateTime toDateTime() const override { return m_to; }
    bool includeNegativeBalance() const override { return m_negative; }
    void clearSelectAll() override { }
    void hideCount() override { }
    void showCount(const QString &text) override;
    void information(const QString &text) override;
    DialogAnswer confirm(const QString &) override { return DialogAnswer::Yes; }
    void startProgress(int maximum) override;
    void advanceProgress() override;
    void endProgress() override { }

private:
    void draw(bool force);

    QDateTime m_from;
    QDateTime m_to;
    bool m_negative;
    QTextStream &m_out;
    bool m_terminal;
    const std::atomic<bool> *m_stop = nullptr;
    std::function<Progress()> m_source;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1;
    bool m_lineShown = false;
};

} // namespace brevane
