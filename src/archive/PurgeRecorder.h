#pragma once

#include <QString>
#include <QStringList>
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

    // ahead: the codes of up to itemsAhead() ticked items that come after this one, in the
    // walk's order, so that their rows may be read in the same go.
    virtual void beforeItem(const QString &code, const QStringList &ahead) = 0;
    // How many of the ticked items after the current one beforeItem() is to name; 0 by default.
    virtual int itemsAhead() const { return 0; }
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
