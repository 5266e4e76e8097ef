#include "app/main_frame.h"
#include "app/probe_window.h"
#include "app/widget_host.h"
#include "dialogs/probe_dlg.h"

CProbeWindow* CMainFrame::GetProbeWindow() const {
    return m_pProbe;
}

void CMainFrame::OnProbeDevice() {
    // One probe at a time: a second one would share the device's echo with the first.
    if (m_pProbe && m_pProbe->IsRunning()) {
        m_pProbe->show();
        m_pProbe->raise();
        m_pProbe->activateWindow();
        return;
    }
    CProbeDlgData data;
    if (!RunProbeDlg(this, m_pHost->GetProfile(), data))
        return;
    delete m_pProbe;
    CProbeParams params;
    params.strTcpHost = data.strTcpHost;
    params.nTcpPort = data.nTcpPort;
    params.strUdpHost = data.strUdpHost;
    params.nUdpPort = data.nUdpPort;
    m_pProbe = new CProbeWindow(params, this);
    m_pProbe->show();
}
