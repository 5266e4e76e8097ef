#include "cli/console_host.h"

CConsoleHost::CConsoleHost(CConsoleOutput& out, CProfile& profile, const CConsoleAnswers& answers)
    : m_out(out), m_profile(profile), m_answers(answers) {}

void CConsoleHost::SetLogText(const QString& strText) {
    if (m_bMuted)
        return;
    // The view appends by setting the old text (always empty here) plus the new line.
    const QStringList lines = strText.split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        m_out.Log(lines[i]);
    if (!lines.last().isEmpty())
        m_out.Log(lines.last());
}

void CConsoleHost::ShowProgress(bool bShow) {
    if (!bShow)
        m_out.HideProgress();
}

void CConsoleHost::SetProgressText(const QString& strText) {
    m_out.SetProgress(m_nProgressPos, strText);
}

int CConsoleHost::MessageBox(const QString& strText, unsigned nType) {
    const bool bQuiet = m_fnQuiet && m_fnQuiet();
    if (!m_bMuted && !bQuiet)
        m_out.Message(strText);
    Q_EMIT MessageShown(strText, nType);
    if ((nType & MB_YESNO) != 0)
        return m_answers.bYes ? IDYES : IDNO;
    return IDOK;
}

bool CConsoleHost::DoPortDlg(CPortDlgData& data) {
    data.nPort = m_answers.nPort;
    return true;
}

bool CConsoleHost::DoPeerDlg(CPeerDlgData& data) {
    data.strPeerIp = m_answers.strPeerIp;
    data.nPeerPort = m_answers.nPeerPort;
    return true;
}

bool CConsoleHost::DoSendDataDlg(CSendDataDlgData& data) {
    data.nSize = m_answers.nSize;
    data.byBase = m_answers.byBase;
    data.strPeerIp = m_answers.strPeerIp;
    data.nPeerPort = m_answers.nPeerPort;
    return true;
}

bool CConsoleHost::DoTestCountDlg(CTestCountDlgData& data) {
    data.nCount = m_answers.nCount;
    return true;
}
