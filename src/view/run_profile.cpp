/*
 * Reads and writes test profiles, which are JSON objects naming a command and its options as
 * zentap-cli names them. Each command is one bit, set by its index in kCommands. Each entry of
 * kKeys carries the mask of commands that accept it, so reading checks every key against the
 * chosen command and checks its value against the key's kind. Path options are made absolute
 * beside the profile on read, and written relative to it when they lie in its folder or below.
 * Arguments turns a CRunProfile back into a command line.
 */
#include "view/run_profile.h"

#include "view/report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Each bit is 1 shifted by the command's index in kCommands, which CommandBit relies on: "sweep
// tcp" is the sixth name, so kSweepTcp is bit 5, or 32.
enum ECommand : unsigned {
    kTcp = 1,
    kUdp = 2,
    kTcpPattern = 4,
    kPing = 8,
    kLatency = 16,
    kSweepTcp = 32,
    kSweepUdp = 64
};
constexpr unsigned kFile = kTcp | kUdp;
constexpr unsigned kSweep = kSweepTcp | kSweepUdp;
constexpr unsigned kTests = kTcp | kUdp | kTcpPattern | kPing | kLatency; // judged and reported
constexpr unsigned kAll = kTests | kSweep;
constexpr unsigned kTcpLink = kTcp | kTcpPattern | kSweepTcp; // the commands with TCP knobs
constexpr unsigned kLoss = kPing | kLatency;

// How a key's value reads: a switch, a text (an address, a path), or a value given as a
// number or as text ("8h", "2%", "0x61").
enum class EKind { Flag, Text, Value, Path };

// One accepted key: its name, how its value is checked, and the mask of commands that take it.
struct CKey {
    const char* pszName;
    EKind nKind;
    unsigned nCommands;
};

// The options of the commands that a setup keeps, as zentap-cli names them.
const CKey kKeys[] = {
    {"connect", EKind::Text, kTcp | kTcpPattern},
    {"listen", EKind::Value, kTcp | kTcpPattern},
    {"peer", EKind::Text, kUdp | kPing | kLatency | kSweep},
    {"local-port", EKind::Value, kUdp},
    {"tcp", EKind::Flag, kLatency},
    {"file", EKind::Path, kFile},
    {"bytes", EKind::Value, kFile},
    {"payload", EKind::Text, kFile | kSweep},
    {"sizes", EKind::Value, kSweep},
    {"from", EKind::Value, kSweep},
    {"to", EKind::Value, kSweep},
    {"step", EKind::Value, kSweep},
    {"preset", EKind::Text, kSweep},
    {"rounds", EKind::Value, kFile | kSweep},
    {"infinite", EKind::Flag, kFile},
    {"duration", EKind::Value, kFile | kLatency},
    {"gap-ms", EKind::Value, kFile},
    {"summary-every", EKind::Value, kFile},
    {"reconnect", EKind::Flag, kTcp},
    {"size", EKind::Value, kTcpPattern | kPing | kLatency},
    {"base", EKind::Value, kTcpPattern | kPing},
    {"count", EKind::Value, kLoss},
    {"interval-ms", EKind::Value, kLatency},
    {"min-echo-mbps", EKind::Value, kFile},
    {"min-send-mbps", EKind::Value, kFile},
    {"min-round-trip-mbps", EKind::Value, kFile},
    {"max-mismatches", EKind::Value, kTests},
    {"max-loss", EKind::Value, kLoss | kUdp},
    {"max-rtt-p99-ms", EKind::Value, kLoss},
    {"max-drift", EKind::Value, kFile},
    {"baseline", EKind::Path, kFile | kLatency},
    {"max-regression", EKind::Value, kFile | kLatency},
    {"junit", EKind::Path, kTests},
    {"csv", EKind::Path, kFile | kSweep},
    {"samples", EKind::Path, kLatency},
    {"json", EKind::Flag, kAll},
    {"json-stream", EKind::Flag, kTests},
    {"interval", EKind::Value, kFile},
    {"timestamps", EKind::Flag, kTests},
    {"metrics-file", EKind::Path, kTests},
    {"metrics-interval", EKind::Value, kTests},
    {"push-gateway", EKind::Text, kTests},
    {"run-name", EKind::Text, kTests},
    {"timeout", EKind::Value, kAll},
    {"bind", EKind::Text, kAll},
    {"datagram-size", EKind::Value, kUdp},
    {"window", EKind::Value, kUdp | kLatency},
    {"wait-ms", EKind::Value, kUdp | kLatency},
    {"write-size", EKind::Value, kTcpLink},
    {"nodelay", EKind::Text, kTcpLink},
    {"mss", EKind::Value, kTcpLink},
    {"sndbuf", EKind::Value, kAll},
    {"rcvbuf", EKind::Value, kAll},
    {"tos", EKind::Value, kAll},
    {"dscp", EKind::Value, kAll},
    {"rate", EKind::Value, kFile | kSweep},
};

// The order must match the ECommand bits. The two-word names are split by Arguments into a command
// and its transport.
const char* const kCommands[] = {"tcp",     "udp",       "tcp-pattern", "ping",
                                 "latency", "sweep tcp", "sweep udp"};

// A profile is a small text: a FIFO or a device would be read without end.
constexpr qint64 kMaxProfileBytes = 1 << 20;

// For example, "latency" at index 4 gives 16. An unknown or empty name gives 0, which no key's
// mask matches.
unsigned CommandBit(const QString& strCommand) {
    for (unsigned i = 0; i < std::size(kCommands); ++i) {
        if (strCommand == QLatin1String(kCommands[i]))
            return 1u << i;
    }
    return 0;
}

// A name that exists but not for this command also gives null, so "listen" under ping counts as
// unknown.
const CKey* FindKey(const QString& strName, unsigned nCommand) {
    for (const CKey& key : kKeys) {
        if (strName == QLatin1String(key.pszName) && (key.nCommands & nCommand) != 0)
            return &key;
    }
    return nullptr;
}

// Why a key's value cannot be used; empty when it can.
QString CheckValue(const CKey& key, const QJsonValue& value) {
    // Flags take only JSON booleans, and texts and paths need a non-empty string.
    if (key.nKind == EKind::Flag)
        return value.isBool() ? QString() : QStringLiteral("expected true or false");
    if (key.nKind == EKind::Text || key.nKind == EKind::Path)
        return value.isString() && !value.toString().isEmpty() ? QString()
                                                               : QStringLiteral("expected a text");
    // A value-kind key takes any JSON number or any non-empty string; text such as "8h" is not
    // parsed here.
    if (value.isDouble() || (value.isString() && !value.toString().isEmpty()))
        return QString();
    return QStringLiteral("expected a number or a text");
}

// Always returns nothing, so a caller can return its result directly; the message is prefixed with
// the profile path.
std::optional<CRunProfile> Fail(QString& strError, const QString& strPath, const QString& strWhy) {
    strError = QStringLiteral("profile %1: %2").arg(strPath, strWhy);
    return std::nullopt;
}

// The JSON object a profile file holds; on failure nothing, and strError says why.
std::optional<QJsonObject> ReadProfileObject(const QString& strPath, QString& strError) {
    const QFileInfo info(strPath);
    // Only a path that exists is checked here, so a missing file reaches open and gets its error
    // text there.
    if (info.exists() && !info.isFile()) {
        Fail(
            strError, strPath,
            QStringLiteral("cannot read it: it is not a regular file (a directory, pipe, device or "
                           "socket)"));
        return std::nullopt;
    }
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(strError, strPath, QStringLiteral("cannot read it: %1").arg(file.errorString()));
        return std::nullopt;
    }
    // Read up to one byte past the bound, so a file that grew since it was looked at is caught.
    const QByteArray text = file.read(kMaxProfileBytes + 1);
    // With the bound at 1,048,576 bytes, a read of 1,048,577 bytes is refused, while a file of
    // exactly the bound passes.
    if (text.size() > kMaxProfileBytes) {
        Fail(strError, strPath,
             QStringLiteral("larger than %1 bytes: not a profile").arg(kMaxProfileBytes));
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    // The offset is the byte where parsing stopped.
    if (parse.error != QJsonParseError::NoError) {
        Fail(strError, strPath,
             QStringLiteral("not JSON: %1 at byte %2").arg(parse.errorString()).arg(parse.offset));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        Fail(strError, strPath, QStringLiteral("expected a JSON object"));
        return std::nullopt;
    }
    return doc.object();
}

// A relative path is taken from the profile's folder, so "out.xml" beside /ci/a.json becomes
// /ci/out.xml; an absolute path stays as it is.
QString BesideProfile(const QString& strProfile, const QString& strPath) {
    return QFileInfo(strProfile).dir().absoluteFilePath(strPath);
}

} // namespace

// Searches in stored order and returns the first match, or nothing.
std::optional<QJsonValue> CRunProfile::Value(const QString& strKey) const {
    for (const auto& [strName, value] : options) {
        if (strName == strKey)
            return value;
    }
    return std::nullopt;
}

// Replaces a value in place so the key keeps its position; a new key is appended at the end.
void CRunProfile::Set(const QString& strKey, const QJsonValue& value) {
    for (auto& [strName, old] : options) {
        if (strName == strKey) {
            old = value;
            return;
        }
    }
    options.append({strKey, value});
}

void CRunProfile::Remove(const QString& strKey) {
    // Removes every option with that name.
    options.removeIf([&strKey](const auto& option) { return option.first == strKey; });
}

QStringList CRunProfile::Arguments() const {
    // "sweep tcp" is the command and its transport.
    QStringList args = strCommand.split(QLatin1Char(' '));
    // A boolean becomes a bare switch, present only when true, so a false flag is simply left out.
    // Every other value follows its --name as a separate argument.
    for (const auto& [strName, value] : options) {
        if (value.isBool()) {
            if (value.toBool())
                args << QStringLiteral("--") + strName;
            continue;
        }
        args << QStringLiteral("--") + strName << ProfileValueText(value);
    }
    return args;
}

QString ProfileValueText(const QJsonValue& value) {
    if (!value.isDouble())
        return value.toString();
    // The 9e15 bound keeps the qint64 cast below 2^53, where doubles are exact. For example, 1e6
    // gives "1000000", while 2.5 falls through to 'g' with 15 significant digits.
    const double d = value.toDouble();
    // Whole numbers as integers: "10", not "10.0" or "1e+06".
    if (d == std::floor(d) && std::abs(d) < 9e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

QStringList ProfileCommands() {
    QStringList commands;
    for (const char* pszCommand : kCommands)
        commands << QLatin1String(pszCommand);
    return commands;
}

// Lists the keys in kKeys order that the command accepts; an unknown command lists none.
QStringList ProfileKeys(const QString& strCommand) {
    QStringList keys;
    const unsigned nCommand = CommandBit(strCommand);
    for (const CKey& key : kKeys) {
        if ((key.nCommands & nCommand) != 0)
            keys << QLatin1String(key.pszName);
    }
    return keys;
}

std::optional<CRunProfile> ReadTestProfile(const QString& strPath, QString& strError) {
    const std::optional<QJsonObject> object = ReadProfileObject(strPath, strError);
    if (!object)
        return std::nullopt;
    const QJsonObject& json = *object;
    CRunProfile profile;
    // A missing or non-string command reads as empty, which CommandBit turns into 0 and the check
    // below rejects.
    profile.strCommand = json.value(QLatin1String("command")).toString();
    const unsigned nCommand = CommandBit(profile.strCommand);
    if (nCommand == 0)
        return Fail(strError, strPath,
                    QStringLiteral("key \"command\": expected one of %1")
                        .arg(ProfileCommands().join(QStringLiteral(", "))));
    // Options are appended in the object's iteration order, and the first bad key ends the read
    // with its message.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() == QLatin1String("command"))
            continue;
        const CKey* pKey = FindKey(it.key(), nCommand);
        if (pKey == nullptr)
            return Fail(strError, strPath,
                        QStringLiteral("unknown key \"%1\" for %2 (known: %3)")
                            .arg(it.key(), profile.strCommand,
                                 ProfileKeys(profile.strCommand).join(QStringLiteral(", "))));
        if (const QString strWhy = CheckValue(*pKey, it.value()); !strWhy.isEmpty())
            return Fail(strError, strPath, QStringLiteral("key \"%1\": %2").arg(it.key(), strWhy));
        // A path named beside the profile is found, and written, wherever the run starts.
        profile.options.append(
            {it.key(), pKey->nKind == EKind::Path
                           ? QJsonValue(BesideProfile(strPath, it.value().toString()))
                           : it.value()});
    }
    return profile;
}

QString WriteTestProfile(const QString& strPath, const CRunProfile& profile) {
    // The command goes in first, then every option as stored, before path keys are rewritten
    // below.
    QJsonObject json{{QStringLiteral("command"), profile.strCommand}};
    for (const auto& [strName, value] : profile.options)
        json[strName] = value;
    // A path in the profile's folder is written relative to it, so both can move together.
    const unsigned nCommand = CommandBit(profile.strCommand);
    // Only keys that FindKey marks as paths for this command are rewritten; an option the command
    // does not accept is left as written.
    for (const auto& [strName, value] : profile.options) {
        const CKey* pKey = FindKey(strName, nCommand);
        if (pKey == nullptr || pKey->nKind != EKind::Path)
            continue;
        // With the profile at /ci/a.json, /ci/out/r.xml is written as "out/r.xml", while
        // /tmp/r.xml gives "../tmp/r.xml" and keeps its absolute form.
        const QString strRelative =
            QFileInfo(strPath).absoluteDir().relativeFilePath(value.toString());
        if (!strRelative.startsWith(QLatin1String("../")))
            json[strName] = strRelative;
    }
    // Written through WriteReportFile, so an empty result means success and anything else is the
    // reason it failed.
    return WriteReportFile(strPath, QJsonDocument(json).toJson());
}

// Reads only the junit entry, without checking the rest of the profile. An unreadable file or a
// missing junit key gives empty, and the read error is dropped.
QString ProfileJunit(const QString& strPath) {
    QString strError;
    const std::optional<QJsonObject> json = ReadProfileObject(strPath, strError);
    const QString strJunit = json ? json->value(QLatin1String("junit")).toString() : QString();
    return strJunit.isEmpty() ? QString() : BesideProfile(strPath, strJunit);
}
