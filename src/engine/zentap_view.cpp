/*
 * Exposes the tester's operations on a QObject by handing each call to one part of an engine that
 * the view creates and owns. Menu commands and test launches go to the router. Socket events go to
 * the TCP or UDP part, menu-state queries to the rules, and timers to the ping part. Round,
 * series, calibration and payload work each go to their own part. The engine gets this view back,
 * along with the host and the dialogs, so its parts can call the view's methods in turn. Apart
 * from the constructor, each method only forwards a call or reads or writes an engine field, so
 * behaviour, checks and errors all come from the engine's parts.
 */
#include "engine/zentap_view.h"
#include "engine/engine.h"

CZentapView::CZentapView(IZentapHost& host, IZentapDialogs* pDialogs, QObject* pParent)
    : QObject(pParent) {
    // Registering these types lets signals that carry them travel through queued connections. It
    // runs before the engine is built, so the types are known before any engine part can emit
    // them.
    qRegisterMetaType<CRoundOutcome>();
    qRegisterMetaType<CMismatchTally>();
    qRegisterMetaType<EPingReply>();
    qRegisterMetaType<ELinkFailure>();
    // The view passes itself by reference, so the engine can call back into it. The dialogs
    // pointer is passed on as given.
    m_pEngine = std::make_unique<CEngine>(*this, host, pDialogs);
}

// Defined here, where CEngine is a complete type, because std::unique_ptr must see the full type
// to delete it. The engine is destroyed together with the view.
CZentapView::~CZentapView() = default;

IZentapHost& CZentapView::GetHost() const {
    // The host is held by the engine, not by the view, so the reference stays usable only as long
    // as the engine and the host both live.
    return m_pEngine->m_host;
}

const CZentapState& CZentapView::State() const {
    // The engine itself converts to the state, so callers read live values rather than a snapshot,
    // for as long as the view exists.
    return *m_pEngine;
}

void CZentapView::OnInitialUpdate() {
    m_pEngine->OnInitialUpdate();
}

void CZentapView::OnDestroy() {
    m_pEngine->OnDestroy();
}

void CZentapView::AppendLog(const QString& strLine) {
    m_pEngine->AppendLog(strLine);
}

// Command lookup, dispatch and enabling share the router, so an ID it knows is handled and judged
// in one place.
bool CZentapView::HasCommand(unsigned nID) const {
    return m_pEngine->m_router.HasCommand(nID);
}

void CZentapView::OnCommand(unsigned nID) {
    m_pEngine->m_router.OnCommand(nID);
}

bool CZentapView::IsCommandEnabled(unsigned nID) const {
    return m_pEngine->m_router.IsCommandEnabled(nID);
}

// Loading, listening, connecting, sending and every test launch below go through the router, not
// straight to the TCP or UDP parts.
void CZentapView::LoadFile(const QString& strPath) {
    m_pEngine->m_router.LoadFile(strPath);
}

void CZentapView::Listen(unsigned nPort) {
    m_pEngine->m_router.Listen(nPort);
}

void CZentapView::ConnectTcp(const QString& strHost, unsigned nPort) {
    m_pEngine->m_router.ConnectTcp(strHost, nPort);
}

void CZentapView::CloseTcp() {
    m_pEngine->m_router.CloseTcp();
}

void CZentapView::OpenUdp(unsigned nPort) {
    m_pEngine->m_router.OpenUdp(nPort);
}

void CZentapView::SendTcpPattern(quint32 nSize, std::uint8_t byBase) {
    m_pEngine->m_router.SendTcpPattern(nSize, byBase);
}

void CZentapView::StartPing(const CPeerAddress& peer, quint32 nSize, std::uint8_t byBase) {
    m_pEngine->m_router.StartPing(peer, nSize, byBase);
}

void CZentapView::RunFileTest(bool bTcp, const CPeerAddress& udpPeer, quint32 nRounds) {
    m_pEngine->m_router.RunFileTest(bTcp, udpPeer, nRounds);
}

void CZentapView::RunEndlessTest(const CPeerAddress& udpPeer) {
    m_pEngine->m_router.RunEndlessTest(udpPeer);
}

void CZentapView::Stop() {
    m_pEngine->m_router.Stop();
}

void CZentapView::Calibrate() {
    m_pEngine->m_router.Calibrate();
}

// Payload choice, the held payload and restoring it belong to the payload part. CHeldPayload is
// returned by value.
void CZentapView::OnFileOpen() {
    m_pEngine->m_payload.OnFileOpen();
}

bool CZentapView::UseGeneratedPayload(const CPayloadSpec& spec) {
    return m_pEngine->m_payload.UseGeneratedPayload(spec);
}

CHeldPayload CZentapView::HeldPayload() const {
    return m_pEngine->m_payload.HeldPayload();
}

void CZentapView::RestorePayload(const CHeldPayload& held) {
    m_pEngine->m_payload.RestorePayload(held);
}

// The CPU tick feeds the calibration part, the same part that later turns ticks into seconds and
// rates.
void CZentapView::OnCpuTick() {
    m_pEngine->m_calibration.OnCpuTick();
}

// TCP menu handlers go to the TCP part, except OnTcpSend, which the pattern part answers.
void CZentapView::OnTcpListen() {
    m_pEngine->m_tcp.OnTcpListen();
}

void CZentapView::OnTcpConnect() {
    m_pEngine->m_tcp.OnTcpConnect();
}

void CZentapView::OnTcpFileTest() {
    m_pEngine->m_tcp.OnTcpFileTest();
}

// Unlike its neighbours, sending is handled by the pattern part, not the TCP part.
void CZentapView::OnTcpSend() {
    m_pEngine->m_pattern.OnTcpSend();
}

void CZentapView::OnTcpClose() {
    m_pEngine->m_tcp.OnTcpClose();
}

// All four UDP menu handlers go to the UDP part.
void CZentapView::OnUdpOpen() {
    m_pEngine->m_udp.OnUdpOpen();
}

void CZentapView::OnUdpSend() {
    m_pEngine->m_udp.OnUdpSend();
}

void CZentapView::OnUdpFileTest() {
    m_pEngine->m_udp.OnUdpFileTest();
}

void CZentapView::OnUdpClose() {
    m_pEngine->m_udp.OnUdpClose();
}

// Repeat, endless and stop requests go to the series part, which also owns RunRepeatTest and the
// round gap.
void CZentapView::OnTcpRepeatTest() {
    m_pEngine->m_series.OnTcpRepeatTest();
}

void CZentapView::OnUdpRepeatTest() {
    m_pEngine->m_series.OnUdpRepeatTest();
}

void CZentapView::OnInfiniteTest() {
    m_pEngine->m_series.OnInfiniteTest();
}

void CZentapView::OnStopTest() {
    m_pEngine->m_series.OnStopTest();
}

// Each OnUpdate handler lets the rules part set the CCmdUI item from the engine's current state;
// the view adds nothing.
void CZentapView::OnUpdateUdpClose(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateUdpClose(pCmdUI);
}

void CZentapView::OnUpdateUdpCommand(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateUdpCommand(pCmdUI);
}

void CZentapView::OnUpdateInfiniteTest(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateInfiniteTest(pCmdUI);
}

void CZentapView::OnUpdateTcpConnect(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateTcpConnect(pCmdUI);
}

void CZentapView::OnUpdateTcpListen(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateTcpListen(pCmdUI);
}

void CZentapView::OnUpdateTcpFileTest(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateTcpFileTest(pCmdUI);
}

void CZentapView::OnUpdateTcpRepeatTest(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateTcpRepeatTest(pCmdUI);
}

void CZentapView::OnUpdateTcpSend(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateTcpSend(pCmdUI);
}

void CZentapView::OnUpdateTcpClose(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateTcpClose(pCmdUI);
}

void CZentapView::OnUpdateIdleCommand(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateIdleCommand(pCmdUI);
}

void CZentapView::OnUpdateStopTest(CCmdUI* pCmdUI) const {
    m_pEngine->m_rules.OnUpdateStopTest(pCmdUI);
}

// Events raised by the TCP socket control arrive here and go to the TCP part unchanged, request
// IDs and byte counts included.
void CZentapView::OnConnectionRequestListen(long nRequestID) {
    m_pEngine->m_tcp.OnConnectionRequestListen(nRequestID);
}

void CZentapView::OnConnectTcp() {
    m_pEngine->m_tcp.OnConnectTcp();
}

void CZentapView::OnErrorTcp() {
    m_pEngine->m_tcp.OnErrorTcp();
}

void CZentapView::OnCloseTcp() {
    m_pEngine->m_tcp.OnCloseTcp();
}

void CZentapView::OnSendProgressTcp(long nBytesSent, long nBytesRemaining) {
    m_pEngine->m_tcp.OnSendProgressTcp(nBytesSent, nBytesRemaining);
}

void CZentapView::OnSendCompleteTcp() {
    m_pEngine->m_tcp.OnSendCompleteTcp();
}

void CZentapView::OnSendAbortedTcp() {
    m_pEngine->m_tcp.OnSendAbortedTcp();
}

void CZentapView::OnSendAcknowledgedTcp() {
    m_pEngine->m_tcp.OnSendAcknowledgedTcp();
}

void CZentapView::OnDataArrivalTcp(long nBytesTotal) {
    m_pEngine->m_tcp.OnDataArrivalTcp(nBytesTotal);
}

// Datagram arrival, UDP errors and the resolved peer go to the UDP part.
void CZentapView::OnDataArrivalUdp(long nBytesTotal) {
    m_pEngine->m_udp.OnDataArrivalUdp(nBytesTotal);
}

void CZentapView::OnErrorUdp() {
    m_pEngine->m_udp.OnErrorUdp();
}

void CZentapView::OnPeerAimedUdp() {
    m_pEngine->m_udp.OnPeerAimedUdp();
}

// Every timer event goes to the ping part, which also starts, stops and queries timers below, so
// timer IDs are managed in one place.
void CZentapView::OnTimer(unsigned nIDEvent) {
    m_pEngine->m_ping.OnTimer(nIDEvent);
}

// Round numbering, starting a round, sending a UDP chunk and finishing a round are all the round
// part's work.
void CZentapView::ContinueRoundNumbers(int nRoundsBefore) {
    m_pEngine->m_round.ContinueRoundNumbers(nRoundsBefore);
}

void CZentapView::StartRound() {
    m_pEngine->m_round.StartRound();
}

void CZentapView::SendUdpChunk() {
    m_pEngine->m_round.SendUdpChunk();
}

void CZentapView::FinishRound(bool bUdp) {
    m_pEngine->m_round.FinishRound(bUdp);
}

void CZentapView::RunRepeatTest() {
    m_pEngine->m_series.RunRepeatTest();
}

void CZentapView::AskUdpPeer() {
    m_pEngine->m_udp.AskUdpPeer();
}

// Storing, loading and measuring the calibration, and every tick-to-time conversion, rest on the
// calibration part. Seconds, rates and progress therefore depend on the measurement it holds.
void CZentapView::LoadCalibration() {
    m_pEngine->m_calibration.LoadCalibration();
}

void CZentapView::StoreCalibration() {
    m_pEngine->m_calibration.StoreCalibration();
}

bool CZentapView::IsCalibrationStored() const {
    return m_pEngine->m_calibration.IsCalibrationStored();
}

void CZentapView::CalibrateThreadProc() {
    m_pEngine->m_calibration.CalibrateThreadProc();
}

void CZentapView::ApplyMeasurement(quint64 nTicksIn5Sec) {
    m_pEngine->m_calibration.ApplyMeasurement(nTicksIn5Sec);
}

double CZentapView::SecondsBetween(quint64 tickStart, quint64 tickEnd) const {
    return m_pEngine->m_calibration.SecondsBetween(tickStart, tickEnd);
}

double CZentapView::RunningSendRate(quint64 tickNow) const {
    return m_pEngine->m_calibration.RunningSendRate(tickNow);
}

unsigned CZentapView::ProgressPercent() const {
    return m_pEngine->m_calibration.ProgressPercent();
}

// Both return references into the engine's one tally: the details vector and the tally as a whole.
// They are valid only while the view lives, and a reference to the vector's elements is
// invalidated if it grows.
const std::vector<CEchoMismatch>& CZentapView::GetMismatches() const {
    return m_pEngine->m_mismatches.details;
}

const CMismatchTally& CZentapView::GetMismatchTally() const {
    return m_pEngine->m_mismatches;
}

// UDP figures come from the window part and TCP figures from the round part. Both fill the
// caller's outcome in place.
void CZentapView::AddUdpFigures(CRoundOutcome& outcome) const {
    m_pEngine->m_window.AddUdpFigures(outcome);
}

void CZentapView::AddTcpFigures(CRoundOutcome& outcome) const {
    m_pEngine->m_round.AddTcpFigures(outcome);
}

QString CZentapView::TcpStallCause(int nLimitSec) {
    return m_pEngine->m_round.TcpStallCause(nLimitSec);
}

// Timers are kept by the ping part, so these answer for the same IDs that OnTimer dispatches.
void CZentapView::SetTimer(unsigned nIDEvent, int nElapseMs) {
    m_pEngine->m_ping.SetTimer(nIDEvent, nElapseMs);
}

void CZentapView::KillTimer(unsigned nIDEvent) {
    m_pEngine->m_ping.KillTimer(nIDEvent);
}

bool CZentapView::IsTimerActive(unsigned nIDEvent) const {
    return m_pEngine->m_ping.IsTimerActive(nIDEvent);
}

// Ping, owed pattern, armed series, phase, busy and the reason for unavailability are all answered
// by the rules part.
bool CZentapView::IsPingRunning() const {
    return m_pEngine->m_rules.IsPingRunning();
}

bool CZentapView::IsTcpPatternOwed() const {
    return m_pEngine->m_rules.IsTcpPatternOwed();
}

void CZentapView::SetRoundGapMs(int nMs) {
    m_pEngine->m_series.SetRoundGapMs(nMs);
}

int CZentapView::RoundGapMs() const {
    return m_pEngine->m_series.RoundGapMs();
}

// Socket settings go to the engine as a whole, not to one part.
void CZentapView::SetSocketSettings(const CSocketSettings& settings) {
    m_pEngine->SetSocketSettings(settings);
}

void CZentapView::SetDatagramSize(quint32 nBytes) {
    // Written straight into the engine's field, with no part in between and no check here.
    m_pEngine->m_nDatagramSize = nBytes;
}

quint32 CZentapView::DatagramSize() const {
    return m_pEngine->m_nDatagramSize;
}

// The window size and wait are handed to the window part, the same part that adds the UDP figures.
void CZentapView::SetUdpWindow(int nDatagrams, int nWaitMs) {
    m_pEngine->m_window.SetWindow(nDatagrams, nWaitMs);
}

int CZentapView::StrayWaitMs() const {
    return m_pEngine->m_round.StrayWaitMs();
}

bool CZentapView::IsSeriesArmed() const {
    return m_pEngine->m_rules.IsSeriesArmed();
}

CZentapView::EPhase CZentapView::Phase() const {
    return m_pEngine->m_rules.Phase();
}

// Static: CCommandRules answers directly, so no view or engine is needed.
const char* CZentapView::PhaseName(EPhase nPhase) {
    return CCommandRules::PhaseName(nPhase);
}

bool CZentapView::IsBusy() const {
    return m_pEngine->m_rules.IsBusy();
}

QString CZentapView::WhyUnavailable() const {
    return m_pEngine->m_rules.WhyUnavailable();
}
