#include "engine/payload.h"
#include "view_rig.h"
#include "view_test_seam.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

namespace {

constexpr quint32 kSeed = 20240611;
constexpr qsizetype kMaxSize = 200000;

// One flipped byte, or none: where, and the byte the echo carries there.
struct CFlip {
    qint64 nAt = -1;
    char chTo = 0;
};

QByteArray RandomBytes(QRandomGenerator& rng, qsizetype nSize) {
    QByteArray data(nSize, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32*>(data.data()), nSize / 4);
    for (qsizetype i = nSize / 4 * 4; i < nSize; ++i)
        data[i] = char(rng.bounded(256));
    return data;
}

// An echo flipped at one random byte, to any other value.
CFlip RandomFlip(QRandomGenerator& rng, qsizetype nSize, const QByteArray& payload) {
    CFlip flip;
    flip.nAt = rng.bounded(qint64(nSize));
    flip.chTo = char(payload[flip.nAt] ^ char(1 + rng.bounded(255)));
    return flip;
}

// Chunk sizes that split nSize bytes the way a stream may deliver them: from single bytes
// to the whole echo at once, with the largest piece chosen per case.
QList<qsizetype> RandomChunks(QRandomGenerator& rng, qsizetype nSize) {
    static const qsizetype kLargest[] = {16, 1460, 65536, kMaxSize};
    const qsizetype nLargest = std::max<qsizetype>(kLargest[rng.bounded(4)], nSize / 500);
    QList<qsizetype> chunks;
    for (qsizetype nLeft = nSize; nLeft > 0;) {
        const qsizetype n = std::min(nLeft, 1 + qsizetype(rng.bounded(qint64(nLargest))));
        chunks.append(n);
        nLeft -= n;
    }
    return chunks;
}

} // namespace

class CTestReceiveProperty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void compareFollowsEveryChunking();
    void viewVerifiesEveryChunking();
};

void CTestReceiveProperty::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    qInfo("seed %u", kSeed);
}

// The receive path's accounting: each arrival compared where the previous one ended, the
// offset advanced by the arrival's length, the round over once the file is reached.
void CTestReceiveProperty::compareFollowsEveryChunking() {
    QRandomGenerator rng(kSeed);
    for (int nCase = 0; nCase < 6000; ++nCase) {
        const qsizetype nSize = 1 + rng.bounded(qint64(kMaxSize));
        const QByteArray payload = RandomBytes(rng, nSize);
        QByteArray echo = payload;
        const CFlip flip = nCase % 2 ? RandomFlip(rng, nSize, payload) : CFlip();
        if (flip.nAt >= 0)
            echo[flip.nAt] = flip.chTo;

        // Every arrival that reports a mismatch: where it started, how long it was, and what
        // the compare found in it.
        struct CReport {
            quint32 nStart;
            qsizetype nLength;
            qsizetype nBad;
            char chReceived;
        };
        std::vector<CReport> reports;
        quint32 nOffset = 0;
        for (const qsizetype nChunk : RandomChunks(rng, nSize)) {
            // An arrival is never handled after the round has ended.
            QVERIFY(nOffset < nSize);
            const QByteArray arrival = QByteArray::fromRawData(echo.constData() + nOffset, nChunk);
            const qsizetype nBad = CompareEcho(arrival, payload, nOffset);
            if (nBad >= 0)
                reports.push_back({nOffset, nChunk, nBad, arrival[nBad]});
            nOffset += quint32(nChunk);
        }
        const QByteArray strCase = QStringLiteral("case %1, size %2, flip at %3")
                                       .arg(nCase)
                                       .arg(nSize)
                                       .arg(flip.nAt)
                                       .toUtf8();
        QCOMPARE(nOffset, quint32(nSize));
        QVERIFY2(reports.size() == (flip.nAt >= 0 ? 1u : 0u), strCase.constData());
        if (flip.nAt < 0)
            continue;
        const CReport& report = reports.front();
        QVERIFY2(flip.nAt >= report.nStart && flip.nAt < report.nStart + report.nLength,
                 strCase.constData());
        QCOMPARE(report.nStart + report.nBad, flip.nAt);
        QCOMPARE(report.chReceived, flip.chTo);
    }
}

// The same through the real view and sockets: the device splits its echo into random pieces
// (the socket may merge them again) and flips one byte in every other round.
void CTestReceiveProperty::viewVerifiesEveryChunking() {
    QRandomGenerator rng(kSeed + 1);
    CViewRig rig;
    CEchoDevice device;
    const quint16 nPort = StartEcho(device, true);
    QVERIFY2(nPort != 0, qPrintable(device.ErrorString()));
    RIG_CHECK(rig.ConnectTcp(nPort));
    rig.m_host.m_boxes.clear();

    qint64 nStreamOffset = 0; // the device counts its faults over the connection's stream
    for (int nCase = 0; nCase < 400; ++nCase) {
        const qsizetype nSize = 1 + rng.bounded(qint64(kMaxSize));
        const QByteArray payload = RandomBytes(rng, nSize);
        CEchoFaults faults;
        const qint64 nFlip = nCase % 2 ? rng.bounded(qint64(nSize)) : -1;
        if (nFlip >= 0)
            faults.nFlipOffset = nStreamOffset + nFlip;
        const qsizetype nPieces = 1 + rng.bounded(8);
        for (qsizetype i = 0; i < nPieces; ++i)
            faults.splitSizes.append(
                int(1 + nSize / 16 + rng.bounded(qint64(nSize / nPieces + 1))));
        device.SetFaults(faults);

        RIG_CHECK(rig.LoadFile(payload));
        const qsizetype nBoxes = rig.m_host.m_boxes.size();
        rig.m_view.OnCommand(ID_TCP_FILE_TEST);
        QVERIFY(rig.WaitForReports(nCase + 1));
        QCOMPARE(rig.m_reported.size(), nCase + 1);
        QTRY_VERIFY(!Seam(rig.m_view).m_bSending);
        QCOMPARE(rig.m_reported.last().at(2).toUInt(), quint32(nSize));

        const auto& bad = rig.m_view.GetMismatches();
        QCOMPARE(rig.m_host.m_boxes.size() - nBoxes, qsizetype(bad.size()));
        if (nFlip < 0) {
            QVERIFY2(bad.empty(), qPrintable(QStringLiteral("case %1").arg(nCase)));
        } else {
            QCOMPARE(bad.size(), size_t(1));
            QCOMPARE(qint64(bad[0].nOffset), nFlip);
            QCOMPARE(bad[0].byExpected, std::uint8_t(payload[nFlip]));
            QCOMPARE(bad[0].byReceived, std::uint8_t(~payload[nFlip]));
        }
        nStreamOffset += nSize;
    }
}

QTEST_GUILESS_MAIN(CTestReceiveProperty)
#include "tst_receive_property.moc"
