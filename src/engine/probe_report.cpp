/*
 * Gathers what a probe found for each side, TCP and UDP, and writes the report as JSON or text.
 * Each finding carries a key, a label, a value, its text, and how it was found. ToJson and Text
 * include a side only when it was asked for, and they close with the cancelled flag and the
 * elapsed time.
 */
#include "engine/probe_report.h"

#include <QStringList>

void CProbeSide::Add(const QString& strKey, const QString& strLabel, const QJsonValue& value,
                     const QString& strText, const QString& strHow) {
    // Findings are kept in the order added, duplicates included, and Find returns the first one
    // with a given key.
    findings.append(CProbeFinding{strKey, strLabel, value, strText, strHow});
}

const CProbeFinding* CProbeSide::Find(const QString& strKey) const {
    for (const CProbeFinding& finding : findings) {
        // The pointer points into findings, so it should be held only while findings is left
        // unchanged.
        if (finding.strKey == strKey)
            return &finding;
    }
    return nullptr;
}

namespace {

QJsonObject SideJson(const CProbeSide& side) {
    QJsonObject json;
    QJsonObject how;
    for (const CProbeFinding& finding : side.findings) {
        // Values sit at the side's top level by key, and their methods sit under "how". The fixed
        // keys are written afterwards, so a finding named peer, answered, error or how is
        // overwritten.
        json[finding.strKey] = finding.value;
        how[finding.strKey] = finding.strHow;
    }
    json[QStringLiteral("peer")] = side.strPeer;
    json[QStringLiteral("answered")] = side.bAnswered;
    json[QStringLiteral("error")] =
        side.strError.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(side.strError);
    json[QStringLiteral("how")] = how;
    return json;
}

void AddSideText(QStringList& lines, const QString& strName, const CProbeSide& side) {
    // A side that was not asked for adds no lines at all, not even its heading.
    if (!side.bAsked)
        return;
    lines << QStringLiteral("%1 %2").arg(strName, side.strPeer);
    for (const CProbeFinding& finding : side.findings)
        lines << QStringLiteral("  %1: %2 (%3)")
                     .arg(finding.strLabel, finding.strText, finding.strHow);
    if (!side.strError.isEmpty())
        lines << QStringLiteral("  %1").arg(side.strError);
}

} // namespace

QJsonObject CProbeReport::ToJson() const {
    QJsonObject json;
    if (tcp.bAsked)
        json[QStringLiteral("tcp")] = SideJson(tcp);
    if (udp.bAsked)
        json[QStringLiteral("udp")] = SideJson(udp);
    json[QStringLiteral("cancelled")] = bCancelled;
    json[QStringLiteral("duration_ms")] = nElapsedMs;
    return json;
}

QString CProbeReport::Text() const {
    QStringList lines;
    AddSideText(lines, QStringLiteral("TCP"), tcp);
    AddSideText(lines, QStringLiteral("UDP"), udp);
    // Milliseconds are shown as seconds with one decimal: 12345 ms reads "Probe ended after 12.3
    // s".
    lines << QStringLiteral("Probe %1 after %2 s")
                 .arg(bCancelled ? QStringLiteral("cancelled") : QStringLiteral("ended"))
                 .arg(double(nElapsedMs) / 1000.0, 0, 'f', 1);
    // Lines are joined with newlines, and the text ends with one as well.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
