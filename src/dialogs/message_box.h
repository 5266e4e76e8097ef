#pragma once

#include <QString>

class QWidget;

// Shows a message as every message of the program is shown: a modal box with the caption
// "Zentap", the warning icon (the stop icon when nType holds MB_ICONSTOP), and OK or Yes and
// No as nType says. Returns IDOK, IDYES or IDNO.
int ShowZentapMessage(QWidget* pParent, const QString& strText, unsigned nType);
