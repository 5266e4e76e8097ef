#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>

// Lets the frame's accelerators win over the focused control: a text box would otherwise
// claim the edit keys (Ctrl+C, Shift+Insert...) before any window shortcut sees them.
class CAcceleratorFilter : public QObject {
    Q_OBJECT
public:
    CAcceleratorFilter(QList<QKeyCombination> keys, QObject* pParent);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QList<QKeyCombination> m_keys;
};
