/*
 * Builds the head every JSON document starts with: a schema version, and a meta object naming the
 * tool version, the host, the mode, the peer, the settings, the limits, the clock and the run
 * times. Parts of CJsonMeta that are empty or invalid are left out rather than written blank, and
 * times are written in UTC with milliseconds.
 */
#include "engine/json_meta.h"

#include "engine/timebase.h"

#include <QSysInfo>

namespace {

QString Utc(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

int JsonSchemaVersion() {
    return 1;
}

// Each value goes into settings as JSON through its QVariant, and into the list as text. For
// example, sndbuf read back as 212992 gives settings["sndbuf"] = 212992 and "sndbuf=212992".
QStringList TakeReadBack(const QList<CSettingReadBack>& applied, QJsonObject& settings) {
    QStringList parts;
    for (const CSettingReadBack& setting : applied) {
        settings[setting.strName] = QJsonValue::fromVariant(setting.value);
        parts << QStringLiteral("%1=%2").arg(setting.strName, setting.value.toString());
    }
    return parts;
}

QJsonObject MetaJson(const CJsonMeta& meta) {
    QJsonObject json{{QStringLiteral("zentap_version"), QStringLiteral(ZENTAP_VERSION)},
                     {QStringLiteral("host"), QSysInfo::machineHostName()}};
    // A command line refused before the run knows no peer or settings, and may name no mode.
    if (!meta.strMode.isEmpty())
        json[QStringLiteral("mode")] = meta.strMode;
    if (!meta.strPeer.isEmpty())
        json[QStringLiteral("peer")] = meta.strPeer;
    if (!meta.settings.isEmpty())
        json[QStringLiteral("settings")] = meta.settings;
    if (!meta.limits.isEmpty())
        json[QStringLiteral("limits")] = meta.limits;
    // The clock always names its counter. Its rate is added only once it is known, that is, above
    // zero.
    QJsonObject clock{{QStringLiteral("source"), QLatin1String(TickCounterName())}};
    if (meta.nTicksPerSec > 0)
        clock[QStringLiteral("ticks_per_second")] = qint64(meta.nTicksPerSec);
    json[QStringLiteral("clock")] = clock;
    if (meta.started.isValid())
        json[QStringLiteral("started")] = Utc(meta.started);
    if (meta.ended.isValid())
        json[QStringLiteral("ended")] = Utc(meta.ended);
    return json;
}

void AddDocumentHead(QJsonObject& json, const CJsonMeta& meta) {
    json[QStringLiteral("schema_version")] = JsonSchemaVersion();
    json[QStringLiteral("meta")] = MetaJson(meta);
}
