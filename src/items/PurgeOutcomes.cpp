/*
 * Records each outcome in its own lists first and then hands it to the next recorder, so an
 * exception from there does not lose it. Each outcome also enters m_heard, which finished() checks
 * against the ticked codes to find those with no outcome yet.
 */
#include "PurgeOutcomes.h"

namespace brevane {

PurgeOutcomes::PurgeOutcomes(
    QStringList ticked, PurgeRecorder *next, std::function<void(const QString &code)> onOutcome)
    : m_ticked(std::move(ticked))
    , m_next(next)
    , m_onOutcome(std::move(onOutcome))
{ }

void PurgeOutcomes::beforeItem(const QString &code, const QStringList &ahead)
{
    // The code is not marked as heard here: if the next recorder throws, the purge reports it
    // through notReached().
    if (m_next)
        m_next->beforeItem(code, ahead);
}

int PurgeOutcomes::itemsAhead() const
{
    return m_next ? m_next->itemsAhead() : 0;
}

void PurgeOutcomes::purged(const QString &code)
{
    // The deletes ran whatever the archive makes of it.
    m_heard.insert(code);
    m_purged << code;
    if (m_onOutcome)
        m_onOutcome(code);
    if (m_next)
        m_next->purged(code);
}

void PurgeOutcomes::failed(const QString &code, const QString &table, const QString &message)
{
    m_heard.insert(code);
    m_failures.push_back({ code, table, message });
    if (m_onOutcome)
        m_onOutcome(code);
    if (m_next)
        m_next->failed(code, table, message);
}

void PurgeOutcomes::notReached(const QString &code)
{
    m_heard.insert(code);
    m_notReached << code;
    if (m_next)
        m_next->notReached(code);
}

void PurgeOutcomes::finished()
{
    // notReached() fills m_heard as the loop runs, so a code ticked twice is reported once. With
    // A, B and C ticked and a stop after A, this reports B and C.
    for (const QString &code : std::as_const(m_ticked)) {
        if (!m_heard.contains(code))
            notReached(code);
    }
    if (m_next)
        m_next->finished();
}

bool PurgeOutcomes::wantsRemovedRows() const
{
    return m_next && m_next->wantsRemovedRows();
}

void PurgeOutcomes::removed(const QString &code, const QString &table, const std::vector<QVariantList> &rows)
{
    if (m_next)
        m_next->removed(code, table, rows);
}

} // namespace brevane
