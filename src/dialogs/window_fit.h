#pragma once

#include <QString>

class QFont;
class QWidget;

// What a window needs across for its title bar to show the whole caption: the caption in the
// bold face window managers use, plus room for the icon and three title-bar buttons.
int TitleBarWidth(const QString& strTitle, const QFont& font);

// Widens a fixed-size window whose title would be cut, keeping its controls centred.
void FitTitle(QWidget& window);

// Moves controls right of a label that grew over them (the stand-in font runs wider than the
// templates' own), widening frames around them and the window, until none overlap.
void ResolveOverlaps(QWidget& window);
