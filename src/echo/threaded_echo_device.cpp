#include "threaded_echo_device.h"
#include "echo_device.h"

CThreadedEchoDevice::~CThreadedEchoDevice() {
    if (m_pDevice != nullptr) {
        // Its sockets belong to its thread: they are closed there, before the thread ends.
        QMetaObject::invokeMethod(
            m_pDevice,
            [this] {
                m_pDevice->Stop();
                delete m_pDevice;
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

bool CThreadedEchoDevice::Start() {
    m_thread.setObjectName(QStringLiteral("echo device"));
    m_thread.start();
    m_pDevice = new CEchoDevice;
    m_pDevice->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_pDevice,
        [this] {
            m_nTcpPort = m_pDevice->ListenTcp();
            m_nUdpPort = m_nTcpPort != 0 ? m_pDevice->BindUdp() : 0;
            m_strError = m_pDevice->ErrorString();
        },
        Qt::BlockingQueuedConnection);
    return m_nTcpPort != 0 && m_nUdpPort != 0;
}
