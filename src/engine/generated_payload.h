#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A payload made in memory instead of read from a file. Counting bytes show a slip at a
// glance; the seeded stream compresses like real firmware, and any byte of it is made again
// from the seed and its offset alone.
struct CPayloadSpec {
    enum Kind { Counting, Prng };
    Kind nKind = Counting;
    quint64 nSeed = 0;
    quint32 nBytes = 0;

    // "counting" or "prng:SEED", as the command line takes it.
    QString Name() const;
};

// The byte at nOffset of a payload: what a compare would recompute without the buffer.
char GeneratedByte(const CPayloadSpec& spec, quint64 nOffset);
// The whole payload; throws std::bad_alloc when it does not fit in memory.
QByteArray MakeGeneratedPayload(const CPayloadSpec& spec);
