#include "engine/latency_probe.h"
#include "engine/timebase.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Sequence numbers older than this can no longer be told apart: their echo counts as late.
constexpr size_t kHistorySize = 65536;

// A check of sequence number and stamp: a flipped header byte, or a header of another
// request's, never passes.
quint32 CheckOf(quint64 nSeq, quint64 tickSent) {
    quint64 z = nSeq ^ (tickSent << 32 | tickSent >> 32);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return quint32(z ^ (z >> 31));
}

} // namespace

CLatencyProbe::CLatencyProbe(quint64 nTicksPerSec, QObject* pParent)
    : QObject(pParent), m_nTicksPerSec(std::max<quint64>(1, nTicksPerSec)),
      m_history(kHistorySize, Unknown) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CLatencyProbe::Pump);
}

CLatencyProbe::~CLatencyProbe() = default;

QByteArray CLatencyProbe::MakeRequest(quint64 nSeq, quint64 tickSent, int nSize) {
    QByteArray data(std::max(nSize, kHeaderSize), Qt::Uninitialized);
    char* p = data.data();
    const quint32 nCheck = CheckOf(nSeq, tickSent);
    qToLittleEndian(nSeq, p);
    qToLittleEndian(tickSent, p + 8);
    qToLittleEndian(nCheck, p + 16);
    for (qsizetype i = kHeaderSize; i < data.size(); ++i)
        p[i] = char((nCheck + quint32(i - kHeaderSize)) & 0xFF);
    return data;
}

bool CLatencyProbe::ReadRequest(const char* p, qsizetype nLen, int nSize, quint64& nSeq,
                                quint64& tickSent) {
    if (nLen != nSize || nLen < kHeaderSize)
        return false;
    nSeq = qFromLittleEndian<quint64>(p);
    tickSent = qFromLittleEndian<quint64>(p + 8);
    const quint32 nCheck = CheckOf(nSeq, tickSent);
    if (qFromLittleEndian<quint32>(p + 16) != nCheck)
        return false;
    for (qsizetype i = kHeaderSize; i < nLen; ++i) {
        if (p[i] != char((nCheck + quint32(i - kHeaderSize)) & 0xFF))
            return false;
    }
    return true;
}

void CLatencyProbe::Start(const CLatencyParams& params) {
    m_params = params;
    m_params.nSize = std::max(m_params.nSize, kHeaderSize);
    m_params.nWindow = std::clamp(m_params.nWindow, 1, kMaxWindow);
    m_counts = {};
    m_histogram.Clear();
    m_inFlight.clear();
    std::fill(m_history.begin(), m_history.end(), Unknown);
    m_stream.clear();
    m_nNextSeq = 1;
    m_nHighestSeq = 0;
    m_nEchoedBytes = 0;
    m_dIntervalTicks = double(m_params.nIntervalUs) * double(m_nTicksPerSec) / 1e6;
    m_bRunning = true;
    m_bSending = true;
    m_pSocket = std::make_unique<CMSWinsockControl>(
        params.bTcp ? CMSWinsockControl::sckTCPProtocol : CMSWinsockControl::sckUDPProtocol);
    m_pSocket->SetSettings(m_sockets);
    connect(m_pSocket.get(), &CMSWinsockControl::DataArrival, this, &CLatencyProbe::OnDataArrival);
    connect(m_pSocket.get(), &CMSWinsockControl::Error, this, &CLatencyProbe::OnError);
    try {
        if (params.bTcp) {
            connect(m_pSocket.get(), &CMSWinsockControl::Connected, this,
                    &CLatencyProbe::OnConnected);
            connect(m_pSocket.get(), &CMSWinsockControl::PeerClosed, this,
                    [this] { Fail(QStringLiteral("the device closed the link")); });
            m_pSocket->Connect(params.strHost, params.nPort);
            return;
        }
        connect(m_pSocket.get(), &CMSWinsockControl::PeerAimed, this, &CLatencyProbe::OnConnected);
        m_pSocket->SetRemoteHost(params.strHost);
        m_pSocket->SetRemotePort(params.nPort);
        m_pSocket->SetLocalPort(0);
    } catch (const CSocketException& e) {
        // Told from the event loop, like any later failure of the link.
        QMetaObject::invokeMethod(
            this, [this, strWhy = e.GetErrorMessage()] { Fail(strWhy); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(this, &CLatencyProbe::OnConnected, Qt::QueuedConnection);
}

QList<CSettingReadBack> CLatencyProbe::AppliedSettings() const {
    return m_pSocket ? m_pSocket->AppliedSettings() : QList<CSettingReadBack>();
}

void CLatencyProbe::Stop() {
    if (!m_bRunning)
        return;
    LoseInFlight();
    m_bSending = false;
    End();
}

void CLatencyProbe::OnConnected() {
    if (!m_bRunning)
        return;
    // The first datagram's lookup and bind come before its stamp, not inside its round trip:
    // a name still looked up calls again once aimed (PeerAimed).
    if (!m_params.bTcp) {
        try {
            if (!m_pSocket->AimAtPeer())
                return;
        } catch (const CSocketException& e) {
            Fail(e.GetErrorMessage());
            return;
        }
    }
    // The first request is due now; its send starts the schedule again.
    m_tickStart = m_tickLastProgress = ReadTickCounter();
    Q_EMIT Linked();
    Pump();
}

void CLatencyProbe::OnDataArrival(long nBytesTotal) {
    // Stamped before anything else runs, so the fetch and the check are not timed.
    const quint64 tickNow = ReadTickCounter();
    // A datagram is timed to the kernel's stamp of its arrival, as the ping times its reply,
    // so neither figure holds this process's own wake-up.
    const quint64 tickArrival =
        m_params.bTcp ? tickNow
                      : ArrivalTick(tickNow, m_pSocket->ArrivalAgeNs(), tickNow, m_nTicksPerSec);
    QByteArray data;
    try {
        data = m_pSocket->GetData(nBytesTotal);
    } catch (const CSocketException& e) {
        Fail(e.GetErrorMessage());
        return;
    }
    // Waits that ended before this echo came are over, however late their timer runs.
    Expire(tickNow);
    if (!m_params.bTcp) {
        TakeEcho(data.constData(), data.size(), tickArrival, tickNow);
    } else {
        m_nEchoedBytes += quint64(data.size());
        m_tickLastProgress = tickNow;
        m_stream.append(data);
        qsizetype nPos = 0;
        for (; m_stream.size() - nPos >= m_params.nSize; nPos += m_params.nSize)
            TakeEcho(m_stream.constData() + nPos, m_params.nSize, tickNow, tickNow);
        m_stream.remove(0, nPos);
    }
    Pump();
}

void CLatencyProbe::OnError(int nNumber, const QString& strDescription) {
    // The ICMP port unreachable of a connected datagram socket: no echo will ever come.
    if (!m_params.bTcp && nNumber == ECONNREFUSED) {
        Fail(QStringLiteral("%1: nothing listens on that UDP port (ICMP port unreachable)")
                 .arg(strDescription));
        return;
    }
    Fail(strDescription);
}

void CLatencyProbe::TakeEcho(const char* p, qsizetype nLen, quint64 tickArrival, quint64 tickNow) {
    quint64 nSeq = 0;
    quint64 tickSent = 0;
    const bool bWellFormed = ReadRequest(p, nLen, m_params.nSize, nSeq, tickSent);
    const auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                 [nSeq](const CRequest& r) { return r.nSeq == nSeq; });
    if (bWellFormed && it != m_inFlight.end() && it->tickSent == tickSent) {
        m_inFlight.erase(it);
        History(nSeq) = Answered;
        ++m_counts.nReceived;
        if (nSeq < m_nHighestSeq)
            ++m_counts.nReordered;
        m_nHighestSeq = std::max(m_nHighestSeq, nSeq);
        // An arrival stamped before its request left is the two clocks disagreeing: the
        // read's tick times it instead.
        const quint64 tickEnd = tickArrival > tickSent ? tickArrival : tickNow;
        const double dNs = double(tickEnd - tickSent) * 1e9 / double(m_nTicksPerSec);
        const quint64 nRttNs = quint64(std::llround(dNs));
        m_histogram.Add(nRttNs);
        Q_EMIT Sampled(nSeq, nRttNs);
        return;
    }
    // A request never sent (or sent with another stamp) did not come back: the bytes did not.
    if (!bWellFormed || nSeq >= m_nNextSeq || it != m_inFlight.end()) {
        ++m_counts.nCorrupted;
        return;
    }
    if (m_nNextSeq - nSeq > kHistorySize) {
        ++m_counts.nLate;
        return;
    }
    EHistory& state = History(nSeq);
    if (state == Expired) {
        state = LateAnswered;
        ++m_counts.nLate;
    } else if (state == Answered || state == LateAnswered) {
        // A datagram may be doubled on its way; a stream never is: the device sent it twice.
        ++(m_params.bTcp ? m_counts.nCorrupted : m_counts.nDuplicated);
    }
}

void CLatencyProbe::Pump() {
    if (!m_bRunning)
        return;
    quint64 tickNow = ReadTickCounter();
    Expire(tickNow);
    if (Stalled(tickNow)) {
        Fail(QStringLiteral("the echo stalled: no byte of it came for %1 s")
                 .arg(m_params.nStallSec));
        return;
    }
    try {
        while (MaySend(tickNow)) {
            SendOne(tickNow);
            tickNow = ReadTickCounter();
        }
    } catch (const CSocketException& e) {
        Fail(e.GetErrorMessage());
        return;
    }
    if (!m_bRunning)
        return;
    if (!m_bSending && m_inFlight.empty()) {
        End();
        return;
    }
    Schedule(tickNow);
}

void CLatencyProbe::Expire(quint64 tickNow) {
    const quint64 nWaitTicks = TicksOfUs(qint64(m_params.nWaitMs) * 1000);
    while (!m_inFlight.empty() && tickNow - m_inFlight.front().tickSent >= nWaitTicks) {
        History(m_inFlight.front().nSeq) = Expired;
        ++m_counts.nLost;
        m_inFlight.pop_front();
    }
}

void CLatencyProbe::LoseInFlight() {
    for (const CRequest& request : m_inFlight)
        History(request.nSeq) = Expired;
    m_counts.nLost += m_inFlight.size();
    m_inFlight.clear();
}

bool CLatencyProbe::MaySend(quint64 tickNow) const {
    if (!m_bSending || qsizetype(m_inFlight.size()) >= m_params.nWindow)
        return false;
    return qint64(tickNow - SlotOf(m_counts.nSent)) >= 0;
}

void CLatencyProbe::SendOne(quint64 tickNow) {
    const quint64 nSeq = m_nNextSeq++;
    if (m_counts.nSent == 0)
        m_tickStart = tickNow;
    if (EchoOwed() <= 0)
        m_tickLastProgress = tickNow;
    m_inFlight.push_back({nSeq, tickNow});
    History(nSeq) = Unknown;
    ++m_counts.nSent;
    m_counts.dSendSpanSec = double(tickNow - m_tickStart) / double(m_nTicksPerSec);
    if (SentAll(tickNow))
        m_bSending = false;
    m_pSocket->SendData(MakeRequest(nSeq, tickNow, m_params.nSize));
}

bool CLatencyProbe::SentAll(quint64 tickNow) const {
    if (m_params.nCount != 0)
        return m_counts.nSent >= m_params.nCount;
    if (m_params.nDurationMs <= 0)
        return false;
    // Paced, a run sends the requests whose times fall inside it, however late they left.
    if (m_params.nIntervalUs > 0)
        return m_counts.nSent * quint64(m_params.nIntervalUs) >=
               quint64(m_params.nDurationMs) * 1000;
    return tickNow - m_tickStart >= TicksOfUs(m_params.nDurationMs * 1000);
}

quint64 CLatencyProbe::SlotOf(quint64 nIndex) const {
    // From the start, never from the last send, so a late request does not delay the rest.
    return m_tickStart + quint64(std::llround(double(nIndex) * m_dIntervalTicks));
}

qint64 CLatencyProbe::EchoOwed() const {
    if (!m_params.bTcp)
        return 0;
    return qint64(m_counts.nSent * quint64(m_params.nSize)) - qint64(m_nEchoedBytes);
}

bool CLatencyProbe::Stalled(quint64 tickNow) const {
    return m_params.nStallSec > 0 && EchoOwed() > 0 &&
           tickNow - m_tickLastProgress >= TicksOfUs(qint64(m_params.nStallSec) * 1000000);
}

void CLatencyProbe::Schedule(quint64 tickNow) {
    // The next thing due: a send the window allows, the oldest request's end of wait, or the
    // end of the patience with a stalled stream.
    std::optional<quint64> tickDue;
    const auto consider = [&tickDue](quint64 tick) {
        if (!tickDue || qint64(tick - *tickDue) < 0)
            tickDue = tick;
    };
    if (m_bSending && qsizetype(m_inFlight.size()) < m_params.nWindow)
        consider(SlotOf(m_counts.nSent));
    if (!m_inFlight.empty())
        consider(m_inFlight.front().tickSent + TicksOfUs(qint64(m_params.nWaitMs) * 1000));
    if (m_params.nStallSec > 0 && EchoOwed() > 0)
        consider(m_tickLastProgress + TicksOfUs(qint64(m_params.nStallSec) * 1000000));
    if (!tickDue) {
        m_timer.stop();
        return;
    }
    // A timer due no later is kept: restarting it for every request costs more than the
    // round trip being timed, and an early tick only finds nothing due yet.
    if (m_timer.isActive() && qint64(m_tickTimerDue - *tickDue) <= 0)
        return;
    m_tickTimerDue = *tickDue;
    const qint64 nTicks = std::max<qint64>(0, qint64(*tickDue - tickNow));
    const double dMs = double(nTicks) * 1000.0 / double(m_nTicksPerSec);
    // Timers count whole milliseconds: the one that ends early is followed by zero timers
    // through the last fraction, so a request leaves on time and not up to 1 ms after.
    m_timer.start(int(std::min(std::floor(dMs), 86400000.0)));
}

void CLatencyProbe::Fail(const QString& strReason) {
    if (!m_bRunning)
        return;
    LoseInFlight();
    m_bSending = false;
    m_bRunning = false;
    m_timer.stop();
    if (m_pSocket)
        m_pSocket->Close();
    QMetaObject::invokeMethod(
        this, [this, strReason] { Q_EMIT Failed(strReason); }, Qt::QueuedConnection);
}

void CLatencyProbe::End() {
    m_bRunning = false;
    m_timer.stop();
    if (m_pSocket)
        m_pSocket->Close();
    QMetaObject::invokeMethod(this, &CLatencyProbe::Finished, Qt::QueuedConnection);
}

CLatencyProbe::EHistory& CLatencyProbe::History(quint64 nSeq) {
    return m_history[size_t(nSeq % kHistorySize)];
}

quint64 CLatencyProbe::TicksOfUs(qint64 nUs) const {
    return quint64(double(std::max<qint64>(0, nUs)) * double(m_nTicksPerSec) / 1e6);
}
