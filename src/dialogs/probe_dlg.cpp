/*
 * Asks where the device's TCP and UDP echo services are, as HOST:PORT texts kept in the profile's
 * Probe section. The constructor proposes the last texts stored, or else joins the window's stored
 * TCP and UDP peers. OnEdited enables OK only while the TCP text parses and the UDP text parses or
 * is blank. On accept, Store writes the trimmed texts, and Data splits them with SplitProbePeer.
 */
#include "dialogs/probe_dlg.h"

#include "dialogs/dialog_settings.h"
#include "view/profile.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
const QString g_strProbe = QStringLiteral("Probe");
const QString g_strTcpPeer = QStringLiteral("TcpPeer");
const QString g_strUdpPeer = QStringLiteral("UdpPeer");

QString JoinPeer(const QString& strHost, unsigned nPort) {
    return strHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(strHost).arg(nPort)
                                              : QStringLiteral("%1:%2").arg(strHost).arg(nPort);
}
} // namespace

bool SplitProbePeer(const QString& strText, QString& strHost, quint16& nPort) {
    // A name or IPv4 address, or an IPv6 one in brackets, then the port.
    static const QRegularExpression peer(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+)):(\\d{1,5})$"));
    const QRegularExpressionMatch match = peer.match(strText.trimmed());
    const uint nNumber = match.captured(3).toUInt();
    // Five digits allow up to 99999, so the range is checked as well: "0" and "70000" fail. With
    // no match, group 3 is empty and toUInt gives 0, which also fails.
    if (!match.hasMatch() || nNumber < 1 || nNumber > 65535)
        return false;
    // Group 1 is empty when the unbracketed form matched. On failure, strHost and nPort are left
    // untouched.
    strHost = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    nPort = quint16(nNumber);
    return true;
}

CProbeDlg::CProbeDlg(QWidget* pParent, CProfile& profile)
    : CFormDialog(tr("Probe Device"), pParent), m_profile(profile), m_pTcpPeer(new QLineEdit),
      m_pUdpPeer(new QLineEdit) {
    // Room for an IPv6 address in brackets and its port.
    for (QLineEdit* pPeer : {m_pTcpPeer, m_pUdpPeer})
        pPeer->setMinimumWidth(
            pPeer->fontMetrics().horizontalAdvance(QStringLiteral("[fe80::1234:5678:9abc]:65535")));
    AddField(tr("&TCP echo (host:port):"), "IDC_PROBE_TCP_PEER", m_pTcpPeer);
    AddField(tr("&UDP echo (host:port, blank: none):"), "IDC_PROBE_UDP_PEER", m_pUdpPeer);
    AddNote(tr("Finds the device's MSS, window, SACK and timestamps, its round trips, and the "
               "largest UDP datagram it echoes, in seconds."));
    m_pTcpPeer->setText(m_profile.GetProfileString(
        g_strProbe, g_strTcpPeer,
        JoinPeer(m_profile.GetProfileString(g_strSection, g_strTcpDestIp, g_strDefaultPeerIp),
                 m_profile.GetProfileInt(g_strSection, g_strTcpDestPort, g_nDefaultTcpPeerPort))));
    m_pUdpPeer->setText(m_profile.GetProfileString(
        g_strProbe, g_strUdpPeer,
        JoinPeer(
            m_profile.GetProfileString(g_strSection, g_strUdpDestIp, g_strDefaultPeerIp),
            m_profile.GetProfileInt(g_strSection, g_strUdpDestPortPeer, g_nDefaultUdpPeerPort))));
    connect(m_pTcpPeer, &QLineEdit::textChanged, this, &CProbeDlg::OnEdited);
    connect(m_pUdpPeer, &QLineEdit::textChanged, this, &CProbeDlg::OnEdited);
    connect(this, &QDialog::accepted, this, &CProbeDlg::Store);
    OnEdited();
}

CProbeDlgData CProbeDlg::Data() const {
    CProbeDlgData data;
    SplitProbePeer(m_pTcpPeer->text(), data.strTcpHost, data.nTcpPort);
    // A blank UDP text fails to split and leaves an empty host and port 0, which the struct reads
    // as no UDP probe.
    SplitProbePeer(m_pUdpPeer->text(), data.strUdpHost, data.nUdpPort);
    return data;
}

void CProbeDlg::Store() const {
    // The trimmed texts are stored, and the constructor proposes them the next time.
    m_profile.WriteProfileString(g_strProbe, g_strTcpPeer, m_pTcpPeer->text().trimmed());
    m_profile.WriteProfileString(g_strProbe, g_strUdpPeer, m_pUdpPeer->text().trimmed());
}

void CProbeDlg::OnEdited() {
    QString strHost;
    quint16 nPort = 0;
    const QString strUdp = m_pUdpPeer->text().trimmed();
    // strHost and nPort are scratch here; only whether each text splits matters. The TCP text is
    // trimmed inside SplitProbePeer.
    const bool bOk = SplitProbePeer(m_pTcpPeer->text(), strHost, nPort) &&
                     (strUdp.isEmpty() || SplitProbePeer(strUdp, strHost, nPort));
    Buttons().button(QDialogButtonBox::Ok)->setEnabled(bOk);
}

bool RunProbeDlg(QWidget* pParent, CProfile& profile, CProbeDlgData& data) {
    CProbeDlg dlg(pParent, profile);
    if (!dlg.Run())
        return false;
    data = dlg.Data();
    return true;
}
