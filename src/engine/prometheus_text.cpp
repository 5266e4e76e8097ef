/*
 * Builds one metrics snapshot in the Prometheus text format as bytes. The constructor formats the
 * shared labels once, each Add call appends a HELP and TYPE head followed by its samples, and Text
 * returns what has been built so far; every sample repeats the shared labels.
 */
#include "engine/prometheus_text.h"

#include <QLocale>
#include <cmath>

namespace {

// NaN and the infinities get the spellings the format reads: NaN, +Inf and -Inf.
QByteArray Number(double d) {
    if (std::isnan(d))
        return QByteArrayLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // Counts as whole numbers, the rest as the shortest text that reads back the same.
    constexpr double kExactInteger = 9007199254740992.0; // 2^53
    // Whole values below 2^53 print through qint64, so 1e6 reads 1000000 rather than 1e+06; beyond
    // that a double no longer holds every integer, and the shortest form that reads back the same
    // is used.
    if (d == std::trunc(d) && std::abs(d) < kExactInteger)
        return QByteArray::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
}

// Backslashes are escaped first, so the ones added for quotes and newlines are not doubled again.
QByteArray LabelValue(QString strValue) {
    strValue.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return strValue.toUtf8();
}

} // namespace

CPrometheusText::CPrometheusText(const CLabels& labels) {
    for (const auto& [strName, strValue] : labels) {
        // Commas go only between pairs: {{a,1},{b,2}} gives a="1",b="2".
        if (!m_labels.isEmpty())
            m_labels += ',';
        m_labels += strName.toUtf8() + "=\"" + LabelValue(strValue) + '"';
    }
}

void CPrometheusText::AddCounter(const char* pszName, const char* pszHelp, double dValue) {
    AddHead(pszName, pszHelp, "counter");
    AddSample(pszName, QByteArray(), dValue);
}

void CPrometheusText::AddGauge(const char* pszName, const char* pszHelp, double dValue) {
    AddHead(pszName, pszHelp, "gauge");
    AddSample(pszName, QByteArray(), dValue);
}

void CPrometheusText::AddSummary(const char* pszName, const char* pszHelp,
                                 std::initializer_list<CQuantile> quantiles, double dSum,
                                 quint64 nCount) {
    AddHead(pszName, pszHelp, "summary");
    const QByteArray name(pszName);
    for (const auto& [dQuantile, dValue] : quantiles)
        AddSample(name, "quantile=\"" + Number(dQuantile) + '"', dValue);
    AddSample(name + "_sum", QByteArray(), dSum);
    AddSample(name + "_count", QByteArray(), double(nCount));
}

void CPrometheusText::AddHead(const char* pszName, const char* pszHelp, const char* pszType) {
    m_text += QByteArray("# HELP ") + pszName + ' ' + pszHelp + "\n# TYPE " + pszName + ' ' +
              pszType + '\n';
}

void CPrometheusText::AddSample(const QByteArray& name, const QByteArray& extraLabel,
                                double dValue) {
    // The extra label follows the shared ones, or stands alone when there are none, as in
    // {quantile="0.99"}; with no labels at all the braces are left out.
    QByteArray labels = m_labels;
    if (!extraLabel.isEmpty())
        labels += (labels.isEmpty() ? "" : ",") + extraLabel;
    m_text += name;
    if (!labels.isEmpty())
        m_text += '{' + labels + '}';
    m_text += ' ' + Number(dValue) + '\n';
}
