#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Turns SIGINT and SIGTERM into a signal on the event loop, through a self-pipe: the
// handler only writes one byte, everything else runs where it is safe.
class CSignalWatch : public QObject {
    Q_OBJECT
public:
    explicit CSignalWatch(QObject* pParent = nullptr);
    ~CSignalWatch() override;

Q_SIGNALS:
    void Interrupted();

private:
    void OnReadable();

    std::unique_ptr<QSocketNotifier> m_pNotifier;
};
