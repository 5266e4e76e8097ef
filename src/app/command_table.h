#pragma once

#include "app_resource.h"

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

struct CAccelerator {
    QKeyCombination key;
    unsigned nID;
};

std::span<const CMenuDef> MainMenu();
std::span<const CToolButton> MainToolBar();
std::span<const CAccelerator> MainAccelerators();
// The status-bar prompt of a command; empty when it has none.
QString CommandPrompt(unsigned nID);
