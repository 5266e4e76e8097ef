#include "app/app_icon.h"

QIcon AppIcon() {
    // The drawing scales to any size; the bitmap serves where no SVG reader is installed.
    QIcon icon(QStringLiteral(":/res/icons/zentap.svg"));
    icon.addFile(QStringLiteral(":/res/zentap.png"), QSize(32, 32));
    return icon;
}
