#pragma once

#include "view/host.h"

#include <optional>

class QWidget;
class CZentapForm;

// The host of the window: the log panel and progress window of the form, real message boxes
// and dialogs over the main window, and the settings store it is given.
class CWidgetHost : public IZentapHost, public IZentapDialogs {
public:
    CWidgetHost(QWidget& owner, CZentapForm& form, CProfile& profile);

    QString GetLogText() const override;
    void SetLogText(const QString& strText) override;
    int GetLogLineCount() const override;

    void ShowProgress(bool bShow) override;
    void SetProgressRange(int nLow, int nHigh) override;
    void SetProgressPos(int nPos) override;
    void SetProgressText(const QString& strText) override;

    int MessageBox(const QString& strText, unsigned nType = MB_OK) override;

    bool DoPortDlg(CPortDlgData& data) override;
    bool DoPeerDlg(CPeerDlgData& data) override;
    bool DoSendDataDlg(CSendDataDlgData& data) override;
    bool DoTestCountDlg(CTestCountDlgData& data) override;
    QString DoFileOpenDlg() override;

    CProfile& GetProfile() override { return m_profile; }

    // While set, the count dialog is answered with it, unseen and not remembered: the window's
    // own tests run the view's series with their counts.
    void SetScriptedTestCount(std::optional<unsigned> nCount) { m_nScriptedCount = nCount; }
    // What the user last answered, so the window can say how to repeat the test.
    const CPeerDlgData& LastTcpPeer() const { return m_lastTcpPeer; }
    const CPortDlgData& LastUdpPort() const { return m_lastUdpPort; }
    unsigned LastTestCount() const { return m_nLastTestCount; }
    // The port of the last TCP listen chosen, while no TCP peer was chosen after it.
    std::optional<unsigned> LastTcpListen() const { return m_nLastTcpListen; }
    // A profile opened in the window answers as if the user had chosen its values.
    void RememberTcpPeer(const CPeerDlgData& peer);
    void RememberTcpListen(unsigned nPort) { m_nLastTcpListen = nPort; }
    void RememberUdpPort(unsigned nPort) { m_lastUdpPort = CPortDlgData{false, nPort}; }
    void RememberTestCount(unsigned nCount) { m_nLastTestCount = nCount; }

private:
    // Boxes and dialogs belong to the dialog open at the time, else to the main window.
    QWidget* DialogOwner() const;

    QWidget& m_owner;
    CZentapForm& m_form;
    CProfile& m_profile;
    CPeerDlgData m_lastTcpPeer;
    CPortDlgData m_lastUdpPort{false, 0};
    unsigned m_nLastTestCount = 0;
    std::optional<unsigned> m_nLastTcpListen;
    std::optional<unsigned> m_nScriptedCount;
};
