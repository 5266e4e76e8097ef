#include "message_box.h"

#include "resource.h"

#include <QMessageBox>

int ShowZentapMessage(QWidget* pParent, const QString& strText, unsigned nType) {
    const bool bYesNo = (nType & MB_YESNO) == MB_YESNO;
    QMessageBox box((nType & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::Warning,
                    QStringLiteral("Zentap"), strText,
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, pParent);
    const int nButton = box.exec();
    if (!bYesNo)
        return IDOK;
    return nButton == QMessageBox::Yes ? IDYES : IDNO;
}
