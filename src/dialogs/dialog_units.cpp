#include "dialogs/dialog_units.h"

#include <QFontMetrics>

namespace {
// Rounded to the nearest pixel, as the window system maps dialog units.
int Scale(int nUnits, int nBase, int nDivisor) {
    return (nUnits * nBase + nDivisor / 2) / nDivisor;
}
} // namespace

// The average width is taken over the letters of the alphabet, as the window system takes
// it for dialog units; a font's own average counts narrow glyphs and makes dialogs too tight.
CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int nLetters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nCharWidth = (nLetters / 26 + 1) / 2;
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
