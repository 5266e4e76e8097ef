#pragma once

#include <QWidget>

class CDeviceRoundsModel;
class CSessionRecord;
class QLabel;
class QSortFilterProxyModel;
class QTableView;

// The results panel's Device tab: the link's parameters as the kernel saw them in the latest
// TCP round, and a row per TCP round of what held it. Until a TCP round ends it says that it
// fills in with them.
class CDevicePage : public QWidget {
    Q_OBJECT
public:
    explicit CDevicePage(const CSessionRecord& record, QWidget* pParent = nullptr);

    // The record has changed.
    void Refresh();

    QTableView& Table() { return *m_pTable; }
    QLabel& Empty() { return *m_pEmpty; }
    // The parameters shown, by their caption ("MSS"), and where they come from.
    QString Parameter(const QString& strCaption) const;
    QString Source() const;

private:
    void AddParameter(const QString& strCaption, int nRow, int nColumn);
    void ShowParameters();

    CDeviceRoundsModel* m_pModel;
    QSortFilterProxyModel* m_pSorted;
    QTableView* m_pTable;
    QLabel* m_pEmpty;
    QWidget* m_pFilled;
    QLabel* m_pSource;
    QList<QPair<QString, QLabel*>> m_parameters;
};
