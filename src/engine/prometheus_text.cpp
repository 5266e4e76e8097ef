#include "engine/prometheus_text.h"

#include <QLocale>
#include <cmath>

namespace {

QByteArray Number(double d) {
    if (std::isnan(d))
        return QByteArrayLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    // The shortest text that reads back as the same double, as Go's parser takes it.
    return QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
}

QByteArray LabelValue(QString strValue) {
    strValue.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return strValue.toUtf8();
}

} // namespace

CPrometheusText::CPrometheusText(CLabels labels) {
    for (const auto& [strName, strValue] : labels) {
        if (!m_labels.isEmpty())
            m_labels += ',';
        m_labels += strName.toUtf8() + "=\"" + LabelValue(strValue) + '"';
    }
}

void CPrometheusText::AddCounter(const char* pszName, const char* pszHelp, double dValue) {
    AddHead(pszName, pszHelp, "counter");
    AddSample(pszName, QString(), dValue);
}

void CPrometheusText::AddGauge(const char* pszName, const char* pszHelp, double dValue) {
    AddHead(pszName, pszHelp, "gauge");
    AddSample(pszName, QString(), dValue);
}

void CPrometheusText::AddSummary(const char* pszName, const char* pszHelp,
                                 std::initializer_list<CQuantile> quantiles, double dSum,
                                 quint64 nCount) {
    AddHead(pszName, pszHelp, "summary");
    const QByteArray name(pszName);
    for (const auto& [dQuantile, dValue] : quantiles)
        AddSample(name,
                  QStringLiteral("quantile=\"%1\"").arg(QString::fromLatin1(Number(dQuantile))),
                  dValue);
    AddSample(name + "_sum", QString(), dSum);
    AddSample(name + "_count", QString(), double(nCount));
}

void CPrometheusText::AddHead(const char* pszName, const char* pszHelp, const char* pszType) {
    // The help is ours, one line with no backslash: nothing in it to escape.
    m_text += QByteArray("# HELP ") + pszName + ' ' + pszHelp + "\n# TYPE " + pszName + ' ' +
              pszType + '\n';
}

void CPrometheusText::AddSample(const QByteArray& name, const QString& strExtraLabel,
                                double dValue) {
    QByteArray labels = m_labels;
    if (!strExtraLabel.isEmpty())
        labels += (labels.isEmpty() ? "" : ",") + strExtraLabel.toUtf8();
    m_text += name;
    if (!labels.isEmpty())
        m_text += '{' + labels + '}';
    m_text += ' ' + Number(dValue) + '\n';
}
