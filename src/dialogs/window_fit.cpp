#include "dialogs/window_fit.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace {
constexpr int g_nGap = 4; // pixels kept between a label and the control after it

QList<QWidget*> Controls(QWidget& window) {
    return window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

bool OverlapsVertically(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Opens a column of nWidth pixels at x: what starts there moves right, frames across it widen.
void OpenColumn(QWidget& window, int x, int nWidth) {
    for (QWidget* pControl : Controls(window)) {
        QRect rect = pControl->geometry();
        if (rect.left() >= x)
            rect.translate(nWidth, 0);
        else if (qobject_cast<QGroupBox*>(pControl) && rect.right() >= x)
            rect.setRight(rect.right() + nWidth);
        pControl->setGeometry(rect);
    }
    window.setFixedWidth(window.width() + nWidth);
}

// The first control a label runs into, and by how much; zero when it runs into none.
int FindOverlap(QWidget& window, QWidget*& pHit) {
    for (QWidget* pLabel : Controls(window)) {
        if (!qobject_cast<QLabel*>(pLabel))
            continue;
        const QRect label = pLabel->geometry();
        for (QWidget* pControl : Controls(window)) {
            const QRect rect = pControl->geometry();
            if (pControl == pLabel || qobject_cast<QGroupBox*>(pControl) ||
                rect.left() <= label.left() || !OverlapsVertically(label, rect))
                continue;
            const int nOver = label.right() + g_nGap - rect.left() + 1;
            if (nOver > 0) {
                pHit = pControl;
                return nOver;
            }
        }
    }
    return 0;
}
} // namespace

int TitleBarWidth(const QString& strTitle, const QFont& font) {
    QFont bold(font);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return metrics.horizontalAdvance(strTitle) + 8 * metrics.height();
}

void FitTitle(QWidget& window) {
    const int nNeeded = TitleBarWidth(window.windowTitle(), window.font());
    const int nExtra = nNeeded - window.width();
    if (nExtra <= 0)
        return;
    for (QWidget* pControl : Controls(window))
        pControl->move(pControl->x() + nExtra / 2, pControl->y());
    window.setFixedWidth(nNeeded);
}

void ResolveOverlaps(QWidget& window) {
    // Each pass moves one control further right, so the number of controls bounds the passes.
    for (qsizetype nPass = Controls(window).size(); nPass > 0; --nPass) {
        QWidget* pHit = nullptr;
        const int nOver = FindOverlap(window, pHit);
        if (nOver == 0)
            return;
        OpenColumn(window, pHit->x(), nOver);
    }
}
