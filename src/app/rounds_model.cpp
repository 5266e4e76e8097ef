/*
 * Shows a session record's rounds as a table model: RawValue picks a round's typed figure for a
 * column and ShownValue turns it into the text the report writes. Refresh keeps a cached row
 * count, m_nRows, in step with the record and tells attached views what changed. data answers from
 * that count, not from the record directly. Display cells get text, SortRole gets the raw figures,
 * and every other role goes to CellStyle.
 */
#include "app/rounds_model.h"

#include "app/table_style.h"
#include "engine/session_json.h"
#include "engine/session_record.h"

namespace {

// Seconds and rate columns stay empty (an invalid QVariant) until the round has finished; Echo
// Mbps also needs the echo to have been timed. A column outside EColumn also gives an invalid
// QVariant.
QVariant RawValue(const CRoundEntry& round, int nColumn) {
    const bool bRates = round.IsFinished();
    switch (nColumn) {
    case CRoundsModel::Test:
        return round.nTest;
    case CRoundsModel::Round:
        return round.nTestRound;
    case CRoundsModel::Started:
        return round.started;
    case CRoundsModel::Sent:
        return round.nSent;
    case CRoundsModel::Echoed:
        return round.nEchoed;
    case CRoundsModel::SendSec:
        return bRates ? QVariant(round.dSendSec) : QVariant();
    case CRoundsModel::SendMbps:
        return bRates ? QVariant(round.dSendMbps) : QVariant();
    case CRoundsModel::EchoSec:
        return bRates ? QVariant(round.dRecvSec) : QVariant();
    case CRoundsModel::EchoMbps:
        return bRates && round.IsEchoTimed() ? QVariant(round.dRecvMbps) : QVariant();
    case CRoundsModel::RoundTripSec:
        return bRates ? QVariant(round.dRoundTripSec) : QVariant();
    case CRoundsModel::RoundTripMbps:
        return bRates ? QVariant(round.dRoundTripMbps) : QVariant();
    case CRoundsModel::Verdict:
        return VerdictName(round.nVerdict);
    case CRoundsModel::Mismatches:
        return round.mismatches.nArrivals;
    case CRoundsModel::Failure:
        return round.FailureText();
    }
    return QVariant();
}

// As the round's report writes them: rates and seconds to four places.
QVariant ShownValue(const CRoundEntry& round, int nColumn) {
    const QVariant value = RawValue(round, nColumn);
    // An empty figure shows as an empty string, so an unfinished round's rate cells are blank
    // rather than zero.
    if (!value.isValid())
        return QString();
    if (nColumn == CRoundsModel::Started)
        return round.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Doubles get four decimals: 12.345678 shows as "12.3457". Integers and text pass through
    // unchanged.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'f', 4);
    return value;
}

} // namespace

CRoundsModel::CRoundsModel(const CSessionRecord& record, QObject* pParent)
    : QAbstractTableModel(pParent), m_record(record) {}

void CRoundsModel::Refresh() {
    const int nRows = int(m_record.Rounds().size());
    // A record that shrank is reset as a whole, since the removed rows cannot be named one by one.
    if (nRows < m_nRows) {
        beginResetModel();
        m_nRows = nRows;
        endResetModel();
        return;
    }
    if (nRows > m_nRows) {
        // Growth inserts only the new rows: going from 3 to 5 rounds inserts rows 3 and 4 before
        // m_nRows is raised.
        beginInsertRows(QModelIndex(), m_nRows, nRows - 1);
        m_nRows = nRows;
        endInsertRows();
    }
    // An echo that grew after its round ended changes that round's row.
    if (nRows > 0)
        Q_EMIT dataChanged(index(nRows - 1, 0), index(nRows - 1, ColumnCount - 1));
}

int CRoundsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int CRoundsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CRoundsModel::data(const QModelIndex& index, int nRole) const {
    // Rows the record already has but Refresh has not yet announced are not served, so views never
    // see more rows than they were told of.
    if (!index.isValid() || index.row() >= m_nRows)
        return QVariant();
    const CRoundEntry& round = m_record.Rounds()[size_t(index.row())];
    switch (nRole) {
    case Qt::DisplayRole:
        return ShownValue(round, index.column());
    // Sorting reads typed values, so 9 sorts before 10 rather than after it as text would.
    case SortRole:
        // A test's rounds sort after the tests before it: the session's own count orders both.
        if (index.column() == Test || index.column() == Round)
            return round.nRound;
        return RawValue(round, index.column());
    default:
        // The flag marks the text columns (Verdict, Started, Failure); a failed round's cells are
        // styled as failing.
        return CellStyle(nRole,
                         index.column() == Verdict || index.column() == Started ||
                             index.column() == Failure,
                         round.IsFailed());
    }
}

QVariant CRoundsModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    // Only horizontal display headers are named here; any other request goes to the base class.
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    static const char* const kHeaders[ColumnCount] = {
        "Test",       "Round",    "Started (UTC)", "Sent (bytes)",   "Echoed (bytes)",  "Send (s)",
        "Send Mbps",  "Echo (s)", "Echo Mbps",     "Round trip (s)", "Round trip Mbps", "Verdict",
        "Mismatches", "Failure"};
    // The order of kHeaders must match EColumn, since the section number indexes it directly.
    return QString::fromLatin1(kHeaders[nSection]);
}
