#pragma once

#include <QString>

namespace brevane {

// What the purge tells whoever keeps its record, item by item. beforeItem() runs before an
// item's first delete; when it raises, nothing of that item is deleted and the purge stops
// with its message.
class PurgeRecorder
{
public:
    virtual ~PurgeRecorder() = default;

    virtual void beforeItem(const QString &code) = 0;
    virtual void purged(const QString &code) = 0;
    // The delete on table failed with message; the purge stops after this.
    virtual void failed(const QString &code, const QString &table, const QString &message) = 0;
    // A ticked item the purge did not come to because it stopped before.
    virtual void notReached(const QString &code) = 0;
    // The walk ended, completed or stopped.
    virtual void finished() = 0;
};

} // namespace brevane
