/*
 * Turns the advanced-settings dialog's text fields into knobs and hands them to the view.
 * CheckAdvanced parses the fields through ReadKnobs, AdvancedArguments lists them as command-line
 * pairs, and CAdvancedSettings keeps the parsed copy in m_knobs. Reload sets m_bPending and calls
 * ApplyWhenIdle, which holds back while a round is in flight. Each StateChanged from the view then
 * tries again until the pending settings are applied. Socket read-backs are reported on link up
 * for TCP, and on the first finished round for UDP.
 */
#include "app/advanced_settings.h"

#include "engine/zentap_view.h"

#include <QStringList>

namespace {

// A round counts as in flight in any of these four phases, and settings are held back through all
// of them.
bool IsRoundInFlight(const CZentapView& view) {
    using EPhase = CZentapView::EPhase;
    const EPhase nPhase = view.Phase();
    return nPhase == EPhase::RoundSending || nPhase == EPhase::EchoPending ||
           nPhase == EPhase::PatternOwed || nPhase == EPhase::Ping;
}

// True while any of the TCP, listening or UDP sockets is not closed. Those sockets keep the
// options they were made with.
bool IsAnySocketOpen(const CZentapState& state) {
    return state.m_sockTcp.GetState() != CMSWinsockControl::sckClosed ||
           state.m_sockListen.GetState() != CMSWinsockControl::sckClosed ||
           state.m_sockUdp.GetState() != CMSWinsockControl::sckClosed;
}

// What a socket takes only when it is made, as opposed to pacing and the write size.
bool SameSocketOptions(const CSocketSettings& a, const CSocketSettings& b) {
    return a.bindAddr == b.bindAddr && a.bNoDelay == b.bNoDelay && a.nSndBuf == b.nSndBuf &&
           a.nRcvBuf == b.nRcvBuf && a.nTos == b.nTos && a.nMss == b.nMss;
}

} // namespace

QString CheckAdvanced(const CAdvancedDlgData& data, unsigned nWhich, const QString& strPeerHost,
                      const QString& strPeerName, CKnobs* pKnobs) {
    // Blank or whitespace-only fields read as unset, so ReadKnobs leaves their defaults.
    const CKnobLookup lookup = [&data](const QString& strName) -> std::optional<QString> {
        const QString strValue = data.value(strName).trimmed();
        return strValue.isEmpty() ? std::nullopt : std::optional<QString>(strValue);
    };
    CKnobs knobs;
    QString strError;
    if (!ReadKnobs(lookup, nWhich, strPeerHost, strPeerName, knobs, strError))
        return strError;
    // The caller's knobs are written only when every field was read without error.
    if (pKnobs != nullptr)
        *pKnobs = knobs;
    return QString();
}

unsigned RunKnobs(bool bTcp) {
    // For example, a TCP run takes the bind, socket, rate and TCP knobs, and never the UDP ones.
    return kBindKnob | kSocketKnobs | kRateKnob | (bTcp ? kTcpKnobs : kUdpKnobs);
}

QList<QPair<QString, QString>> AdvancedArguments(const CAdvancedDlgData& data, bool bTcp) {
    QList<QPair<QString, QString>> args;
    // Pairs come in KnobNames' order. Blank fields are left out, so the command line keeps their
    // defaults.
    for (const QString& strName : KnobNames(RunKnobs(bTcp))) {
        const QString strValue = data.value(strName).trimmed();
        if (!strValue.isEmpty())
            args.append({strName, strValue});
    }
    return args;
}

CAdvancedSettings::CAdvancedSettings(CZentapView& view, CProfile& profile, QObject* pParent)
    : QObject(pParent), m_view(view), m_profile(profile) {
    // A change held back by a round in flight is applied at the first state change that finds the
    // view idle.
    connect(&m_view, &CZentapView::StateChanged, this, [this] {
        if (m_bPending)
            ApplyWhenIdle();
    });
    connect(&m_view, &CZentapView::LinkUp, this, &CAdvancedSettings::OnLinkUp);
    connect(&m_view, &CZentapView::RoundFinished, this, &CAdvancedSettings::OnRoundFinished);
    // A closed UDP link ends its socket, so the next one made shows its read-back again.
    connect(&m_view, &CZentapView::LinkClosed, this, [this](bool bUdp) {
        if (bUdp)
            m_bUdpShown = false;
    });
}

void CAdvancedSettings::OnAdvancedSettings(QWidget* pParent) {
    // The dialog checks with the window's knobs and no peer, so any address family and the widest
    // datagram limit pass.
    const auto check = [](const CAdvancedDlgData& data) { return CheckAdvanced(data); };
    if (RunAdvancedDlg(pParent, m_profile, check))
        Reload();
}

void CAdvancedSettings::Reload() {
    CKnobs knobs;
    if (const QString strWhy =
            CheckAdvanced(LoadAdvanced(m_profile), kWindowKnobs, QString(), QString(), &knobs);
        !strWhy.isEmpty())
        Q_EMIT Notice(tr("Advanced Settings: %1; the stored settings are not used").arg(strWhy));
    // When the stored values are refused, knobs is still default-constructed, since CheckAdvanced
    // fills it only on success.
    m_knobs = knobs;
    m_bPending = true;
    if (IsRoundInFlight(m_view))
        Q_EMIT Notice(tr("Advanced Settings: they apply once the round in flight has ended"));
    ApplyWhenIdle();
}

void CAdvancedSettings::ApplyWhenIdle() {
    if (IsRoundInFlight(m_view))
        return;
    m_bPending = false;
    const CZentapState& state = m_view.State();
    // This is compared before m_applied is overwritten on the next line; swapping the two would
    // always find them equal.
    const bool bSocketsChanged = !SameSocketOptions(m_applied, m_knobs.sockets);
    m_applied = m_knobs.sockets;
    m_view.SetSocketSettings(m_knobs.sockets);
    // A size of zero or less falls back to the view's default.
    m_view.SetDatagramSize(m_knobs.nDatagramSize > 0 ? m_knobs.nDatagramSize
                                                     : CZentapView::kDefaultDatagramSize);
    m_view.SetUdpWindow(m_knobs.nUdpWindow, m_knobs.nWaitMs);
    // The settings changed, so the next UDP round shows what its socket took.
    m_bUdpShown = false;
    // Only source address, buffers and mark are passed on. No-delay and segment size stay at the
    // defaults of a fresh CSocketSettings.
    CSocketSettings latency;
    latency.bindAddr = m_knobs.sockets.bindAddr;
    latency.nSndBuf = m_knobs.sockets.nSndBuf;
    latency.nRcvBuf = m_knobs.sockets.nRcvBuf;
    latency.nTos = m_knobs.sockets.nTos;
    Q_EMIT LatencySocketsChanged(latency);
    // Said only when an already open socket keeps the old options.
    if (bSocketsChanged && IsAnySocketOpen(state))
        Q_EMIT Notice(
            tr("New socket options: they apply from the next connect, listen or UDP open"));
}

void CAdvancedSettings::OnLinkUp() {
    ShowReadBack(false);
}

void CAdvancedSettings::OnRoundFinished(const CRoundOutcome& outcome) {
    // A UDP socket is made by its first send: its round is the first time it can be read.
    if (outcome.bUdp && !m_bUdpShown) {
        m_bUdpShown = true;
        ShowReadBack(true);
    }
}

void CAdvancedSettings::ShowReadBack(bool bUdp) {
    const CMSWinsockControl& sock = bUdp ? m_view.State().m_sockUdp : m_view.State().m_sockTcp;
    QStringList parts;
    for (const CSettingReadBack& setting : sock.AppliedSettings())
        parts << QStringLiteral("%1=%2").arg(setting.strName, setting.value.toString());
    // Nothing is said when the socket reports no applied settings.
    if (!parts.isEmpty())
        Q_EMIT Notice(tr("%1 socket settings in effect: %2")
                          .arg(bUdp ? QStringLiteral("UDP") : QStringLiteral("TCP"),
                               parts.join(QStringLiteral(", "))));
}
