#pragma once

#include "cli/console_output.h"
#include "view/host.h"

#include <QObject>
#include <functional>

// The host of the command line: keeps no log text (every line goes straight to the
// console, so memory stays flat however long a run lasts) and prints message boxes as one
// line on stderr; bYes answers every yes/no question.
class CConsoleHost : public QObject, public IZentapHost {
    Q_OBJECT
public:
    CConsoleHost(CConsoleOutput& out, CProfile& profile, bool bYes = false);

    QString GetLogText() const override { return QString(); }
    void SetLogText(const QString& strText) override;
    int GetLogLineCount() const override { return 1; }

    void ShowProgress(bool bShow) override;
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int nPos) override { m_nProgressPos = nPos; }
    void SetProgressText(const QString& strText) override;

    int MessageBox(const QString& strText, unsigned nType = MB_OK) override;

    CProfile& GetProfile() override { return m_profile; }

    // After a run has ended, what the view still says belongs to no result.
    void SetMuted(bool bMuted) { m_bMuted = bMuted; }
    // Asked before a box is printed: true leaves it out (the box is still answered and told).
    void SetQuietRule(std::function<bool()> fnQuiet) { m_fnQuiet = std::move(fnQuiet); }

private:
    CConsoleOutput& m_out;
    CProfile& m_profile;
    bool m_bYes;
    int m_nProgressPos = 0;
    bool m_bMuted = false;
    std::function<bool()> m_fnQuiet;
};
