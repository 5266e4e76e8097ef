/*
 * Builds dialogs in code: a form layout of labelled rows above an OK/Cancel button box, stacked in
 * a vertical layout. Subclasses add rows with AddField and AddNote in their constructors, then Run
 * sizes the dialog and shows it modally. The buttons get the same object names the template
 * dialogs give theirs, and each field is named by its id.
 */
#include "dialogs/form_dialog.h"

#include "dialogs/window_fit.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

CFormDialog::CFormDialog(const QString& strTitle, QWidget* pParent)
    : QDialog(pParent), m_pForm(new QFormLayout),
      m_pButtons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
    setWindowTitle(strTitle);
    // The OK and Cancel buttons are named IDOK and IDCANCEL, as the template dialogs name their
    // buttons.
    m_pButtons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
    m_pButtons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The vertical layout reparents the form and the button box, so both are deleted with the
    // dialog.
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(m_pForm);
    pLayout->addWidget(m_pButtons);
}

bool CFormDialog::Run() {
    // Wide enough for its whole caption too.
    setMinimumWidth(std::max(sizeHint().width(), TitleBarWidth(windowTitle(), font())));
    // The height is the layout's hint and the width is the minimum just set, so the dialog opens
    // no larger than it needs.
    resize(minimumWidth(), sizeHint().height());
    return exec() == QDialog::Accepted;
}

void CFormDialog::AddField(const QString& strLabel, const char* pszId, QWidget* pField) {
    pField->setObjectName(QString::fromLatin1(pszId));
    m_pForm->addRow(strLabel, pField);
}

void CFormDialog::AddNote(const QString& strText) {
    auto* pNote = new QLabel(strText);
    pNote->setWordWrap(true);
    m_pForm->addRow(pNote);
}

// QSpinBox clamps any value later set outside nMin..nMax into that range.
QSpinBox* NumberField(int nMin, int nMax) {
    auto* pField = new QSpinBox;
    pField->setRange(nMin, nMax);
    pField->setAlignment(Qt::AlignRight);
    return pField;
}

// The minimum is always 0, so no decimal field takes a negative value.
QDoubleSpinBox* DecimalField(double dMax, int nDecimals) {
    auto* pField = new QDoubleSpinBox;
    pField->setRange(0, dMax);
    pField->setDecimals(nDecimals);
    pField->setAlignment(Qt::AlignRight);
    return pField;
}
