#pragma once

#include "cli/console_output.h"
#include "view/host.h"

#include <QObject>
#include <functional>

// The answers the command line gives in place of the window's dialogs; every ask of a
// dialog gets the same answer.
struct CConsoleAnswers {
    unsigned nPort = 0; // the port dialog: listen port (TCP) or local port (UDP)
    QString strPeerIp;
    unsigned nPeerPort = 0;
    unsigned nSize = 100;
    std::uint8_t byBase = 97;
    unsigned nCount = 1;
    QString strFile;
    bool bYes = false; // the answer to yes/no questions
};

// The host of the command line: keeps no log text (every line goes straight to the
// console, so memory stays flat however long a run lasts), answers dialogs from the
// command line and prints message boxes as one line on stderr.
class CConsoleHost : public QObject, public IZentapHost {
    Q_OBJECT
public:
    CConsoleHost(CConsoleOutput& out, CProfile& profile, const CConsoleAnswers& answers);

    QString GetLogText() const override { return QString(); }
    void SetLogText(const QString& strText) override;
    int GetLogLineCount() const override { return 1; }

    void ShowProgress(bool bShow) override;
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int nPos) override { m_nProgressPos = nPos; }
    void SetProgressText(const QString& strText) override;

    int MessageBox(const QString& strText, unsigned nType = MB_OK) override;

    bool DoPortDlg(CPortDlgData& data) override;
    bool DoPeerDlg(CPeerDlgData& data) override;
    bool DoSendDataDlg(CSendDataDlgData& data) override;
    bool DoTestCountDlg(CTestCountDlgData& data) override;
    QString DoFileOpenDlg() override { return m_answers.strFile; }

    CProfile& GetProfile() override { return m_profile; }

    // A run that makes its link again asks for what is left of it: rounds, the bound port.
    CConsoleAnswers& Answers() { return m_answers; }
    // After a run has ended, what the view still says belongs to no result.
    void SetMuted(bool bMuted) { m_bMuted = bMuted; }
    // Asked before a box is printed: true leaves it out (the box is still answered and told).
    void SetQuietRule(std::function<bool()> fnQuiet) { m_fnQuiet = std::move(fnQuiet); }

Q_SIGNALS:
    // A message box has been answered: the faces judge failures by it.
    void MessageShown(const QString& strText, unsigned nType);

private:
    CConsoleOutput& m_out;
    CProfile& m_profile;
    CConsoleAnswers m_answers;
    int m_nProgressPos = 0;
    bool m_bMuted = false;
    std::function<bool()> m_fnQuiet;
};
