/*
 * Builds a fixed-size dialog from a template of controls measured in dialog units, and gives
 * subclasses access to its edits by object name. DoModal runs OnInitDialog, whose default calls
 * LoadData to fill the edits, then widens the window for its caption and shows it. The OK button
 * calls OnOK, which accepts only when SaveData succeeds. The Take and Check helpers report a bad
 * field through FailField, which returns false so a SaveData can chain them with &&.
 */
#include "dialogs/template_dialog.h"

#include "dialogs/dialog_units.h"
#include "dialogs/field_rules.h"
#include "dialogs/message_box.h"
#include "dialogs/window_fit.h"
#include "view/resource.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

CTemplateDialog::CTemplateDialog(const SDialogTemplate& dlgTemplate, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint) {
    Build(dlgTemplate);
    // OK goes through OnOK rather than straight to accept, so SaveData can refuse and keep the
    // dialog open. Both buttons are found by the object names Build gives them.
    if (auto* pOk = findChild<QPushButton*>(QStringLiteral("IDOK")))
        connect(pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    if (auto* pCancel = findChild<QPushButton*>(QStringLiteral("IDCANCEL")))
        connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CTemplateDialog::Build(const SDialogTemplate& dlgTemplate) {
    setWindowTitle(QString::fromLatin1(dlgTemplate.pszCaption));
    const CDialogUnits units(font());
    // Template units become pixels through the dialog's font, so the same template scales with
    // that font.
    setFixedSize(units.Size(dlgTemplate.cx, dlgTemplate.cy));
    QWidget* pPrevious = nullptr;
    for (const SControlTemplate& control : dlgTemplate.controls) {
        QWidget* pControl = CreateControl(control);
        pControl->setGeometry(units.Rect(control.x, control.y, control.cx, control.cy));
        // The stand-in font runs wider than the one the templates were drawn for: a label
        // grows to show its whole text rather than clip it.
        if (qobject_cast<QLabel*>(pControl))
            pControl->resize(pControl->size().expandedTo(pControl->sizeHint()));
        // A control without an id gets no object name, so Control and Edit cannot find it.
        if (control.pszId)
            pControl->setObjectName(QString::fromLatin1(control.pszId));
        // Tab order follows template order over focusable controls only, so labels are skipped.
        if (pControl->focusPolicy() == Qt::NoFocus)
            continue;
        if (pPrevious)
            setTabOrder(pPrevious, pControl);
        pPrevious = pControl;
    }
    // Runs once every label has grown, since a grown label can overlap a control placed later in
    // the template.
    ResolveOverlaps(*this);
}

QWidget* CTemplateDialog::CreateControl(const SControlTemplate& control) {
    const QString strText = QString::fromLatin1(control.pszText ? control.pszText : "");
    switch (control.eKind) {
    case EControlKind::DefPushButton:
    case EControlKind::PushButton: {
        auto* pButton = new QPushButton(strText, this);
        pButton->setDefault(control.eKind == EControlKind::DefPushButton);
        return pButton;
    }
    case EControlKind::Edit:
    case EControlKind::EditRight: {
        // An edit takes no text from the template; its value comes from LoadData.
        auto* pEdit = new QLineEdit(this);
        if (control.eKind == EControlKind::EditRight)
            pEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return pEdit;
    }
    case EControlKind::Static: {
        auto* pLabel = new QLabel(strText, this);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case EControlKind::GroupBox: {
        // A frame drawn behind the controls it surrounds, never in their way.
        auto* pGroup = new QGroupBox(strText, this);
        pGroup->lower();
        return pGroup;
    }
    }
    return nullptr;
}

int CTemplateDialog::DoModal() {
    OnInitDialog();
    // The caption is final only now: the port and peer dialogs name their mode in it.
    FitTitle(*this);
    return exec();
}

void CTemplateDialog::OnInitDialog() {
    LoadData();
}

void CTemplateDialog::OnOK() {
    if (SaveData())
        accept();
}

QWidget* CTemplateDialog::Control(const char* pszId) const {
    // Direct children only: Build parents every control to the dialog itself.
    return findChild<QWidget*>(QString::fromLatin1(pszId), Qt::FindDirectChildrenOnly);
}

QLineEdit* CTemplateDialog::Edit(const char* pszId) const {
    return findChild<QLineEdit*>(QString::fromLatin1(pszId), Qt::FindDirectChildrenOnly);
}

void CTemplateDialog::PutText(const char* pszId, const QString& strValue) {
    // findChild returns null when no edit bears that name, so pszId must name an edit from the
    // template.
    Edit(pszId)->setText(strValue);
}

void CTemplateDialog::PutUInt(const char* pszId, unsigned nValue) {
    PutText(pszId, QString::number(nValue));
}

QString CTemplateDialog::TakeText(const char* pszId) const {
    return Edit(pszId)->text();
}

bool CTemplateDialog::TakeUInt(const char* pszId, unsigned& nValue) {
    const std::optional<unsigned> nParsed = ParseUInt(TakeText(pszId));
    // On failure nValue is left as it was.
    if (!nParsed)
        return FailField(Edit(pszId), UIntMessage());
    nValue = *nParsed;
    return true;
}

bool CTemplateDialog::TakeByte(const char* pszId, std::uint8_t& byValue) {
    const std::optional<std::uint8_t> byParsed = ParseByte(TakeText(pszId));
    if (!byParsed)
        return FailField(Edit(pszId), ByteMessage());
    byValue = *byParsed;
    return true;
}

bool CTemplateDialog::CheckMinMax(const char* pszId, unsigned nValue, unsigned nMin,
                                  unsigned nMax) {
    // Inclusive bounds: with 1 and 65536, the values 0 and 65537 fail while 1 and 65536 pass.
    if (nValue < nMin || nValue > nMax)
        return FailField(Edit(pszId), RangeMessage(nMin, nMax));
    return true;
}

bool CTemplateDialog::FailField(QLineEdit* pEdit, const QString& strMessage) {
    ShowZentapMessage(this, strMessage, MB_OK);
    pEdit->setFocus(Qt::OtherFocusReason);
    pEdit->selectAll();
    return false;
}
