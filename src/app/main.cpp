#include "zentap_app.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    CZentapApp app;
    if (!app.InitInstance(QApplication::arguments().mid(1)))
        return EXIT_FAILURE;
    return QApplication::exec();
}
