#include "echo/threaded_echo_device.h"
#include "echo/echo_device.h"

CThreadedEchoDevice::~CThreadedEchoDevice() {
    if (m_pAnchor != nullptr) {
        // Its sockets belong to its thread: they are closed there, before the thread ends.
        QMetaObject::invokeMethod(
            m_pAnchor,
            [this] {
                if (m_pDevice != nullptr)
                    m_pDevice->Stop();
                delete m_pDevice;
                delete m_pAnchor;
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

bool CThreadedEchoDevice::Start() {
    m_thread.setObjectName(QStringLiteral("echo device"));
    m_thread.start();
    // The device is made on its thread, so every socket and notifier it owns lives there.
    m_pAnchor = new QObject;
    m_pAnchor->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_pAnchor,
        [this] {
            m_pDevice = new CEchoDevice;
            m_nTcpPort = m_pDevice->ListenTcp();
            m_nUdpPort = m_nTcpPort != 0 ? m_pDevice->BindUdp() : 0;
            m_strError = m_pDevice->ErrorString();
        },
        Qt::BlockingQueuedConnection);
    return m_nTcpPort != 0 && m_nUdpPort != 0;
}
