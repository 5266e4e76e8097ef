#pragma once

#include "engine/outcome.h"

#include <QByteArray>
#include <QString>

class CEngine;

// The TCP link: listen, connect, close, its socket's events, and the file round's echo
// over it.
class CTcpLink {
public:
    explicit CTcpLink(CEngine& engine) : m_engine(engine) {}

    void OnTcpListen();
    void OnTcpConnect();
    void OnTcpClose();
    void OnTcpFileTest();
    // The link resets: what TCP > Close does, and the clean state other handlers start from.
    // A link that was up is told closed unless it failed (bOnPurpose false): LinkFailed told it.
    void ResetTcpLink(bool bOnPurpose = true);
    // Failed, not closed on purpose: the round in flight is abandoned and no LinkClosed told.
    void FailTcpLink(ELinkFailure nFailure, const QString& strReason);
    bool FetchTcp(long nBytesTotal, QByteArray& data);

    void OnConnectionRequestListen(long nRequestID);
    void OnConnectTcp();
    void OnErrorTcp();
    void OnCloseTcp();
    void OnSendProgressTcp(long nBytesSent, long nBytesRemaining);
    void OnSendCompleteTcp();
    void OnSendAbortedTcp();
    void OnSendAcknowledgedTcp();
    void OnDataArrivalTcp(long nBytesTotal);

private:
    void DataArrivalTcpFile(long nBytesTotal);

    CEngine& m_engine;
};
