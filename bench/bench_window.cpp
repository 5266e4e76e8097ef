// One TCP file round in the window, as a user runs it under the offscreen platform: the
// connect and file-test commands through their actions, their dialogs accepted as proposed.
// Prints the round's echo figure in the form of zentap-cli's report, so bench/run can hold
// the window against the command line on the same echo service.
//   bench_window --connect HOST:PORT --file PATH
// Or the window's UDP ping against its own latency test on one echo service, both at one
// request a second with 64-byte payloads; prints each one's median round trip:
//   bench_window --ping HOST:PORT --count N
//   ping_p50_us=<float> latency_p50_us=<float> replies=<n> samples=<n>
#include "app/latency_command.h"
#include "app/main_frame.h"
#include "app/widget_host.h"
#include "engine/zentap_view.h"
#include "view/profile.h"
#include "view/resource.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Accepts every modal window as it opens (the peer dialog with its proposal, the
// "Connected" box), from inside the modal's own loop.
void AcceptModals(QTimer& timer) {
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            pDialog->accept();
    });
    timer.start(2);
}

double Median(std::vector<double> values) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The ping's replies first (its own timer sends one a second), then the latency test with the
// same pace and size from its dialog, accepted as the profile proposes it.
int RunPingAgainstLatency(QApplication& app, const QString& strHost, unsigned nPort, int nCount) {
    constexpr int kSize = 64;
    QTemporaryDir dir;
    CProfile profile(dir.filePath(QStringLiteral("zentap.ini")));
    const QString strLatency = QStringLiteral("Latency");
    profile.WriteProfileString(strLatency, QStringLiteral("PeerIp"), strHost);
    profile.WriteProfileInt(strLatency, QStringLiteral("PeerPort"), int(nPort));
    profile.WriteProfileInt(strLatency, QStringLiteral("Count"), nCount);
    profile.WriteProfileString(strLatency, QStringLiteral("IntervalMs"), QStringLiteral("1000"));
    profile.WriteProfileInt(strLatency, QStringLiteral("Size"), kSize);
    CMainFrame frame(profile);
    frame.OnFileNew();
    frame.show();
    CZentapView& view = frame.GetView();
    CLatencyCommand& latency = frame.GetLatency();
    QTimer modals;

    std::vector<double> ping;
    std::vector<double> probe;
    QObject::connect(&view, &CZentapView::PingReplied, &app,
                     [&](int, EPingReply nReply, const QString&, double dRttUs) {
                         if (nReply != EPingReply::Ok || !std::isfinite(dRttUs) ||
                             int(ping.size()) >= nCount)
                             return;
                         ping.push_back(dRttUs);
                         if (int(ping.size()) < nCount)
                             return;
                         view.Stop();
                         QTimer::singleShot(0, &app, [&] {
                             AcceptModals(modals);
                             latency.OnLatencyTest();
                         });
                     });
    QObject::connect(&latency, &CLatencyCommand::Sampled, &app,
                     [&](quint64, quint64 nRttNs) { probe.push_back(double(nRttNs) / 1000); });
    QObject::connect(&latency, &CLatencyCommand::Finished, &app, [&] { app.quit(); });
    QObject::connect(&latency, &CLatencyCommand::Refused, &app, [&](const QString& strWhy) {
        std::fprintf(stderr, "bench_window: the latency test refused: %s\n", qPrintable(strWhy));
        app.exit(2);
    });
    QTimer::singleShot(0, &app, [&] {
        view.OpenUdp(0);
        view.StartPing({strHost, nPort}, kSize, 0);
    });
    const int nLoopExit = app.exec();
    if (nLoopExit != 0)
        return nLoopExit;
    std::printf("ping_p50_us=%.1f latency_p50_us=%.1f replies=%zu samples=%zu\n", Median(ping),
                Median(probe), ping.size(), probe.size());
    return ping.empty() || probe.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("connect"), QStringLiteral("Echo service."), QStringLiteral("HOST:PORT")});
    parser.addOption(
        {QStringLiteral("file"), QStringLiteral("Test file."), QStringLiteral("PATH")});
    parser.addOption(
        {QStringLiteral("ping"), QStringLiteral("UDP echo service."), QStringLiteral("HOST:PORT")});
    parser.addOption({QStringLiteral("count"), QStringLiteral("Replies of each."),
                      QStringLiteral("N"), QStringLiteral("20")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("ping"))) {
        const QString strEcho = parser.value(QStringLiteral("ping"));
        const qsizetype nAt = strEcho.lastIndexOf(QLatin1Char(':'));
        const int nCount = parser.value(QStringLiteral("count")).toInt();
        if (nAt <= 0 || nCount < 1) {
            std::fprintf(stderr, "usage: bench_window --ping HOST:PORT [--count N]\n");
            return 2;
        }
        return RunPingAgainstLatency(app, strEcho.left(nAt), strEcho.mid(nAt + 1).toUInt(), nCount);
    }
    const QString strPeer = parser.value(QStringLiteral("connect"));
    const qsizetype nColon = strPeer.lastIndexOf(QLatin1Char(':'));
    if (nColon <= 0 || !parser.isSet(QStringLiteral("file"))) {
        std::fprintf(stderr, "usage: bench_window --connect HOST:PORT --file PATH\n");
        return 2;
    }

    QTemporaryDir dir;
    CProfile profile(dir.filePath(QStringLiteral("zentap.ini")));
    const QString strSection = QStringLiteral("Zentap");
    profile.WriteProfileString(strSection, QStringLiteral("TCP_DEST_IP"), strPeer.left(nColon));
    profile.WriteProfileInt(strSection, QStringLiteral("TCP_DEST_Port"),
                            strPeer.mid(nColon + 1).toUInt());
    CMainFrame frame(profile);
    frame.OnFileNew();
    frame.show();
    CZentapView& view = frame.GetView();
    QTimer modals;
    AcceptModals(modals);

    int nExit = 1;
    bool bStarted = false;
    // After the link handler, its "Connected" box closed: the file test, as from the toolbar.
    QObject::connect(&view, &CZentapView::StateChanged, &app, [&] {
        if (bStarted || !view.State().m_bConnected)
            return;
        bStarted = true;
        modals.stop();
        frame.LoadTestFile(parser.value(QStringLiteral("file")));
        frame.GetCommandAction(ID_TCP_FILE_TEST)->trigger();
    });
    QObject::connect(&view, &CZentapView::LinkFailed, &app, [&] {
        std::fprintf(stderr, "bench_window: the link failed\n");
        app.exit(2);
    });
    QObject::connect(&view, &CZentapView::RoundFinished, &app, [&](const CRoundOutcome& round) {
        std::printf("Varnix Recv: %.4f Mbps(%llu bytes, %.4f sec)\n", round.dRecvMbps,
                    static_cast<unsigned long long>(round.nEchoed), round.dRecvSec);
        nExit = round.nVerdict == ERoundVerdict::Verified ? 0 : 1;
        app.quit();
    });
    QTimer::singleShot(0, &app, [&] { frame.GetCommandAction(ID_TCP_CONNECT)->trigger(); });
    const int nLoopExit = app.exec();
    return nLoopExit != 0 ? nLoopExit : nExit;
}
