#pragma once

#include <QtGlobal>
#include <cstdint>

class CEngine;

// The counting pattern: made for TCP > Send and the UDP ping, and its echo over TCP.
class CTcpPattern {
public:
    explicit CTcpPattern(CEngine& engine) : m_engine(engine) {}

    void OnTcpSend();
    // False (and the box said why) when the pattern does not fit in memory.
    bool MakePattern(quint32 nSize, std::uint8_t byBase);
    void DataArrivalTcpPattern(long nBytesTotal);

private:
    CEngine& m_engine;
};
