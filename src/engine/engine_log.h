#pragma once

#include <QLoggingCategory>

// Diagnostics of the engine: debug lines are off unless QT_LOGGING_RULES or --verbose turn
// them on; warnings always show.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
