#include "app/command_line_info.h"
#include "app/zentap_app.h"
#include "zentap_version.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // Answered before the application exists, so a shell without a display gets it too.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (ParseCommandLine(args).m_bVersion) {
        std::printf("zentap %s\n", g_szZentapVersion);
        return EXIT_SUCCESS;
    }

    QApplication application(argc, argv);
    CZentapApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1)))
        return EXIT_FAILURE;
    return QApplication::exec();
}
