/*
 * Defines logging category zentap.cli, showing warnings and worse by default.
 */
#include "cli/cli_log.h"

Q_LOGGING_CATEGORY(lcCli, "zentap.cli", QtWarningMsg)
