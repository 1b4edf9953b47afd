// What a terminal's line asks of the program around it: the main window's loop and routing tables, the
// status bar, the macro host, and the pieces of the terminal that live elsewhere (the emulator, the
// dialling, login, modem and text-send watchers, telnet, hang-up, logs, transfers).
//
// The application installs its own host; until it does, the defaults are those of a program with no
// windows, no macro and none of those pieces: the document's own emulator, dial and modem watchers and
// hang-up run (CKvlDoc::WatchDialReply, WatchInitReply, HangUp, OnLineDisconnected), nobody else waits
// for the text. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/sync.h"
#include "terminal/line_routes.h"

class CKvlDoc;

class LineHost {
  public:
    virtual ~LineHost() = default;

    // ---- The main window ------------------------------------------------------------------------------

    // The loop the line's worker threads post to; null when there is none (nothing is posted then).
    virtual platform::EventLoop* Loop();
    // The port table and socket map. The default host keeps its own.
    virtual LineRoutes& Routes();
    // A status-bar text with an event sound (kSoundNone for none). The default prints nothing.
    virtual void ShowStatusText(std::string_view text, int sound);
    // The text of string `id` through ShowStatusText.
    virtual void ShowStatusMessage(unsigned id, int sound);
    virtual void PlaySound(int sound);
    // The RD and SD lamps: lit when shown and dark. The default marks the lamp lit.
    virtual void LightReceiveLamp();
    virtual void LightSendLamp();
    // The terminal settings sheet at its first page, for a terminal that has no port yet.
    virtual void OpenSettingsSheet(CKvlDoc& doc);
    // Waits `ms` while the loop dispatches what arrives (a per-character delay); the default sleeps.
    virtual void WaitPumpingMessages(int ms);
    // Waits `ms` without dispatching anything (a command string's delay).
    virtual void Sleep(int ms);

    // ---- The macro host -------------------------------------------------------------------------------

    virtual bool IsMacroRunning();
    // The running macro is bound to this terminal. The caller holds the document lock, as for the two
    // setters of the macro's copies of the line state.
    virtual bool IsMacroTerminal(const CKvlDoc* doc);
    virtual void SetMacroConnected(bool connected);
    virtual void SetMacroOnline(bool online);
    // Appends received text to the running macro's receive buffer (under its own lock).
    virtual void AppendMacroReceiveData(const char* bytes, int count);
    // The macro receive buffer's lock, held while the port's settings change; null without a macro.
    virtual platform::CriticalSection* MacroReceiveLock();

    // ---- The emulator ---------------------------------------------------------------------------------

    // The emulator's entry for received bytes: the document's own (CKvlDoc::ProcessReceivedBytes).
    virtual int ProcessReceivedBytes(CKvlDoc& doc, char* out, int outSize, const uint8_t* in, int count,
                                     bool local, bool convert);
    // One byte of code page 932 text in the line's character code: the document's emulator's
    // (TermEmulator::SendConvertedByte), which writes through the emulator's link; give the emulator
    // LineEmulatorLink for the bytes to reach the line.
    virtual bool SendConvertedByte(CKvlDoc& doc, uint8_t byte);
    // Shows text on the terminal without sending it (local echo): the emulator's TermEmulator::ShowText.
    virtual void ShowText(CKvlDoc& doc, const char* text, int count, bool convert);
    // The emulator reads a protocol's start sequence from the line itself just now.
    virtual bool IsReadingProtocolStart(const CKvlDoc& doc);
    // Telnet command state machine for one received byte: 0 plain data, 2 an escaped 0xFF, anything
    // else a byte of a command. The default is the document's (CKvlDoc::HandleTelnetCommand).
    virtual int HandleTelnetCommand(CKvlDoc& doc, uint8_t byte);

    // ---- The consumers of received text, in the order they are offered it ---------------------------

    virtual bool HasConnectingDialog(const CKvlDoc& doc);
    virtual void WatchDialReply(CKvlDoc& doc, const char* text, int count);
    virtual void AutoLoginReceive(CKvlDoc& doc, const char* text, int count);
    virtual bool HasSendTextWindow(const CKvlDoc& doc);
    virtual void SendTextReceive(CKvlDoc& doc, const char* text, int count);
    virtual void WatchInitReply(CKvlDoc& doc, const char* text, int count);

    // ---- Connecting and disconnecting -----------------------------------------------------------------

    // Ends the connection; false when it could not. The default is the document's CKvlDoc::HangUp.
    virtual bool HangUp(CKvlDoc& doc, bool finishAtOnce);
    // The line went down (carrier lost, socket closed).
    virtual void OnLineDisconnected(CKvlDoc& doc);
    // A telnet connect finished; true when the terminal is now connected. The default is the
    // document's (CKvlDoc::OnSocketConnected), as is the default of CloseTelnetSocket and of
    // AutoLoginReceive (the running login's CAutoLogin::Receive).
    virtual bool OnSocketConnected(CKvlDoc& doc);
    // Cancels a running modem initialisation (its dialog gets Cancel).
    virtual void CancelInitModem(CKvlDoc& doc);
    // The telephony layer is dropping a call or shutting down: nothing may be written.
    virtual bool TapiIsBusy();
    // Closes the telnet connection of the document (after the send path gave it up).
    virtual void CloseTelnetSocket(CKvlDoc& doc);
    // The terminal log at a connection's start, and the call history at its start and end: the
    // document's own (CKvlDoc::StartLog, WriteHistoryLine).
    virtual void StartLog(CKvlDoc& doc);
    virtual void WriteHistoryLine(CKvlDoc& doc, bool start);

    // ---- Transfers ------------------------------------------------------------------------------------

    // A download or upload as the Download and Upload commands start them: the document's own
    // (CKvlDoc::OnDownload, OnUpload), which asks through the transfer windows (terminal/term_transfer.h).
    virtual void StartDownload(CKvlDoc& doc);
    virtual void StartUpload(CKvlDoc& doc);
    // A transfer notification for the document, the document's own handler by default; its answer goes
    // back to the transfer thread.
    virtual intptr_t HandleTransferNotify(CKvlDoc& doc, int code, intptr_t value);

  private:
    LineRoutes routes_;
};

// The host in use: the one last installed, or the default.
LineHost& GetLineHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetLineHost(LineHost* host);
