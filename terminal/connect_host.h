// What dialling, the modem initialisation and the hang-up ask of the program around the terminal: their
// windows, the questions they ask, the prompt settings, the macro waiting for them, and the other kinds of
// line (telnet look-up, telephony calls, dial-up networking) and the automatic login, which live
// elsewhere.
//
// The program installs its own host; until it does, the defaults are those of a program with no windows:
// attempts run without a window, every question is answered Cancel, the disconnecting sequence runs with
// plain waits; telnet attempts and the automatic login are the terminal's own (terminal/telnet.h,
// auto_login.h); there is no macro, and telephony and dial-up calls fail.
// Everything runs on the user-interface thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

class CKvlDoc;
class CConnectingDlg;
class CInitModemDlg;
class CDisconnectingDlg;
struct ConnectingState;

// What a running macro waits for from its terminal.
enum MacroPendingOp : int {
    MPO_NONE = 0,
    MPO_LOGIN = 1,
    MPO_DIAL = 2,
    MPO_INITMODEM = 3,
    MPO_TRANSFER = 4,
};

// The window of a dial attempt. It shows the state the attempt gives it and hands its three buttons to
// CConnectingDlg::OnRedialButton, OnSkipButton and OnCancel.
class ConnectingView {
  public:
    virtual ~ConnectingView() = default;
    virtual void Update(const ConnectingState& state) = 0;
    // The attempt is over: the window saves its position and goes. No call on the dialog after this.
    virtual void Destroy() = 0;
    // To the front with the focus (the terminal's next-window command).
    virtual void Activate() {}
};

// The window of a modem initialisation; Cancel goes to CInitModemDlg::OnCancel.
class InitModemView {
  public:
    virtual ~InitModemView() = default;
    // The line number of the string being sent (0: the "AT" before them) and the command.
    virtual void ShowCommand(int line, std::string_view command) = 0;
    virtual void Destroy() = 0;
    // To the front with the focus (the terminal's next-window command).
    virtual void Activate() {}
};

// The window of the disconnecting sequence while it runs modally.
class DisconnectingView {
  public:
    virtual ~DisconnectingView() = default;
    virtual void ShowCommand(std::string_view command) = 0;
    // The sequence is over with `result`: the modal run ends.
    virtual void EndDialog(int result) = 0;
};

// The typed address of the connect-to-address dialog with its choices (COM-modem lines only).
struct ConnectAddress {
    std::string address;
    int errorCorrection = 0;
    int compression = 0;
};

class ConnectHost {
  public:
    virtual ~ConnectHost() = default;

    // The loop whose timers the dialogs run on: the line's. Null: no timer can be had.
    virtual platform::EventLoop* Loop();
    // A timer could not be had: the program ends with its message. The default aborts.
    virtual void NoTimerAbort();

    // ---- Windows and questions -------------------------------------------------------------------------

    // The windows of a dial attempt and of a modem initialisation; null (the default): none, the attempt
    // runs all the same.
    virtual std::unique_ptr<ConnectingView> CreateConnectingView(CConnectingDlg& dlg);
    virtual std::unique_ptr<InitModemView> CreateInitModemView(CInitModemDlg& dlg);
    // Runs the disconnecting sequence modally and returns its result. The window calls dlg.Begin() when
    // it opens, and gives its buttons to dlg. The default runs it without a window (RunWithoutWindow).
    virtual int RunDisconnecting(CDisconnectingDlg& dlg);
    // The connect-to-address dialog, filled with `choice` (the last address); true on OK with the new
    // address in `choice`. The default answers Cancel.
    virtual bool AskConnectAddress(CKvlDoc& doc, ConnectAddress& choice);
    // The prompt dialog for string `promptId`: `value` in and out, `save` the state of its box. False on
    // Cancel (the default).
    virtual bool PromptValue(unsigned promptId, std::string& value, bool& save);
    // The notice of string `textId` with a do-not-show-again box; the default shows it as a message box,
    // box unticked.
    virtual void ShowNotice(unsigned textId, bool& dontShowAgain);

    // ---- Prompt settings -------------------------------------------------------------------------------

    // Ask before disconnecting (section Prompt, "Disconnect", default on), and report a lost connection
    // ("Disconnected", default off). The defaults read and write the user's settings.
    virtual bool PromptDisconnect();
    virtual void SetPromptDisconnect(bool on);
    virtual bool PromptDisconnected();
    virtual void SetPromptDisconnected(bool on);

    // ---- The macro --------------------------------------------------------------------------------------

    // What the running macro bound to `doc` waits for (MPO_NONE: no macro, or another terminal's).
    virtual int MacroPendingOp(const CKvlDoc& doc);
    // Sets the running macro's done event.
    virtual void SetMacroDoneEvent();
    // The result of the operation the macro waits for, stored before its done event is set.
    virtual void SetMacroOpResult(int result);

    // ---- Other kinds of line and the automatic login -------------------------------------------------

    // Starts the telnet look-up and connect of `host`; the outcome comes back through
    // TermLine::DialAttemptConnected or DialAttemptFailed. False when it could not start.
    virtual bool StartTelnetLookup(CKvlDoc& doc, std::string_view host);
    virtual void CancelTelnetLookup(CKvlDoc& doc);
    // A telephony call exists on another terminal than `doc`; on any terminal.
    virtual bool OtherTapiCallExists(const CKvlDoc& doc);
    virtual bool TapiCallExists();
    // The telephony layer's dialable and displayable forms of a canonical number; the default leaves it.
    virtual void TapiTranslate(std::string_view canonical, std::string& dialable, std::string& displayable);
    // Makes the call; the outcome comes back through TermLine::DialAttemptConnected, DialAttemptBusy or
    // DialAttemptFailed. False when it could not start.
    virtual bool TapiDial(CKvlDoc& doc, std::string_view dialable, std::string_view displayable);
    // Drops the terminal's call in the background; its end comes back through TermLine::AfterDisconnect.
    virtual void TapiDrop(CKvlDoc& doc);
    // Dial-up networking: available at all; dials the terminal's entry (0 failed, -1 cancelled, 2
    // already connected, otherwise the connection comes back through TermLine::DialAttemptRasConnected);
    // the terminal's connection is still there; hangs it up.
    virtual bool RasAvailable();
    virtual int RasDial(CKvlDoc& doc);
    virtual bool RasConnectionOpen(const CKvlDoc& doc);
    virtual void RasHangUp(CKvlDoc& doc);
    // The automatic login of access point `ap` after a connection.
    virtual void StartAutoLogin(CKvlDoc& doc, int ap);
};

// The host in use: the one last installed, or the default.
ConnectHost& GetConnectHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetConnectHost(ConnectHost* host);
