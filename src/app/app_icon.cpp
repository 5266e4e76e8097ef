#include "app_icon.h"

QIcon AppIcon() {
    return QIcon(QStringLiteral(":/res/zentap.png"));
}
