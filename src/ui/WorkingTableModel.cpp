/*
 * Presents the working table's visible rows to a Qt view, and turns the table's signals into the
 * model's begin, end and changed notifications. The row count and the indicator row are cached
 * here, so that the view sees them change only in step with those notifications. While a batch
 * runs, one open reset stands for everything and the signals for single rows are dropped. Cell
 * text is read straight from the table, and edits are written only to its current row.
 */
#include "WorkingTableModel.h"

#include "Error.h"
#include "RegionalSettings.h"

namespace brevane {

WorkingTableModel::WorkingTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

WorkingTableModel::~WorkingTableModel() = default;

void WorkingTableModel::setTable(WorkingTable *table)
{
    if (m_table == table)
        return;
    // The old table's batchEnded is disconnected below and could no longer close this reset, so it
    // is closed here to keep begin and end calls paired.
    if (m_batch) {
        // The reset begun at the batch's start ends here, for the old table.
        m_batch = false;
        m_resetting = false;
        // The old table is still bound when this reset ends, so a view that asks at once must find
        // no rows.
        m_rowCount = 0;
        endResetModel();
    }
    beginResetModel();
    // Drops every connection to the old table, whose signals would otherwise alter the counts kept
    // for the new one.
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    m_rowCount = (m_table && m_table->isActive()) ? m_table->visibleRowCount() : 0;
    m_indicatorRow = m_table ? m_table->currentRow() : -1;
    if (m_table)
        connectTable();
    endResetModel();
}

void WorkingTableModel::connectTable()
{
    WorkingTable *t = m_table;
    // A batch (a fill, Select All) is one reset: the view would otherwise follow every
    // append and write of rows that are painted only when the operation is over.
    connect(t, &WorkingTable::batchStarted, this, [this] {
        if (m_resetting)
            return;
        m_resetting = true;
        m_batch = true;
        beginResetModel();
    });
    connect(t, &WorkingTable::batchEnded, this, [this] {
        if (!m_batch)
            beginResetModel(); // bound while the batch ran: catch up all the same
        m_batch = false;
        // The inserts and removals of the batch were not counted one by one, so count and current
        // row are read afresh.
        m_rowCount = m_table->isActive() ? m_table->visibleRowCount() : 0;
        m_indicatorRow = m_table->currentRow();
        m_resetting = false;
        endResetModel();
    });
    connect(t, &WorkingTable::rowsAboutToBeReset, this, [this] {
        if (m_batch)
            return;
        // A repeated announcement must not open a second reset inside the first.
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    });
    connect(t, &WorkingTable::rowsReset, this, [this] {
        if (m_batch)
            return;
        // A reset that was not announced still gets its matching begin.
        if (!m_resetting)
            beginResetModel();
        m_rowCount = m_table->isActive() ? m_table->visibleRowCount() : 0;
        m_indicatorRow = m_table->currentRow();
        m_resetting = false;
        endResetModel();
    });
    connect(t, &WorkingTable::rowAboutToBeInserted, this, [this](int row) {
        if (!m_batch)
            beginInsertRows({}, row, row);
    });
    connect(t, &WorkingTable::rowInserted, this, [this](int) {
        if (m_batch)
            return;
        // The count changes between begin and end, because the view asks for it when the insertion
        // ends. An insert at row 3 of 10 announces 3 to 3, then the count becomes 11.
        ++m_rowCount;
        endInsertRows();
    });
    connect(t, &WorkingTable::rowAboutToBeRemoved, this, [this](int row) {
        if (!m_batch)
            beginRemoveRows({}, row, row);
    });
    connect(t, &WorkingTable::rowRemoved, this, [this](int) {
        if (m_batch)
            return;
        --m_rowCount;
        endRemoveRows();
    });
    connect(t, &WorkingTable::rowChanged, this, [this](int row) {
        if (!m_batch && row >= 0 && row < m_rowCount)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(t, &WorkingTable::currentRowChanged, this, &WorkingTableModel::onCurrentRowChanged);
    connect(t, &WorkingTable::stateChanged, this, &WorkingTableModel::onStateChanged);
    // By the time destroyed is emitted the table's own part is gone, so this uses only cached
    // fields. A count of 0 and an indicator row of -1 keep later reads away from the table. In a
    // batch the reset is already open and needs only its end.
    connect(t, &QObject::destroyed, this, [this] {
        if (m_batch) {
            m_batch = false;
            m_resetting = false;
            m_rowCount = 0;
            m_indicatorRow = -1;
            endResetModel();
            return;
        }
        beginResetModel();
        m_rowCount = 0;
        m_indicatorRow = -1;
        endResetModel();
    });
}

void WorkingTableModel::onCurrentRowChanged(int row)
{
    if (m_batch)
        return;
    const int old = m_indicatorRow;
    // Stored before the signals go out, since headerData marks only the section equal to it. A
    // move from row 4 to row 7 refreshes 4, which loses its mark, then 7.
    m_indicatorRow = row;
    if (old != row)
        updateIndicator(old);
    updateIndicator(row);
}

void WorkingTableModel::onStateChanged()
{
    if (m_batch)
        return;
    updateIndicator(m_indicatorRow);
}

void WorkingTableModel::updateIndicator(int row)
{
    if (row >= 0 && row < m_rowCount)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

int WorkingTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int WorkingTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(WorkingTable::fields().size());
}

// Rows out of range give empty text, but the column is not checked, so the caller must pass a
// valid one. A null number shows as blank, not as zero.
QString WorkingTableModel::cellText(int row, int column) const
{
    if (!m_table || row < 0 || row >= m_rowCount)
        return QString();
    const Field field = fieldOf(column);
    const QVariant value = m_table->visibleValue(row, field);
    if (WorkingTable::info(field).isFloat)
        return value.isNull() ? QString() : RegionalSettings::formatFloat(value.toDouble());
    return value.toString();
}

QString WorkingTableModel::tickHint()
{
    // A single click only makes the box current, which nothing on the screen shows.
    return QStringLiteral("Double-click the box, or press Space, to tick or untick the row.");
}

QVariant WorkingTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Both roles give the same text, so an editor starts from what the cell shows.
        return cellText(index.row(), column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
            | (WorkingTable::info(fieldOf(column)).isFloat ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::CheckStateRole:
        // Both "T" and "t" count as ticked; any other text, empty included, is unticked.
        if (isSelColumn(column))
            return cellText(index.row(), column).compare(QLatin1String("T"), Qt::CaseInsensitive) == 0
                ? Qt::Checked
                : Qt::Unchecked;
        return QVariant();
    case Qt::ToolTipRole:
        if (isSelColumn(column))
            return tickHint();
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant WorkingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return QVariant();
        if (role == Qt::DisplayRole)
            return QString::fromLatin1(WorkingTable::info(fieldOf(section)).label);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        if (role == Qt::ToolTipRole && isSelColumn(section))
            return tickHint();
        return QVariant();
    }
    // Other roles get nothing for the vertical header, so it shows no row numbers.
    if (role != IndicatorRole || section != m_indicatorRow || !m_table)
        return QVariant();
    switch (m_table->state()) {
    case DatasetState::Browse:
        return BrowseIndicator;
    case DatasetState::Edit:
        return EditIndicator;
    case DatasetState::Insert:
        return InsertIndicator;
    // An inactive table falls through to an invalid value, for which the indicator header paints
    // no mark.
    case DatasetState::Inactive:
        break;
    }
    return QVariant();
}

Qt::ItemFlags WorkingTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsUserCheckable is left out, so Qt's standard delegate does not toggle the box on a
    // click.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // SEL changes only by the flip: no editor opens in it.
    if (!isSelColumn(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

// Rows other than the current one are ignored without notice, and errors from the table pass
// through to the caller.
void WorkingTableModel::setCellText(int row, int column, const QString &text)
{
    if (!m_table || row < 0 || row != m_table->currentRow())
        return;
    // A row already being edited or inserted is not put into edit again.
    if (m_table->state() == DatasetState::Browse)
        m_table->edit();
    // The table converts BALANCE's text with the regional separator and raises on bad text.
    m_table->setValue(fieldOf(column), text);
}

bool WorkingTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Tested here as well because setCellText returns silently for such a row, and the view would
    // be told that the write succeeded.
    if (!m_table || index.row() != m_table->currentRow())
        return false;
    // An Error must not escape into the Qt code that calls setData, so a rejected text is reported
    // as false.
    try {
        setCellText(index.row(), index.column(), value.toString());
    } catch (const Error &) {
        return false;
    }
    return true;
}

} // namespace brevane
