#pragma once

#include <QString>
#include <QVariantList>
#include <vector>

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
    // Whether the deletes are to return the rows they remove, where the engine can (see
    // removed()); a recorder that keeps no rows leaves the statements as they are.
    virtual bool wantsRemovedRows() const { return false; }
    // After the delete on table of code's item ran with a RETURNING clause: the rows it
    // removed, every value whole, in the table's column order. Raising stops the purge as a
    // failed delete does (the delete itself stays done).
    virtual void removed(const QString &code, const QString &table, const std::vector<QVariantList> &rows)
    {
        Q_UNUSED(code);
        Q_UNUSED(table);
        Q_UNUSED(rows);
    }
    // A ticked item the purge did not come to because it stopped before.
    virtual void notReached(const QString &code) = 0;
    // The walk ended, completed or stopped.
    virtual void finished() = 0;
};

} // namespace brevane
