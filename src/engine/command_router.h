#pragma once

#include "engine/zentap_view.h"

#include <QString>
#include <cstdint>
#include <optional>

class CEngine;

// Command routing: the menu commands and the typed ones, each run under its rule, and the
// values a command needs, from the typed command or else from the dialogs.
class CCommandRouter {
public:
    explicit CCommandRouter(CEngine& engine) : m_engine(engine) {}

    bool HasCommand(unsigned nID) const;
    bool IsCommandEnabled(unsigned nID) const;
    void OnCommand(unsigned nID);

    void LoadFile(const QString& strPath);
    void Listen(unsigned nPort);
    void ConnectTcp(const QString& strHost, unsigned nPort);
    void CloseTcp();
    void OpenUdp(unsigned nPort);
    void SendTcpPattern(quint32 nSize, std::uint8_t byBase);
    void StartPing(const CPeerAddress& peer, quint32 nSize, std::uint8_t byBase);
    void RunFileTest(bool bTcp, const CPeerAddress& udpPeer, quint32 nRounds);
    void RunEndlessTest(const CPeerAddress& udpPeer);
    void Stop();
    void Calibrate();

    // A command's values: the typed command's when it gave them, else the dialog's answer.
    bool AskPort(CPortDlgData& dlg);
    bool AskPeer(CPeerDlgData& dlg);
    bool AskSendData(CSendDataDlgData& dlg);
    bool AskTestCount(CTestCountDlgData& dlg);
    QString AskFile();
    // The box that ends a command, told as its typed outcome too.
    void FailCommand(ECommandFailure nWhy, const QString& strText, unsigned nType = MB_OK);

private:
    // The values a typed command gives in place of the dialogs.
    struct CCommandValues {
        std::optional<unsigned> nPort;
        std::optional<CPeerAddress> peer;
        std::optional<quint32> nSize;
        std::uint8_t byBase = 0;
        std::optional<quint32> nCount;
        std::optional<QString> strPath;
    };

    void RunCommand(unsigned nID, std::optional<CCommandValues> given);

    CEngine& m_engine;
    std::optional<CCommandValues> m_given; // while a typed command runs
    unsigned m_nCommandRunning = 0;
};
