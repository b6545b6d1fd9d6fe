#include "RowStore.h"

namespace brevane {

QVariant RowStore::value(int i, Field field) const
{
    const TableRow &r = m_rows[size_t(i)];
    if (field == Field::Balance)
        return r.hasBalance ? QVariant(r.balance) : QVariant();
    return r.text[fieldIndex(field)];
}

int RowStore::find(qint64 rowid) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].rowid == rowid)
            return int(i);
    return -1;
}

void RowStore::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
}

} // namespace brevane
