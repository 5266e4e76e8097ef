/*
 * Shows the rows of the last sweep in a CSessionRecord as a flat table. It reads the record
 * directly and keeps only a sweep count and a row count. Refresh compares these with the record to
 * tell the views of new rows or a new sweep. m_nRows stays 0 while the record has no sweeps, so
 * Row is reached only when there is a last sweep.
 */
#include "app/sweep_rows_model.h"

#include "app/table_style.h"
#include "engine/session_record.h"

namespace {

// Rates are written with two decimals, and the three echo columns are blank when nEchoTimed is
// zero. A column outside EColumn gives an invalid value.
QVariant ShownValue(const CSweepRow& row, int nColumn) {
    const auto rate = [](double d) { return QString::number(d, 'f', 2); };
    // A size whose echoes came in too fast to time has no echo figure.
    const auto echo = [&](double d) { return row.nEchoTimed > 0 ? rate(d) : QString(); };
    switch (nColumn) {
    case CSweepRowsModel::Size:
        return row.nSize;
    case CSweepRowsModel::Rounds:
        return row.nRounds;
    case CSweepRowsModel::Verified:
        return row.nVerified;
    case CSweepRowsModel::SendMbps:
        return rate(row.dSendMedian);
    case CSweepRowsModel::EchoMbps:
        return echo(row.dEchoMedian);
    case CSweepRowsModel::EchoMin:
        return echo(row.dEchoMin);
    case CSweepRowsModel::EchoMax:
        return echo(row.dEchoMax);
    case CSweepRowsModel::RoundTripMbps:
        return rate(row.dRoundTripMedian);
    case CSweepRowsModel::Mismatches:
        return row.nMismatches;
    case CSweepRowsModel::Problem:
        return row.strProblem;
    }
    return QVariant();
}

} // namespace

CSweepRowsModel::CSweepRowsModel(const CSessionRecord& record, QObject* pParent)
    : QAbstractTableModel(pParent), m_record(record) {}

const CSweepRow& CSweepRowsModel::Row(int nRow) const {
    return m_record.Sweeps().back().rows[size_t(nRow)];
}

// A changed number of sweeps, or fewer rows than before, resets the whole model; more rows in the
// same sweep inserts only the new ones. For example, going from 3 to 5 rows inserts rows 3 to 4.
void CSweepRowsModel::Refresh() {
    const size_t nSweeps = m_record.Sweeps().size();
    const int nRows = nSweeps == 0 ? 0 : int(m_record.Sweeps().back().rows.size());
    if (nSweeps != m_nSweeps || nRows < m_nRows) {
        beginResetModel();
        m_nSweeps = nSweeps;
        m_nRows = nRows;
        endResetModel();
    } else if (nRows > m_nRows) {
        beginInsertRows(QModelIndex(), m_nRows, nRows - 1);
        m_nRows = nRows;
        endInsertRows();
    }
}

int CSweepRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int CSweepRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Only the display role goes to ShownValue. The other roles come from CellStyle, with Problem as
// the one column of words and any row with a problem shown as failed.
QVariant CSweepRowsModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= m_nRows)
        return QVariant();
    const CSweepRow& row = Row(index.row());
    if (nRole == Qt::DisplayRole)
        return ShownValue(row, index.column());
    return CellStyle(nRole, index.column() == Problem, !row.strProblem.isEmpty());
}

QVariant CSweepRowsModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    // Only the horizontal display text is given here; kHeaders follows the order of EColumn.
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    static const char* const kHeaders[ColumnCount] = {
        "Size (bytes)", "Rounds",   "Verified",        "Send Mbps",  "Echo Mbps",
        "Echo min",     "Echo max", "Round trip Mbps", "Mismatches", "Problem"};
    return QString::fromLatin1(kHeaders[nSection]);
}
