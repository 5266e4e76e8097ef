#pragma once

#include <QString>

class QWidget;

// The one way the dialogs speak to the user: a modal box captioned "Zentap" with the
// warning icon and an OK button. Returns IDOK.
int ShowDialogMessage(QWidget* pParent, const QString& strText);
