#pragma once

#include <QIcon>

// The application icon: the main window's, and the about box's.
QIcon AppIcon();
