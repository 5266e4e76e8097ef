#include "widget_host.h"

#include "dialog_runner.h"
#include "message_box.h"
#include "progress_dlg.h"
#include "zentap_form.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace {
const QString g_strCrLf = QStringLiteral("\r\n");
const QString g_strLf = QStringLiteral("\n");
} // namespace

CWidgetHost::CWidgetHost(QWidget& owner, CZentapForm& form, CProfile& profile)
    : m_owner(owner), m_form(form), m_profile(profile) {}

QString CWidgetHost::GetLogText() const {
    return m_form.LogEdit().toPlainText().replace(g_strLf, g_strCrLf);
}

void CWidgetHost::SetLogText(const QString& strText) {
    m_form.LogEdit().setPlainText(QString(strText).replace(g_strCrLf, g_strLf));
}

int CWidgetHost::GetLogLineCount() const {
    // One block per line end plus the last line, as the edit control counts.
    return m_form.LogEdit().blockCount();
}

void CWidgetHost::ShowProgress(bool bShow) {
    if (bShow)
        m_form.ProgressDlg().ShowAtPlace();
    else
        m_form.ProgressDlg().hide();
}

void CWidgetHost::SetProgressRange(int nLow, int nHigh) {
    m_form.ProgressDlg().Progress().setRange(nLow, nHigh);
}

void CWidgetHost::SetProgressPos(int nPos) {
    m_form.ProgressDlg().Progress().setValue(nPos);
}

void CWidgetHost::SetProgressText(const QString& strText) {
    m_form.ProgressDlg().RateText().setText(strText);
}

int CWidgetHost::MessageBox(const QString& strText, unsigned nType) {
    return ShowZentapMessage(DialogOwner(), strText, nType);
}

bool CWidgetHost::DoPortDlg(CPortDlgData& data) {
    return RunPortDlg(DialogOwner(), m_profile, data);
}

bool CWidgetHost::DoPeerDlg(CPeerDlgData& data) {
    return RunPeerDlg(DialogOwner(), m_profile, data);
}

bool CWidgetHost::DoSendDataDlg(CSendDataDlgData& data) {
    return RunSendDataDlg(DialogOwner(), m_profile, data);
}

bool CWidgetHost::DoTestCountDlg(CTestCountDlgData& data) {
    return RunTestCountDlg(DialogOwner(), m_profile, data);
}

QString CWidgetHost::DoFileOpenDlg() {
    // Each filter names its pattern as written, but "*.*" would hide files without a dot
    // here, so the patterns matched are given apart and the written names shown.
    return QFileDialog::getOpenFileName(
        DialogOwner(), QString(), QString(),
        QStringLiteral("All files(*.*) (*);;Text Document(*.txt) (*.txt)"), nullptr,
        QFileDialog::HideNameFilterDetails);
}

QWidget* CWidgetHost::DialogOwner() const {
    QWidget* pModal = QApplication::activeModalWidget();
    return pModal ? pModal : &m_owner;
}
