/*
 * Builds and prints the one-line JSON objects of the streaming output. WriteStreamObject sets the
 * type and, unless the caller already put one in, a UTC time with milliseconds. It then prints the
 * object compact, ending in a newline, through the console's result channel. The two helpers build
 * the fields of the start and end objects, which callers extend before writing them.
 */
#include "cli/json_stream.h"

#include "cli/console_output.h"
#include "engine/json_meta.h"

#include <QDateTime>
#include <QJsonDocument>

void WriteStreamObject(CConsoleOutput& out, const char* pszType, QJsonObject json) {
    // The type is written after the caller's fields, so any "type" already in json is replaced.
    json[QStringLiteral("type")] = QLatin1String(pszType);
    if (!json.contains(QLatin1String("time")))
        json[QStringLiteral("time")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    out.Result(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) +
               QLatin1Char('\n'));
}

QJsonObject StreamStartJson(const QString& strCommand) {
    return QJsonObject{{QStringLiteral("schema_version"), JsonSchemaVersion()},
                       {QStringLiteral("version"), QStringLiteral(ZENTAP_VERSION)},
                       {QStringLiteral("command"), strCommand}};
}

QJsonObject StreamEndJson(bool bOk, int nExitStatus, double dElapsedSec, const QString& strError,
                          const QString& strIncomplete, bool bInterrupted) {
    QJsonObject json{{QStringLiteral("ok"), bOk},
                     {QStringLiteral("exit_status"), nExitStatus},
                     {QStringLiteral("elapsed_seconds"), dElapsedSec}};
    // An error and an incomplete reason never appear together: once an error is set, the
    // incomplete text is dropped.
    if (!strError.isEmpty())
        json[QStringLiteral("error")] = strError;
    else if (!strIncomplete.isEmpty())
        json[QStringLiteral("incomplete")] = strIncomplete;
    if (bInterrupted)
        json[QStringLiteral("interrupted")] = true;
    return json;
}
