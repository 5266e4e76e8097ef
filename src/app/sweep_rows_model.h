#pragma once

#include <QAbstractTableModel>

class CSessionRecord;
struct CSweepRow;

// The last size sweep's rows, as zentap-cli sweep prints them: a size each, with its rounds,
// its median rates, the echo's spread and its mismatches; sizes that failed are marked.
class CSweepRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum EColumn {
        Size,
        Rounds,
        Verified,
        SendMbps,
        EchoMbps,
        EchoMin,
        EchoMax,
        RoundTripMbps,
        Mismatches,
        Problem,
        ColumnCount
    };

    explicit CSweepRowsModel(const CSessionRecord& record, QObject* pParent = nullptr);

    // The record has changed: a new sweep replaces the rows, a new size adds one.
    void Refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;

private:
    const CSweepRow& Row(int nRow) const;

    const CSessionRecord& m_record;
    size_t m_nSweeps = 0;
    int m_nRows = 0;
};
