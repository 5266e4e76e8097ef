#include "engine/generated_payload.h"
#include "scripted_host.h"
#include "view/zentap_view.h"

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
};

void CTestGeneratedPayload::everyByteIsMadeAgainFromItsOffset_data() {
    QTest::addColumn<CPayloadSpec>("spec");
    // Sizes around the generator's 8-byte words, where a tail is made byte by byte.
    for (const quint32 nBytes : {1u, 7u, 8u, 9u, 4099u}) {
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
    if (spec.nKind == CPayloadSpec::Counting)
        QCOMPARE(data.back(), char(std::uint8_t(spec.nBytes - 1)));
}

void CTestGeneratedPayload::seededStreamDoesNotCompress() {
    const QByteArray prng = MakeGeneratedPayload({CPayloadSpec::Prng, 12345, 1 << 20});
    const QByteArray counting = MakeGeneratedPayload({CPayloadSpec::Counting, 0, 1 << 20});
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
    QVERIFY(nSame < 64); // about 16 by chance
    QCOMPARE(CPayloadSpec({CPayloadSpec::Prng, 2, 0}).Name(), QStringLiteral("prng:2"));
}

void CTestGeneratedPayload::generatedPayloadTakesTheFilesPlace() {
    CScriptedHost host;
    CZentapView view(host);
    const CPayloadSpec spec{CPayloadSpec::Prng, 7, 100000};
    QVERIFY(view.UseGeneratedPayload(spec));
    QVERIFY(view.State().m_bFileLoaded);
    QCOMPARE(view.State().m_nFileSize, 100000u);
    QCOMPARE(view.State().m_strFilePath, QStringLiteral("prng:7"));
    QCOMPARE(view.State().m_hFileData, MakeGeneratedPayload(spec));
}

QTEST_GUILESS_MAIN(CTestGeneratedPayload)
#include "tst_generated_payload.moc"
