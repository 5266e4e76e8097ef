/*
 * Blocks until the box closes; however it is closed, the caller gets IDOK, never a cancel.
 */
#include "dialog_message.h"

#include "resource.h"

#include <QMessageBox>

int ShowDialogMessage(QWidget* pParent, const QString& strText) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zentap"), strText, QMessageBox::Ok,
                    pParent);
    box.exec();
    return IDOK;
}
