#pragma once

#include "dialogs/advanced_dlg.h"
#include "engine/knob_values.h"

#include <QList>
#include <QObject>
#include <QPair>

class CProfile;
class CZentapView;
struct CRoundOutcome;

// The knobs the window offers: all but the generated payload.
constexpr unsigned kWindowKnobs = kBindKnob | kSocketKnobs | kTcpKnobs | kUdpKnobs | kRateKnob;

// Why the settings cannot be taken, in the command line's words; empty when they can. The
// peer decides the datagram limit and the source address's family as on the command line;
// with none (the window's peers are asked at connect) any family and the IPv6 limit pass.
QString CheckAdvanced(const CAdvancedDlgData& data, unsigned nWhich = kWindowKnobs,
                      const QString& strPeerHost = QString(),
                      const QString& strPeerName = QString(), CKnobs* pKnobs = nullptr);
// The settings a tcp or udp run takes, as zentap-cli options in its order (name, value).
QList<QPair<QString, QString>> AdvancedArguments(const CAdvancedDlgData& data, bool bTcp);
// The knobs a tcp or udp zentap-cli command takes.
unsigned RunKnobs(bool bTcp);

// The window's advanced settings: asked in their dialog, kept in the user's settings, and
// handed to the view between rounds, never under one in flight. Tells the status bar when a
// link up keeps its old socket options, and what the kernel applied once a socket is made.
class CAdvancedSettings : public QObject {
    Q_OBJECT
public:
    CAdvancedSettings(CZentapView& view, CProfile& profile, QObject* pParent = nullptr);

    // Opens the dialog over pParent; what OK takes applies as soon as no round is in flight.
    void OnAdvancedSettings(QWidget* pParent);
    // Takes the stored settings again; a bad stored value is said and leaves the defaults.
    void Reload();
    // The settings the view runs with, or will at the end of the round in flight.
    const CKnobs& Knobs() const { return m_knobs; }

Q_SIGNALS:
    // A line for the status bar.
    void Notice(const QString& strText);
    // The settings a test on a socket of its own takes, as zentap-cli latency does: source
    // address, buffers and mark; told whenever the view's settings change.
    void LatencySocketsChanged(const CSocketSettings& settings);

private:
    void ApplyWhenIdle();
    void OnLinkUp();
    void OnRoundFinished(const CRoundOutcome& outcome);
    void ShowReadBack(bool bUdp);

    CZentapView& m_view;
    CProfile& m_profile;
    CKnobs m_knobs;
    CSocketSettings m_applied; // what the view's sockets were last given
    bool m_bPending = false;
    bool m_bUdpShown = false; // the UDP socket's read-back was shown since it was made
};
