#pragma once

#include "view/profile.h"
#include "view/resource.h"

#include <QString>
#include <cstdint>

// Values of the four parameter dialogs: what the engine proposes and reads back on OK.
struct CPortDlgData {
    bool bTcp = true;
    unsigned nPort = 0;
};

struct CPeerDlgData {
    bool bTcp = true;
    QString strPeerIp;
    unsigned nPeerPort = 0;
};

struct CSendDataDlgData {
    bool bTcp = true;
    unsigned nSize = 100;
    std::uint8_t byBase = 97;
    QString strPeerIp;
    unsigned nPeerPort = 0;
};

struct CTestCountDlgData {
    unsigned nCount = 5;
};

// What the engine needs of the face that runs it while it runs: the log panel, the progress
// window, message boxes, and the settings store.
class IZentapHost {
public:
    virtual ~IZentapHost() = default;

    // Log panel. Lines end in "\r\n"; the line count is the edit control's (line ends + 1).
    virtual QString GetLogText() const = 0;
    virtual void SetLogText(const QString& strText) = 0;
    virtual int GetLogLineCount() const = 0;

    // Progress window.
    virtual void ShowProgress(bool bShow) = 0;
    virtual void SetProgressRange(int nLow, int nHigh) = 0;
    virtual void SetProgressPos(int nPos) = 0;
    virtual void SetProgressText(const QString& strText) = 0;

    // A modal box with caption "Zentap"; nType is MB_OK or MB_YESNO, plus MB_ICONSTOP for
    // failed commands. Returns IDOK, IDYES or IDNO.
    virtual int MessageBox(const QString& strText, unsigned nType = MB_OK) = 0;

    virtual CProfile& GetProfile() = 0;
};

// The window's parameter and file dialogs, asked by a menu command that was given no values.
// A command given its values (the command line's, a dropped file, a sweep) asks none.
class IZentapDialogs {
public:
    virtual ~IZentapDialogs() = default;

    // The dialogs read their proposals from, and store their answers in, the profile as
    // the dialogs of the window do. Each returns false when cancelled.
    virtual bool DoPortDlg(CPortDlgData& data) = 0;
    virtual bool DoPeerDlg(CPeerDlgData& data) = 0;
    virtual bool DoSendDataDlg(CSendDataDlgData& data) = 0;
    virtual bool DoTestCountDlg(CTestCountDlgData& data) = 0;
    // The chosen path, or an empty string when cancelled.
    virtual QString DoFileOpenDlg() = 0;
};
