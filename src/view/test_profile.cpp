/*
 * Reads, checks and writes a test setup kept as a JSON object with a "command" key and one key per
 * option. A table of keys drives both the check on reading and the lists of keys offered; each key
 * carries the kind of value it takes and a mask of the commands that accept it. A command's bit
 * comes from its place in kCommands. Reading turns a "file" path into one beside the profile, and
 * writing turns it back into a path relative to the profile's folder when it lies inside it.
 */
#include "view/test_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>

namespace {

// These values must match the order of kCommands, since CommandBit gives the command at index i
// the bit 1 << i.
enum ECommand : unsigned { kTcp = 1, kUdp = 2, kTcpPattern = 4, kPing = 8 };
constexpr unsigned kFile = kTcp | kUdp;
constexpr unsigned kAll = kTcp | kUdp | kTcpPattern | kPing;
constexpr unsigned kSocket = kTcp | kUdp | kPing; // the commands that take socket options

// How a key's value reads: a switch, a text (an address, a path), or a value given as a
// number or as text ("8h", "2%", "0x61").
enum class EKind { Flag, Text, Value };

// nCommands is a mask of ECommand bits; FindKey finds a key only for commands whose bit it holds.
struct CKey {
    const char* pszName;
    EKind nKind;
    unsigned nCommands;
};

// The options of the test commands that a setup keeps, as zentap-cli names them.
const CKey kKeys[] = {
    {"connect", EKind::Text, kTcp | kTcpPattern},
    {"listen", EKind::Value, kTcp | kTcpPattern},
    {"peer", EKind::Text, kUdp | kPing},
    {"local-port", EKind::Value, kUdp},
    {"file", EKind::Text, kFile},
    {"rounds", EKind::Value, kFile},
    {"infinite", EKind::Flag, kFile},
    {"duration", EKind::Value, kFile},
    {"gap-ms", EKind::Value, kFile},
    {"summary-every", EKind::Value, kFile},
    {"reconnect", EKind::Flag, kTcp},
    {"size", EKind::Value, kTcpPattern | kPing},
    {"base", EKind::Value, kTcpPattern | kPing},
    {"count", EKind::Value, kPing},
    {"min-echo-mbps", EKind::Value, kFile},
    {"min-send-mbps", EKind::Value, kFile},
    {"min-round-trip-mbps", EKind::Value, kFile},
    {"max-mismatches", EKind::Value, kAll},
    {"max-loss", EKind::Value, kPing},
    {"max-rtt-p99-ms", EKind::Value, kPing},
    {"max-drift", EKind::Value, kFile},
    {"junit", EKind::Text, kAll},
    {"json", EKind::Flag, kAll},
    {"timeout", EKind::Value, kAll},
    {"bind", EKind::Text, kSocket},
    {"datagram-size", EKind::Value, kUdp},
    {"window", EKind::Value, kUdp},
    {"wait-ms", EKind::Value, kUdp},
    {"write-size", EKind::Value, kTcp},
    {"nodelay", EKind::Text, kTcp},
    {"mss", EKind::Value, kTcp},
    {"sndbuf", EKind::Value, kSocket},
    {"rcvbuf", EKind::Value, kSocket},
    {"tos", EKind::Value, kSocket},
    {"dscp", EKind::Value, kSocket},
    {"rate", EKind::Value, kFile},
};

// Appending a command here needs a matching ECommand bit, or its keys cannot name it.
const char* const kCommands[] = {"tcp", "udp", "tcp-pattern", "ping"};

// For example, "ping" at index 3 gives 8. Any name not listed gives 0, which callers treat as
// unknown.
unsigned CommandBit(const QString& strCommand) {
    for (unsigned i = 0; i < std::size(kCommands); ++i) {
        if (strCommand == QLatin1String(kCommands[i]))
            return 1u << i;
    }
    return 0;
}

// The first entry with that name and the command's bit wins, so "peer" under tcp is unknown (its
// mask is kUdp | kPing).
const CKey* FindKey(const QString& strName, unsigned nCommand) {
    for (const CKey& key : kKeys) {
        if (strName == QLatin1String(key.pszName) && (key.nCommands & nCommand) != 0)
            return &key;
    }
    return nullptr;
}

// Why a key's value cannot be used; empty when it can.
QString CheckValue(const CKey& key, const QJsonValue& value) {
    // A flag must be a JSON boolean; the text "true" is refused.
    if (key.nKind == EKind::Flag)
        return value.isBool() ? QString() : QStringLiteral("expected true or false");
    if (key.nKind == EKind::Text)
        return value.isString() && !value.toString().isEmpty() ? QString()
                                                               : QStringLiteral("expected a text");
    // A Value key takes any JSON number or non-empty text; the text is not parsed here, so "8h"
    // passes on to the command line as it is.
    if (value.isDouble() || (value.isString() && !value.toString().isEmpty()))
        return QString();
    return QStringLiteral("expected a number or a text");
}

// Returning nullopt lets every check in ReadTestProfile end with a single return Fail(...).
std::optional<CTestProfile> Fail(QString& strError, const QString& strPath, const QString& strWhy) {
    strError = QStringLiteral("profile %1: %2").arg(strPath, strWhy);
    return std::nullopt;
}

} // namespace

// Returns the first entry with that name; nullopt tells an absent key from one whose value is JSON
// null.
std::optional<QJsonValue> CTestProfile::Value(const QString& strKey) const {
    for (const auto& [strName, value] : options) {
        if (strName == strKey)
            return value;
    }
    return std::nullopt;
}

// An existing key keeps its place in the list; a new one goes last.
void CTestProfile::Set(const QString& strKey, const QJsonValue& value) {
    for (auto& [strName, old] : options) {
        if (strName == strKey) {
            old = value;
            return;
        }
    }
    options.append({strKey, value});
}

// Every entry with that name goes, not only the first.
void CTestProfile::Remove(const QString& strKey) {
    options.removeIf([&strKey](const auto& option) { return option.first == strKey; });
}

// A true flag becomes "--name" alone, and a false one is dropped. Any other value becomes "--name"
// followed by its text. For example, rounds 10, infinite false and json true give "tcp --rounds 10
// --json".
QStringList CTestProfile::Arguments() const {
    QStringList args{strCommand};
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

// Anything that is not a number goes through toString, so text passes unchanged.
QString ProfileValueText(const QJsonValue& value) {
    if (!value.isDouble())
        return value.toString();
    const double d = value.toDouble();
    // Whole numbers as integers: "10", not "10.0" or "1e+06".
    if (d == std::floor(d) && std::abs(d) < 9e15)
        return QString::number(qint64(d));
    // Fractions keep up to 15 significant digits, so 0.5 gives "0.5". Below 9e15 a whole double
    // converts to qint64 exactly, so 1e6 gives "1000000".
    return QString::number(d, 'g', 15);
}

QStringList ProfileCommands() {
    QStringList commands;
    for (const char* pszCommand : kCommands)
        commands << QLatin1String(pszCommand);
    return commands;
}

QStringList ProfileKeys(const QString& strCommand) {
    QStringList keys;
    // An unknown command has bit 0 and so gets an empty list.
    const unsigned nCommand = CommandBit(strCommand);
    for (const CKey& key : kKeys) {
        if ((key.nCommands & nCommand) != 0)
            keys << QLatin1String(key.pszName);
    }
    return keys;
}

std::optional<CTestProfile> ReadTestProfile(const QString& strPath, QString& strError) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(strError, strPath,
                    QStringLiteral("cannot read it: %1").arg(file.errorString()));
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    // A parse failure reports Qt's message and the byte offset where parsing stopped.
    if (parse.error != QJsonParseError::NoError)
        return Fail(
            strError, strPath,
            QStringLiteral("not JSON: %1 at byte %2").arg(parse.errorString()).arg(parse.offset));
    if (!doc.isObject())
        return Fail(strError, strPath, QStringLiteral("expected a JSON object"));
    const QJsonObject json = doc.object();
    CTestProfile profile;
    // A missing or non-text "command" reads as empty text, which has no bit and fails just below.
    profile.strCommand = json.value(QLatin1String("command")).toString();
    const unsigned nCommand = CommandBit(profile.strCommand);
    if (nCommand == 0)
        return Fail(strError, strPath,
                    QStringLiteral("key \"command\": expected one of %1")
                        .arg(ProfileCommands().join(QStringLiteral(", "))));
    // QJsonObject walks its keys in sorted order, so options come out in key order. The first bad
    // key ends the read.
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
        profile.options.append({it.key(), it.value()});
    }
    // A file named beside the profile is found wherever the run starts.
    if (const auto file = profile.Value(QStringLiteral("file")))
        profile.Set(QStringLiteral("file"),
                    QFileInfo(strPath).dir().absoluteFilePath(file->toString()));
    return profile;
}

QString WriteTestProfile(const QString& strPath, const CTestProfile& profile) {
    QJsonObject json{{QStringLiteral("command"), profile.strCommand}};
    for (const auto& [strName, value] : profile.options)
        json[strName] = value;
    // A file in the profile's folder is written relative to it, so both can move together.
    if (const auto file = profile.Value(QStringLiteral("file"))) {
        const QString strRelative =
            QFileInfo(strPath).absoluteDir().relativeFilePath(file->toString());
        // For example, with the profile at /lab/p.json, the file /lab/fw/a.bin is written as
        // "fw/a.bin". A path outside the folder starts with "../" and so keeps the absolute form
        // copied by the loop above.
        if (!strRelative.startsWith(QLatin1String("../")))
            json[QStringLiteral("file")] = strRelative;
    }
    const QByteArray text = QJsonDocument(json).toJson();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old profile in place.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    return QString();
}
