/*
 * Implements the host and dialog interfaces over a real window. Log text goes to the form's plain
 * text edit and progress to its progress dialog, while message boxes and dialogs are parented to
 * whatever modal dialog is open. It also remembers the user's last answers (TCP peer, UDP port,
 * TCP listen port, test count), and it can answer the count dialog with a scripted count instead
 * of asking.
 */
#include "app/widget_host.h"

#include "app/progress_dlg.h"
#include "app/recent_file_list.h"
#include "app/zentap_form.h"
#include "dialogs/dialog_runner.h"
#include "dialogs/message_box.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>

namespace {
// Log text passes to and from callers with CRLF line ends, while the edit holds LF; GetLogText and
// SetLogText convert between the two.
const QString g_strCrLf = QStringLiteral("\r\n");
const QString g_strLf = QStringLiteral("\n");
} // namespace

CWidgetHost::CWidgetHost(QWidget& owner, CZentapForm& form, CProfile& profile)
    : m_owner(owner), m_form(form), m_profile(profile) {}

QString CWidgetHost::GetLogText() const {
    return m_form.LogEdit().toPlainText().replace(g_strLf, g_strCrLf);
}

void CWidgetHost::SetLogText(const QString& strText) {
    const QString strNew = QString(strText).replace(g_strCrLf, g_strLf);
    QPlainTextEdit& edit = m_form.LogEdit();
    const QString strOld = edit.toPlainText();
    // A line added to what is there goes at the end, so the user's selection stays.
    if (!strOld.isEmpty() && strNew.size() > strOld.size() && strNew.startsWith(strOld)) {
        QTextCursor end(edit.document());
        end.movePosition(QTextCursor::End);
        end.insertText(strNew.mid(strOld.size()));
        return;
    }
    edit.setPlainText(strNew);
}

int CWidgetHost::GetLogLineCount() const {
    // One block per line end plus the last line, as the edit control counts.
    return m_form.LogEdit().blockCount();
}

void CWidgetHost::ShowProgress(bool bShow) {
    if (bShow)
        m_form.ProgressDlg().ShowAtPlace();
    else
        m_form.ProgressDlg().HideNow();
}

void CWidgetHost::SetProgressRange(int nLow, int nHigh) {
    m_form.ProgressDlg().Progress().setRange(nLow, nHigh);
}

void CWidgetHost::SetProgressPos(int nPos) {
    m_form.ProgressDlg().SetPos(nPos);
}

void CWidgetHost::SetProgressText(const QString& strText) {
    m_form.ProgressDlg().SetRate(strText);
}

int CWidgetHost::MessageBox(const QString& strText, unsigned nType) {
    return ShowZentapMessage(DialogOwner(), strText, nType);
}

bool CWidgetHost::DoPortDlg(CPortDlgData& data) {
    const bool bOk = RunPortDlg(DialogOwner(), m_profile, data);
    // A UDP answer is kept whole; a TCP answer only keeps its listen port.
    if (bOk && !data.bTcp)
        m_lastUdpPort = data;
    else if (bOk)
        m_nLastTcpListen = data.nPort;
    return bOk;
}

bool CWidgetHost::DoPeerDlg(CPeerDlgData& data) {
    const bool bOk = RunPeerDlg(DialogOwner(), m_profile, data);
    // Only TCP peers are remembered, and RememberTcpPeer forgets the listen port chosen before.
    if (bOk && data.bTcp)
        RememberTcpPeer(data);
    return bOk;
}

void CWidgetHost::RememberTcpPeer(const CPeerDlgData& peer) {
    m_lastTcpPeer = peer;
    m_nLastTcpListen.reset();
}

bool CWidgetHost::DoSendDataDlg(CSendDataDlgData& data) {
    return RunSendDataDlg(DialogOwner(), m_profile, data);
}

bool CWidgetHost::DoTestCountDlg(CTestCountDlgData& data) {
    // A scripted count answers without a dialog and does not change the last count remembered.
    if (m_nScriptedCount) {
        data.nCount = *m_nScriptedCount;
        return true;
    }
    const bool bOk = RunTestCountDlg(DialogOwner(), m_profile, data);
    if (bOk)
        m_nLastTestCount = data.nCount;
    return bOk;
}

QString CWidgetHost::DoFileOpenDlg() {
    // Each filter names its pattern as written, but "*.*" would hide files without a dot
    // here, so the patterns matched are given apart and the written names shown.
    QFileDialog dialog(DialogOwner());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(
        {QStringLiteral("All files(*.*) (*)"), QStringLiteral("Text Document(*.txt) (*.txt)")});
    // The last test file is proposed, and the folders of the recent ones are a click away.
    const QStringList recent = CRecentFileList(m_profile, g_strRecentTestFiles).GetPaths();
    QStringList folders;
    for (const QString& strPath : recent)
        folders << QFileInfo(strPath).absolutePath();
    folders.removeDuplicates();
    dialog.setHistory(folders);
    // The last file is proposed only while it still exists; otherwise the dialog opens where it
    // would by default.
    if (!recent.isEmpty() && QFileInfo::exists(recent.first())) {
        dialog.setDirectory(QFileInfo(recent.first()).absolutePath());
        dialog.selectFile(recent.first());
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // Cancelling, or accepting with no file, gives an empty string.
    return dialog.selectedFiles().value(0);
}

QWidget* CWidgetHost::DialogOwner() const {
    QWidget* pModal = QApplication::activeModalWidget();
    return pModal ? pModal : &m_owner;
}
