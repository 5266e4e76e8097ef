// One TCP file round in the window, as a user runs it under the offscreen platform: the
// connect and file-test commands through their actions, their dialogs accepted as proposed.
// Prints the round's echo figure in the form of zentap-cli's report, so bench/run can hold
// the window against the command line on the same echo service.
//   bench_window --connect HOST:PORT --file PATH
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
#include <cstdio>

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
    parser.process(app);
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
        frame.GetHost().SetPendingOpenPath(parser.value(QStringLiteral("file")));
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
