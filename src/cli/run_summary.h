#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

// Running figures of a long series: memory stays flat however many rounds it runs, with a
// bounded sample standing in for all rounds in the median.
class CRunSummary {
public:
    // nWindow: the rounds at each end that the drift compares.
    explicit CRunSummary(quint32 nWindow);

    // dEchoMbps: none when the round's echo was too short to time; such a round is left out
    // of the echo figures and the drift.
    void AddRound(double dSendMbps, std::optional<double> dEchoMbps, double dRoundTripMbps,
                  quint64 nVerifiedBytes, bool bFailed, const QDateTime& when);
    // A round with no figures: the link was down.
    void AddLostRound(const QDateTime& when);
    // The latest round failed after it was added (its echo turned out too long): it no longer
    // counts as verified.
    void FailLastRound(const QDateTime& when);
    quint64 Rounds() const { return m_nRounds; }
    // Grows with every change, so a face can tell whether its last printout still holds.
    quint64 Revision() const { return m_nRevision; }
    // How far the median echo rate of the last rounds fell below the first ones', in percent
    // (negative when it rose); nothing until both windows are full and apart.
    std::optional<double> DriftPct() const;
    QStringList Lines() const;
    QJsonObject ToJson() const;

private:
    // Count, mean and spread by Welford's method; the median from a uniform sample.
    struct CFigure {
        quint64 nCount = 0;
        double dMean = 0;
        double dM2 = 0;
        double dMin = 0;
        double dMax = 0;
        std::vector<double> sample;
        void Add(double d, quint64 nRandom);
        double Stddev() const;
        double Median() const;
        QString Text() const;
        QJsonObject ToJson() const;
    };
    static double Median(std::vector<double> values);
    quint64 NextRandom();

    quint32 m_nWindow;
    quint64 m_nRounds = 0;
    quint64 m_nFailed = 0;
    quint64 m_nVerifiedBytes = 0;
    CFigure m_send;
    CFigure m_echo;
    CFigure m_roundTrip;
    std::vector<double> m_firstEcho;
    std::deque<double> m_lastEcho;
    void CountFailure(const QDateTime& when);

    quint64 m_nLastVerifiedBytes = 0; // what the latest round added to the verified bytes
    bool m_bLastFailed = false;
    quint64 m_nRevision = 0;
    QDateTime m_firstFailure;
    QDateTime m_lastFailure;
    quint64 m_nRandom = 0x9E3779B97F4A7C15ull;
};
