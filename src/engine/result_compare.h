#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// One side of a compared figure.
struct CFigureSide {
    std::optional<double> dValue; // none: the run did not measure it
    double dSpread = 0;           // rates: the interquartile range of the rounds
    quint64 nSamples = 0;         // rounds, round trips or requests behind the figure
};

// One figure of two runs side by side.
struct CFigureChange {
    QString strName;  // "round_trip_mbps.median", as the JSON names it
    QString strLabel; // "round-trip Mbps (median)", as the table shows it
    QString strUnit;
    bool bHigherBetter = false;
    CFigureSide base{};
    CFigureSide result{};
    std::optional<double>
        dChangePct{};           // none when either side has no value or base is 0 and result 0
    QString strTest{};          // "Mann-Whitney U on rounds", …, or why none could be run
    std::optional<double> dP{}; // the test's two-sided p; none when it could not be run
    bool bBeyondNoise = false;

    // How much worse, in percent of the baseline (0 when no worse; infinity from nothing).
    double WorsePct() const;
    bool IsRegression(double dMaxPct) const;
    QString Reason(double dMaxPct) const;
};

// Two results of one kind of run (tcp, udp, latency), figure by figure.
struct CComparison {
    QString strError; // why the two cannot be compared; nothing else is set then
    // The result itself measured nothing: a run that judges itself has failed already.
    bool bResultEmpty = false;
    QString strCommand;
    std::vector<CFigureChange> figures;

    std::vector<const CFigureChange*> Regressions(double dMaxPct) const;
    QJsonObject ToJson(double dMaxPct) const;
};

// What a baseline document cannot be (not a result, or of a kind compare does not take);
// empty when it can serve, for strCommand when one is given.
QString CheckBaseline(const QJsonObject& baseline, const QString& strCommand = QString());

// Why a run of this payload size (-1: not known yet) and peer kind ("connecting" or
// "listening"; latency: "udp" or "tcp") cannot be held to baseline; empty when it can.
QString CheckBaselineFits(const QJsonObject& baseline, qint64 nPayloadBytes,
                          const QString& strPeerKind);

// Why a document cannot be a baseline at all: not a result of a kind compare takes, or one
// that measured nothing; empty when it can serve.
QString WhyNoBaseline(const QJsonObject& baseline);

CComparison CompareResults(const QJsonObject& baseline, const QJsonObject& result);

// The result in strPath, read whole; nothing, with "PATH: why", when it is no JSON object.
std::optional<QJsonObject> ReadResultFile(const QString& strPath, QString& strError);

// A figure's change as the tables show it: "+2.5%", "new" from nothing, "-" unmeasured.
QString ChangeText(const CFigureChange& change);
// The test behind it and its verdict on the noise, or why no test could be run.
QString NoiseText(const CFigureChange& change);

// Below this two-sided p a change is taken as beyond the noise.
constexpr double kNoiseP = 0.05;
// Fewer rounds a side than this leave the noise unjudged.
constexpr int kMinRounds = 5;
