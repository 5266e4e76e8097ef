#pragma once

#include <QObject>

class QTableView;

// Ctrl+C (and the context menu's Copy) on a results table: the selected rows, as tab-separated
// text under the column names, on the clipboard. The window binds the same key to its own
// Copy, so the table claims the key while it has the focus.
class CTableCopy : public QObject {
    Q_OBJECT
public:
    explicit CTableCopy(QTableView& table);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Copy() const;

    QTableView& m_table;
};
