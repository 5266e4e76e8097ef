#pragma once

#include <QAbstractTableModel>
#include <vector>

class CSessionRecord;
struct CRoundEntry;

// The TCP rounds a session kept, a row each, with what held them as the kernel saw it: the
// shares of the round the device's window and our own send buffer held the sender, the
// retransmits, the smallest window the device advertised, the delivery rate, and why a round
// stopped with its echo standing still. Failing rounds are marked; sorting reads the raw
// figures (SortRole).
class CDeviceRoundsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum EColumn {
        Test,
        Round,
        WindowHeld,
        SendBufferHeld,
        Retransmits,
        PeerWindowMin,
        DeliveryMbps,
        StallCause,
        Reading,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;

    explicit CDeviceRoundsModel(const CSessionRecord& record, QObject* pParent = nullptr);

    // The record has changed: new TCP rounds are inserted, the last one told again.
    void Refresh();
    // The latest TCP round the kernel told of; null before the first.
    const CRoundEntry* LatestWithInfo() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;

private:
    const CRoundEntry& Row(int nRow) const;

    const CSessionRecord& m_record;
    std::vector<size_t> m_rows; // where each TCP round is in the record's rounds
};
