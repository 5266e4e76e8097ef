/*
 * Defines the echo log category; by default only warnings and above show.
 */
#include "echo/echo_log.h"

Q_LOGGING_CATEGORY(lcEcho, "zentap.echo", QtWarningMsg)
