#pragma once

#include "engine/calibration.h"
#include "engine/command_router.h"
#include "engine/command_rules.h"
#include "engine/dispatcher.h"
#include "engine/held_payload.h"
#include "engine/outcome.h"
#include "engine/round_cycle.h"
#include "engine/series.h"
#include "engine/tcp_link.h"
#include "engine/tcp_pattern.h"
#include "engine/udp_link.h"
#include "engine/udp_ping.h"
#include "engine/udp_window_round.h"
#include "engine/zentap_state.h"
#include "engine/zentap_view.h"
#include "view/host.h"

#include <QString>

// The tester behind the view: the test state record, what its handlers share beyond it, and
// one object per concern, which reach the record and each other through it.
class CEngine : public CZentapState {
public:
    CEngine(CZentapView& view, IZentapHost& host, IZentapDialogs* pDialogs);
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    void OnInitialUpdate();
    void OnDestroy();
    void AppendLog(const QString& strLine);
    // How the three sockets are set up.
    void SetSocketSettings(const CSocketSettings& settings);

    CZentapView& m_view; // tells the faces, by its signals
    IZentapHost& m_host;
    IZentapDialogs* m_pDialogs;
    quint64 m_tickEvent = 0; // when the event being handled happened
    quint32 m_nDatagramSize = CZentapView::kDefaultDatagramSize;
    CMismatchTally m_mismatches; // of the round or pattern in flight
    // A TCP send ends when the device has acknowledged it, not when the kernel took it.
    bool m_bAwaitAck = false;
    int m_nTcpErrorNumber = 0; // the socket's own words for its last failure
    QString m_strTcpError;
    int m_nUdpErrorNumber = 0;
    QString m_strUdpError;

    CDispatcher m_dispatcher;
    CCommandRules m_rules;
    CCommandRouter m_router;
    CCalibration m_calibration;
    CPayloadHolder m_payload;
    CTcpLink m_tcp;
    CTcpPattern m_pattern;
    CUdpLink m_udp;
    CUdpPing m_ping;
    CRoundCycle m_round;
    CUdpWindowRound m_window;
    CSeries m_series;

private:
    void ConnectSockets();
};
