#pragma once

#include "net/winsock_control.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

class CFileMapping;

// The test state record: every field of the tester, with the names of the written
// behaviour. The engine context (CEngine) owns it; faces read it through
// CZentapView::State() and change it only by commands, and tests force it only through the
// documented seam (CViewTestSeam).
struct CZentapState {
    CMSWinsockControl m_sockUdp{CMSWinsockControl::sckUDPProtocol};
    CMSWinsockControl m_sockTcp{CMSWinsockControl::sckTCPProtocol};
    CMSWinsockControl m_sockListen{CMSWinsockControl::sckTCPProtocol};
    quint32 m_nUdpRemain = 0;
    bool m_bUdpPeerSet = false;
    bool m_bTcpMode = false;
    bool m_bFileLoaded = false;
    bool m_bPatternTest = false;
    bool m_bListening = false;
    quint32 m_nTcpPatternSize = 0;
    quint32 m_nTcpPatternRecv = 0;
    qint32 m_nUdpRetry = 0;
    quint32 m_nUdpPatternSize = 0;
    qint32 m_nUdpRound = 0;
    qint32 m_nRoundCount = 0;
    bool m_bSending = false;
    bool m_bInfinite = false;
    bool m_bFirstArrival = true;
    bool m_bRoundPending = false; // a file round is in flight: its echo has not ended
    qint32 m_nRepeatLeft = 0;
    quint32 m_nSent = 0;
    bool m_bRoundTcp = false;  // the transport of the round in flight
    QByteArray m_hFileData;    // the whole file, shared by every send
    QByteArray m_hPatternData; // the last pattern made, TCP or UDP
    // The mapping m_hFileData views, when the file is mapped; it outlives every send of it.
    std::shared_ptr<const CFileMapping> m_pFileMap;
    QString m_strFilePath;
    quint64 m_nRecvOffset = 0; // an echo may hold more than was sent
    quint32 m_nFileSize = 0;
    quint64 m_tickSendStart = 0;
    quint64 m_tickSendEnd = 0;
    quint64 m_tickRecvStart = 0;
    quint64 m_tickRecvEnd = 0;
    quint64 m_nTicksPerSec = 0;
    double m_dTicksPerUs = 0;
    quint64 m_tickCalStart = 0;
    quint64 m_tickCalEnd = 0;
    bool m_bCalibrating = false;
    QByteArray m_varUdpData; // the UDP pattern, sent by every ping
    bool m_bConnected = false;
    QString m_strUdpPeerIp;
    qint32 m_nUdpPeerPort = 0;
    // The ping's state between ticks: echo seen since the last timer send, extra period
    // granted, and the result line of the last echo, logged at the next tick.
    bool m_bUdpEchoed = false;
    bool m_bUdpGrace = false;
    QString m_strUdpResult;
};
