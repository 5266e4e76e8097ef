/*
 * Describes the window's current test as a zentap-cli command. DescribeWindowRun gathers a
 * CWindowRun from the view's state, the host's last dialog answers and the stored profile values.
 * CliArguments turns that run into an argument list, CliCommandLine quotes the list for a shell,
 * and RunMeta turns the same run into JSON metadata. The last test command picks the transport,
 * and the stored advanced settings join as the last options.
 */
#include "app/cli_invocation.h"

#include "app/advanced_settings.h"
#include "app/widget_host.h"
#include "dialogs/dialog_settings.h"
#include "engine/zentap_view.h"
#include "view/resource.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
QString ShellQuoted(const QString& strArg) {
    // Arguments made only of these characters need no quoting. Any other character, or an empty
    // argument, gets single quotes.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_@%+=:,./\\[\\]-]+$"));
    if (safe.match(strArg).hasMatch())
        return strArg;
    QString strQuoted = strArg;
    // Each quote inside is closed, escaped and reopened, so it's becomes 'it'\''s'.
    strQuoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + strQuoted + QLatin1Char('\'');
}

bool IsUdpTest(unsigned nID) {
    return nID == ID_UDP_FILE_TEST || nID == ID_UDP_REPEAT_TEST;
}

bool IsTcpTest(unsigned nID) {
    return nID == ID_TCP_FILE_TEST || nID == ID_TCP_REPEAT_TEST;
}
} // namespace

CJsonMeta RunMeta(const CWindowRun& run) {
    CJsonMeta meta;
    meta.strMode = run.bTcp ? QStringLiteral("tcp") : QStringLiteral("udp");
    meta.strPeer = run.bListen ? QStringLiteral("listening on %1").arg(run.nListenPort)
                               : HostPort(run.strPeerHost, run.nPeerPort);
    meta.settings[QStringLiteral("file")] = run.strFile;
    // An infinite run has a null round count.
    meta.settings[QStringLiteral("rounds")] = run.bInfinite ? QJsonValue() : qint64(run.nRounds);
    if (!run.bTcp)
        meta.settings[QStringLiteral("local_port")] = qint64(run.nUdpLocalPort);
    // Knobs are added last, so a knob with the same name as an earlier key replaces its value.
    for (const auto& [strName, strValue] : run.knobs)
        meta.settings[strName] = strValue;
    meta.limits = LimitsJson(run.limits);
    return meta;
}

QString HostPort(const QString& strHost, long nPort) {
    // An IPv6 literal takes brackets, as HOST:PORT options read it.
    const QString strShownHost = strHost.contains(QLatin1Char(':'))
                                     ? QLatin1Char('[') + strHost + QLatin1Char(']')
                                     : strHost;
    return strShownHost + QLatin1Char(':') + QString::number(nPort);
}

CWindowRun DescribeWindowRun(const CZentapView& view, CWidgetHost& host, unsigned nLastTest,
                             const CLimits& limits, std::optional<bool> bTcpUnlinked) {
    CWindowRun run;
    run.limits = limits;
    const CZentapState& state = view.State();
    // Unlinked means no TCP connection, no listening socket and no UDP peer.
    const bool bUnlinked = !state.m_bConnected && !state.m_bListening && !state.m_bUdpPeerSet;
    // The caller's choice overrides the view's mode only when nothing is linked.
    const bool bTcpMode = bUnlinked && bTcpUnlinked ? *bTcpUnlinked : state.m_bTcpMode;
    // A TCP or UDP test command decides the transport; any other command follows the mode.
    run.bTcp = IsTcpTest(nLastTest) || (!IsUdpTest(nLastTest) && bTcpMode);
    CProfile& profile = host.GetProfile();
    // Listening now, or a remembered listen answer, makes the run a listening one. The live
    // socket's port wins over the remembered port.
    if (run.bTcp && (view.State().m_bListening || host.LastTcpListen())) {
        run.bListen = true;
        run.nListenPort = view.State().m_bListening ? view.State().m_sockListen.GetLocalPort()
                                                    : long(*host.LastTcpListen());
    } else if (run.bTcp) {
        const CPeerDlgData& peer = host.LastTcpPeer();
        // An empty peer address from the dialog falls back to the profile's stored peer, or to its
        // default.
        run.strPeerHost =
            peer.strPeerIp.isEmpty()
                ? profile.GetProfileString(g_strSection, g_strTcpDestIp, g_strDefaultPeerIp)
                : peer.strPeerIp;
        run.nPeerPort =
            peer.strPeerIp.isEmpty()
                ? long(profile.GetProfileInt(g_strSection, g_strTcpDestPort, g_nDefaultTcpPeerPort))
                : long(peer.nPeerPort);
    } else {
        run.strPeerHost =
            view.State().m_bUdpPeerSet
                ? view.State().m_strUdpPeerIp
                : profile.GetProfileString(g_strSection, g_strUdpDestIp, g_strDefaultPeerIp);
        run.nPeerPort = view.State().m_bUdpPeerSet
                            ? long(view.State().m_nUdpPeerPort)
                            : long(profile.GetProfileInt(g_strSection, g_strUdpDestPortPeer,
                                                         g_nDefaultUdpPeerPort));
        run.nUdpLocalPort = long(host.LastUdpPort().nPort);
    }
    if (view.State().m_bFileLoaded)
        run.strFile = view.State().m_strFilePath;
    // Only the repeat tests carry a count, raised to at least one.
    if (nLastTest == ID_TCP_REPEAT_TEST || nLastTest == ID_UDP_REPEAT_TEST)
        run.nRounds = std::max(1u, host.LastTestCount());
    run.bInfinite = nLastTest == ID_INFINITE_TEST;
    // The advanced settings come from the stored profile, filtered to those the transport takes.
    run.knobs = AdvancedArguments(LoadAdvanced(profile), run.bTcp);
    return run;
}

QStringList CliArguments(const CWindowRun& run) {
    QStringList args{run.bTcp ? QStringLiteral("tcp") : QStringLiteral("udp")};
    if (run.bTcp && run.bListen)
        args << QStringLiteral("--listen") << QString::number(run.nListenPort);
    else if (run.bTcp)
        args << QStringLiteral("--connect") << HostPort(run.strPeerHost, run.nPeerPort);
    else
        args << QStringLiteral("--peer") << HostPort(run.strPeerHost, run.nPeerPort);
    // Only a nonzero local port is passed.
    if (!run.bTcp && run.nUdpLocalPort != 0)
        args << QStringLiteral("--local-port") << QString::number(run.nUdpLocalPort);
    if (!run.strFile.isEmpty())
        args << QStringLiteral("--file") << run.strFile;
    if (run.bInfinite)
        args << QStringLiteral("--infinite");
    else if (run.nRounds > 1)
        args << QStringLiteral("--rounds") << QString::number(run.nRounds);
    // Only the limits a file test knows; loss and round trips are the latency test's.
    if (run.limits.dMinEchoMbps)
        args << QStringLiteral("--min-echo-mbps")
             << QString::number(*run.limits.dMinEchoMbps, 'g', 12);
    if (run.limits.dMinSendMbps)
        args << QStringLiteral("--min-send-mbps")
             << QString::number(*run.limits.dMinSendMbps, 'g', 12);
    if (run.limits.dMinRoundTripMbps)
        args << QStringLiteral("--min-round-trip-mbps")
             << QString::number(*run.limits.dMinRoundTripMbps, 'g', 12);
    if (run.limits.nMaxMismatches > 0)
        args << QStringLiteral("--max-mismatches") << QString::number(run.limits.nMaxMismatches);
    // Each knob becomes a --name option followed by its value.
    for (const auto& [strName, strValue] : run.knobs)
        args << QStringLiteral("--") + strName << strValue;
    return args;
}

QString CliCommandLine(const CWindowRun& run) {
    QStringList words{QStringLiteral("zentap-cli")};
    // Each argument is quoted on its own, so a file path with spaces stays one shell word.
    for (const QString& strArg : CliArguments(run))
        words << ShellQuoted(strArg);
    return words.join(QLatin1Char(' '));
}
