/*
 * Measures how a UDP echo device behaves, in stages that each hand off to the next through the
 * callback of a single try. A host lookup comes first. Then a connected socket checks for an ICMP
 * refusal, and round trips are timed one datagram at a time. A search for the largest datagram
 * echoed follows, then a merge check with two back-to-back datagrams, then bursts grown until one
 * loses a datagram. Every try goes through Send, which fills m_try and arms m_wait. OnReadyRead
 * credits replies into m_try, and OnTryOver runs the stored continuation exactly once. Each
 * finding is added to m_side, and End records any error, stops everything and emits Finished.
 */
#include "engine/udp_probe.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <algorithm>

namespace {

// The waits of later tries: eight round trips, within these bounds.
constexpr int kMinTryWaitMs = 50;
constexpr int kMaxTryWaitMs = 2000;
// Asked of our own receive buffer, so a burst's echo is not lost on our side first.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

QString HostPort(const QHostAddress& address, quint16 nPort) {
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(nPort)
               : QStringLiteral("%1:%2").arg(address.toString()).arg(nPort);
}

} // namespace

// A try is whole only when every datagram that left got a reply of its full length and no send
// failed. A truncated reply counts as answered but not whole.
bool CUdpProbe::CTry::AllWhole() const {
    for (size_t i = 0; i < sent.size(); ++i) {
        if (answered[i] != int(sent[i].size()))
            return false;
    }
    return nSendFailed == 0;
}

// PreciseTimer keeps the try waits, which can be as short as 50 ms, from being coarsened by the
// timer's default rounding.
CUdpProbe::CUdpProbe(CProbeSide& side, QObject* pParent) : QObject(pParent), m_side(side) {
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &CUdpProbe::OnTryOver);
    connect(&m_socket, &QUdpSocket::readyRead, this, &CUdpProbe::OnReadyRead);
    // The kernel tells the ICMP error of one datagram by refusing the next send, which Qt
    // reports as a failed write alone.
    m_aimTimer.setInterval(100);
    // Each tick sends another byte, so a refusal to the previous byte surfaces as this write
    // failing. After kAimTicks ticks with no refusal, the probe moves on to timing.
    connect(&m_aimTimer, &QTimer::timeout, this, [this] {
        if (m_aimed.write(QByteArray(1, 0)) < 0)
            End(QStringLiteral("nothing listens on UDP port %1 (ICMP port unreachable)")
                    .arg(m_nPort));
        else if (++m_nAimTicks >= kAimTicks)
            TimeRoundTrips();
    });
    // The first byte goes out as soon as the connect completes; the timer's later writes are what
    // reveal whether it was refused.
    connect(&m_aimed, &QUdpSocket::connected, this, [this] {
        m_aimed.write(QByteArray(1, 0));
        m_aimTimer.start();
    });
    // A pending ICMP error wakes the socket too, with no datagram.
    connect(&m_aimed, &QUdpSocket::readyRead, this, [this] {
        if (m_aimed.hasPendingDatagrams())
            TimeRoundTrips();
    });
}

// Cancelling here aborts a lookup still running, so its callback cannot reach a destroyed object.
CUdpProbe::~CUdpProbe() {
    Cancel();
}

// The probe's state is all set before the lookup starts, because OnLookedUp reads m_bRunning,
// m_nPort and m_nTimeoutMs.
void CUdpProbe::Start(const QString& strHost, quint16 nPort, int nTimeoutMs) {
    m_nPort = nPort;
    m_nTimeoutMs = nTimeoutMs;
    m_bRunning = true;
    m_side.bAsked = true;
    Q_EMIT Step(QStringLiteral("UDP: looking up %1").arg(strHost));
    m_nLookupId = QHostInfo::lookupHost(strHost, this, &CUdpProbe::OnLookedUp);
}

// Clearing m_then makes any reply or timeout that is still queued a no-op, since OnReadyRead and
// OnTryOver both act only while a continuation is stored.
void CUdpProbe::Cancel() {
    if (m_nLookupId >= 0)
        QHostInfo::abortHostLookup(m_nLookupId);
    m_nLookupId = -1;
    m_bRunning = false;
    m_wait.stop();
    m_then = nullptr;
    m_socket.abort();
    m_aimTimer.stop();
    m_aimed.abort();
}

// m_nLookupId is cleared first, so a later Cancel does not abort a lookup that has already
// answered.
void CUdpProbe::OnLookedUp(const QHostInfo& info) {
    m_nLookupId = -1;
    if (!m_bRunning)
        return;
    if (info.addresses().isEmpty()) {
        End(QStringLiteral("cannot look up %1: %2").arg(info.hostName(), info.errorString()));
        return;
    }
    // Only the first address is probed, and its family decides whether the receiving socket binds
    // to IPv4 or IPv6.
    m_address = info.addresses().constFirst();
    const bool bV6 = m_address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!m_socket.bind(bV6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        End(QStringLiteral("cannot open a UDP socket: %1").arg(m_socket.errorString()));
        return;
    }
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBuffer);
    // Only a connected socket hears ICMP port unreachable: a byte from one first tells at
    // once that nothing listens there, which the unconnected socket would wait out.
    m_aimed.connectToHost(m_address, m_nPort);
}

// Once the connected socket's byte came back, or no refusal came within a few ticks (an
// answer from another port never reaches it); alone, so no echo of it mixes with the tries.
void CUdpProbe::TimeRoundTrips() {
    // Both the aim timer and an echo on the connected socket can call this; m_bAimDone lets only
    // the first of them start the timing.
    if (!m_bRunning || m_bAimDone)
        return;
    m_bAimDone = true;
    m_aimTimer.stop();
    m_aimed.abort();
    Q_EMIT Step(QStringLiteral("UDP: timing round trips"));
    TimeRoundTrip();
}

// Byte i of the datagram is the sequence number's byte i for i below 4, little-endian. The rest is
// (nSeq*131 + i*7) & 0xFF; with nSeq 1, byte 4 is 159. A datagram shorter than four bytes carries
// only the low bytes of the sequence number.
QByteArray CUdpProbe::MakeDatagram(int nSize) {
    // The sequence number leads and shapes every byte, so an answer to an earlier try never
    // passes for one to this try.
    const quint32 nSeq = ++m_nSeq;
    QByteArray data(nSize, Qt::Uninitialized);
    for (int i = 0; i < nSize; ++i)
        data[i] = i < 4 ? char(nSeq >> (8 * i)) : char((nSeq * 131 + quint32(i) * 7) & 0xFF);
    return data;
}

void CUdpProbe::Send(const std::vector<int>& sizes, int nWaitMs, bool bWaitFull,
                     std::function<void()> then) {
    // The previous try's record is replaced before sending, so replies are matched only against
    // this try's datagrams.
    m_try = CTry();
    m_try.bWaitFull = bWaitFull;
    m_then = std::move(then);
    m_clock.start();
    for (const int nSize : sizes) {
        const QByteArray data = MakeDatagram(nSize);
        // A datagram the kernel did not take whole is only counted as failed. It is left out of
        // sent and answered, so those two stay index-aligned.
        if (m_socket.writeDatagram(data, m_address, m_nPort) != data.size()) {
            ++m_try.nSendFailed;
            continue;
        }
        m_try.sent.push_back(data);
        m_try.answered.push_back(-1);
    }
    m_wait.start(nWaitMs);
}

void CUdpProbe::OnReadyRead() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (m_bRunning && m_then)
            Credit(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
    // An empty answered list counts as all answered here, so a try whose every send failed also
    // ends at the next readyRead.
    const bool bAll =
        std::none_of(m_try.answered.begin(), m_try.answered.end(), [](int n) { return n < 0; });
    // A try that must wait out its full time, as the merge check does, keeps listening even after
    // every datagram is answered.
    if (m_then && bAll && !m_try.bWaitFull) {
        m_wait.stop();
        OnTryOver();
    }
}

// Finds which datagrams of the try a reply answers: one, whole or cut short, or several
// back to back joined in one.
void CUdpProbe::Credit(const QByteArray& reply, const QHostAddress& from, quint16 nFromPort) {
    // Only one credit is given per reply, because the loop stops at the first datagram it matches.
    bool bOurs = false;
    for (size_t i = 0; i < m_try.sent.size() && !bOurs; ++i) {
        const QByteArray& sent = m_try.sent[i];
        // A reply that is a prefix of an unanswered datagram answers it, with its own length. This
        // lets a cut-short echo show as a partial answer.
        if (m_try.answered[i] < 0 && sent.startsWith(reply)) {
            m_try.answered[i] = int(reply.size());
            bOurs = true;
        } else if (reply.size() > sent.size() && reply.startsWith(sent)) {
            qsizetype nAt = sent.size();
            size_t j = i + 1;
            for (; j < m_try.sent.size() && nAt < reply.size(); ++j) {
                if (reply.mid(nAt, m_try.sent[j].size()) != m_try.sent[j])
                    break;
                nAt += m_try.sent[j].size();
            }
            if (nAt != reply.size())
                continue;
            for (size_t k = i; k < j; ++k)
                m_try.answered[k] = int(m_try.sent[k].size());
            m_try.bMerged = bOurs = true;
        }
    }
    if (bOurs && !m_side.bAnswered)
        m_side.bAnswered = true;
    // The v4-mapped conversion makes an IPv4 sender seen as ::ffff:a.b.c.d equal the IPv4 address
    // it stands for. Only the first foreign source is kept.
    const bool bElsewhere =
        !from.isEqual(m_address, QHostAddress::ConvertV4MappedToIPv4) || nFromPort != m_nPort;
    if (bOurs && bElsewhere && !m_otherSource)
        m_otherSource = HostPort(from, nFromPort);
}

// The continuation is taken out before it runs, so it can call Send to store the next one, and a
// reply arriving later finds none.
void CUdpProbe::OnTryOver() {
    if (auto then = std::exchange(m_then, nullptr))
        then();
}

void CUdpProbe::TimeRoundTrip() {
    // The first datagram gets the whole timeout, because no round trip is known yet. Later ones
    // wait at most kMaxTryWaitMs.
    const int nWaitMs = m_rttNs.empty() ? m_nTimeoutMs : std::min(m_nTimeoutMs, kMaxTryWaitMs);
    Send({kRoundTripSize}, nWaitMs, false, [this] {
        if (m_try.nSendFailed > 0) {
            End(QStringLiteral("cannot send a datagram: %1").arg(m_socket.errorString()));
            return;
        }
        // The device must answer before any round trip has been measured; after that, a lost
        // timing datagram is only left out of the median.
        if (m_try.answered[0] < 0 && m_rttNs.empty()) {
            End(QStringLiteral("nothing answered a datagram of %1 bytes within %2 s")
                    .arg(kRoundTripSize)
                    .arg(m_nTimeoutMs / 1000.0));
            return;
        }
        if (m_try.answered[0] >= 0)
            m_rttNs.push_back(m_clock.nsecsElapsed());
        // A whole echo of the timing size proves that size is echoed, which gives the
        // largest-datagram search its lower bound.
        if (m_try.AllWhole())
            m_nLo = kRoundTripSize;
        if (++m_nTries < kRoundTrips) {
            TimeRoundTrip();
            return;
        }
        // For an even count, index size/2 picks the upper of the two middle values.
        std::sort(m_rttNs.begin(), m_rttNs.end());
        const qint64 nMedianUs = m_rttNs[m_rttNs.size() / 2] / 1000;
        // The wait for later tries is eight median round trips in ms, clamped. A median of 3000 us
        // gives 24 ms, raised to 50; a median of 40000 us gives 320 ms.
        m_nTryWaitMs = int(std::clamp<qint64>(8 * nMedianUs / 1000, kMinTryWaitMs,
                                              std::min(kMaxTryWaitMs, m_nTimeoutMs)));
        m_side.Add(QStringLiteral("rtt_us"), QStringLiteral("Round trip"), nMedianUs,
                   QStringLiteral("%1 us").arg(nMedianUs),
                   QStringLiteral("median of the %1 answered of %2 datagrams of %3 bytes, one "
                                  "at a time")
                       .arg(m_rttNs.size())
                       .arg(kRoundTrips)
                       .arg(kRoundTripSize));
        m_nTries = 0;
        Q_EMIT Step(QStringLiteral("UDP: searching the largest datagram echoed"));
        SearchLargest();
    });
}

void CUdpProbe::SearchLargest() {
    // The search ends when no size lies strictly between the largest size echoed whole (m_nLo) and
    // the smallest that was not (m_nHi).
    if (m_nHi - m_nLo <= 1) {
        const QString strSearch =
            QStringLiteral("search of 1 to %1 bytes: %2 of one datagram, up to %3 ms each, a "
                           "size without an echo tried twice; whole and equal echoes count")
                .arg(kMaxDatagram)
                .arg(m_nTries == 1 ? QStringLiteral("1 try")
                                   : QStringLiteral("%1 tries").arg(m_nTries))
                .arg(m_nTryWaitMs);
        m_side.Add(QStringLiteral("largest_echoed_datagram"), QStringLiteral("Largest datagram"),
                   m_nLo > 0 ? QJsonValue(m_nLo) : QJsonValue(QJsonValue::Null),
                   m_nLo > 0 ? QStringLiteral("%1 bytes").arg(m_nLo) : QStringLiteral("none"),
                   strSearch);
        m_side.Add(
            QStringLiteral("truncates_to"), QStringLiteral("Truncates to"),
            m_nTruncatesTo ? QJsonValue(*m_nTruncatesTo) : QJsonValue(QJsonValue::Null),
            m_nTruncatesTo ? QStringLiteral("%1 bytes").arg(*m_nTruncatesTo) : QStringLiteral("no"),
            m_nTruncatesTo ? QStringLiteral("a datagram of %1 bytes was answered with its first %2")
                                 .arg(m_nTruncatedSize)
                                 .arg(*m_nTruncatesTo)
                           : QStringLiteral("no datagram of the search came back shorter"));
        Q_EMIT Step(QStringLiteral("UDP: sending two datagrams back to back"));
        TryMerge();
        return;
    }
    // The largest first; after a cut, the size it cut to.
    int nSize = m_nHi > kMaxDatagram ? kMaxDatagram : m_nLo + (m_nHi - m_nLo) / 2;
    // A truncation seen earlier is tried next as a size of its own. With 1500 cut to 1024, the
    // next try is 1024; if 1024 comes back whole, m_nHi becomes 1025 and the search ends.
    if (m_nTruncatesTo && *m_nTruncatesTo > m_nLo && *m_nTruncatesTo < m_nHi)
        nSize = *m_nTruncatesTo;
    ++m_nTries;
    Send({nSize}, m_nTryWaitMs, false, [this, nSize] {
        const int nAnswered = m_try.Answer(0);
        // Only a silent try is repeated, not a failed send or a short echo. The decrement keeps
        // the repeat out of the try count in the report.
        if (nAnswered < 0 && m_try.nSendFailed == 0 && !m_bRetried) {
            m_bRetried = true; // one loss is not the device's limit
            --m_nTries;
            SearchLargest();
            return;
        }
        m_bRetried = false;
        if (nAnswered == nSize) {
            m_nLo = nSize;
            // Every larger datagram is cut to this size: none of them comes back whole.
            if (m_nTruncatesTo == nSize)
                m_nHi = nSize + 1;
        } else {
            // A short or missing echo lowers the upper bound. Only the longest truncation is kept,
            // together with the size that produced it.
            m_nHi = nSize;
            if (nAnswered >= 0 && (!m_nTruncatesTo || nAnswered > *m_nTruncatesTo)) {
                m_nTruncatesTo = nAnswered;
                m_nTruncatedSize = nSize;
            }
        }
        SearchLargest();
    });
}

void CUdpProbe::TryMerge() {
    // Both datagrams are at most kMergeSize and at least 1 byte. They carry different sequence
    // numbers, so a joined echo cannot match one datagram twice.
    const int nSize = std::clamp(m_nLo, 1, kMergeSize);
    Send({nSize, nSize}, m_nTryWaitMs, true, [this, nSize] {
        // The result is null and shown as "unknown" when neither datagram came back.
        const bool bNone = m_try.Answer(0) < 0 && m_try.Answer(1) < 0;
        const QString strHow = QStringLiteral("two datagrams of %1 bytes sent back to back: %2")
                                   .arg(nSize)
                                   .arg(m_try.bMerged ? QStringLiteral("one echo held both")
                                        : bNone       ? QStringLiteral("neither came back")
                                                : QStringLiteral("each came back on its own"));
        m_side.Add(QStringLiteral("merges"), QStringLiteral("Merges datagrams"),
                   bNone ? QJsonValue(QJsonValue::Null) : QJsonValue(m_try.bMerged),
                   bNone ? QStringLiteral("unknown")
                         : (m_try.bMerged ? QStringLiteral("yes") : QStringLiteral("no")),
                   strHow);
        Q_EMIT Step(QStringLiteral("UDP: growing a burst until one is lost"));
        GrowBurst();
    });
}

// Doubles the burst until one loses a datagram, then halves the gap to within an eighth.
void CUdpProbe::GrowBurst() {
    // The bisection stops once the gap between bad and good is no more than good/8 + 1. With good
    // 104 and bad 112, the gap of 8 is at most 14, so it is done.
    const bool bDone = m_bOwnBufferFull || (m_nBurstBad == 0 && m_nBurstGood >= kMaxBurst) ||
                       (m_nBurstBad > 0 && m_nBurstBad - m_nBurstGood <= m_nBurstGood / 8 + 1);
    const int nSize = std::clamp(m_nLo, 1, kBurstSize);
    if (bDone) {
        QString strHow = QStringLiteral("back-to-back bursts of %1-byte datagrams, doubled "
                                        "until one lost any: ")
                             .arg(nSize);
        if (m_bOwnBufferFull)
            strHow += QStringLiteral("our own socket took no more than %1").arg(m_nBurstGood);
        else if (m_nBurstBad == 0)
            strHow += QStringLiteral("no loss up to the largest burst tried");
        else
            strHow +=
                QStringLiteral("%1 came back whole, %2 did not").arg(m_nBurstGood).arg(m_nBurstBad);
        m_side.Add(QStringLiteral("burst_without_loss"), QStringLiteral("Burst without loss"),
                   m_nBurstGood, QStringLiteral("%1 datagrams").arg(m_nBurstGood), strHow);
        AddSourceFinding();
        End();
        return;
    }
    // Bursts double while none has lost anything, then split the gap. With good 64 and bad 128 the
    // next burst is 96; if that is whole, the next is 112.
    const int nBurst =
        m_nBurstBad == 0 ? m_nBurstGood * 2 : m_nBurstGood + (m_nBurstBad - m_nBurstGood) / 2;
    Send(std::vector<int>(size_t(nBurst), nSize), m_nTryWaitMs, false, [this, nBurst] {
        // A send refused by our own socket proves nothing about the device, so the search stops
        // with the last good burst as the finding.
        if (m_try.nSendFailed > 0)
            m_bOwnBufferFull = true;
        else if (m_try.AllWhole())
            m_nBurstGood = nBurst;
        else
            m_nBurstBad = nBurst;
        GrowBurst();
    });
}

void CUdpProbe::AddSourceFinding() {
    const QString strTo = HostPort(m_address, m_nPort);
    m_side.Add(QStringLiteral("answers_from_other_address"), QStringLiteral("Answers from"),
               bool(m_otherSource),
               m_otherSource ? QStringLiteral("another address: %1").arg(*m_otherSource)
                             : QStringLiteral("the address asked"),
               m_otherSource
                   ? QStringLiteral("read with their source on an unconnected socket: echoes of "
                                    "datagrams sent to %1 came from %2; a connected socket "
                                    "would drop them")
                         .arg(strTo, *m_otherSource)
                   : QStringLiteral("read with their source on an unconnected socket: every echo "
                                    "came from %1")
                         .arg(strTo));
}

// An empty strError stands for a finished run. Cancel comes before Finished, so whatever handles
// the signal finds the probe already stopped.
void CUdpProbe::End(const QString& strError) {
    m_side.strError = strError;
    Cancel();
    Q_EMIT Finished();
}
