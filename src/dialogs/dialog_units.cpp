#include "dialog_units.h"

#include <QFontMetrics>

namespace {
// Rounded to the nearest pixel, as the window system maps dialog units.
int Scale(int nUnits, int nBase, int nDivisor) {
    return (nUnits * nBase + nDivisor / 2) / nDivisor;
}
} // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_nCharWidth = metrics.averageCharWidth();
    m_nCharHeight = metrics.height();
}

int CDialogUnits::X(int nUnits) const {
    return Scale(nUnits, m_nCharWidth, 4);
}

int CDialogUnits::Y(int nUnits) const {
    return Scale(nUnits, m_nCharHeight, 8);
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

QSize CDialogUnits::Size(int cx, int cy) const {
    return QSize(X(cx), Y(cy));
}
