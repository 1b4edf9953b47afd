/*
 * Answers a line's requests when no other host overrides them. Requests about the connection, the
 * emulator, logs and transfers go on to the document, its line or its emulator, while those about
 * windows, macros and telephony do nothing or give a neutral answer such as false or null. Callers
 * take the current host from GetLineHost for each piece of work, so an installed host changes only
 * the methods it overrides and inherits the rest from here.
 */
#include "terminal/line_host.h"

#include <chrono>
#include <thread>

#include "resources/string_table.h"
#include "terminal/auto_login.h"
#include "terminal/kvl_doc.h"
#include "terminal/status_lamps.h"

namespace {

LineHost g_defaultLineHost;
LineHost* g_lineHost = nullptr;

}  // namespace

LineHost& GetLineHost() {
    // Chosen anew on each call: a reference kept across SetLineHost still names the earlier host,
    // and with it that host's routing tables.
    return g_lineHost ? *g_lineHost : g_defaultLineHost;
}

void SetLineHost(LineHost* host) {
    g_lineHost = host;
}

platform::EventLoop* LineHost::Loop() {
    return nullptr;
}

LineRoutes& LineHost::Routes() {
    return routes_;
}

void LineHost::ShowStatusText(std::string_view /*text*/, int /*sound*/) {}

void LineHost::ShowStatusMessage(unsigned id, int sound) {
    // Goes through the virtual ShowStatusText, so a host that overrides only that one shows these
    // messages too.
    ShowStatusText(resources::LoadString(id), sound);
}

void LineHost::PlaySound(int /*sound*/) {}

void LineHost::LightReceiveLamp() {
    // A negative pane index means the lamp is not shown and leaves the flag alone; index 0 is a
    // valid pane.
    if (g_nReceiveLampPane.load() >= 0) g_bReceiveLampLit.store(true);
}

void LineHost::LightSendLamp() {
    if (g_nSendLampPane.load() >= 0) g_bSendLampLit.store(true);
}

void LineHost::OpenSettingsSheet(CKvlDoc& /*doc*/) {}

void LineHost::WaitPumpingMessages(int ms) {
    // Blocks the calling thread and dispatches nothing, since without a loop there is nothing to
    // serve.
    Sleep(ms);
}

void LineHost::Sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool LineHost::IsMacroRunning() {
    return false;
}

bool LineHost::IsMacroTerminal(const CKvlDoc* /*doc*/) {
    return false;
}

void LineHost::SetMacroConnected(bool /*connected*/) {}

void LineHost::SetMacroOnline(bool /*online*/) {}

void LineHost::AppendMacroReceiveData(const char* /*bytes*/, int /*count*/) {}

platform::CriticalSection* LineHost::MacroReceiveLock() {
    // Null tells the caller to go on without locking; ApplyCommSettings tests for it before both
    // Lock and Unlock.
    return nullptr;
}

int LineHost::ProcessReceivedBytes(CKvlDoc& doc, char* out, int outSize, const uint8_t* in, int count,
                                   bool local, bool convert) {
    return doc.ProcessReceivedBytes(out, outSize, in, count, local, convert);
}

bool LineHost::SendConvertedByte(CKvlDoc& doc, uint8_t byte) {
    return doc.Emulator().SendConvertedByte(byte);
}

void LineHost::ShowText(CKvlDoc& doc, const char* text, int count, bool convert) {
    doc.Emulator().ShowText(text, count, convert);
}

bool LineHost::IsReadingProtocolStart(const CKvlDoc& /*doc*/) {
    return false;
}

int LineHost::HandleTelnetCommand(CKvlDoc& doc, uint8_t byte) {
    return doc.Line().HandleTelnetCommand(byte);
}

bool LineHost::HasConnectingDialog(const CKvlDoc& doc) {
    return doc.Line().m_pConnectingDlg != nullptr;
}

void LineHost::WatchDialReply(CKvlDoc& doc, const char* text, int count) {
    doc.Line().WatchDialReply(text, count);
}

void LineHost::AutoLoginReceive(CKvlDoc& doc, const char* text, int count) {
    // The login object is there only at times, so without one the text is dropped here.
    if (doc.Line().m_pAutoLoginDlg != nullptr) doc.Line().m_pAutoLoginDlg->Receive(text, count);
}

bool LineHost::HasSendTextWindow(const CKvlDoc& doc) {
    return doc.m_pTextSender != nullptr;
}

void LineHost::SendTextReceive(CKvlDoc& doc, const char* text, int count) {
    if (doc.m_pTextSender) doc.m_pTextSender->OnReceiveData(text, count);
}

void LineHost::WatchInitReply(CKvlDoc& doc, const char* text, int count) {
    doc.Line().WatchInitReply(text, count);
}

bool LineHost::HangUp(CKvlDoc& doc, bool finishAtOnce) {
    return doc.Line().HangUp(finishAtOnce);
}

void LineHost::OnLineDisconnected(CKvlDoc& doc) {
    doc.Line().OnLineDisconnected();
}

bool LineHost::OnSocketConnected(CKvlDoc& doc) {
    // The caller passes no socket, so the one recorded in the line's telnet state is used.
    return doc.Line().OnSocketConnected(doc.Line().Telnet().m_nMappedSock);
}

void LineHost::CancelInitModem(CKvlDoc& doc) {
    doc.Line().CancelInitModem();
}

bool LineHost::TapiIsBusy() {
    return false;
}

void LineHost::CloseTelnetSocket(CKvlDoc& doc) {
    doc.Line().CloseTelnetSocket();
}

void LineHost::StartLog(CKvlDoc& doc) {
    doc.StartLog();
}

void LineHost::WriteHistoryLine(CKvlDoc& doc, bool start) {
    doc.WriteHistoryLine(start);
}

void LineHost::StartDownload(CKvlDoc& doc) {
    doc.Line().OnDownload();
}

void LineHost::StartUpload(CKvlDoc& doc) {
    doc.Line().OnUpload();
}

intptr_t LineHost::HandleTransferNotify(CKvlDoc& doc, int code, intptr_t value) {
    return doc.Line().HandleTransferNotify(code, value);
}
