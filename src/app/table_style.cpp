/*
 * Maps a cell's role to its look: alignment by whether the cell holds words, and a red background
 * with dark red text for a failed row.
 */
#include "app/table_style.h"

#include <QBrush>
#include <QColor>

QVariant CellStyle(int nRole, bool bWords, bool bFailed) {
    switch (nRole) {
    case Qt::TextAlignmentRole:
        return bWords ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                      : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return bFailed ? QVariant(QBrush(QColor(255, 215, 215))) : QVariant();
    case Qt::ForegroundRole:
        return bFailed ? QVariant(QBrush(QColor(140, 0, 0))) : QVariant();
    default:
        return QVariant();
    }
}
