/*
 * Maps the record's TCP rounds to table rows through m_rows, a list of indices into the record's
 * rounds, so each data() call reads the record itself. RawValue is the one place a cell's figure
 * is taken: the display role formats it through ShownValue, the sort role uses it raw, and the
 * tooltip joins its words. Refresh inserts rows when the TCP rounds only grew, which keeps the
 * views' selection and scrolling, and resets the model otherwise.
 */
#include "app/device_rounds_model.h"

#include "app/table_style.h"
#include "engine/session_record.h"

#include <algorithm>

namespace {

// An empty optional gives an invalid QVariant, which ShownValue turns into an empty cell.
template <typename T> QVariant OrEmpty(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Test, round and stall cause come from the round itself; every other column needs the kernel's
// info and is empty without it.
QVariant RawValue(const CRoundEntry& round, int nColumn) {
    if (nColumn == CDeviceRoundsModel::Test)
        return round.nTest;
    if (nColumn == CDeviceRoundsModel::Round)
        return round.nTestRound;
    if (nColumn == CDeviceRoundsModel::StallCause)
        return round.strStallCause;
    if (!round.tcpInfo)
        return QVariant();
    const CTcpRoundInfo& info = *round.tcpInfo;
    switch (nColumn) {
    case CDeviceRoundsModel::WindowHeld:
        return OrEmpty(info.dRwndLimitedPct);
    case CDeviceRoundsModel::SendBufferHeld:
        return OrEmpty(info.dSndbufLimitedPct);
    case CDeviceRoundsModel::Retransmits:
        return info.nRetransmits;
    case CDeviceRoundsModel::PeerWindowMin:
        return OrEmpty(info.nPeerWindowMin);
    case CDeviceRoundsModel::DeliveryMbps:
        return OrEmpty(info.dDeliveryMbps);
    case CDeviceRoundsModel::Reading:
        return TcpReading(info);
    }
    return QVariant();
}

// Shares to a tenth of a percent; the rate to four places, as the log writes rates.
QVariant ShownValue(const CRoundEntry& round, int nColumn) {
    const QVariant value = RawValue(round, nColumn);
    if (!value.isValid())
        return QString();
    // Tested before the general double case, so the rate keeps four places: 12.34567 shows
    // "12.3457", while a share of 37.26 shows "37.3".
    if (nColumn == CDeviceRoundsModel::DeliveryMbps)
        return QString::number(value.toDouble(), 'f', 4);
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'f', 1);
    // Integers and strings pass through unchanged.
    return value;
}

} // namespace

CDeviceRoundsModel::CDeviceRoundsModel(const CSessionRecord& record, QObject* pParent)
    : QAbstractTableModel(pParent), m_record(record) {}

void CDeviceRoundsModel::Refresh() {
    // Indices of the non-UDP rounds, in record order.
    std::vector<size_t> rows;
    const auto& rounds = m_record.Rounds();
    for (size_t i = 0; i < rounds.size(); ++i)
        if (!rounds[i].bUdp)
            rows.push_back(i);
    // Rounds past the record's cap replace its latest one: the rows before stay only if they
    // are where they were.
    const bool bGrown =
        rows.size() >= m_rows.size() && std::equal(m_rows.begin(), m_rows.end(), rows.begin());
    if (!bGrown) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // With the same length nothing is inserted; only the last row is told again below.
    if (rows.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
    }
    // The latest round may have been amended since (bytes after its end, an outage).
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(rowCount() - 1, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Scans from the newest row back and returns a pointer into the record's rounds; it is null when
// no row has kernel info, even when rows exist.
const CRoundEntry* CDeviceRoundsModel::LatestWithInfo() const {
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        if (m_record.Rounds()[*it].tcpInfo)
            return &m_record.Rounds()[*it];
    return nullptr;
}

// nRow is not checked here; data() passes only rows below rowCount.
const CRoundEntry& CDeviceRoundsModel::Row(int nRow) const {
    return m_record.Rounds()[m_rows[size_t(nRow)]];
}

int CDeviceRoundsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has child rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CDeviceRoundsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CDeviceRoundsModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const CRoundEntry& round = Row(index.row());
    switch (nRole) {
    case Qt::DisplayRole:
        return ShownValue(round, index.column());
    case Qt::ToolTipRole: {
        // The words run long and come last: a narrow panel shows them over any cell of the row.
        QStringList words{round.strStallCause, RawValue(round, Reading).toString()};
        words.removeAll(QString());
        return words.isEmpty() ? QVariant() : QVariant(words.join(QLatin1Char('\n')));
    }
    case SortRole:
        // Test and Round both sort by nRound, not by nTest or nTestRound, so either column orders
        // the rows by that one figure.
        if (index.column() == Test || index.column() == Round)
            return round.nRound;
        return RawValue(round, index.column());
    default:
        // Other roles go to CellStyle, told whether the column is one of the two word columns and
        // whether the round failed.
        return CellStyle(nRole, index.column() >= StallCause, round.IsFailed());
    }
}

QVariant CDeviceRoundsModel::headerData(int nSection, Qt::Orientation orientation,
                                        int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    // The headers follow EColumn's order; only horizontal display text is answered here.
    static const char* const kHeaders[ColumnCount] = {"Test",
                                                      "Round",
                                                      "Device window held (%)",
                                                      "Send buffer held (%)",
                                                      "Retransmits",
                                                      "Peer window min (bytes)",
                                                      "Delivery Mbps",
                                                      "Stall cause",
                                                      "Reading"};
    return QString::fromLatin1(kHeaders[nSection]);
}
