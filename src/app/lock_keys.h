#pragma once

#include <QObject>
#include <memory>
#include <optional>

class QKeyEvent;

// Which of the keyboard's lock lights are on.
struct CLockKeys {
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
    bool operator==(const CLockKeys&) const = default;
};

// Somewhere the lock lights can be read from; nothing when it cannot tell.
class ILockKeySource {
public:
    virtual ~ILockKeySource() = default;
    virtual std::optional<CLockKeys> Read() = 0;
};

// The display server's own indicators (XKB on X11); null where the platform has none we
// can ask: offscreen, and Wayland, whose keyboard state Qt 6.4 keeps inside its plugin and a
// second connection of ours would never be sent (it has no focused surface).
std::unique_ptr<ILockKeySource> MakeDisplayLockKeySource();

// Asks the source first and falls back to the lock keys this application has seen pressed,
// so a session without an XKB display still lights after the first press.
class CLockKeyState : public QObject {
    Q_OBJECT
public:
    explicit CLockKeyState(std::unique_ptr<ILockKeySource> pSource, QObject* pParent = nullptr);
    ~CLockKeyState() override;

    CLockKeys Current() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void TakeKey(const QKeyEvent& key);

    std::unique_ptr<ILockKeySource> m_pSource;
    CLockKeys m_seen;
    const QEvent* m_pLastPress = nullptr;
};
