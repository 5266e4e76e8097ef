/*
 * Defines the engine's logging category, which shows warnings and above by default.
 */
#include "view/log_categories.h"

Q_LOGGING_CATEGORY(lcEngine, "zentap.engine", QtWarningMsg)
