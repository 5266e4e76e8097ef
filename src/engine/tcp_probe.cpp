/*
 * Probes a TCP device in phases: it looks up the host, times the connect, reads the negotiated
 * options from TCP_INFO, times 1-byte round trips, then sends a burst that the device echoes while
 * the peer's window is sampled. The phase decides what each socket or timer event does, and Idle
 * makes late events do nothing. One single-shot timer is restarted at each step, so it bounds
 * every wait. Findings go into the shared CProbeSide, and End records any error, cancels and emits
 * Finished.
 */
#include "engine/tcp_probe.h"

#include "net/tcp_info.h"

#include <QHostInfo>
#include <algorithm>

namespace {

// The window burst's bytes: no run of them repeats within a device's buffers.
char WindowByte(qint64 nIndex) {
    // Each byte is derived from its stream offset alone, so the sender and the echo check agree
    // without keeping a copy. Offsets 0 and 251 both give 0, and from offset 4096 the shifted part
    // changes the sequence.
    return char((nIndex % 251) ^ (nIndex >> 12));
}

// Writes go to the kernel in pieces of this much, no more than this much queued in Qt.
constexpr qint64 kChunk = 16 * 1024;
// SendWindow stops once this much waits in the socket, and bytesWritten resumes it, so the burst
// never sits in memory whole.
constexpr qint64 kQueued = 64 * 1024;

QString YesNo(bool b) {
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

CTcpProbe::CTcpProbe(CProbeSide& side, QObject* pParent) : QObject(pParent), m_side(side) {
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &CTcpProbe::OnTimeout);
    connect(&m_socket, &QTcpSocket::connected, this, &CTcpProbe::OnConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &CTcpProbe::OnReadyRead);
    // Only in the Window phase does written data mean progress: the window is read, then the queue
    // is topped up.
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_nPhase == Window) {
            SampleWindow();
            SendWindow();
        }
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &CTcpProbe::OnError);
}

CTcpProbe::~CTcpProbe() {
    // A destructor that cancels aborts a pending lookup and socket without emitting Finished.
    Cancel();
}

void CTcpProbe::Start(const QString& strHost, quint16 nPort, int nTimeoutMs) {
    m_nPort = nPort;
    m_nTimeoutMs = nTimeoutMs;
    m_nPhase = LookingUp;
    m_side.bAsked = true;
    Q_EMIT Step(QStringLiteral("TCP: looking up %1").arg(strHost));
    // The lookup is asynchronous and OnLookedUp takes its result; its id lets Cancel abort it.
    m_nLookupId = QHostInfo::lookupHost(strHost, this, &CTcpProbe::OnLookedUp);
}

void CTcpProbe::Cancel() {
    if (m_nLookupId >= 0)
        QHostInfo::abortHostLookup(m_nLookupId);
    m_nLookupId = -1;
    // Phase goes Idle before the socket abort, so any error the abort raises finds OnError
    // returning at once.
    m_nPhase = Idle;
    m_wait.stop();
    m_socket.abort();
}

void CTcpProbe::OnLookedUp(const QHostInfo& info) {
    m_nLookupId = -1;
    // A result that arrives after Cancel or End is dropped.
    if (m_nPhase != LookingUp)
        return;
    if (info.addresses().isEmpty()) {
        End(QStringLiteral("cannot look up %1: %2").arg(info.hostName(), info.errorString()));
        return;
    }
    m_nPhase = Connecting;
    Q_EMIT Step(QStringLiteral("TCP: connecting"));
    // The timer and clock start only now, so the connect time excludes the lookup. Only the first
    // address is tried.
    m_wait.start(m_nTimeoutMs);
    m_clock.start();
    m_socket.connectToHost(info.addresses().constFirst(), m_nPort);
}

void CTcpProbe::OnConnected() {
    const qint64 nConnectUs = m_clock.nsecsElapsed() / 1000;
    m_side.bAnswered = true;
    m_side.Add(
        QStringLiteral("connect_time_us"), QStringLiteral("Connect time"), nConnectUs,
        QStringLiteral("%1 us").arg(nConnectUs),
        QStringLiteral("from connect() to the connection made, after the name was looked up"));
    // If the system gives no TCP_INFO, only a null MSS is recorded.
    const std::optional<CTcpInfoSample> sample = ReadTcpInfo(int(m_socket.socketDescriptor()));
    const QString strHow = QStringLiteral("TCP_INFO as the connection was made");
    if (sample) {
        m_side.Add(QStringLiteral("mss"), QStringLiteral("MSS"), qint64(sample->nMss),
                   QStringLiteral("%1 bytes").arg(sample->nMss),
                   QStringLiteral("TCP_INFO: the largest segment the kernel sends it"));
        m_side.Add(QStringLiteral("window_scaling"), QStringLiteral("Window scaling"),
                   sample->bWscale, YesNo(sample->bWscale), strHow);
        // The scale is null when scaling was not negotiated, since the shift then means nothing.
        m_side.Add(QStringLiteral("peer_window_scale"), QStringLiteral("Window scale"),
                   sample->bWscale ? QJsonValue(qint64(sample->nPeerWscale))
                                   : QJsonValue(QJsonValue::Null),
                   sample->bWscale ? QString::number(sample->nPeerWscale) : QStringLiteral("none"),
                   QStringLiteral("TCP_INFO: the shift the device's window is scaled by"));
        m_side.Add(QStringLiteral("sack"), QStringLiteral("SACK"), sample->bSack,
                   YesNo(sample->bSack), strHow);
        m_side.Add(QStringLiteral("timestamps"), QStringLiteral("Timestamps"), sample->bTimestamps,
                   YesNo(sample->bTimestamps), strHow);
    } else {
        m_side.Add(QStringLiteral("mss"), QStringLiteral("MSS"), QJsonValue::Null,
                   QStringLiteral("unknown"), QStringLiteral("this system gives no TCP_INFO"));
    }
    // Disabling Nagle sends each 1-byte write at once, so a round trip is not held back waiting
    // for more data.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_nPhase = RoundTrips;
    Q_EMIT Step(QStringLiteral("TCP: timing round trips"));
    // An empty array records no time and only sends the first byte.
    TakeRoundTrip(QByteArray());
}

void CTcpProbe::OnReadyRead() {
    const QByteArray data = m_socket.readAll();
    if (m_nPhase == RoundTrips)
        TakeRoundTrip(data);
    else if (m_nPhase == Window)
        TakeWindowEcho(data);
}

// One byte out, its echo back, kRoundTrips times; data is the echo of the last one sent.
void CTcpProbe::TakeRoundTrip(const QByteArray& data) {
    if (!data.isEmpty()) {
        const qint64 nNs = m_clock.nsecsElapsed();
        // The byte in flight carries the count of trips recorded so far, so after three trips the
        // echo must be the single byte 3. An echo of two bytes at once fails the probe.
        if (data.size() != 1 || data[0] != char(m_rttNs.size())) {
            End(QStringLiteral("the echo of a 1-byte round trip was %1 bytes, not the byte sent")
                    .arg(data.size()));
            return;
        }
        m_rttNs.push_back(nNs);
    }
    if (int(m_rttNs.size()) < kRoundTrips) {
        // Each trip gets its own timeout and its own clock start.
        m_wait.start(m_nTimeoutMs);
        m_clock.start();
        m_socket.write(QByteArray(1, char(m_rttNs.size())));
        return;
    }
    std::sort(m_rttNs.begin(), m_rttNs.end());
    // With nine sorted times, index 4 is the fifth, the median, and the value is converted from ns
    // to us.
    const qint64 nMedianUs = m_rttNs[m_rttNs.size() / 2] / 1000;
    m_side.Add(QStringLiteral("rtt_us"), QStringLiteral("Round trip"), nMedianUs,
               QStringLiteral("%1 us").arg(nMedianUs),
               QStringLiteral("median of %1 round trips of 1 byte, TCP_NODELAY").arg(kRoundTrips));
    m_nPhase = Window;
    Q_EMIT Step(QStringLiteral("TCP: sending %1 KiB to watch the device's window")
                    .arg(kWindowBytes / 1024));
    m_wait.start(m_nTimeoutMs);
    // The window is read once before the first chunk goes out, so the window before the burst is
    // counted too.
    SampleWindow();
    SendWindow();
}

void CTcpProbe::SendWindow() {
    while (m_nSent < kWindowBytes && m_socket.bytesToWrite() < kQueued) {
        // Chunks are at most kChunk bytes and never pass kWindowBytes. Bytes are indexed by
        // m_nSent, so each chunk continues the stream.
        QByteArray chunk(int(std::min(kChunk, kWindowBytes - m_nSent)), Qt::Uninitialized);
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = WindowByte(m_nSent + i);
        m_nSent += m_socket.write(chunk);
    }
}

void CTcpProbe::TakeWindowEcho(const QByteArray& data) {
    for (qsizetype i = 0; i < data.size(); ++i) {
        // The first wrong byte ends the probe with the window readings made so far.
        if (data[i] != WindowByte(m_nEchoed + i)) {
            AddWindowFindings();
            End(QStringLiteral("the echo differed from the bytes sent at byte %1")
                    .arg(m_nEchoed + i));
            return;
        }
    }
    m_nEchoed += data.size();
    SampleWindow();
    // Restarting on each arrival makes the timeout measure silence, not the whole burst.
    m_wait.start(m_nTimeoutMs);
    if (m_nEchoed < kWindowBytes)
        return;
    AddWindowFindings();
    End();
}

void CTcpProbe::SampleWindow() {
    const std::optional<CTcpInfoSample> sample = ReadTcpInfo(int(m_socket.socketDescriptor()));
    // Readings without a peer window are skipped. The first valid one seeds both min and max
    // through value_or.
    if (!sample || !sample->nPeerWindow)
        return;
    const quint32 nWindow = *sample->nPeerWindow;
    m_nWindowMin = std::min(m_nWindowMin.value_or(nWindow), nWindow);
    m_nWindowMax = std::max(m_nWindowMax.value_or(nWindow), nWindow);
    ++m_nWindowSamples;
}

void CTcpProbe::AddWindowFindings() {
    // The method tells how many readings the figures rest on, or that none were possible.
    const QString strHow = m_nWindowSamples > 0
                               ? QStringLiteral("TCP_INFO's send window, %1 readings while %2 of "
                                                "%3 KiB were echoed")
                                     .arg(m_nWindowSamples)
                                     .arg(m_nEchoed / 1024)
                                     .arg(kWindowBytes / 1024)
                               : QStringLiteral("this kernel's TCP_INFO gives no send window");
    // A window never read is recorded as null with unknown as its text.
    auto add = [&](const char* pszKey, const char* pszLabel, const std::optional<quint32>& n) {
        m_side.Add(QLatin1String(pszKey), QLatin1String(pszLabel),
                   n ? QJsonValue(qint64(*n)) : QJsonValue(QJsonValue::Null),
                   n ? QStringLiteral("%1 bytes").arg(*n) : QStringLiteral("unknown"), strHow);
    };
    add("window_min", "Smallest window", m_nWindowMin);
    add("window_max", "Largest window", m_nWindowMax);
}

void CTcpProbe::OnError(QAbstractSocket::SocketError nError) {
    // Errors after Cancel or End are ignored, and in the Window phase the partial readings are
    // still kept.
    if (m_nPhase == Idle)
        return;
    if (m_nPhase == Window)
        AddWindowFindings();
    const QString strWhy = nError == QAbstractSocket::RemoteHostClosedError
                               ? QStringLiteral("the device closed the connection")
                               : m_socket.errorString();
    End(strWhy);
}

void CTcpProbe::OnTimeout() {
    const double dSec = m_nTimeoutMs / 1000.0;
    switch (m_nPhase) {
    case Connecting:
        End(QStringLiteral("no connection within %1 s").arg(dSec));
        return;
    case RoundTrips:
        End(QStringLiteral("no echo of a 1-byte round trip within %1 s").arg(dSec));
        return;
    case Window:
        AddWindowFindings();
        End(QStringLiteral("the echo stopped for %1 s at %2 of %3 bytes")
                .arg(dSec)
                .arg(m_nEchoed)
                .arg(kWindowBytes));
        return;
    // Idle and LookingUp get no timeout message, since the timer is first started when connecting.
    default:
        return;
    }
}

void CTcpProbe::End(const QString& strError) {
    // An empty error marks success. Cancel runs before Finished, so a slot reacting to Finished
    // sees an idle probe.
    m_side.strError = strError;
    Cancel();
    Q_EMIT Finished();
}
