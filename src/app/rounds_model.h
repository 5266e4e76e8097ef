#pragma once

#include <QAbstractTableModel>

class CSessionRecord;

// The rounds a session kept, a row each: the figures of its report, its verdict, its
// mismatches and why it failed. Failing rounds are marked; sorting reads the raw figures
// (SortRole).
class CRoundsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum EColumn {
        Test,
        Round,
        Started,
        Sent,
        Echoed,
        SendSec,
        SendMbps,
        EchoSec,
        EchoMbps,
        RoundTripSec,
        RoundTripMbps,
        Verdict,
        Mismatches,
        Failure,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;

    explicit CRoundsModel(const CSessionRecord& record, QObject* pParent = nullptr);

    // The record has changed: new rows are inserted, the last one told again.
    void Refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;

private:
    const CSessionRecord& m_record;
    int m_nRows = 0;
};
