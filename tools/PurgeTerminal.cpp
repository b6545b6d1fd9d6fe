/*
 * Reports a running purge as text, mixing full-line messages with one progress line rewritten in
 * place. startProgress starts the clock that rate and redraw limit depend on; each advanceProgress
 * then checks for a stop before drawing, and finishLine ends the line.
 */
#include "PurgeTerminal.h"

#include "Abort.h"

namespace brevane {

namespace {

QString duration(double seconds)
{
    // Rounds before choosing the unit, so 59.6 gives "1 min 0 s", not "60 s".
    const qint64 s = qint64(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
    return s >= 60 ? QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60) : QStringLiteral("%1 s").arg(s);
}

} // namespace

PurgeTerminal::PurgeTerminal(QDateTime from, QDateTime to, bool negative, QTextStream &out, bool terminal)
    : m_from(std::move(from))
    , m_to(std::move(to))
    , m_negative(negative)
    , m_out(out)
    , m_terminal(terminal)
{ }

void PurgeTerminal::showCount(const QString &text)
{
    say(text);
}

void PurgeTerminal::information(const QString &text)
{
    say(text);
}

void PurgeTerminal::say(const QString &text)
{
    // Erases the progress line first, or a shorter message would leave its tail visible.
    if (m_terminal && m_lineShown)
        m_out << "\r\033[K";
    m_out << text << '\n';
    m_lineShown = false;
    if (m_terminal && m_clock.isValid())
        draw(true);
    m_out.flush();
}

void PurgeTerminal::startProgress(int)
{
    m_clock.start();
    m_lastDraw = -1;
    draw(true);
}

void PurgeTerminal::advanceProgress()
{
    // Here the previous row's statements have all run and the next row's have not begun.
    if (stopRequested())
        throw Abort();
    draw(false);
}

void PurgeTerminal::finishLine()
{
    if (!m_terminal || !m_clock.isValid())
        return;
    draw(true);
    // Without a progress source nothing was drawn, so no blank line is printed.
    if (m_lineShown)
        m_out << '\n';
    m_lineShown = false;
    m_out.flush();
}

void PurgeTerminal::draw(bool force)
{
    if (!m_terminal || !m_source)
        return;
    const qint64 now = m_clock.elapsed();
    if (!force && m_lastDraw >= 0 && now - m_lastDraw < redrawMs)
        return;
    m_lastDraw = now;
    const Progress p = m_source();
    // 50 of 200 items after 10000 ms give 5.0 items/s and "30 s left"; until an item is done, "?"
    // avoids dividing by zero.
    const double rate = now > 0 ? p.itemsDone * 1000.0 / double(now) : 0;
    const QString left = rate > 0 ? duration((p.items - p.itemsDone) / rate) : QStringLiteral("?");
    m_out << "\r\033[K" << p.itemsDone << '/' << p.items << " items, " << p.rows << " rows, "
          << QString::number(rate, 'f', 1) << " items/s, " << left << " left";
    m_out.flush();
    m_lineShown = true;
}

} // namespace brevane
