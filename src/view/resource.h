#pragma once

// Command and resource identifiers, shared by the engine and every face.
enum : unsigned {
    IDR_MAINFRAME = 128,
    IDD_ABOUTBOX = 100,
    IDD_ZENTAP_FORM = 101,
    IDD_PROGRESS = 131,
    IDD_PORT = 132,
    IDD_PEER = 133,
    IDD_SEND_DATA = 134,
    IDD_TEST_COUNT = 135,

    ID_TCP_LISTEN = 32771,
    ID_TCP_CONNECT = 32777,
    ID_TCP_FILE_TEST = 32779,
    ID_INFINITE_TEST = 32782,
    ID_STOP_TEST = 32785,
    ID_UDP_SEND = 32786,
    ID_UDP_OPEN = 32787,
    ID_TCP_SEND = 32788,
    ID_CPU_TICK = 32790,
    ID_TCP_CLOSE = 32791,
    ID_UDP_CLOSE = 32792,
    ID_UDP_FILE_TEST = 32793,
    ID_TCP_REPEAT_TEST = 32795,
    ID_UDP_REPEAT_TEST = 32796,

    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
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

    IDT_UDP_PING = 999,
};

// Message box types and answers, as the engine asks for them through its host.
enum : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};
