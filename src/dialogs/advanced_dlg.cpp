/*
 * Keeps the advanced options as text under their long option names in the profile's "Advanced"
 * section. LoadAdvanced reads only the non-blank entries. The dialog shows one line edit per field
 * plus a combo box for nodelay, and accept runs the given check before it closes. StoreAdvanced
 * writes every name back, so a setting cleared in the dialog is also cleared in the profile.
 */
#include "dialogs/advanced_dlg.h"

#include "dialogs/message_box.h"
#include "view/profile.h"
#include "view/resource.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

namespace {
const QString g_strAdvanced = QStringLiteral("Advanced");
const QString g_strNoDelay = QStringLiteral("nodelay");

// pszId becomes the control's id through AddField. pszUnset is the placeholder a blank edit shows;
// it is null only for nodelay, which uses a combo box instead.
struct CAdvancedField {
    const char* pszName; // the long option name
    const char* pszLabel;
    const char* pszId;
    const char* pszUnset; // what a blank field keeps
};

const CAdvancedField kFields[] = {
    {"bind", "&Source address:", "IDC_ADVANCED_BIND", "any"},
    {"datagram-size", "UDP &datagram size (bytes):", "IDC_ADVANCED_DATAGRAM_SIZE", "1460"},
    {"window", "UDP datagrams in &flight:", "IDC_ADVANCED_WINDOW", "1, stop-and-wait"},
    {"wait-ms", "&Wait for a datagram's echo (ms):", "IDC_ADVANCED_WAIT_MS", "1000"},
    {"write-size", "TCP w&rite size (bytes, K M G):", "IDC_ADVANCED_WRITE_SIZE", "8M"},
    {"nodelay", "TCP_&NODELAY:", "IDC_ADVANCED_NODELAY", nullptr},
    {"mss", "TCP &maximum segment size:", "IDC_ADVANCED_MSS", "the kernel's"},
    {"sndbuf", "Send &buffer (bytes):", "IDC_ADVANCED_SNDBUF", "the kernel's"},
    {"rcvbuf", "Re&ceive buffer (bytes):", "IDC_ADVANCED_RCVBUF", "the kernel's"},
    {"tos", "&TOS byte:", "IDC_ADVANCED_TOS", "the kernel's"},
    {"dscp", "or DSC&P:", "IDC_ADVANCED_DSCP", "the kernel's"},
    {"rate", "Pacing r&ate (bit/s, K M G):", "IDC_ADVANCED_RATE", "unpaced"},
};
} // namespace

QStringList AdvancedSettingNames() {
    QStringList names;
    for (const CAdvancedField& field : kFields)
        names << QLatin1String(field.pszName);
    return names;
}

CAdvancedDlgData LoadAdvanced(CProfile& profile) {
    CAdvancedDlgData data;
    for (const QString& strName : AdvancedSettingNames()) {
        const QString strValue = profile.GetProfileString(g_strAdvanced, strName).trimmed();
        if (!strValue.isEmpty())
            data.insert(strName, strValue);
    }
    return data;
}

void StoreAdvanced(CProfile& profile, const CAdvancedDlgData& data) {
    // Names missing from data are written as empty strings; e.g. data without "mss" blanks the
    // stored mss.
    for (const QString& strName : AdvancedSettingNames())
        profile.WriteProfileString(g_strAdvanced, strName, data.value(strName).trimmed());
}

CAdvancedDlg::CAdvancedDlg(QWidget* pParent, const CAdvancedDlgData& data, CAdvancedCheck check)
    : CFormDialog(tr("Advanced Settings"), pParent), m_check(std::move(check)),
      m_pNoDelay(new QComboBox) {
    // The item's text is the option's value, the first one none at all.
    m_pNoDelay->addItems({tr("on, the default"), QStringLiteral("on"), QStringLiteral("off")});
    // The match is on the whole text and ignores case, so a stored "OFF" selects index 2. An
    // absent or unknown value gives -1, which falls back to 0, the default.
    m_pNoDelay->setCurrentIndex(
        std::max(0, m_pNoDelay->findText(data.value(g_strNoDelay), Qt::MatchFixedString)));
    for (const CAdvancedField& field : kFields) {
        const QString strName = QLatin1String(field.pszName);
        if (strName == g_strNoDelay) {
            AddField(tr(field.pszLabel), field.pszId, m_pNoDelay);
            continue;
        }
        auto* pEdit = new QLineEdit(data.value(strName));
        pEdit->setPlaceholderText(tr(field.pszUnset));
        pEdit->setToolTip(QStringLiteral("--") + strName);
        AddField(tr(field.pszLabel), field.pszId, pEdit);
        m_fields.insert(strName, pEdit);
    }
    AddNote(tr("A blank field keeps the tester as it always was. Socket options take effect at "
               "the next connect, listen or UDP open; sizes, window and rate at the next round."));
    // Typing starts in the first field, not on OK.
    m_fields.value(QLatin1String(kFields[0].pszName))->setFocus();
}

CAdvancedDlgData CAdvancedDlg::Data() const {
    CAdvancedDlgData data;
    // Only trimmed, non-blank texts are kept. nodelay is kept only when "on" or "off" is chosen,
    // stored as that text.
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        if (!it.value()->text().trimmed().isEmpty())
            data.insert(it.key(), it.value()->text().trimmed());
    }
    if (m_pNoDelay->currentIndex() > 0)
        data.insert(g_strNoDelay, m_pNoDelay->currentText());
    return data;
}

void CAdvancedDlg::accept() {
    // Without a check, any input is taken.
    const QString strWhy = m_check ? m_check(Data()) : QString();
    if (strWhy.isEmpty()) {
        CFormDialog::accept();
        return;
    }
    // The dialog stays open after a refusal; only the message and the focus change.
    ShowZentapMessage(this, strWhy, MB_OK);
    FocusNamedField(strWhy);
}

void CAdvancedDlg::FocusNamedField(const QString& strMessage) {
    // The message names the option first, as the command line's do.
    static const QRegularExpression reOption(QStringLiteral("^--([a-z-]+)"));
    // E.g. "--window ..." captures "window" and focuses that edit. A message naming nodelay, or no
    // option at all, finds no line edit, and the focus stays where it was.
    QLineEdit* pEdit = m_fields.value(reOption.match(strMessage).captured(1));
    if (pEdit == nullptr)
        return;
    pEdit->setFocus();
    pEdit->selectAll();
}

bool RunAdvancedDlg(QWidget* pParent, CProfile& profile, const CAdvancedCheck& check) {
    CAdvancedDlg dlg(pParent, LoadAdvanced(profile), check);
    // On cancel the profile is left untouched.
    if (!dlg.Run())
        return false;
    StoreAdvanced(profile, dlg.Data());
    return true;
}
