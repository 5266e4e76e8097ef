#pragma once

#include <QColor>
#include <functional>

class QAbstractSeries;
class QChartView;
class QPalette;

// Charts in the desktop's light or dark palette. A chart theme resets every series' colours, so
// a series with a colour of its own keeps it through here.

// Qt 6.4 has no colour scheme to ask: a palette is dark when its window is darker than its text.
bool IsDarkPalette(const QPalette& palette);

// The view's chart takes the light or dark theme of the view's palette now and whenever the
// palette changes. Call it once the chart holds its series. fnRestyle runs after each theme,
// for series whose look is derived from others' colours.
void FollowPalette(QChartView& view, std::function<void()> fnRestyle = {});

// A series' own colour, set now and again after each theme: a line's or marker's colour, an
// area's fill (its outline the same colour, opaque).
void SetOwnColor(QAbstractSeries& series, const QColor& color);
