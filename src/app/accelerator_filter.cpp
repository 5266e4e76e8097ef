#include "app/accelerator_filter.h"

#include <QKeyEvent>

CAcceleratorFilter::CAcceleratorFilter(QList<QKeyCombination> keys, QObject* pParent)
    : QObject(pParent), m_keys(std::move(keys)) {}

bool CAcceleratorFilter::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::ShortcutOverride) {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const QKeyCombination key(pKey->modifiers() & ~Qt::KeypadModifier, Qt::Key(pKey->key()));
        if (m_keys.contains(key)) {
            // Not claimed by the control: the shortcut map hands it to the frame's action.
            pEvent->ignore();
            return true;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}
