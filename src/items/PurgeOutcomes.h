#pragma once

#include "PurgeRecorder.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace brevane {

// A recorder that keeps each ticked item's outcome for a summary and passes every call on to
// another recorder (the archive), when there is one. The items are known in advance, so that
// an item the walk was stopped before (by the operator, between two items) is recorded as not
// reached too: the purge itself only reports the items after the one it stopped at.
class PurgeOutcomes : public PurgeRecorder
{
public:
    struct Failure
    {
        QString code;
        QString table; // empty: refused before its first delete
        QString message;
    };

    // onOutcome, when given, hears of each purged or failed item as it is recorded.
    PurgeOutcomes(
        QStringList ticked, PurgeRecorder *next, std::function<void(const QString &code)> onOutcome = {});

    void beforeItem(const QString &code, const QStringList &ahead) override;
    int itemsAhead() const override;
    void purged(const QString &code) override;
    void failed(const QString &code, const QString &table, const QString &message) override;
    // Passed on, so that the archive behind gets what the deletes returned.
    bool wantsRemovedRows() const override;
    void removed(const QString &code, const QString &table, const std::vector<QVariantList> &rows) override;
    void notReached(const QString &code) override;
    void finished() override;

    const QStringList &purgedItems() const { return m_purged; }
    const std::vector<Failure> &failures() const { return m_failures; }
    const QStringList &notReachedItems() const { return m_notReached; }
    int itemsDone() const { return int(m_purged.size() + m_failures.size()); }
    int itemsTicked() const { return int(m_ticked.size()); }

private:
    QStringList m_ticked;
    PurgeRecorder *m_next;
    std::function<void(const QString &)> m_onOutcome;
    QSet<QString> m_heard;
    QStringList m_purged;
    std::vector<Failure> m_failures;
    QStringList m_notReached;
};

} // namespace brevane
