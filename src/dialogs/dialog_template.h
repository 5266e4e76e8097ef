#pragma once

#include <span>

enum class EControlKind { DefPushButton, PushButton, Edit, EditRight, Static, GroupBox };

// One control of a dialog template; the id is the control's object name (none for plain
// labels), the rectangle is in dialog units.
struct SControlTemplate {
    EControlKind eKind;
    const char* pszText;
    const char* pszId;
    int x, y, cx, cy;
};

// A dialog template: caption, client size in dialog units, and its controls in tab order.
struct SDialogTemplate {
    const char* pszCaption;
    int cx, cy;
    std::span<const SControlTemplate> controls;
};
