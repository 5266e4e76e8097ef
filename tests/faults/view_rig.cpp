/*
 * Implements the rig's helpers: a byte pattern for test files, a wait for round reports, and file
 * loading and TCP connecting through answers queued on the host before the command that asks for
 * them. It also reads and checks the round report in the host's log, and runs fresh TCP and UDP
 * rounds that must verify cleanly.
 */
#include "view_rig.h"

#include "echo_device.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

QByteArray TestBytes(qsizetype nSize, int nSeed) {
    QByteArray data(nSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < nSize; ++i)
        data[i] = char((i * 7 + i / 251 + nSeed) & 0xFF);
    return data;
}

bool CViewRig::WaitForReports(qsizetype n, int nTimeoutMs) {
    const QDeadlineTimer deadline(nTimeoutMs);
    // Each wait returns at the next report or at the remaining time, so the loop gathers reports
    // until there are n or the deadline passes.
    while (reports.size() < n && !deadline.hasExpired())
        reports.wait(int(deadline.remainingTime()));
    return reports.size() >= n;
}

void CViewRig::LoadFile(const QByteArray& data) {
    // A new name on every call, so a later file never overwrites an earlier one in the same run.
    static int s_nFile = 0;
    // The written file's answer is queued before ID_FILE_OPEN asks for a file.
    host.m_fileAnswers.push_back(
        host.WriteFile(QStringLiteral("payload%1.bin").arg(++s_nFile), data));
    view.OnCommand(ID_FILE_OPEN);
    QVERIFY(view.m_bFileLoaded);
    QCOMPARE(view.m_nFileSize, quint32(data.size()));
}

void CViewRig::ConnectTcp(quint16 nPort) {
    host.m_peerAnswers.push_back({true, QStringLiteral("127.0.0.1"), nPort});
    view.OnCommand(ID_TCP_CONNECT);
    QTRY_VERIFY(view.m_bConnected);
    QCOMPARE(host.m_boxes.last().strText, QStringLiteral("Connected"));
}

qsizetype CViewRig::BoxCount(const QString& strText) const {
    return host.BoxTexts().count(strText);
}

qint64 CViewRig::EchoedCount() const {
    // The first matching log line wins, and its number in parentheses is the echo count.
    static const QRegularExpression re(QStringLiteral("^Varnix Recv: .*\\((\\d+) bytes, "));
    for (const QString& strLine : host.LogLines()) {
        const QRegularExpressionMatch match = re.match(strLine);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return -1;
}

void CViewRig::CheckReport(quint32 nFileSize, qint64 nEchoed) const {
    const QStringList lines = host.LogLines();
    // A report is three lines: the send line with the file size, the echo line, then 60 dashes.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("[1] Varnix Send: ")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("(%1 bytes, ").arg(nFileSize)), qPrintable(lines[0]));
    QCOMPARE(EchoedCount(), nEchoed);
    QCOMPARE(lines[2], QString(60, QLatin1Char('-')));
}

void CViewRig::CheckFreshTcpRound() {
    // Closes any link the fault left up, so the fresh device starts from a closed view.
    if (view.m_bConnected || view.m_bListening)
        view.OnCommand(ID_TCP_CLOSE);
    CEchoDevice device;
    const quint16 nPort = device.ListenTcp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    ConnectTcp(nPort);
    const QByteArray data = TestBytes(64 * 1024, 3);
    LoadFile(data);
    // Counts taken before the round, so only the boxes and reports it adds are checked.
    const qsizetype nBoxes = host.m_boxes.size();
    const qsizetype nReports = reports.size();
    view.OnCommand(ID_TCP_FILE_TEST);
    QVERIFY(WaitForReports(nReports + 1));
    QTRY_VERIFY(!view.m_bSending);
    QCOMPARE(host.m_boxes.size(), nBoxes);
    QVERIFY(view.GetMismatches().empty());
    CheckReport(quint32(data.size()), data.size());
}

void CViewRig::CheckFreshUdpRound() {
    CEchoDevice device;
    const quint16 nPort = device.BindUdp();
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    const QByteArray data = TestBytes(5000, 5);
    LoadFile(data);
    host.m_peerAnswers.push_back({false, QStringLiteral("127.0.0.1"), nPort});
    const qsizetype nBoxes = host.m_boxes.size();
    const qsizetype nReports = reports.size();
    view.OnCommand(ID_UDP_FILE_TEST);
    QVERIFY(WaitForReports(nReports + 1));
    QCOMPARE(host.m_boxes.size(), nBoxes);
    QVERIFY(view.GetMismatches().empty());
    QVERIFY(!view.m_bSending);
    QCOMPARE(device.DatagramsReceived(), 4);
    CheckReport(quint32(data.size()), data.size());
}
