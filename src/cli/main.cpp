/*
 * Sets up a Qt core application and returns the exit code RunCli gives for its arguments.
 */
#include "cli/cli_commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentap-cli"));
    return RunCli(QCoreApplication::arguments());
}
