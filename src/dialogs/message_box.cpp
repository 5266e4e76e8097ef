#include "dialogs/message_box.h"

#include "dialogs/window_fit.h"
#include "view/resource.h"

#include <QGridLayout>

#include <QMessageBox>

int ShowZentapMessage(QWidget* pParent, const QString& strText, unsigned nType) {
    const bool bYesNo = (nType & MB_YESNO) == MB_YESNO;
    // As the framework does, a box whose type names no icon gets the warning icon.
    QMessageBox box((nType & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::Warning,
                    QStringLiteral("Zentap"), strText,
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, pParent);
    // A short text ("Connected") makes a box too narrow for its caption: a strut keeps it.
    if (auto* pGrid = qobject_cast<QGridLayout*>(box.layout()))
        pGrid->addItem(new QSpacerItem(TitleBarWidth(box.windowTitle(), box.font()), 0,
                                       QSizePolicy::Fixed, QSizePolicy::Minimum),
                       pGrid->rowCount(), 0, 1, pGrid->columnCount());
    const int nButton = box.exec();
    if (!bYesNo)
        return IDOK;
    return nButton == QMessageBox::Yes ? IDYES : IDNO;
}
