/*
 * Gives a QTableView a Copy action and an event filter, and both put the selected rows on the
 * clipboard as tab-separated lines under the model's column names. The object is parented to the
 * table, so it lives as long as the table does.
 */
#include "app/table_copy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTableView>
#include <algorithm>

CTableCopy::CTableCopy(QTableView& table) : QObject(&table), m_table(table) {
    auto* pCopy = new QAction(QStringLiteral("&Copy"), &table);
    pCopy->setShortcut(QKeySequence::Copy);
    // With a widget shortcut context, the action's key acts only while the table has the focus.
    pCopy->setShortcutContext(Qt::WidgetShortcut);
    connect(pCopy, &QAction::triggered, this, &CTableCopy::Copy);
    table.addAction(pCopy);
    table.installEventFilter(this);
    // The table's context menu lists its actions, which adds the Copy action.
    table.setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool CTableCopy::eventFilter(QObject* pWatched, QEvent* pEvent) {
    const bool bKey =
        pEvent->type() == QEvent::ShortcutOverride || pEvent->type() == QEvent::KeyPress;
    if (!bKey || !static_cast<QKeyEvent*>(pEvent)->matches(QKeySequence::Copy))
        return QObject::eventFilter(pWatched, pEvent);
    // Accepting ShortcutOverride keeps the key from reaching a window shortcut and makes it arrive
    // as a KeyPress, which copies. Both events are consumed.
    if (pEvent->type() == QEvent::ShortcutOverride) {
        pEvent->accept();
        return true;
    }
    Copy();
    return true;
}

// selectedRows comes in selection order, so the rows are sorted to copy them top to bottom, each
// with every column. With nothing selected only the header line is copied; the text always ends
// with a newline.
void CTableCopy::Copy() const {
    const QAbstractItemModel& model = *m_table.model();
    QStringList lines;
    QStringList header;
    for (int nColumn = 0; nColumn < model.columnCount(); ++nColumn)
        header << model.headerData(nColumn, Qt::Horizontal).toString();
    lines << header.join(QLatin1Char('\t'));
    QList<int> order;
    for (const QModelIndex& index : m_table.selectionModel()->selectedRows())
        order << index.row();
    std::sort(order.begin(), order.end());
    for (int nRow : order) {
        QStringList fields;
        for (int nColumn = 0; nColumn < model.columnCount(); ++nColumn)
            fields << model.index(nRow, nColumn).data().toString();
        lines << fields.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
