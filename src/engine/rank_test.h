#pragma once

#include <QtGlobal>
#include <vector>

// One value and how often it was seen: a round's rate once, or a histogram bucket's bound
// with its count, so both feed the same rank test.
struct CRankSample {
    double dValue = 0;
    quint64 nCount = 1;
};

// The Mann–Whitney U test of a against b, two-sided, by the normal approximation with the
// tie and continuity corrections (as scipy's mannwhitneyu with method="asymptotic").
struct CRankTest {
    double dU = 0; // U of a: pairs where a's value is larger, ties counting half
    double dZ = 0; // signed: positive when a tends larger
    double dP = 1; // two-sided; 1 when every value is the same
};

CRankTest MannWhitneyU(const std::vector<CRankSample>& a, const std::vector<CRankSample>& b);
