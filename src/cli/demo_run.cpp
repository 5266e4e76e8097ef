#include "cli/demo_run.h"

#include <QFile>
#include <QRandomGenerator>

namespace {
// 1024 * 1024 bytes is a multiple of 4, so fillRange covers the whole buffer in 32-bit words.
constexpr qint64 kFileSize = 1024 * 1024;
constexpr quint32 kTcpRounds = 3;
constexpr quint32 kPingRounds = 3;
} // namespace

CDemoRun::CDemoRun(const CRunPlan& options, CConsoleOutput& out, CProfile& profile)
    : m_options(options), m_out(out), m_profile(profile) {}

bool CDemoRun::Refuse(const QString& strReason) {
    m_strError = strReason;
    m_nExitCode = 2;
    m_out.Message(strReason);
    return false;
}

bool CDemoRun::WriteTestFile() {
    QFile file(m_dir.filePath(QStringLiteral("zentap-demo.bin")));
    // Either an unusable temporary directory or a failed open refuses the demo with exit code 2.
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        return Refuse(
            QStringLiteral("cannot write the demo's test file: %1").arg(file.errorString()));
    }
    // Fixed seed: every demo sends the same bytes, and no two neighbours repeat a period.
    QRandomGenerator random(20240601u);
    QByteArray data(kFileSize, Qt::Uninitialized);
    // 1048576 / 4 = 262144 words fill the buffer exactly, so the uninitialized bytes are all
    // overwritten.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    if (file.write(data) != data.size()) {
        return Refuse(
            QStringLiteral("cannot write the demo's test file: %1").arg(file.errorString()));
    }
    return true;
}

bool CDemoRun::Prepare() {
    if (!WriteTestFile())
        return false;
    if (!m_device.Start()) {
        return Refuse(
            QStringLiteral("cannot start the echo device: %1").arg(m_device.ErrorString()));
    }
    const quint16 nTcp = m_device.TcpPort();
    const quint16 nUdp = m_device.UdpPort();
    m_out.Log(QStringLiteral("Built-in echo device: TCP 127.0.0.1:%1, UDP 127.0.0.1:%2")
                  .arg(nTcp)
                  .arg(nUdp));
    // base carries the user's plan options into every test; only the file, peer, kind and counts
    // are set here.
    CRunPlan base = m_options;
    base.strFile = m_dir.filePath(QStringLiteral("zentap-demo.bin"));
    base.peer = {QStringLiteral("127.0.0.1"), nTcp};
    // tcp and pattern are copied while base still points at the TCP port; the port switches to UDP
    // only afterwards, for udp and ping.
    CRunPlan tcp = base;
    tcp.nKind = CRunPlan::TcpFile;
    tcp.nRounds = kTcpRounds;
    CRunPlan pattern = base;
    pattern.nKind = CRunPlan::TcpPattern;
    base.peer.nPort = nUdp;
    CRunPlan udp = base;
    udp.nKind = CRunPlan::UdpFile;
    CRunPlan ping = base;
    ping.nKind = CRunPlan::Ping;
    ping.nPingCount = kPingRounds;
    m_plans = {tcp, udp, pattern, ping};
    // Kept so that an interruption can report "n of 4 tests not run".
    m_nTestCount = m_plans.size();
    return true;
}

QString CDemoRun::Heading(const CRunPlan& plan) {
    const QString strPeer = FormatHostPort(plan.peer);
    switch (plan.nKind) {
    case CRunPlan::TcpFile:
        return QStringLiteral("== TCP file test, %1 rounds of %2 bytes, %3 ==")
            .arg(plan.nRounds)
            .arg(kFileSize)
            .arg(strPeer);
    case CRunPlan::UdpFile:
        return QStringLiteral("== UDP file test, %1 bytes, %2 ==").arg(kFileSize).arg(strPeer);
    case CRunPlan::TcpPattern:
        // The pattern test's size comes from plan.nSize in the user's options, not from kFileSize.
        return QStringLiteral("== TCP pattern test, %1 bytes, %2 ==").arg(plan.nSize).arg(strPeer);
    // Ping falls out of the switch, so the return after it covers ping and any kind not listed.
    case CRunPlan::Ping:
        break;
    }
    return QStringLiteral("== UDP pattern ping, %1 rounds, %2 ==")
        .arg(plan.nPingCount)
        .arg(strPeer);
}

void CDemoRun::StartNext() {
    // The finished session is destroyed here, outside the signal it emitted.
    m_pSession.reset();
    // For example, an interruption during the second test leaves two plans, which gives
    // "interrupted with 2 of 4 tests not run" and an exit code of at least 1.
    if (m_bInterrupted && !m_plans.isEmpty()) {
        // Tests that never ran verified nothing.
        m_strIncomplete = QStringLiteral("interrupted with %1 of %2 tests not run")
                              .arg(m_plans.size())
                              .arg(m_nTestCount);
        m_out.Message(m_strIncomplete);
        m_nExitCode = std::max(m_nExitCode, 1);
    }
    if (m_plans.isEmpty() || m_bInterrupted) {
        Q_EMIT Finished();
        return;
    }
    const CRunPlan plan = m_plans.takeFirst();
    m_out.Log(Heading(plan));
    m_pSession = std::make_unique<CRunSession>(plan, m_out, m_profile);
    connect(m_pSession.get(), &CRunSession::Finished, this, &CDemoRun::OnSessionFinished);
    m_pSession->Start();
}

void CDemoRun::OnSessionFinished() {
    const CSessionResult& result = m_pSession->Result();
    m_results.append(result.ToJson());
    // std::max keeps the highest code across sessions, so a failing early test is not hidden by a
    // later passing one.
    m_nExitCode = std::max(m_nExitCode, result.ExitCode());
    // The session is still emitting this signal: StartNext, queued, lets it go.
    QMetaObject::invokeMethod(this, &CDemoRun::StartNext, Qt::QueuedConnection);
}

void CDemoRun::Interrupt() {
    m_bInterrupted = true;
    // With no session running, only the flag is set; StartNext reads it.
    if (m_pSession)
        m_pSession->Interrupt();
}

QJsonObject CDemoRun::ToJson() const {
    // ok follows the exit code, so an interruption that left tests unrun reports false.
    QJsonObject json{{QStringLiteral("command"), QStringLiteral("demo")},
                     {QStringLiteral("tests"), m_results},
                     {QStringLiteral("interrupted"), m_bInterrupted},
                     {QStringLiteral("ok"), m_nExitCode == 0}};
    if (!m_strIncomplete.isEmpty())
        json[QStringLiteral("incomplete")] = m_strIncomplete;
    if (!m_strError.isEmpty())
        json[QStringLiteral("error")] = m_strError;
    return json;
}
