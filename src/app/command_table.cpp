/*
 * Static tables set out the main window's menus, toolbar, key bindings and status-bar prompts, and
 * the accessors hand them out as spans over arrays that last for the whole run. The tooltip and
 * prompt lookups search these arrays one entry at a time by command id. A tooltip takes its
 * caption only from the Test menu and its key only from the Test shortcuts, so a command outside
 * that menu gets no caption.
 */
#include "app/command_table.h"

#include "view/resource.h"

#include <QKeySequence>

namespace {
// Entries with a zero id and a null caption are separators; the '&' marks the mnemonic letter of
// each caption.
constexpr CMenuItem g_fileMenu[] = {
    {ID_FILE_OPEN, "Open(&O)...\tCtrl+O"},
    {0, nullptr},
    {ID_FILE_OPEN_PROFILE, "Open &Profile..."},
    {ID_FILE_SAVE_PROFILE, "Sa&ve Profile..."},
    {0, nullptr},
    {ID_APP_ABOUT, "About"},
    {0, nullptr},
    {ID_APP_EXIT, "Exit(&X)"},
};

// The captions name Ctrl+L and Ctrl+N, yet no key is bound to either command.
constexpr CMenuItem g_tcpMenu[] = {
    {ID_TCP_LISTEN, "Listen(&L)...\tCtrl+L"},
    {ID_TCP_CONNECT, "Connect(&C)...\tCtrl+N"},
    {0, nullptr},
    {ID_TCP_SEND, "Send"},
    {0, nullptr},
    {ID_TCP_CLOSE, "Close"},
};

constexpr CMenuItem g_udpMenu[] = {
    {ID_UDP_OPEN, "Open"},
    {ID_UDP_SEND, "Send"},
    {ID_UDP_CLOSE, "Close"},
};

constexpr CMenuItem g_cpuTickMenu[] = {
    {ID_CPU_TICK, "CPUTICK"},
};

// The six toolbar tests, reachable by keyboard and by name.
constexpr CMenuItem g_testMenu[] = {
    {ID_TCP_FILE_TEST, "&TCP File Test"},
    {ID_UDP_FILE_TEST, "&UDP File Test"},
    {0, nullptr},
    {ID_TCP_REPEAT_TEST, "TCP &Repeat Test..."},
    {ID_UDP_REPEAT_TEST, "UDP R&epeat Test..."},
    {0, nullptr},
    {ID_INFINITE_TEST, "&Infinite Test"},
    {ID_STOP_TEST, "&Stop Test"},
    {0, nullptr},
    {ID_LATENCY_TEST, "&Latency Test..."},
    {ID_SIZE_SWEEP, "Si&ze Sweep..."},
    {ID_LIMITS, "Li&mits..."},
    {ID_ADVANCED_SETTINGS, "&Advanced Settings..."},
    {0, nullptr},
    {ID_COPY_COMMAND_LINE, "&Copy as Command Line"},
    {0, nullptr},
    {ID_PROBE_DEVICE, "&Probe Device..."},
};

// The menu bar from left to right; each entry spans its own item array, so a menu's length follows
// its array.
constexpr CMenuDef g_mainMenu[] = {
    {"File(&F)", g_fileMenu},   {"TCP", g_tcpMenu},   {"UDP", g_udpMenu},
    {"CPUTICK", g_cpuTickMenu}, {"Test", g_testMenu},
};

// The images are Qt resource paths; the buttons are the six test commands in the Test menu's
// order, with a separator after each pair.
constexpr CToolButton g_toolBar[] = {
    {ID_TCP_FILE_TEST, ":/res/tcp_file_test.svg"},
    {ID_UDP_FILE_TEST, ":/res/udp_file_test.svg"},
    {0, nullptr},
    {ID_TCP_REPEAT_TEST, ":/res/tcp_repeat_test.svg"},
    {ID_UDP_REPEAT_TEST, ":/res/udp_repeat_test.svg"},
    {0, nullptr},
    {ID_INFINITE_TEST, ":/res/infinite_test.svg"},
    {ID_STOP_TEST, ":/res/stop_test.svg"},
};

// Some edit commands take two keys, as ID_EDIT_UNDO takes both Ctrl+Z and Alt+Backspace; F6 alone
// has no modifier to combine with, so it is wrapped in QKeyCombination.
constexpr CAccelerator g_accelerators[] = {
    {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},         {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
    {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},        {Qt::CTRL | Qt::Key_P, ID_FILE_PRINT},
    {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},        {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},        {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
    {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO}, {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
    {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY},   {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE}, {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
};

// Kept apart from g_accelerators; CommandToolTip reads only this table for the key it shows.
constexpr CAccelerator g_testShortcuts[] = {
    {Qt::CTRL | Qt::Key_T, ID_TCP_FILE_TEST},
    {Qt::CTRL | Qt::Key_U, ID_UDP_FILE_TEST},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_T, ID_TCP_REPEAT_TEST},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_U, ID_UDP_REPEAT_TEST},
    {Qt::CTRL | Qt::Key_I, ID_INFINITE_TEST},
    {Qt::SHIFT | Qt::Key_F5, ID_STOP_TEST},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_C, ID_COPY_COMMAND_LINE},
};

struct CPrompt {
    unsigned nID;
    const char* szText;
};

// CommandPrompt returns the first entry with the id, so the order does not matter; a command with
// no entry gets an empty prompt.
constexpr CPrompt g_prompts[] = {
    {ID_TCP_LISTEN, "TCP : Wait for peer's connection request"},
    {ID_TCP_CONNECT, "TCP : Request connection to peer"},
    {ID_TCP_FILE_TEST, "TCP : Send loopback test file to peer one time"},
    {ID_INFINITE_TEST, "Infinite Test"},
    {ID_STOP_TEST, "Stop Test"},
    {ID_UDP_SEND, "UDP : Send  small data to a peer"},
    {ID_UDP_OPEN, "UDP : Open UDP channel "},
    {ID_TCP_SEND, "TCP : Send small data to a peer"},
    {ID_CPU_TICK, "Measure CPU main clock"},
    {ID_TCP_CLOSE, "TCP : Close the current connection"},
    {ID_UDP_CLOSE, "UDP : Close UDP channel"},
    {ID_UDP_FILE_TEST, "UDP : Send loopback test file to peer one time"},
    {ID_TCP_REPEAT_TEST, "TCP : Repeat Test"},
    {ID_UDP_REPEAT_TEST, "UDP : Repeat Test"},
    {ID_FILE_OPEN, "TCP : Open a file for loopback test"},
    {ID_APP_ABOUT, "app about"},
    {ID_APP_EXIT, "Teminate Zentap Program"},
    {ID_COPY_COMMAND_LINE, "Copy the zentap-cli command that repeats this test"},
    {ID_FILE_OPEN_PROFILE, "Open a saved test setup: peer, file, rounds and the options kept "
                           "with them"},
    {ID_FILE_SAVE_PROFILE, "Save this test setup as a profile that 'zentap-cli run' runs"},
    {ID_LATENCY_TEST, "Time round trips to the device's echo, over UDP or TCP"},
    {ID_LIMITS, "Set the limits that rounds and latency tests must hold to pass"},
    {ID_ADVANCED_SETTINGS, "Set the source address, sizes, socket options, pacing and UDP window "
                           "of the tests"},
    {ID_PROBE_DEVICE, "Find the device's MSS, window, options, round trips and UDP limits in "
                      "seconds"},
    {ID_SIZE_SWEEP, "Run rounds of each size on the link that is up, and chart the rate "
                    "against the size"},
};
} // namespace

// Each accessor returns a span over a file-scope constexpr array, so callers may keep the span.
std::span<const CMenuDef> MainMenu() {
    return g_mainMenu;
}

std::span<const CToolButton> MainToolBar() {
    return g_toolBar;
}

std::span<const CAccelerator> MainAccelerators() {
    return g_accelerators;
}

std::span<const CAccelerator> TestShortcuts() {
    return g_testShortcuts;
}

// For ID_TCP_REPEAT_TEST: "TCP &Repeat Test..." loses its '&', then its "...", and with
// Ctrl+Shift+T it gives "TCP Repeat Test (Ctrl+Shift+T)" in the platform's own key names. The
// first loop does not stop at a match, so the last entry with the id wins.
QString CommandToolTip(unsigned nID) {
    QString strCaption;
    for (const CMenuItem& item : g_testMenu) {
        if (item.nID == nID)
            strCaption = QString::fromLatin1(item.szCaption).remove(QLatin1Char('&'));
    }
    // Dropped after the '&' so the dialog mark of the caption does not show in the tooltip.
    strCaption.remove(QStringLiteral("..."));
    for (const CAccelerator& accel : g_testShortcuts) {
        if (accel.nID == nID)
            return QStringLiteral("%1 (%2)").arg(
                strCaption, QKeySequence(accel.key).toString(QKeySequence::NativeText));
    }
    return strCaption;
}

// A linear search of g_prompts; an id not in it returns an empty string.
QString CommandPrompt(unsigned nID) {
    for (const CPrompt& prompt : g_prompts) {
        if (prompt.nID == nID)
            return QString::fromLatin1(prompt.szText);
    }
    return {};
}
