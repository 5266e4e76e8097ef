#pragma once

#include <QLoggingCategory>

// The engine's diagnostics, off unless QT_LOGGING_RULES or a face turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
