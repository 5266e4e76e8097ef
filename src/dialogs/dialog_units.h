#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Dialog units of a font: a quarter of its average character width across, an eighth of its
// height down, so a template keeps its proportions whatever font the dialog gets.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int nUnits) const;
    int Y(int nUnits) const;
    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const;

private:
    int m_nCharWidth;
    int m_nCharHeight;
};
