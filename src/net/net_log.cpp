/*
 * Defines the lcNet logging category "zentap.net"; QtWarningMsg leaves its debug and info messages
 * off unless the logging rules turn them on.
 */
#include "net/net_log.h"

Q_LOGGING_CATEGORY(lcNet, "zentap.net", QtWarningMsg)
