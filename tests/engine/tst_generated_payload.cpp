/*
 * Checks the generated payloads. MakeGeneratedPayload must agree with GeneratedByte at every
 * offset. A seeded pseudo-random stream must resist compression while the counting stream
 * compresses well. Each seed must give its own repeatable stream. The view must be able to take a
 * generated payload in place of a file and later give the held file back.
 */
#include "echo_steps.h"
#include "engine/generated_payload.h"
#include "engine/zentap_view.h"
#include "scripted_host.h"
#include "view_rig.h"

#include <QFile>
#include <QTest>

Q_DECLARE_METATYPE(CPayloadSpec)

class CTestGeneratedPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyByteIsMadeAgainFromItsOffset_data();
    void everyByteIsMadeAgainFromItsOffset();
    void seededStreamDoesNotCompress();
    void seedsGiveTheirOwnStreams();
    void generatedPayloadTakesTheFilesPlace();
    void lentPayloadIsGivenBack();
};

void CTestGeneratedPayload::everyByteIsMadeAgainFromItsOffset_data() {
    QTest::addColumn<CPayloadSpec>("spec");
    // Sizes around the generator's 8-byte words, where a tail is made byte by byte.
    for (const quint32 nBytes : {1u, 7u, 8u, 9u, 4099u}) {
        // Spec fields are kind, seed and byte count.
        QTest::addRow("counting, %u", nBytes) << CPayloadSpec{CPayloadSpec::Counting, 0, nBytes};
        QTest::addRow("prng:0, %u", nBytes) << CPayloadSpec{CPayloadSpec::Prng, 0, nBytes};
        QTest::addRow("prng:max, %u", nBytes)
            << CPayloadSpec{CPayloadSpec::Prng, ~quint64(0), nBytes};
    }
}

void CTestGeneratedPayload::everyByteIsMadeAgainFromItsOffset() {
    QFETCH(CPayloadSpec, spec);
    const QByteArray data = MakeGeneratedPayload(spec);
    QCOMPARE(data.size(), qsizetype(spec.nBytes));
    for (quint32 i = 0; i < spec.nBytes; ++i)
        QCOMPARE(data[i], GeneratedByte(spec, i));
    // The counting stream's last byte is the count minus one kept to 8 bits: for 4099 bytes that
    // is 4098, whose low byte is 2.
    if (spec.nKind == CPayloadSpec::Counting)
        QCOMPARE(data.back(), char(std::uint8_t(spec.nBytes - 1)));
}

void CTestGeneratedPayload::seededStreamDoesNotCompress() {
    const QByteArray prng = MakeGeneratedPayload({CPayloadSpec::Prng, 12345, 1 << 20});
    const QByteArray counting = MakeGeneratedPayload({CPayloadSpec::Counting, 0, 1 << 20});
    // At level 9 the 1 MiB random stream grows slightly, while the counting stream must shrink
    // below a fiftieth of its size.
    QVERIFY(qCompress(prng, 9).size() > prng.size());
    QVERIFY(qCompress(counting, 9).size() < counting.size() / 50);
}

void CTestGeneratedPayload::seedsGiveTheirOwnStreams() {
    const QByteArray a = MakeGeneratedPayload({CPayloadSpec::Prng, 1, 4096});
    QCOMPARE(MakeGeneratedPayload({CPayloadSpec::Prng, 1, 4096}), a);
    const QByteArray b = MakeGeneratedPayload({CPayloadSpec::Prng, 2, 4096});
    int nSame = 0;
    for (int i = 0; i < a.size(); ++i)
        nSame += a[i] == b[i];
    // Two unrelated bytes match with chance 1/256, so 4096 offsets give about 16 matches by
    // chance; 64 leaves room.
    QVERIFY(nSame < 64); // about 16 by chance
    QCOMPARE(CPayloadSpec({CPayloadSpec::Prng, 2, 0}).Name(), QStringLiteral("prng:2"));
}

void CTestGeneratedPayload::generatedPayloadTakesTheFilesPlace() {
    CScriptedHost host;
    CZentapView view(host, &host);
    const CPayloadSpec spec{CPayloadSpec::Prng, 7, 100000};
    QVERIFY(view.UseGeneratedPayload(spec));
    QVERIFY(view.State().m_bFileLoaded);
    QCOMPARE(view.State().m_nFileSize, 100000u);
    QCOMPARE(view.State().m_strFilePath, QStringLiteral("prng:7"));
    // The view's data must equal a fresh generation from the same spec, byte for byte.
    QCOMPARE(view.State().m_hFileData, MakeGeneratedPayload(spec));
}

// A test that lends the view a payload of its own: the file under the user's payload is none
// of its rounds' business, and it is all back, mapping and all, once the payload is returned.
void CTestGeneratedPayload::lentPayloadIsGivenBack() {
    CEchoDevice device;
    CViewRig rig;
    QVERIFY(rig.LinkTo(device));
    const qsizetype nFileSize = 3 * 4096;
    const QString strPath = rig.m_host.AnswerFile(TestBytes(nFileSize));
    rig.m_view.OnCommand(ID_FILE_OPEN);
    QVERIFY(rig.m_view.State().m_bFileLoaded);
    // Taken after the file is loaded and before the generated payload replaces it, so it holds the
    // file and its mapping.
    const CHeldPayload held = rig.m_view.HeldPayload();
    QVERIFY(rig.m_view.UseGeneratedPayload({CPayloadSpec::Counting, 0, 5000}));

    QFile file(strPath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file is rewritten while the payload is lent: the lent round must not report a change,
    // while the round on the restored file must.
    QCOMPARE(file.write(QByteArray(nFileSize, 'x')), nFileSize);
    file.close();
    QSignalSpy finished(&rig.m_view, &CZentapView::RoundFinished);
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    QVERIFY(rig.WaitForReports(1));
    const auto lent = finished.at(0).at(0).value<CRoundOutcome>();
    QCOMPARE(lent.nSent, quint64(5000));
    QCOMPARE(lent.nVerdict, ERoundVerdict::Verified);
    QVERIFY(!lent.bFileChanged);

    // After restoring, the path and size are the file's again, and the next round sends all 12288
    // bytes.
    rig.m_view.RestorePayload(held);
    QCOMPARE(rig.m_view.State().m_strFilePath, strPath);
    QCOMPARE(rig.m_view.State().m_nFileSize, quint32(nFileSize));
    rig.m_view.OnCommand(ID_TCP_FILE_TEST);
    QVERIFY(rig.WaitForReports(2));
    const auto own = finished.at(1).at(0).value<CRoundOutcome>();
    QCOMPARE(own.nSent, quint64(nFileSize));
    QVERIFY(own.bFileChanged);
}

QTEST_GUILESS_MAIN(CTestGeneratedPayload)
#include "tst_generated_payload.moc"
