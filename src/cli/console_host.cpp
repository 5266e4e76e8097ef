/*
 * Maps the view's host calls onto a CConsoleOutput: log text becomes console lines, the progress
 * position and text become the live progress line, and message boxes become stderr messages
 * answered from bYes.
 */
#include "cli/console_host.h"

CConsoleHost::CConsoleHost(CConsoleOutput& out, CProfile& profile, bool bYes)
    : m_out(out), m_profile(profile), m_bYes(bYes) {}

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

// Showing happens through SetProgressText; only hiding acts here.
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
    // Any type with MB_YESNO bits is answered IDYES or IDNO from bYes, even when the box was muted
    // or left out; every other type gets IDOK.
    if ((nType & MB_YESNO) != 0)
        return m_bYes ? IDYES : IDNO;
    return IDOK;
}
