/*
 * Builds the fixed-size about box: an icon label, a plain-text version line and a default OK
 * button that accepts the dialog. Positions and sizes come through a CDialogUnits built from the
 * dialog's font, except the icon's fixed 32 by 32 pixels.
 */
#include "app/about_dlg.h"

#include "app/app_icon.h"
#include "dialogs/dialog_units.h"
#include "zentap_version.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    const CDialogUnits units(font());
    setWindowTitle(QStringLiteral("Zentap Information"));
    setFixedSize(units.Size(235, 55));

    auto* pIcon = new QLabel(this);
    pIcon->setPixmap(AppIcon().pixmap(32, 32));
    pIcon->setGeometry(QRect(QPoint(units.X(11), units.Y(17)), QSize(32, 32)));

    auto* pText =
        new QLabel(QStringLiteral("Zentap Version %1").arg(QLatin1String(g_szZentapVersion)), this);
    pText->setTextFormat(Qt::PlainText);
    pText->setGeometry(units.Rect(40, 10, 119, 8));

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    pOk->setGeometry(units.Rect(178, 7, 50, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
}
