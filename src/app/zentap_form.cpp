#include "zentap_form.h"

#include "dialog_units.h"
#include "progress_dlg.h"

#include <QPlainTextEdit>

namespace {
// Courier New, 15 pixels high, normal weight, fixed pitch; Liberation Mono stands in.
QFont LogFont() {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}
} // namespace

CZentapForm::CZentapForm(QWidget* pParent)
    : QWidget(pParent), m_pEditLog(new QPlainTextEdit(this)),
      m_pProgressDlg(new CProgressDlg(this)) {
    // The 9-point template font is the dialogs' own font here.
    const CDialogUnits units(font());
    setFixedSize(units.Size(314, 295));

    m_pEditLog->setObjectName(QStringLiteral("log"));
    m_pEditLog->setGeometry(units.Rect(7, 7, 300, 281));
    m_pEditLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pEditLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEditLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pEditLog->setFont(LogFont());
}
