#pragma once

// Commands of the window alone: the engine never sees them.
enum : unsigned {
    ID_FILE_NEW = 57600,
    ID_FILE_SAVE = 57603,
    ID_FILE_PRINT = 57607,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_CUT = 57635,
    ID_EDIT_COPY = 57634,
    ID_EDIT_PASTE = 57637,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
};

// The Test menu's own commands, numbered clear of the window's others.
enum : unsigned {
    ID_ADVANCED_SETTINGS = 33010,
    ID_SIZE_SWEEP = 33011,
};
