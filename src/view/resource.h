#pragma once

// The commands the engine handles, its timer, and the message box codes of the host seam;
// what only the window knows lives with the window.
enum : unsigned {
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

    ID_FILE_OPEN = 57601,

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
