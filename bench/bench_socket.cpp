// Echo throughput of the socket component against the reference client, both talking to the
// built-in echo device in a thread of its own: shows whether the socket layer is the bottleneck.
//   bench_socket [--mib N] [--runs N]
#include "echo/echo_device.h"
#include "net/winsock_control.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Byte i is (i*13 + i/509) & 0xFF, so i=1 gives 13 and i=509 gives 218; the i/509 term moves the
// sequence every 509 bytes, so it does not simply repeat every 256 bytes and a chunk compared at a
// wrong offset is likely to differ.
QByteArray Pattern(qsizetype nSize) {
    QByteArray data(nSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < nSize; ++i)
        data[i] = char((i * 13 + i / 509) & 0xFF);
    return data;
}

// Bits per second in units of 1048576 bits: 64 MiB echoed in 4 s gives 67108864*8/4/1048576 = 128.
double Mbps(qsizetype nBytes, Clock::duration elapsed) {
    return double(nBytes) * 8.0 / std::chrono::duration<double>(elapsed).count() / 1048576.0;
}

// One echo of the payload through the socket component, received and compared as the
// engine does: a compare per arrival against the payload at the running offset.
double RunComponent(quint16 nPort, const QByteArray& payload) {
    CMSWinsockControl sock(CMSWinsockControl::sckTCPProtocol);
    QEventLoop loop;
    qsizetype nReceived = 0;
    bool bOk = true;
    Clock::time_point start;
    Clock::time_point end;
    // The clock starts only once the link is up, so connection setup is left out of the figure.
    QObject::connect(&sock, &CMSWinsockControl::Connected, &loop, [&] {
        start = Clock::now();
        sock.SendData(payload);
    });
    // The size check comes before memcmp so a chunk running past the payload is never compared
    // outside it; once bOk is false it stays false while bytes are still counted.
    QObject::connect(&sock, &CMSWinsockControl::DataArrival, &loop, [&](long nBytes) {
        const QByteArray chunk = sock.GetData(nBytes);
        bOk = bOk && nReceived + chunk.size() <= payload.size() &&
              std::memcmp(chunk.constData(), payload.constData() + nReceived, chunk.size()) == 0;
        nReceived += chunk.size();
        if (nReceived >= payload.size()) {
            end = Clock::now();
            loop.quit();
        }
    });
    // An error also ends the loop, so exec below always returns on failure.
    QObject::connect(&sock, &CMSWinsockControl::Error, &loop, [&] {
        bOk = false;
        end = Clock::now();
        loop.quit();
    });
    sock.Connect("127.0.0.1", nPort);
    loop.exec();
    // -1 marks a failed run for main, which treats a median at or below zero as failure.
    if (!bOk || nReceived != payload.size())
        return -1;
    return Mbps(nReceived, end - start);
}

double RunReference(quint16 nPort, const QString& strFile) {
    QProcess ref;
    // Runs the reference client in tcp mode on the same file and device, allowing it 120 s; a
    // timeout or non-zero exit gives -1.
    ref.start(ZENTAP_REF_CLIENT, {"tcp", "127.0.0.1", QString::number(nPort), strFile});
    if (!ref.waitForFinished(120000) || ref.exitCode() != 0)
        return -1;
    const QByteArray line = ref.readAllStandardOutput();
    const qsizetype nAt = line.indexOf("echo_mbps=");
    // The offset 10 skips "echo_mbps=", and the text up to the next space is the figure:
    // "echo_mbps=812.50 bytes=..." gives 812.5.
    return nAt < 0 ? -1 : line.mid(nAt + 10).split(' ').first().toDouble();
}

// Takes values by copy and returns the upper middle for an even count (4 values give index 2); it
// needs a non-empty vector.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"mib", "Payload size in MiB.", "n", "64"});
    parser.addOption({"runs", "Runs of each client.", "n", "5"});
    parser.process(app);
    // A non-numeric or zero --mib gives nSize 0, which shows help and exits with 2; --runs is
    // raised to at least 1.
    const qsizetype nSize = parser.value("mib").toLongLong() * 1024 * 1024;
    const int nRuns = std::max(1, parser.value("runs").toInt());
    if (nSize <= 0)
        parser.showHelp(2);

    const QByteArray payload = Pattern(nSize);
    // The payload goes to a temporary file so the reference client echoes exactly the same bytes.
    QTemporaryFile file;
    if (!file.open() || file.write(payload) != nSize || !file.flush())
        return 2;

    // The device gets a thread and event loop of its own, as a real device has its own CPU.
    QThread deviceThread;
    auto* pDevice = new CEchoDevice;
    pDevice->moveToThread(&deviceThread);
    // deleteLater on finished destroys the device in its own thread once the loop stops.
    QObject::connect(&deviceThread, &QThread::finished, pDevice, &QObject::deleteLater);
    deviceThread.start();
    quint16 nPort = 0;
    // The blocking call runs ListenTcp on the device thread and waits, so nPort is set before the
    // runs; a port of 0 skips every run and ends as failure.
    QMetaObject::invokeMethod(
        pDevice, [&] { nPort = pDevice->ListenTcp(); }, Qt::BlockingQueuedConnection);

    std::vector<double> component;
    std::vector<double> reference;
    for (int i = 0; nPort != 0 && i < nRuns; ++i) {
        component.push_back(RunComponent(nPort, payload));
        reference.push_back(RunReference(nPort, file.fileName()));
        std::printf("run %d: component_mbps=%.1f ref_mbps=%.1f\n", i + 1, component.back(),
                    reference.back());
    }
    deviceThread.quit();
    deviceThread.wait();
    // Both vectors hold one entry per run, so checking component covers both before Median indexes
    // them.
    if (component.empty() || Median(component) <= 0 || Median(reference) <= 0) {
        std::fprintf(stderr, "bench_socket: a run failed\n");
        return 1;
    }
    const double dComponent = Median(component);
    const double dReference = Median(reference);
    std::printf("bytes=%lld runs=%d component_mbps=%.1f ref_mbps=%.1f ratio=%.3f\n",
                (long long)nSize, nRuns, dComponent, dReference, dComponent / dReference);
    return 0;
}
