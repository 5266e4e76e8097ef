#pragma once

#include "app/app_resource.h"

#include <QKeyCombination>
#include <QString>
#include <span>

// A menu item; a zero id is a separator.
struct CMenuItem {
    unsigned nID;
    const char* szCaption;
};

struct CMenuDef {
    const char* szCaption;
    std::span<const CMenuItem> items;
};

// A toolbar button with its image in the resources; a zero id is a separator.
struct CToolButton {
    unsigned nID;
    const char* szImage;
};

// Commands of the window alone, numbered clear of the written ones.
enum : unsigned {
    ID_COPY_COMMAND_LINE = 33000,
    ID_FILE_OPEN_PROFILE = 33001,
    ID_FILE_SAVE_PROFILE = 33002,
    ID_LATENCY_TEST = 33003,
    ID_LIMITS = 33004,
    ID_PROBE_DEVICE = 33005,
};

struct CAccelerator {
    QKeyCombination key;
    unsigned nID;
};

std::span<const CMenuDef> MainMenu();
std::span<const CToolButton> MainToolBar();
std::span<const CAccelerator> MainAccelerators();
// The keys of the Test menu, none of them a written accelerator.
std::span<const CAccelerator> TestShortcuts();
// The toolbar's tooltip of a command: what it does and its key.
QString CommandToolTip(unsigned nID);
// The status-bar prompt of a command; empty when it has none.
QString CommandPrompt(unsigned nID);
