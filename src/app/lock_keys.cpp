#include "lock_keys.h"

#include <QDir>
#include <QFile>

namespace {
bool IsLedOn(const QString& strLed) {
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names = leds.entryList({QStringLiteral("*::") + strLed},
                                             QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& strName : names) {
        QFile brightness(leds.filePath(strName + QStringLiteral("/brightness")));
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed().toInt() > 0)
            return true;
    }
    return false;
}
} // namespace

bool IsCapsLockOn() {
    return IsLedOn(QStringLiteral("capslock"));
}

bool IsNumLockOn() {
    return IsLedOn(QStringLiteral("numlock"));
}

bool IsScrollLockOn() {
    return IsLedOn(QStringLiteral("scrolllock"));
}
