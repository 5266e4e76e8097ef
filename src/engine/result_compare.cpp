/*
 * Compares a baseline run's JSON result with a later one, figure by figure, and judges each change
 * against the noise. CompareResults first refuses pairs that differ in kind, payload size or peer
 * kind, or where either run measured nothing. Then tcp and udp results are read round by round,
 * and latency results from their percentiles, histogram and request counts. Each figure gets its
 * two values, a percent change from SetChange and a rank test from JudgeNoise; CComparison then
 * picks regressions and writes JSON against a threshold the caller gives.
 */
#include "engine/result_compare.h"

#include "engine/rank_test.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Samples = std::vector<CRankSample>;

// A result is a small text; anything larger is no result of ours.
constexpr qint64 kMaxResultBytes = 256LL << 20;

// A missing or non-string command reads as empty, which CheckBaseline refuses.
QString Kind(const QJsonObject& json) {
    return json.value(QLatin1String("command")).toString();
}

// Interpolates between sorted neighbours: for 4 values and dQ 0.25, dPos is 0.75, giving the first
// value plus three quarters of the gap to the second. The vector is taken by value, so sorting
// leaves the caller's order alone; callers pass only non-empty lists.
double Quantile(std::vector<double> values, double dQ) {
    std::sort(values.begin(), values.end());
    const double dPos = dQ * double(values.size() - 1);
    const size_t nLow = size_t(dPos);
    // Clamped so dQ 1 reads the last value instead of one past it.
    const size_t nHigh = std::min(nLow + 1, values.size() - 1);
    return values[nLow] + (values[nHigh] - values[nLow]) * (dPos - double(nLow));
}

// A run's rounds, or its requests, as the figures and the test see them.
struct CRunSamples {
    Samples samples;
    // Gets the sample count and, when there are values, the interquartile spread; its dValue is
    // left for the caller to set.
    CFigureSide side;
};

// The rounds' values of one field (a dotted path reads into an object); rounds without it,
// or with null, are left out, or counted as 0 when bZeroWhenAbsent.
CRunSamples RoundValues(const QJsonObject& json, const QString& strPath, bool bZeroWhenAbsent) {
    CRunSamples run;
    std::vector<double> values;
    // A result without "rounds" reads as an empty array and yields no samples.
    for (const QJsonValue& round : json.value(QLatin1String("rounds")).toArray()) {
        QJsonValue value = round;
        // A path such as "outage.seconds" reads round["outage"]["seconds"]; a missing step gives
        // an undefined value, which is not a double.
        for (const QString& strKey : strPath.split(QLatin1Char('.')))
            value = value.toObject().value(strKey);
        // Only numbers count; with bZeroWhenAbsent a round lacking the field (or holding null)
        // adds a 0 instead of being skipped.
        if (value.isDouble())
            values.push_back(value.toDouble());
        else if (bZeroWhenAbsent)
            values.push_back(0);
    }
    for (double d : values)
        run.samples.push_back({d, 1});
    run.side.nSamples = values.size();
    if (!values.empty())
        run.side.dSpread = Quantile(values, 0.75) - Quantile(values, 0.25);
    return run;
}

void JudgeNoise(CFigureChange& change, const Samples& base, const Samples& result,
                const QString& strTest, quint64 nMin, const char* pszTooFew) {
    // nMin is held against each side's nSamples, which for latency and shares are round trips or
    // requests rather than histogram entries.
    if (change.base.nSamples < nMin || change.result.nSamples < nMin) {
        change.strTest =
            QStringLiteral("none: %1, the noise cannot be judged").arg(QLatin1String(pszTooFew));
        return;
    }
    // The result is passed as a, so a positive z means the result's values tend larger than the
    // baseline's.
    const CRankTest test = MannWhitneyU(result, base);
    change.strTest = strTest;
    change.dP = test.dP;
    // Beyond the noise only in the direction the figure moved.
    const bool bRose = test.dZ > 0;
    // The test counts only when it leans the way the figures moved: a median rising from 100 to
    // 110 while z is negative is not beyond the noise. Equal figures take the falling branch.
    const bool bMoved = change.result.dValue > change.base.dValue ? bRose : !bRose;
    change.bBeyondNoise = test.dP < kNoiseP && bMoved;
}

void SetChange(CFigureChange& change) {
    // Either side unmeasured leaves dChangePct empty.
    if (!change.base.dValue || !change.result.dValue)
        return;
    const double dBase = *change.base.dValue;
    const double dResult = *change.result.dValue;
    // Divided by the base's magnitude, so base 100 and result 90 give -10 whatever the sign of the
    // base. A base of 0 gives a change only when the result is 0 as well; otherwise it stays empty
    // and ChangeText shows "new".
    if (dBase != 0)
        change.dChangePct = (dResult - dBase) / std::abs(dBase) * 100;
    else if (dResult == 0)
        change.dChangePct = 0;
}

// A figure read from the rounds: their median (rates) or their mean (counts a round).
void AddRoundFigure(CComparison& cmp, const QJsonObject& base, const QJsonObject& result,
                    const char* pszField, const char* pszName, const char* pszLabel,
                    const char* pszUnit, bool bHigherBetter) {
    // Higher-better figures are the rates, lower-better the per-round counts, so one flag picks
    // median or mean and whether a round lacking the field counts as 0.
    const bool bRate = bHigherBetter;
    CRunSamples runs[2] = {RoundValues(base, QLatin1String(pszField), !bRate),
                           RoundValues(result, QLatin1String(pszField), !bRate)};
    CFigureChange change{QLatin1String(pszName), QLatin1String(pszLabel), QLatin1String(pszUnit),
                         bHigherBetter};
    CFigureSide* sides[2] = {&change.base, &change.result};
    for (int i = 0; i < 2; ++i) {
        *sides[i] = runs[i].side;
        std::vector<double> values;
        for (const CRankSample& s : runs[i].samples)
            values.push_back(s.dValue);
        // A side with no values keeps dValue empty, which SetChange and WorsePct treat as
        // unmeasured.
        if (values.empty())
            continue;
        if (bRate) {
            sides[i]->dValue = Quantile(values, 0.5);
        } else {
            double dSum = 0;
            for (double d : values)
                dSum += d;
            sides[i]->dValue = dSum / double(values.size());
        }
    }
    SetChange(change);
    // The test runs on the same round samples the median or mean came from, each round weighted
    // once.
    JudgeNoise(change, runs[0].samples, runs[1].samples, QStringLiteral("Mann-Whitney U on rounds"),
               kMinRounds, "fewer than 5 rounds a side");
    cmp.figures.push_back(change);
}

void CompareRounds(CComparison& cmp, const QJsonObject& base, const QJsonObject& result) {
    AddRoundFigure(cmp, base, result, "round_trip_mbps", "round_trip_mbps.median",
                   "round-trip Mbps (median)", "Mbps", true);
    AddRoundFigure(cmp, base, result, "echo_mbps", "echo_mbps.median", "echo Mbps (median)", "Mbps",
                   true);
    AddRoundFigure(cmp, base, result, "send_mbps", "send_mbps.median", "send Mbps (median)", "Mbps",
                   true);
    AddRoundFigure(cmp, base, result, "mismatch_count", "mismatches.per_round",
                   "mismatches a round", "", false);
    // strCommand is set before CompareRounds is called, so udp results also get lost and
    // duplicated datagram figures.
    if (cmp.strCommand == QLatin1String("udp")) {
        AddRoundFigure(cmp, base, result, "lost_datagrams", "lost_datagrams.per_round",
                       "lost datagrams a round", "", false);
        AddRoundFigure(cmp, base, result, "duplicate_datagrams", "duplicate_datagrams.per_round",
                       "duplicate datagrams a round", "", false);
    }
    AddRoundFigure(cmp, base, result, "outage.seconds", "outage_seconds.per_round",
                   "outage seconds a round", "s", false);
}

// The round trips a latency run timed, one sample a histogram bucket.
Samples Histogram(const QJsonObject& latency) {
    Samples samples;
    // Each bucket's upper bound stands for its count of round trips; a bucket missing either key
    // reads 0.
    for (const QJsonValue& bucket : latency.value(QLatin1String("histogram")).toArray()) {
        const QJsonObject b = bucket.toObject();
        samples.push_back({b.value(QLatin1String("le_us")).toDouble(),
                           quint64(b.value(QLatin1String("count")).toDouble())});
    }
    return samples;
}

// Each request as 0 or 1: whether it was lost (or duplicated, or corrupted).
Samples Share(quint64 nHit, quint64 nOf) {
    // E.g. 3 lost of 100 sent gives 97 samples at 0 and 3 at 1; the min keeps the 0 count from
    // wrapping when more hits than sends are recorded.
    return {{0, nOf - std::min(nHit, nOf)}, {1, nHit}};
}

void CompareLatency(CComparison& cmp, const QJsonObject& base, const QJsonObject& result) {
    const QJsonObject lat[2] = {base.value(QLatin1String("latency")).toObject(),
                                result.value(QLatin1String("latency")).toObject()};
    const Samples hist[2] = {Histogram(lat[0]), Histogram(lat[1])};
    // A missing count reads as 0.
    const auto count = [&lat](int i, const char* pszKey) {
        return quint64(lat[i].value(QLatin1String(pszKey)).toDouble());
    };
    for (const char* pszP : {"p50", "p90", "p99", "p999"}) {
        CFigureChange change{QStringLiteral("rtt_us.%1").arg(QLatin1String(pszP)),
                             QStringLiteral("round trip %1 (us)").arg(QLatin1String(pszP)),
                             QStringLiteral("us"), false};
        CFigureSide* sides[2] = {&change.base, &change.result};
        for (int i = 0; i < 2; ++i) {
            const QJsonValue value =
                lat[i].value(QLatin1String("rtt_us")).toObject().value(QLatin1String(pszP));
            if (value.isDouble())
                sides[i]->dValue = value.toDouble();
            // Each percentile's sample count is the round trips received, which is what JudgeNoise
            // holds against kMinRounds.
            sides[i]->nSamples = count(i, "received");
        }
        SetChange(change);
        // All four percentiles are tested on the same two histograms, so they share one p; only
        // the direction each percentile moved can differ.
        JudgeNoise(change, hist[0], hist[1], QStringLiteral("Mann-Whitney U on the histograms"),
                   kMinRounds, "fewer than 5 round trips a side");
        cmp.figures.push_back(change);
    }
    for (const char* pszKey : {"lost", "duplicated", "corrupted"}) {
        CFigureChange change{QStringLiteral("%1_percent").arg(QLatin1String(pszKey)),
                             QStringLiteral("%1 (% of sent)").arg(QLatin1String(pszKey)),
                             QStringLiteral("%"), false};
        CFigureSide* sides[2] = {&change.base, &change.result};
        Samples shares[2];
        for (int i = 0; i < 2; ++i) {
            const quint64 nSent = count(i, "sent");
            sides[i]->nSamples = nSent;
            // With nothing sent the side stays unmeasured, and JudgeNoise then finds too few
            // requests.
            if (nSent > 0)
                sides[i]->dValue = 100.0 * double(count(i, pszKey)) / double(nSent);
            shares[i] = Share(count(i, pszKey), nSent);
        }
        SetChange(change);
        JudgeNoise(change, shares[0], shares[1], QStringLiteral("Mann-Whitney U on requests"),
                   kMinRounds, "fewer than 5 requests a side");
        cmp.figures.push_back(change);
    }
}

// What sets one run's figures apart from another's beyond the device: the payload's size
// and how the tester met the device.
qint64 PayloadSize(const QJsonObject& json) {
    // Latency runs keep their size under "size", the others under "file_size"; a missing size
    // reads -1.
    return qint64(
        json.value(QLatin1String(Kind(json) == QLatin1String("latency") ? "size" : "file_size"))
            .toDouble(-1));
}

QString PeerKind(const QJsonObject& json) {
    if (Kind(json) == QLatin1String("latency"))
        return json.value(QLatin1String("protocol")).toString();
    // A tcp or udp run is told apart only by whether it holds a listen_port key.
    return json.contains(QLatin1String("listen_port")) ? QStringLiteral("listening")
                                                       : QStringLiteral("connecting");
}

// Why a run measured nothing to compare; empty when it did.
QString NothingMeasured(const QJsonObject& json) {
    if (Kind(json) == QLatin1String("latency")) {
        const QJsonObject lat = json.value(QLatin1String("latency")).toObject();
        // A latency run needs at least one received round trip; a tcp or udp run needs a round
        // with a numeric round_trip_mbps.
        return lat.value(QLatin1String("received")).toDouble() > 0
                   ? QString()
                   : QStringLiteral("timed no round trip");
    }
    const QJsonArray rounds = json.value(QLatin1String("rounds")).toArray();
    const bool bAny = std::any_of(rounds.begin(), rounds.end(), [](const QJsonValue& round) {
        return round.toObject().value(QLatin1String("round_trip_mbps")).isDouble();
    });
    return bAny ? QString() : QStringLiteral("holds no finished round");
}

QJsonValue Number(const std::optional<double>& d) {
    // Non-finite numbers become JSON null, so an infinite WorsePct is written as null.
    return d && std::isfinite(*d) ? QJsonValue(*d) : QJsonValue();
}

QJsonObject SideJson(const CFigureSide& side, bool bSpread) {
    QJsonObject json{{QStringLiteral("value"), Number(side.dValue)},
                     {QStringLiteral("samples"), qint64(side.nSamples)}};
    // Only rate figures, read as medians, carry their spread.
    if (bSpread)
        json[QStringLiteral("spread")] = side.dSpread;
    return json;
}

} // namespace

// E.g. a lower-better figure going from 2 to 3 gives 50; a baseline of 0 with any worse result
// gives infinity, which exceeds every finite threshold.
double CFigureChange::WorsePct() const {
    if (!base.dValue || !result.dValue)
        return 0;
    const double dWorse =
        bHigherBetter ? *base.dValue - *result.dValue : *result.dValue - *base.dValue;
    if (dWorse <= 0)
        return 0;
    return *base.dValue == 0 ? std::numeric_limits<double>::infinity()
                             : dWorse / std::abs(*base.dValue) * 100;
}

bool CFigureChange::IsRegression(double dMaxPct) const {
    // Both are needed: the test's verdict and a worsening larger than dMaxPct.
    return bBeyondNoise && WorsePct() > dMaxPct;
}

QString CFigureChange::Reason(double dMaxPct) const {
    const double dWorse = WorsePct();
    // An infinite worsening is told as "from none" rather than a percentage.
    const QString strBy = std::isfinite(dWorse) ? QStringLiteral("%1%").arg(dWorse, 0, 'f', 1)
                                                : QStringLiteral("from none");
    return QStringLiteral("%1 got worse by %2 (%3 to %4), more than %5%, beyond the noise by "
                          "%6 (p = %7)")
        .arg(strLabel, strBy, QString::number(base.dValue.value_or(0), 'f', 2),
             QString::number(result.dValue.value_or(0), 'f', 2), QString::number(dMaxPct, 'g', 12),
             strTest, QString::number(dP.value_or(1), 'g', 3));
}

// The pointers point into figures and stay valid only while that vector is neither changed nor
// destroyed.
std::vector<const CFigureChange*> CComparison::Regressions(double dMaxPct) const {
    std::vector<const CFigureChange*> out;
    for (const CFigureChange& change : figures) {
        if (change.IsRegression(dMaxPct))
            out.push_back(&change);
    }
    return out;
}

QJsonObject CComparison::ToJson(double dMaxPct) const {
    QJsonArray list;
    QJsonArray regressions;
    for (const CFigureChange& change : figures) {
        const bool bRate = change.bHigherBetter;
        const bool bRegression = change.IsRegression(dMaxPct);
        list.append(QJsonObject{
            {QStringLiteral("name"), change.strName},
            {QStringLiteral("label"), change.strLabel},
            {QStringLiteral("unit"), change.strUnit},
            {QStringLiteral("better"), bRate ? QStringLiteral("higher") : QStringLiteral("lower")},
            {QStringLiteral("baseline"), SideJson(change.base, bRate)},
            {QStringLiteral("result"), SideJson(change.result, bRate)},
            {QStringLiteral("change_percent"), Number(change.dChangePct)},
            {QStringLiteral("worse_percent"), Number(change.WorsePct())},
            {QStringLiteral("test"), change.strTest},
            {QStringLiteral("p_value"), Number(change.dP)},
            {QStringLiteral("beyond_noise"), change.bBeyondNoise},
            {QStringLiteral("regression"), bRegression}});
        // Regressions also get a list of their own with a one-line reason for each.
        if (bRegression)
            regressions.append(QJsonObject{{QStringLiteral("name"), change.strName},
                                           {QStringLiteral("reason"), change.Reason(dMaxPct)}});
    }
    return QJsonObject{{QStringLiteral("compared"), strCommand},
                       {QStringLiteral("max_regression_percent"), dMaxPct},
                       {QStringLiteral("figures"), list},
                       {QStringLiteral("regressions"), regressions}};
}

QString CheckBaseline(const QJsonObject& baseline, const QString& strCommand) {
    const QString strKind = Kind(baseline);
    // A result needs both a schema_version key and a non-empty command.
    if (!baseline.contains(QLatin1String("schema_version")) || strKind.isEmpty())
        return QStringLiteral("not a zentap-cli --json result");
    if (strKind != QLatin1String("tcp") && strKind != QLatin1String("udp") &&
        strKind != QLatin1String("latency"))
        return QStringLiteral("a %1 result; compare takes tcp, udp and latency results")
            .arg(strKind);
    // An empty strCommand skips the kind match.
    if (!strCommand.isEmpty() && strKind != strCommand)
        return QStringLiteral("a %1 result, not a %2 one").arg(strKind, strCommand);
    return QString();
}

QString CheckBaselineFits(const QJsonObject& baseline, qint64 nPayloadBytes,
                          const QString& strPeerKind) {
    // A payload size of -1 skips the size check.
    if (nPayloadBytes >= 0 && PayloadSize(baseline) != nPayloadBytes)
        return QStringLiteral("different payload sizes: %1 and %2 bytes")
            .arg(PayloadSize(baseline))
            .arg(nPayloadBytes);
    if (PeerKind(baseline) != strPeerKind)
        return QStringLiteral("different peer kinds: %1 and %2")
            .arg(PeerKind(baseline), strPeerKind);
    return QString();
}

CComparison CompareResults(const QJsonObject& baseline, const QJsonObject& result) {
    CComparison cmp;
    const auto refuse = [&cmp](const QString& strWhy) {
        cmp.strError = strWhy;
        return cmp;
    };
    // The checks run in order and the first failing one is the only reason given.
    if (const QString strWhy = CheckBaseline(baseline); !strWhy.isEmpty())
        return refuse(QStringLiteral("the baseline is %1").arg(strWhy));
    if (const QString strWhy = CheckBaseline(result); !strWhy.isEmpty())
        return refuse(QStringLiteral("the result is %1").arg(strWhy));
    if (Kind(baseline) != Kind(result))
        return refuse(
            QStringLiteral("different commands: %1 and %2").arg(Kind(baseline), Kind(result)));
    // The result's own size and peer kind are checked against the baseline; a result without a
    // size reads -1 and so skips the size check.
    if (const QString strWhy = CheckBaselineFits(baseline, PayloadSize(result), PeerKind(result));
        !strWhy.isEmpty())
        return refuse(strWhy);
    if (const QString strWhy = NothingMeasured(baseline); !strWhy.isEmpty())
        return refuse(QStringLiteral("the baseline %1").arg(strWhy));
    // An empty result is flagged apart from an empty baseline so the caller can tell which side
    // failed.
    if (const QString strWhy = NothingMeasured(result); !strWhy.isEmpty()) {
        cmp.bResultEmpty = true;
        return refuse(QStringLiteral("the result %1").arg(strWhy));
    }
    // strCommand is set only once every check has passed, so a refused comparison leaves it empty.
    cmp.strCommand = Kind(result);
    if (cmp.strCommand == QLatin1String("latency"))
        CompareLatency(cmp, baseline, result);
    else
        CompareRounds(cmp, baseline, result);
    return cmp;
}

QString WhyNoBaseline(const QJsonObject& baseline) {
    if (const QString strWhy = CheckBaseline(baseline); !strWhy.isEmpty())
        return QStringLiteral("the baseline is %1").arg(strWhy);
    if (const QString strWhy = NothingMeasured(baseline); !strWhy.isEmpty())
        return QStringLiteral("the baseline %1").arg(strWhy);
    return QString();
}

std::optional<QJsonObject> ReadResultFile(const QString& strPath, QString& strError) {
    const QFileInfo info(strPath);
    const auto fail = [&](const QString& strWhy) -> std::optional<QJsonObject> {
        strError = QStringLiteral("%1: %2").arg(strPath, strWhy);
        return std::nullopt;
    };
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    // A FIFO or a device would be read without end.
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file"));
    if (info.size() > kMaxResultBytes)
        return fail(QStringLiteral("too large for a result (over 256 MiB)"));
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QJsonParseError err;
    // The whole file is read at once; the size cap above bounds it.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (err.error != QJsonParseError::NoError)
        return fail(
            QStringLiteral("not JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset));
    // Valid JSON whose top level is an array or scalar is refused with the same text as a document
    // of the wrong kind.
    if (!doc.isObject())
        return fail(QStringLiteral("not a zentap-cli --json result"));
    return doc.object();
}

QString ChangeText(const CFigureChange& change) {
    // An empty change with both values present means a baseline of 0 and a nonzero result, shown
    // as "new"; with a side unmeasured it shows "-".
    if (!change.dChangePct)
        return change.result.dValue && change.base.dValue ? QStringLiteral("new")
                                                          : QStringLiteral("-");
    // A "+" is added for zero and above, while negatives carry their own sign: 2.54 gives "+2.5%",
    // -3 gives "-3.0%".
    return QStringLiteral("%1%2%")
        .arg(*change.dChangePct >= 0 ? QStringLiteral("+") : QString())
        .arg(*change.dChangePct, 0, 'f', 1);
}

QString NoiseText(const CFigureChange& change) {
    // No p means no test was run, and strTest then holds the reason why.
    if (!change.dP)
        return change.strTest;
    return QStringLiteral("%1, p = %2: %3")
        .arg(change.strTest, QString::number(*change.dP, 'g', 3),
             change.bBeyondNoise ? QStringLiteral("beyond the noise")
                                 : QStringLiteral("within the noise"));
}
