#include "engine/generated_payload.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

// splitmix64 of word k: each 8-byte word depends on the seed and its index only.
quint64 PrngWord(quint64 nSeed, quint64 nWord) {
    quint64 z = nSeed + (nWord + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

QString CPayloadSpec::Name() const {
    return nKind == Counting ? QStringLiteral("counting") : QStringLiteral("prng:%1").arg(nSeed);
}

char GeneratedByte(const CPayloadSpec& spec, quint64 nOffset) {
    if (spec.nKind == CPayloadSpec::Counting)
        return char(std::uint8_t(nOffset));
    return char(std::uint8_t(PrngWord(spec.nSeed, nOffset / 8) >> (8 * (nOffset % 8))));
}

QByteArray MakeGeneratedPayload(const CPayloadSpec& spec) {
    QByteArray data(qsizetype(spec.nBytes), Qt::Uninitialized);
    char* p = data.data();
    if (spec.nKind == CPayloadSpec::Counting) {
        for (quint32 i = 0; i < spec.nBytes; ++i)
            p[i] = char(std::uint8_t(i));
        return data;
    }
    // Whole words copied as they lie in memory: GeneratedByte reads them little-endian.
    static_assert(std::endian::native == std::endian::little);
    const quint64 nWords = spec.nBytes / 8;
    for (quint64 k = 0; k < nWords; ++k) {
        const quint64 w = PrngWord(spec.nSeed, k);
        std::memcpy(p + 8 * k, &w, 8);
    }
    for (quint64 i = nWords * 8; i < spec.nBytes; ++i)
        p[i] = GeneratedByte(spec, i);
    return data;
}
