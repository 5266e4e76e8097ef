#include "app/lock_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#ifdef ZENTAP_HAVE_XCB_XKB
#include <xcb/xcb.h>
// The header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#endif

namespace {
#ifdef ZENTAP_HAVE_XCB_XKB
// The X server keeps the indicator state for all clients, so it is right even for a lock
// pressed in another window or before we started.
class CXkbLockKeySource : public ILockKeySource {
public:
    explicit CXkbLockKeySource(xcb_connection_t* pConnection) : m_pConnection(pConnection) {
        const char* names[] = {"Caps Lock", "Num Lock", "Scroll Lock"};
        xcb_intern_atom_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            cookies[i] = xcb_intern_atom(m_pConnection, 0, uint16_t(strlen(names[i])), names[i]);
        for (int i = 0; i < 3; ++i) {
            xcb_intern_atom_reply_t* pReply =
                xcb_intern_atom_reply(m_pConnection, cookies[i], nullptr);
            m_atoms[i] = pReply ? pReply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(pReply);
        }
        xcb_xkb_use_extension_reply_t* pUse = xcb_xkb_use_extension_reply(
            m_pConnection, xcb_xkb_use_extension(m_pConnection, 1, 0), nullptr);
        m_bUsable = pUse && pUse->supported;
        free(pUse);
    }

    std::optional<CLockKeys> Read() override {
        if (!m_bUsable)
            return std::nullopt;
        xcb_xkb_get_named_indicator_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            cookies[i] = xcb_xkb_get_named_indicator(m_pConnection, XCB_XKB_ID_USE_CORE_KBD,
                                                     XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                     XCB_XKB_ID_DFLT_XI_ID, m_atoms[i]);
        bool on[3] = {};
        bool bAnyFound = false;
        for (int i = 0; i < 3; ++i) {
            xcb_xkb_get_named_indicator_reply_t* pReply =
                xcb_xkb_get_named_indicator_reply(m_pConnection, cookies[i], nullptr);
            if (pReply && pReply->found) {
                bAnyFound = true;
                on[i] = pReply->on;
            }
            free(pReply);
        }
        if (!bAnyFound)
            return std::nullopt;
        return CLockKeys{on[0], on[1], on[2]};
    }

private:
    xcb_connection_t* m_pConnection;
    xcb_atom_t m_atoms[3] = {};
    bool m_bUsable = false;
};
#endif

bool IsNativeModifierPlatform() {
    const QString strPlatform = QGuiApplication::platformName();
    return strPlatform == QLatin1String("xcb") || strPlatform.startsWith(QLatin1String("wayland"));
}
} // namespace

std::unique_ptr<ILockKeySource> MakeDisplayLockKeySource() {
#ifdef ZENTAP_HAVE_XCB_XKB
    if (auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* pConnection = pX11->connection())
            return std::make_unique<CXkbLockKeySource>(pConnection);
    }
#endif
    return nullptr;
}

CLockKeyState::CLockKeyState(std::unique_ptr<ILockKeySource> pSource, QObject* pParent)
    : QObject(pParent), m_pSource(std::move(pSource)) {
    qApp->installEventFilter(this);
}

CLockKeyState::~CLockKeyState() = default;

CLockKeys CLockKeyState::Current() const {
    if (m_pSource) {
        if (const std::optional<CLockKeys> keys = m_pSource->Read())
            return *keys;
    }
    return m_seen;
}

bool CLockKeyState::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // One key event reaches the application filter once per receiver on its way up (window,
    // focus widget, its parents): it counts once, and a release marks the next press as new.
    if (pEvent->type() == QEvent::KeyRelease)
        m_pLastPress = nullptr;
    if (pEvent->type() == QEvent::KeyPress && pEvent != m_pLastPress) {
        m_pLastPress = pEvent;
        TakeKey(*static_cast<QKeyEvent*>(pEvent));
    }
    return QObject::eventFilter(pWatched, pEvent);
}

void CLockKeyState::TakeKey(const QKeyEvent& key) {
    if (IsNativeModifierPlatform() && key.nativeModifiers() != 0) {
        // X11 and Wayland carry the locked modifiers (Lock, Mod2) as they were before this key.
        m_seen.bCaps = key.nativeModifiers() & 0x02;
        m_seen.bNum = key.nativeModifiers() & 0x10;
    }
    if (key.isAutoRepeat())
        return;
    if (key.key() == Qt::Key_CapsLock)
        m_seen.bCaps = !m_seen.bCaps;
    else if (key.key() == Qt::Key_NumLock)
        m_seen.bNum = !m_seen.bNum;
    else if (key.key() == Qt::Key_ScrollLock)
        m_seen.bScroll = !m_seen.bScroll;
}
