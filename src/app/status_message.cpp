#include "app/status_message.h"

#include "app/app_log.h"
#include "app/elided_label.h"

#include <QEvent>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

namespace {
// The bar draws its message 6 px in from the left and 2 px short of the first permanent pane.
constexpr int g_nMessageMargins = 8;
} // namespace

CStatusMessage::CStatusMessage(QStatusBar& bar, QObject* pParent) : QObject(pParent), m_bar(bar) {
    connect(&bar, &QStatusBar::messageChanged, this, &CStatusMessage::OnMessageChanged);
    bar.installEventFilter(this);
}

bool CStatusMessage::IsWhole() const {
    return m_bar.fontMetrics().horizontalAdvance(m_bar.currentMessage()) <= MessageRoom();
}

bool CStatusMessage::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == &m_bar && pEvent->type() == QEvent::Resize)
        Fit();
    return QObject::eventFilter(pWatched, pEvent);
}

void CStatusMessage::OnMessageChanged(const QString& strText) {
    if (!strText.isEmpty())
        qCInfo(lcApp).noquote() << "Status:" << strText;
    Fit();
    // Hiding the idle pane for the message lays the bar out again on the next turn of the loop.
    QTimer::singleShot(0, this, &CStatusMessage::Fit);
}

void CStatusMessage::Fit() {
    const QString strText = m_bar.currentMessage();
    // The panes keep their width while the message fits beside them, so they do not jostle;
    // once they gave way they stay narrow until the message goes.
    if (Yield(!strText.isEmpty() && (m_bYielding || !IsWhole())))
        QTimer::singleShot(0, this, &CStatusMessage::Fit);
    m_bar.setToolTip(IsWhole() ? QString() : strText);
}

bool CStatusMessage::Yield(bool bYield) {
    if (bYield == m_bYielding)
        return false;
    m_bYielding = bYield;
    for (CElidedLabel* pPane :
         m_bar.findChildren<CElidedLabel*>(QString(), Qt::FindDirectChildrenOnly))
        pPane->setMaximumWidth(bYield ? pPane->minimumSizeHint().width() : QWIDGETSIZE_MAX);
    return true;
}

int CStatusMessage::MessageRoom() const {
    int nRight = m_bar.width();
    for (QWidget* pPane : m_bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The message is drawn where the idle pane stands, which it hides while it shows.
        if (pPane->isVisible() && pPane->x() > 0)
            nRight = std::min(nRight, pPane->x());
    }
    return nRight - g_nMessageMargins;
}
