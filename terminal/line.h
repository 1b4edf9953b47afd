// A terminal's line: the record its worker threads share (LineContext), the COM port and its receive
// thread, the receive dispatch with the trigger patterns, the send path with its buffer and the telnet
// socket's queue, the telnet connection and its option negotiation, the automatic login, and dialling,
// the modem initialisation, hanging up and disconnecting, and the file transfers started from the
// terminal, which take the line over while they run.
//
// Sources by topic: line_serial.cpp (port, settings, on and off line, carrier), comm_watch.cpp (the
// receive thread), receive_dispatch.cpp (received bytes to the emulator and their consumers, triggers),
// send_path.cpp, telnet.cpp, telnet_options.cpp, auto_login.cpp, connect.cpp (the Connect commands, the
// access points in their order), connecting.cpp (one dial attempt), modem_init.cpp, hang_up.cpp,
// term_transfer.cpp (the transfers; the windows they ask through are terminal/term_transfer.h's).
//
// The line belongs to one document and lives inside it. The settings it follows (speed, flow control,
// delays, triggers, access points, ...) and the line state flags every part reads (m_bConnected,
// m_bDialling, m_bBusy, m_bInitModemRunning, m_bAutoLoginRunning) are the document's; the emulator and
// the screen it reaches through the document's Emulator() and Screen(). What it asks of the rest of the
// program goes through terminal/line_host.h.
//
// Threads: everything runs on the user-interface thread, except the receive thread, which touches only
// m_line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_context.h"
#include "platform/serial_port.h"
#include "terminal/comm_watch.h"
#include "terminal/dial_reply.h"
#include "terminal/line_socket.h"
#include "terminal/telnet.h"
#include "terminal/term_transfer.h"

class CKvlDoc;
class CAutoLogin;
class CConnectingDlg;
class CInitModemDlg;
class CDisconnectingDlg;

class TermLine {
  public:
    // The line of `doc`, which must outlive it.
    explicit TermLine(CKvlDoc& doc) : m_doc(doc) {}
    TermLine(const TermLine&) = delete;
    TermLine& operator=(const TermLine&) = delete;

    // The record the receive and transfer threads share with the document.
    LineContext m_line;

    // ==== Telnet and the automatic login ===============================================================
    // (telnet.cpp, telnet_options.cpp, auto_login.cpp; the connection is terminal/telnet.h's, the
    // login's window and hooks terminal/auto_login.h's).

    // CONN_TELNET, CONN_COM or CONN_TAPI while the line is closed: 0, or the error string id 17929.
    int SetConnectionKind(int kind);
    // Begins the look-ups of `host` and of the port setting, then connects; `dialog` hears how the
    // attempt ends. False (nothing started) without a dialog, a loop or a look-up.
    bool StartTelnetLookup(std::string_view host, TelnetAttemptObserver* dialog);
    // The socket of the attempt (entered in the socket map), or -1.
    int StartTelnetConnect();
    // The connect notification of socket `sock`: on success the negotiation is sent and the dialog
    // told; false when the attempt failed or no dialog waits.
    bool OnSocketConnected(int sock);
    // The telnet command machine for one received byte: 0 data, 1 part of a command, 2 the data byte
    // 0xFF. m_nCmdLen stays above 0 while a command is open. 0 for every byte off telnet lines.
    int HandleTelnetCommand(uint8_t c);
    bool SendTelnetOption(uint8_t verb, uint8_t option);
    // Shows the option on the terminal while PrintTelnetOptions is on.
    void TraceTelnetOption(uint8_t verb, bool sent, uint8_t option);
    void CancelTelnetLookups();
    // Ends the attempt or the connection: look-ups cancelled, socket closed and out of the socket map,
    // the line's socket forgotten, not connected.
    void CloseTelnetSocket();
    TelnetSession& Telnet();

    // Telnet command being received: bytes seen (0 none) and the bytes after the IAC. The emulator reads
    // m_nCmdLen to let plain text past it.
    int m_nCmdLen = 0;
    std::array<uint8_t, 80> m_abCmd{};
    // Our telnet binary mode is in force (the negotiation sets it; the send-side conversion reads it).
    bool m_bTelnetBinaryActive = false;

    // The login of access point `ap` after a connection made with login.
    void StartAutoLogin(int ap);
    // The login has ended (its window is going).
    void OnAutoLoginFinished();
    // The running login; null when none.
    CAutoLogin* m_pAutoLoginDlg = nullptr;

  private:
    void ShowTelnetTrace(std::string_view line);
    void FlushTelnetTrace();
    void AnswerTelnetOption(uint8_t verb, uint8_t option);
    void AnswerTerminalType();
    void OnTelnetHostAnswer(const platform::ResolveResult& result);
    void OnTelnetServiceAnswer(const platform::ResolveResult& result);
    void FailTelnetAttempt(TelnetFailure why, int error);
    void ConnectWhenResolved();

    std::shared_ptr<TelnetSession> m_pTelnet;
    // The last login, kept until the next one starts (it may still be on the call stack when it ends).
    std::shared_ptr<CAutoLogin> m_pAutoLogin;

  public:
    // ==== Dialling, modem initialisation, hang-up and disconnecting ===================================
    // (connect.cpp, connecting.cpp, modem_init.cpp, hang_up.cpp; what they need of the rest of the
    // program goes through terminal/connect_host.h).

    // The Connect command: hangs up when connected, else dials the first access point of the order.
    void OnConnect();
    // The Disconnect command: asks (unless the prompt is off), then hangs up.
    void OnDisconnect();
    // The connect-to-address command.
    void OnConnectAddress();
    // The modem-initialisation command: cancels a running one, else initialises without dialling.
    void OnInitModem();
    // Starts a connection to access point `ap` or, in address mode, to the typed address.
    bool Connect(bool addressMode, int ap);
    // After the modem initialisation (or without one): the attempt starts when `goOn`.
    bool Dial(int ap, bool goOn);
    void StartDialAttempt(int ap);
    // The connecting dialog has gone with `result` (CConnectingDlg::Result).
    void OnDialFinished(int result);
    // The access point after `ap` in the dialling order that has an address (`ap` itself when none).
    int NextAccessPoint(int ap) const;
    // Access point `ap` has a host name (telnet) or a telephone number (otherwise).
    bool HasAddress(int ap) const;
    // Asks for the ID and password access point `ap`'s login command needs; false when cancelled.
    bool PromptLoginValues(int ap);
    // Received text while an attempt dials.
    void WatchDialReply(const char* text, int count);
    // Ends a telnet attempt on socket `sock`.
    void HangUpAttempt(int sock);
    // Outcomes of an attempt from the telnet connect, the telephony call and dial-up networking.
    void DialAttemptConnected();
    void DialAttemptBusy();
    void DialAttemptFailed();
    void DialAttemptRasConnected();

    // The telephony call's data line: taken as the line when a dial attempt waits for it (false, and
    // the descriptor closed, otherwise); the call's end.
    bool AttachTapiLine(int fd);
    void OnTapiCallEnded(bool bBusy);

    // Ends the connection by the means the line has; false only when the user cancelled the
    // disconnecting dialog.
    bool HangUp(bool bAtOnce);
    // The carrier fell or the telnet connection closed.
    void OnLineDisconnected();
    // Winds a connection up: status, log, macro, port, times, call history.
    void AfterDisconnect();
    // Received text while the modem initialisation runs.
    void WatchInitReply(const char* text, int count);
    // kInitReplyNone, kInitReplyOk or kInitReplyError for the text so far.
    int MatchInitReply(const char* text, int count);
    void CancelInitModem();

    int m_nCurrentAP = -1;
    int m_nFirstAP = -1;
    bool m_bTryNextAP = false;
    bool m_bLoginAfterConnect = false;
    bool m_bDialAddress = false;
    // The typed address and its choices, kept for the next use of the dialog.
    std::string m_strDialAddress;
    int m_nDialAddressErrorCorrection = 0;
    int m_nDialAddressCompression = 0;
    CConnectingDlg* m_pConnectingDlg = nullptr;
    std::string m_strConnectId;
    std::string m_strConnectPassword;
    // Shared by the dial and the initialisation watchers; reset together.
    ReplyCounters m_anReplyCount{};
    CInitModemDlg* m_pInitModemDlg = nullptr;
    CDisconnectingDlg* m_pDisconnectingDlg = nullptr;
    bool m_bDisconnecting = false;

  private:
    friend class CConnectingDlg;
    friend class CInitModemDlg;
    void OnConnectingClosed(int result);
    void OnInitModemClosed(int ap, int result);
    void ReleaseMacroIfWaiting(int op1, int op2);

    std::shared_ptr<CConnectingDlg> m_connecting;
    std::shared_ptr<CInitModemDlg> m_initModem;

  public:
    // ==== Transfers started from the terminal (term_transfer.cpp) =====================================

    // The Download and Upload commands: the document's protocol and archive action.
    void OnDownload();
    void OnUpload();
    // Starts a transfer on the line: `file` may be empty (the protocol's or the user's choice), a
    // protocol of -1 is the document's, 255 asks; an archive action of -1 is the document's. 0 when it
    // started, else transfer_ids::kLineNotConnected, kMacroFailed or kArgOutOfRange.
    int StartDownload(std::string_view file, int protocol, int archiveAction);
    int StartUpload(std::string_view file, int protocol);
    // A notification of the transfer thread (XFER_NOTIFY_ codes); always 0.
    intptr_t HandleTransferNotify(int code, intptr_t value);
    // The transfer ended with `result` (0 success).
    void OnTransferFinished(int result);

    // Names given or chosen at the start, taken one by one as the engine asks.
    std::deque<std::string> m_lstTransferFiles;
    // Full names of the files received in this transfer, in order.
    std::deque<std::string> m_lstReceivedFiles;
    int m_nLeftoverCount = 0;
    // The progress window, or null.
    TransferProgress* m_pTransferDlg = nullptr;
    // The direction the starter chose; 0 when idle.
    int m_nTransferDirection = 0;

    // Whether a transfer may start: connected, or open with the carrier taken as always there.
    bool IsConnectedForTransfer() const;

  private:
    int ResolveTransferProtocol(int* protocol, bool upload);
    int LaunchTransfer(int direction);
    bool SendTelnetBinary(bool on);
    void FixSendName();
    void FixReceiveName();
    void ApplyFileExistsAnswer(const FileExistsAnswer& answer, std::string* name);
    void FeedTransferBytes(const uint8_t* bytes, int count, int outSize);

  public:
    // ==== The port and receive thread, receive dispatch, send path =====================================
    // (line_serial.cpp, comm_watch.cpp, receive_dispatch.cpp, send_path.cpp).

    // The port or the socket is open.
    bool IsLineOpen() const { return m_line.hComm >= 0 || m_line.sock >= 0; }
    // Open, and the host has not locked the keyboard.
    bool CanSend() const;
    // Opens the terminal's COM port, applies the settings and starts the receive thread.
    bool OpenComPort();
    // The serial settings onto the open port; true when there was nothing to do.
    bool ApplyCommSettings();
    // Stops the receive thread and closes the port (after a transfer that owns it has ended).
    void ClosePort();
    // The on-line command: opens a closed port, closes an open one (hanging up first when connected).
    bool ToggleOnline();
    // The receive thread saw the carrier rise or fall.
    void OnCarrierChange(bool bOn);

    // What the on-line and modem-initialisation commands show.
    struct CommandUiState {
        bool enabled = true;
        bool checked = false;
    };
    CommandUiState UpdateOnlineCommand() const;
    CommandUiState UpdateInitModemCommand() const;

    // Takes the received bytes, runs the emulator over them and offers the text to its consumers.
    bool ReceiveLineData();
    // Telnet while a transfer owns the line: the socket's bytes, less telnet commands, to the transfer.
    void ReceiveForTransfer();
    // Bits 1 disconnect, 2 protocol receive, 4 protocol send for the patterns the text completes.
    int ScanTriggerPatterns(const char* text, int count);
    // The port's line errors since the last look, cleared and shown as a read error: the emulator's
    // own reads of a start sequence are the only reads whose errors anyone reports.
    void ReportReadErrors();

    void SendData(const char* bytes, int count, bool convert);
    void SendWideText(const char16_t* text, int count);
    bool SendLineString(const char* bytes, int count, uint16_t delayMs);
    bool SendRawBytes(const uint8_t* bytes, int count);
    bool SendLineByte(uint8_t byte);
    bool FlushSendBuffer();
    bool WaitOutQueueRoom(int count);
    // Queues the bytes for the telnet socket in order and sends what it takes now.
    bool SocketSend(const uint8_t* bytes, int count);
    // The telnet connection takes bytes again: sends what is queued.
    void OnSocketWritable();
    // The telnet code gives the line its connection (null: none); it must outlive its use.
    void AttachLineSocket(LineSocket* socket);
    std::size_t SocketBytesQueued() const { return m_socketOut.size() - m_nSocketOutHead; }

    // The running receive thread; null when none.
    std::unique_ptr<CommThread> m_pCommThread;
    // The port settings last applied.
    platform::SerialSettings m_dcb;
    bool m_bCarrier = false;
    // Seconds counters of the carrier advice; 0 = not counting.
    int m_nCarrierOnCheck = 0;
    int m_nCarrierOffCheck = 0;
    // Milliseconds of the steady clock when the connection was made, and its length so far.
    uint32_t m_dwConnectTick = 0;
    int m_nConnectSeconds = 0;
    // The text after a modem's CONNECT, collected for the automatic login.
    bool m_bCaptureReply = false;
    std::string m_strReplyCapture;
    // Macro options: echo received text back; what the macro's buffer gets (0 converted text, 1 raw
    // bytes, else raw bytes without NULs).
    bool m_bMacroEchoBack = false;
    int m_nMacroBufferMode = 0;
    // The disconnect trigger's question is on screen.
    bool m_bTriggerAsking = false;
    // The send buffer.
    std::array<uint8_t, kSendBufferBytes> m_abSendBuffer{};
    int m_nSendCount = 0;
    uint8_t* m_pSendNext = m_abSendBuffer.data();
    bool m_bSendBuffered = false;

  private:
    bool OpenComDevice();
    // The port just opened or adopted becomes the line's: the test sources of its modem lines and
    // errors, and its descriptor.
    void TakeOpenedPort();
    // Starts the receiving thread on the line's open port; false (nothing started) when it cannot.
    bool StartCommThread();
    void ClosePortHandle();
    void WaitForLine(const platform::ManualResetEvent& event);
    void SetMacroOnlineIfBound(bool online);
    void ClearSendBuffer();
    int WritePortBytes(const uint8_t* bytes, int count, std::size_t waitAt);
    bool ReportWriteFailure(int error);
    void ReportLineErrors(platform::LineStatus* status);
    bool SendSocketQueue();
    void DropSocket();
    void ActOnTriggers(int bits);

    CKvlDoc& m_doc;

    // Received text as the emulator returns it, and the raw bytes a macro may ask for instead.
    std::array<char, kConvertedBytes> m_achConverted{};
    std::array<char, kReceiveBufferBytes> m_achMacroRaw{};
    LineSocket* m_pLineSocket = nullptr;
    // Bytes for the telnet socket not yet taken, from m_nSocketOutHead on.
    std::vector<uint8_t> m_socketOut;
    std::size_t m_nSocketOutHead = 0;
    // The queue is being sent: a send made meanwhile only appends.
    bool m_bSocketFlushing = false;
    // The question after a failed port write is up.
    bool m_bAskingWriteError = false;
    // ReceiveLineData is turning the receive buffer into text: a modal window the emulator opens
    // meanwhile (the printer copy's print dialog) lets the loop dispatch the next data notification
    // before those bytes are done.
    bool m_bReceivingLineData = false;

    // Goes right after the transfer run: stops a receive thread still running and closes the port while
    // the rest of the line is still there.
    struct LineTeardown {
        TermLine* line;
        ~LineTeardown();
    };
    LineTeardown m_lineTeardown{this};

    // The last member, so that it goes first of all: a transfer still running is cancelled and waited
    // for while the port is still open.
    std::unique_ptr<TerminalTransferRun, TerminalTransferRunDeleter> m_pTransferThread;
};
