/*
 * Computes a Mann–Whitney U from weighted samples: equal values from both sides merge into one tie
 * group in a sorted map, the groups are walked in rising order to sum a's ranks, and U, z and p
 * follow by the normal approximation.
 */
#include "engine/rank_test.h"

#include <algorithm>
#include <cmath>
#include <map>

CRankTest MannWhitneyU(const std::vector<CRankSample>& a, const std::vector<CRankSample>& b) {
    // Counts of a and b at each distinct value, in rising order: one tie group each.
    std::map<double, std::pair<double, double>> groups;
    double n1 = 0;
    double n2 = 0;
    for (const CRankSample& s : a) {
        groups[s.dValue].first += double(s.nCount);
        n1 += double(s.nCount);
    }
    for (const CRankSample& s : b) {
        groups[s.dValue].second += double(s.nCount);
        n2 += double(s.nCount);
    }
    CRankTest test;
    const double n = n1 + n2;
    if (n1 == 0 || n2 == 0)
        return test;
    double dRankSumA = 0;
    double dTies = 0;
    double dBelow = 0;
    for (const auto& [dValue, counts] : groups) {
        const double t = counts.first + counts.second;
        // A tie group shares its mean rank: values 1, 2, 2 give each 2 the rank 1 + 1.5 = 2.5.
        dRankSumA += counts.first * (dBelow + (t + 1) / 2);
        dTies += t * t * t - t;
        dBelow += t;
    }
    test.dU = dRankSumA - n1 * (n1 + 1) / 2;
    const double dMean = n1 * n2 / 2;
    const double dVar = n1 * n2 / 12 * ((n + 1) - dTies / (n * (n - 1)));
    // When every value ties, the tie term equals n + 1 and the variance is 0, so z stays 0 and p
    // 1.
    if (dVar <= 0)
        return test;
    const double dOff = test.dU - dMean;
    const double dAbs = std::max(std::abs(dOff) - 0.5, 0.0);
    test.dZ = std::copysign(dAbs / std::sqrt(dVar), dOff);
    test.dP = std::min(1.0, std::erfc(dAbs / std::sqrt(dVar) / std::sqrt(2.0)));
    return test;
}
