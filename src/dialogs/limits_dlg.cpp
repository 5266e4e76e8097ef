/*
 * Edits the pass/fail limits kept in the profile's Limits section. LoadLimits reads them and
 * CLimitsDlg shows them in fields, where zero reads "none" for the optional ones. RunLimitsDlg
 * stores Data only when OK closes the dialog. Decimal limits are stored as text through
 * StoreNumber and read back through StoredNumber, while the mismatch count and the loss unit are
 * stored as integers.
 */
#include "dialogs/limits_dlg.h"

#include "view/profile.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <cmath>
#include <limits>

namespace {
const QString g_strLimits = QStringLiteral("Limits");
// The ceiling of every optional field except regression, which has its own.
constexpr double kMaxValue = 1e9;
// As zentap-cli's --max-regression takes it.
constexpr double kMaxRegressionPct = 1e6;

// A decimal field whose zero reads "none"; round trips take microseconds.
QDoubleSpinBox* OptionalField(double dValue, const QString& strSuffix, int nDecimals,
                              double dMax = kMaxValue) {
    QDoubleSpinBox* pField = DecimalField(dMax, nDecimals);
    pField->setSuffix(strSuffix);
    // QDoubleSpinBox shows the special text at its minimum, which DecimalField sets to 0, so only
    // zero reads "none".
    pField->setSpecialValueText(QObject::tr("none"));
    // The value is set after the range and decimals, so it is clamped into 0..dMax and rounded to
    // nDecimals; for example, 12.3456 with 2 decimals shows 12.35.
    pField->setValue(dValue);
    return pField;
}

// A stored "nan" or "inf" (edited by hand) would switch a limit off unseen: it reads as none.
double StoredNumber(CProfile& profile, const char* pszEntry) {
    const double d =
        profile.GetProfileString(g_strLimits, QString::fromLatin1(pszEntry)).toDouble();
    return std::isfinite(d) ? d : 0;
}

void StoreNumber(CProfile& profile, const char* pszEntry, double dValue) {
    profile.WriteProfileString(g_strLimits, QString::fromLatin1(pszEntry),
                               QString::number(dValue, 'g', 12));
}
} // namespace

CLimitsDlgData LoadLimits(CProfile& profile) {
    CLimitsDlgData data;
    data.dMinEchoMbps = StoredNumber(profile, "MinEchoMbps");
    data.dMinSendMbps = StoredNumber(profile, "MinSendMbps");
    // The integer entries name 0 as their default: no mismatches allowed, with loss counted in
    // requests.
    data.nMaxMismatches = profile.GetProfileInt(g_strLimits, QStringLiteral("MaxMismatches"), 0);
    data.dMaxLoss = StoredNumber(profile, "MaxLoss");
    data.bLossPercent = profile.GetProfileInt(g_strLimits, QStringLiteral("LossPercent"), 0) != 0;
    data.dMaxRttP99Ms = StoredNumber(profile, "MaxRttP99Ms");
    data.dMinRoundTripMbps = StoredNumber(profile, "MinRoundTripMbps");
    data.dMaxRegressionPct = StoredNumber(profile, "MaxRegressionPct");
    return data;
}

void StoreLimits(CProfile& profile, const CLimitsDlgData& data) {
    StoreNumber(profile, "MinEchoMbps", data.dMinEchoMbps);
    StoreNumber(profile, "MinSendMbps", data.dMinSendMbps);
    profile.WriteProfileInt(g_strLimits, QStringLiteral("MaxMismatches"), data.nMaxMismatches);
    StoreNumber(profile, "MaxLoss", data.dMaxLoss);
    profile.WriteProfileInt(g_strLimits, QStringLiteral("LossPercent"), data.bLossPercent ? 1 : 0);
    StoreNumber(profile, "MaxRttP99Ms", data.dMaxRttP99Ms);
    StoreNumber(profile, "MinRoundTripMbps", data.dMinRoundTripMbps);
    StoreNumber(profile, "MaxRegressionPct", data.dMaxRegressionPct);
}

CLimitsDlg::CLimitsDlg(QWidget* pParent, const CLimitsDlgData& data)
    : CFormDialog(tr("Limits"), pParent),
      m_pMinEcho(OptionalField(data.dMinEchoMbps, tr(" Mbps"), 2)),
      m_pMinSend(OptionalField(data.dMinSendMbps, tr(" Mbps"), 2)),
      m_pMaxMismatches(NumberField(0, std::numeric_limits<int>::max())),
      m_pMaxLoss(DecimalField(kMaxValue, 2)), m_pLossUnit(new QComboBox),
      m_pMaxRtt(OptionalField(data.dMaxRttP99Ms, tr(" ms"), 3)),
      m_pMinRoundTrip(OptionalField(data.dMinRoundTripMbps, tr(" Mbps"), 2)),
      m_pMaxRegression(OptionalField(data.dMaxRegressionPct, tr(" %"), 2, kMaxRegressionPct)) {
    m_pMaxMismatches->setValue(int(data.nMaxMismatches));
    m_pMaxLoss->setValue(data.dMaxLoss);
    // Index 0 counts lost requests and index 1 a percentage; Data reads index 1 as bLossPercent.
    m_pLossUnit->addItems({tr("requests"), tr("% of requests")});
    m_pLossUnit->setCurrentIndex(data.bLossPercent ? 1 : 0);
    AddField(tr("Minimum &echo rate:"), "IDC_LIMIT_MIN_ECHO", m_pMinEcho);
    AddField(tr("Minimum &send rate:"), "IDC_LIMIT_MIN_SEND", m_pMinSend);
    AddField(tr("Minimum round &trip rate:"), "IDC_LIMIT_MIN_ROUND_TRIP", m_pMinRoundTrip);
    AddField(tr("Maximum &mismatches:"), "IDC_LIMIT_MAX_MISMATCHES", m_pMaxMismatches);
    AddField(tr("Maximum &loss:"), "IDC_LIMIT_MAX_LOSS", m_pMaxLoss);
    AddField(tr("Loss &counted in:"), "IDC_LIMIT_LOSS_UNIT", m_pLossUnit);
    AddField(tr("Maximum &round trip, p99:"), "IDC_LIMIT_MAX_RTT_P99", m_pMaxRtt);
    AddField(tr("Maximum re&gression:"), "IDC_LIMIT_MAX_REGRESSION", m_pMaxRegression);
    // Notes are added after every field, so they sit below the fields across the form.
    AddNote(tr("Rates hold each file round; mismatches each round and latency test; loss and "
               "round trip each latency test."));
    AddNote(tr("Maximum regression holds the session's round trip, echo and send rates to the "
               "baseline of Results > Compare with, when a change is beyond the noise; with no "
               "baseline loaded it holds nothing."));
}

CLimitsDlgData CLimitsDlg::Data() const {
    CLimitsDlgData data;
    data.dMinEchoMbps = m_pMinEcho->value();
    data.dMinSendMbps = m_pMinSend->value();
    data.nMaxMismatches = unsigned(m_pMaxMismatches->value());
    data.dMaxLoss = m_pMaxLoss->value();
    data.bLossPercent = m_pLossUnit->currentIndex() == 1;
    data.dMaxRttP99Ms = m_pMaxRtt->value();
    data.dMinRoundTripMbps = m_pMinRoundTrip->value();
    data.dMaxRegressionPct = m_pMaxRegression->value();
    return data;
}

bool RunLimitsDlg(QWidget* pParent, CProfile& profile) {
    CLimitsDlg dlg(pParent, LoadLimits(profile));
    if (!dlg.Run())
        return false;
    // The limits are stored only on OK; Cancel leaves the profile as it was.
    StoreLimits(profile, dlg.Data());
    return true;
}
