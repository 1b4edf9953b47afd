// The terminal document: one per terminal window and line. It holds every per-terminal setting and the
// line state flags every part reads, and owns the parts it is made of: its screen (terminal/screen.h:
// the planes, the back-scroll ring and the update hints that tell the views what changed), its emulator
// over that screen (terminal/emulator.h: received bytes, escape sequences, code conversion, answers to
// the host) and its line (terminal/line.h: the port or socket, the receive thread, receive dispatch,
// the send path, telnet, the automatic login, dialling and hanging up, and the transfers started from
// the terminal).
//
// Sources by topic: doc_lifecycle.cpp (construction, new, open, buffers, clearing the screen and the
// log), doc_settings.cpp (defaults, modem profile, the reset of the screen and the emulator),
// global_settings.cpp (the settings all terminals share), kanji_code.cpp, terminal_file.cpp (the
// terminal file), settings_snapshot.cpp (the settings macros push and pop), active_content.cpp (the
// question before a terminal file's macros and tools first run), the log files, printer copy and call
// history (term_log.cpp, print_copy.cpp, call_history.cpp), doc_commands.cpp (the menus' and tool bars'
// commands, access points and function keys for macros) and doc_save.cpp (saving, closing, the path and
// the title).
//
// Threads: everything runs on the user-interface thread. The emulator changes the screen while it holds
// the document lock (platform::LockDocuments); the macro thread reads it under the same lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_target.h"
#include "base/kanji_codes.h"
#include "base/modem_profile.h"
#include "platform/document.h"
#include "platform/file.h"
#include "terminal/emulator.h"
#include "terminal/function_keys.h"
#include "terminal/hints.h"
#include "terminal/line.h"
#include "terminal/screen.h"
#include "terminal/screen_types.h"
#include "terminal/telnet.h"
#include "terminal/term_options.h"
#include "terminal/term_transfer.h"
#include "terminal/text_send.h"

enum ConnectionKind : int {
    CONN_TAPI = 0,
    CONN_COM = 1,
    CONN_TELNET = 2,
};

enum Emulation : int {
    EMU_TTY = 0,    // line mode: text goes to the back-scroll ring only
    EMU_VT100 = 1,  // screen mode with VT100 / ANSI sequences
    EMU_VT52 = 2,   // screen mode with VT52 sequences
};

// The names shown for an emulation and a kanji code: string base + value.
inline constexpr unsigned kEmulationNameId = 17625;
inline constexpr unsigned kKanjiCodeNameId = 17628;

inline constexpr int kAccessPointCount = 8;
inline constexpr int kLoginCommandCount = 4;
inline constexpr int kTriggerCount = 3;
inline constexpr int kPasswordFillerCount = 16;

class CSettingsSnapshot;
struct TermFileValues;
namespace term_settings {
struct TermSettingsRecord;
}

class CKvlDoc : public platform::Document, public CommandTarget {
  public:
    CKvlDoc();
    ~CKvlDoc() override;

    // ---- Life ----------------------------------------------------------------------------------------

    // A new terminal: buffers, every default, the modem profile. False when the rings cannot be had.
    bool OnNewDocument() override;
    // Opens a terminal file: buffers, refusal of a missing file or one another instance holds open, the
    // file read over the defaults, the modem profile it names, the line settings applied.
    bool OnOpenDocument(const std::string& path) override;
    // Every setting back to its default and the emulator state reset.
    void DeleteContents() override;
    // The terminal file (terminal_file.cpp). A file is read whole before anything changes: one that is
    // damaged, declined or protected without a way to ask for its password throws and leaves the
    // document as it was. Writing changes nothing.
    void Serialize(platform::ArchiveReader& in) override;
    void Serialize(platform::ArchiveWriter& out) override;

    // The settings a macro pushes and pops (settings_snapshot.cpp).
    void SaveSettingsSnapshot(CSettingsSnapshot* snapshot) const;
    void RestoreSettingsSnapshot(const CSettingsSnapshot* snapshot);

    // Once per document: the back-scroll rings and the overlapped events, then the modem choice and the
    // telephony flag. False (after the out-of-memory message) when the rings cannot be allocated. Later
    // calls return true at once.
    bool AllocBuffers();
    // m_nModemProfile from Settings / ModemUsed ("ModemA" to "ModemD"; anything else is profile 0).
    void LoadModemChoice();
    // m_aModem (and the line's port) from section "Modem" + the profile's letter.
    void LoadModemProfile();
    // The telephony flag from Settings / UseTAPI, off without a telephony line device.
    void LoadUseTapi();
    // Settings / ModemUsed and UseTAPI from this terminal; telnet terminals write nothing.
    void SaveModemChoice() const;
    // The settings all terminals share, at start and at exit.
    static void LoadGlobalSettings();
    static void SaveGlobalSettings();

    int GetConnectionKind() const;

    // ---- Screen --------------------------------------------------------------------------------------

    bool IsScreenEmulation() const { return m_nEmulation != EMU_TTY; }
    bool IsUtf8() const { return m_nKanjiCode == KANJI_UTF8; }
    // The screen: planes, cursor, region, ring and hints.
    TermScreen& Screen() { return m_screen; }
    const TermScreen& Screen() const { return m_screen; }

    // ---- Clearing the log -----------------------------------------------------------------------------

    // Empties the ring and the screen (under the document lock) and redraws; marks the document modified.
    void ClearScreenLog();
    // The clear-log command: asks first while `promptDeleteScreen` is on (its do-not-ask-again box turns
    // the prompt off), and clears only on Yes.
    void OnClearScreenLog(bool& promptDeleteScreen);

    // ---- Hints ---------------------------------------------------------------------------------------

    void SendHint(uint32_t hint) { UpdateAllViews(nullptr, static_cast<std::intptr_t>(hint)); }

    // ---- Character code ------------------------------------------------------------------------------

    // The line's character code; resets the code-conversion state and marks the document modified. A
    // switch to or from UTF-8 erases the screen and homes the cursor.
    void SetKanjiCode(int code);
    // Password filler values drawn from the password.
    void SeedPasswordFiller();

    // ==== Document commands (doc_commands.cpp) ======================================================

    // The commands of the menus, accelerators and tool bars while the terminal's window is active, and
    // the states of their items (base/command_target.h).
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // The access-point command of access point `ap` (0 to 7): disconnects when connected, else connects
    // to it with the automatic login.
    void OnConnectAccessPoint(int ap);
    // Macro DIAL and LOGIN: access point n (1 to 8), or with 0 the first of the dialling order that has
    // an address, with or without the login. 0 when the attempt started or the line was connected
    // already; else an error string id (17929, or 18194 when no access point has an address).
    int ConnectAccessPoint(int n, bool login);
    // Macro APAREACODE, APCOUNTRYNAME, APHOST, APNAME, APNUMBER: a field of access point `index` (0 to
    // 7) chosen by the keyword code (34 area code, 36 country, 38 host, 40 name, 41 number). Reading
    // gives at most 255 bytes; another code or index leaves `buffer` as it is. Setting does not mark
    // the document modified.
    void GetAccessPointField(int index, int keyword, std::string& buffer) const;
    void SetAccessPointField(int index, int keyword, std::string_view text);
    // Macro FUNCTIONKEY: key 0 to 14 of group 0 or 1 of the terminal's own set becomes FKEY_NONE or
    // FKEY_STRING with its string and label; false for anything else. Not marked modified.
    bool SetFunctionKey(int key, int kind, int group, std::string_view string, std::string_view label);
    // A break on the line through the first view; off line the status bar says so.
    void SendBreak();
    // The quote mark of text sent to the line: the text windows' while sending follows them.
    std::string GetQuoteMark() const;
    // The tool bars' terminal lists: the four values, and a selection handed back (term_options.h).
    void OnGetTermOptions(NMTERMOPTIONS& options) const;
    void OnSetTermOptions(const NMTERMOPTIONS& options);
    // A start string would start a transfer a second time beside the automatic start: with automatic
    // starts on B Plus or ZMODEM downloads it is emptied, with a message.
    void ApplyAutoProtocolRule();
    // The same without the message (the settings sheet gives its own once): true when a string was
    // emptied, the document then marked modified.
    bool ClearTriggersForAutoProtocol();

    // ==== The telephony call (tapi_line.cpp) ==========================================================

    // The call of this terminal is connected: its data line `fd` (owned from here on) becomes the line,
    // read and written as a COM port, the connecting dialog closes as connected and a bound macro is
    // told. False when the line could not be taken (the descriptor is closed then).
    bool AttachTapiLine(int fd);
    // The call of this terminal ended, busy or not: a dial attempt gets its busy or failure outcome, a
    // connection is wound up.
    void OnTapiCallEnded(bool bBusy);

    // ==== Saving, closing and the title (doc_save.cpp) ===============================================

    // Whether the terminal may close: refused while a transfer, a dial attempt, a text send or the modem
    // initialisation owns it or it holds a dial-up connection; a connected one asks (prompt Exit) and
    // hangs up; a modified one is saved (asking unless prompt Save is off and it has a path). Then the
    // line is closed and the call history finished.
    bool SaveModified();
    // The close an embedding container asks for: false when the user keeps the connection; else the
    // line is closed.
    bool OnClose();
    // Stores the terminal: to `path`, or with an empty one to the name the save box gives (the
    // document's path, or a name made from the title, suggested). With `replace` the document takes
    // the new path. False when cancelled or the store failed (which was said); a failed store leaves a
    // file that was there whole.
    bool DoSave(std::string_view path, bool replace = true);
    // The save command: to the document's path; to a new name when it has none or its file is read-only.
    bool DoFileSave();
    // The path; the title becomes the file's name (the whole path with UseFullPathTitle), followed while
    // connected through an access point by "+ <n> " and its name.
    void SetPathName(std::string_view path, bool addToRecentList = true) override;
    // Only a change of the flag is stored, and it renews the window titles.
    void SetModifiedFlag(bool modified = true) override;
    // The name DoSave suggests for a terminal without a path: the title up to its first blank, '#',
    // '%', ';', '/' or '\', at most 8 bytes (a double-byte character is never cut), and the terminal
    // file extension.
    static std::string SuggestedFileName(std::string_view title);
    // The windows that show the title: told when the title or the modified flag changes. Null: none.
    void SetFrameTitleHandler(std::function<void()> handler) { m_updateFrameTitles = std::move(handler); }

  private:
    void OnResetConnectTime();
    void OnTermReset();
    void OnActivateTermWindow();
    bool HangUpBeforeClosing();
    void UpdateFrameTitles();

    std::function<void()> m_updateFrameTitles;

  public:
    // ==== Per-terminal settings (all stored in the terminal file) =====================================

    // Line and connection.
    uint16_t m_wSpeed = 2400;     // bit/s; 65315 stands for 115200
    uint16_t m_wDataBits = 1;     // 1 = 8 data bits, 0 = 7
    uint16_t m_wStopBits = 0;     // 0 one, 1 one and a half, 2 two
    uint16_t m_wParity = 0;       // 0 none, 1 even, 2 odd
    uint16_t m_wFlowControl = 1;  // 0 none, 1 RTS/CTS, 2 XON/XOFF
    std::string m_strTelnetService;
    int m_nModemProfile = 0;
    bool m_bSaveModemProfile = false;
    uint32_t m_dwTapiPermanentId = 0;
    // The telephony modem's device configuration.
    std::unique_ptr<uint8_t[]> m_pTapiConfig;
    int m_nTapiConfigSize = 0;
    std::string m_strRasEntry;
    bool m_bRasConnectCheck = false;

    // Terminal.
    int m_nEmulation = EMU_VT100;
    int m_nKanjiCode = KANJI_AUTO_SJIS;
    bool m_bLocalEcho = false;
    bool m_bReceiveCrLf = false;
    bool m_bSendCrLf = false;
    bool m_bNoCtrlKeySend = true;
    bool m_bWideDeleteBs2 = false;
    bool m_bArrowSendsCtrl = false;
    bool m_bEscSendsCtrl = false;
    bool m_bSwapBsDel = false;
    bool m_bCrLfGlitch = true;
    bool m_bSiSo = false;
    bool m_bAppCursorSetting = false;
    bool m_bAppKeypadSetting = false;
    bool m_bAutoWrapSetting = true;
    bool m_bAutoRepeatSetting = true;
    bool m_bReverseScreenSetting = false;
    bool m_bIgnoreLeadBeforeCtrl = false;
    bool m_bWideBsOnce = false;
    bool m_bDeleteReceivedLf = false;
    bool m_bUseColor = true;
    bool m_bTelnetBinary = false;

    // Access points, login and dialling.
    std::array<std::string, kAccessPointCount> m_astrApName;
    std::array<std::string, kAccessPointCount> m_astrApNumber;
    std::array<std::string, kAccessPointCount> m_astrApHost;
    std::array<std::string, kAccessPointCount> m_astrApCountry;
    std::array<std::string, kAccessPointCount> m_astrApAreaCode;
    std::array<int, kAccessPointCount> m_anApLoginCommand{};     // 0 none, 1 to 4 command A to D
    std::array<int, kAccessPointCount> m_anApErrorCorrection{};  // 0 automatic, 1 V.42, 2 MNP, 3 none
    std::array<int, kAccessPointCount> m_anApCompression{};      // 0 compress, 1 no compression
    std::array<int, kAccessPointCount> m_anDialOrder{};
    std::array<std::string, kLoginCommandCount> m_astrLoginCommand;
    std::string m_strUserId;
    std::string m_strPassword;
    bool m_bProtectFile = false;
    bool m_bRunLoginMacro = false;
    std::string m_strLoginMacro;
    int m_nMaxWaitSeconds = 45;
    bool m_bRedial = true;
    int m_nRedialInterval = 45;
    int m_nSkipInterval = 1;

    // Triggers: disconnect, protocol receive, protocol send (raw bytes).
    std::array<std::string, kTriggerCount> m_astrTrigger;
    std::array<bool, kTriggerCount> m_abTriggerAsk{};
    std::array<int, kTriggerCount> m_anTriggerPos{};  // bytes matched so far; not stored

    // Text sending.
    bool m_bTextSendFollowText = true;
    bool m_bAutoLineBreak = true;
    int m_nLineWidth = 70;
    int m_nQuoteLineWidth = 78;
    bool m_bWordWrap = true;
    bool m_bNoSplitWordWrap = true;
    bool m_bKinsoku = true;
    bool m_bWaitForChar = true;
    char m_chWaitChar = 10;
    int m_nTabSpaces = 8;
    int m_nDeleteAfterSend = 1;  // 0 keep, 1 ask, 2 delete
    std::string m_strQuoteMark;
    uint16_t m_wCharDelay = 0;  // units of 10 ms
    uint16_t m_wLineDelay = 0;

    // Transfers.
    int m_nDownloadProtocol = PROT_ASK;
    int m_nUploadProtocol = PROT_ASK;
    int m_nRecvWindow = 20;
    int m_nSendWindow = 20;
    int m_nArchiveAction = 1;  // 0 nothing, 1 ask, 2 extract, 3 extract and start the external tool
    int m_nSameNameAction = 0;
    bool m_bKeepFileTime = false;
    bool m_bExternalTool = false;
    bool m_bOpenFolder = true;
    int m_nUploadNameCase = 0;  // 0 unchanged, 1 upper case, 2 lower case
    bool m_bAutoProtocol = false;
    bool m_bEscapeAllCtrl = false;
    bool m_bBreakOnBPlusAbort = true;

    // Log.
    int m_nLogMode = 0;  // 0 none, 1 one file appended, 2 one file per day
    std::string m_strLogName;
    bool m_bLogFaithful = false;
    bool m_bLogSkipAppKeypad = false;
    bool m_bLogDeleteBs = false;
    bool m_bLogDeleteNul = false;
    bool m_bLogDeleteLoneCr = false;
    bool m_bLogPrinterControl = false;
    bool m_bPrintByPrinterControl = true;

    // The terminal's own function keys (plain group, then Shift group).
    std::array<int, kFunctionKeyCount> m_anFuncKind{};
    std::array<uint16_t, kFunctionKeyCount> m_awFuncCommand{};
    std::array<std::string, kFunctionKeyCount> m_astrFuncString;
    std::array<std::string, kFunctionKeyCount> m_astrFuncLabel;

    // Other stored values.
    int m_nTotalConnectSeconds = 0;
    int64_t m_timeLastDisconnect = 0;
    std::array<int, kPasswordFillerCount> m_anPasswordFiller{};

    // Not stored: the modem profile in use.
    ModemProfile m_aModem;

    // ==== Run-time state of the line ===================================================================

    bool m_bNewDocument = false;
    bool m_bConnected = false;
    bool m_bDialling = false;
    // A dial attempt, automatic login, transfer or text send owns the terminal.
    bool m_bBusy = false;
    bool m_bInitModemRunning = false;
    bool m_bAutoLoginRunning = false;

    // ---- The settings sheet (term_settings_apply.cpp; the record and its rules terminal/term_settings.h)

    // The settings command (32978): the sheet over a copy of the settings, applied after OK. The
    // document lock is not held while the sheet is open.
    void OnTermSettings();
    // What OK does with the sheet's record, in the sheet's order: every value stored, and what needs more
    // than a store (serial settings, emulation and screen size, kanji code, modes, password fillers, the
    // start-string rule) applied to the open line.
    void ApplyTermSettings(const term_settings::TermSettingsRecord& record);
    // The sheet is open for this document.
    bool m_bSettingsSheetOpen = false;

  private:
    void ResetSettings();
    void ResetEmulatorState();
    // A terminal file read whole, put in place (terminal_file.cpp).
    void ApplyTerminalFile(TermFileValues& values);
    void CopyMainFunctionKeys();

    // The screen (it keeps a reference to this document); the emulator below works on it.
    TermScreen m_screen{*this, *this};
    bool m_bBuffersReady = false;

  public:
    // ==== The emulator (terminal/emulator.h) ==========================================================

    TermEmulator& Emulator() { return m_emulator; }
    const TermEmulator& Emulator() const { return m_emulator; }
    // The one entry of every received chunk and every locally shown text (TermEmulator's).
    int ProcessReceivedBytes(char* out, int outSize, const uint8_t* in, int count, bool local, bool convert) {
        return m_emulator.ProcessReceivedBytes(out, outSize, in, count, local, convert);
    }

  private:
    // The emulator over the screen: built after it, and gone before it.
    TermEmulator m_emulator{*this, m_screen};

  public:
    // ==== The line (terminal/line.h) ==================================================================

    TermLine& Line() { return m_termLine; }
    const TermLine& Line() const { return m_termLine; }
    // The two tests every sender makes: the port or the socket is open; open, and the host has not
    // locked the keyboard.
    bool IsLineOpen() const { return m_termLine.IsLineOpen(); }
    bool CanSend() const { return m_termLine.CanSend(); }
    // The on-line command: opens a closed port, closes an open one (hanging up first when connected).
    bool ToggleOnline() { return m_termLine.ToggleOnline(); }
    // What the on-line and the modem-initialisation commands show.
    using CommandUiState = TermLine::CommandUiState;
    CommandUiState UpdateOnlineCommand() const { return m_termLine.UpdateOnlineCommand(); }
    CommandUiState UpdateInitModemCommand() const { return m_termLine.UpdateInitModemCommand(); }
    // The Connect, Disconnect, connect-to-address and modem-initialisation commands.
    void OnConnect() { m_termLine.OnConnect(); }
    void OnDisconnect() { m_termLine.OnDisconnect(); }
    void OnConnectAddress() { m_termLine.OnConnectAddress(); }
    void OnInitModem() { m_termLine.OnInitModem(); }
    // The Download and Upload commands, and the transfer starts of the macro and the emulator.
    void OnDownload() { m_termLine.OnDownload(); }
    void OnUpload() { m_termLine.OnUpload(); }
    int StartDownload(std::string_view file, int protocol, int archiveAction) {
        return m_termLine.StartDownload(file, protocol, archiveAction);
    }
    int StartUpload(std::string_view file, int protocol) { return m_termLine.StartUpload(file, protocol); }

    // ==== Sending text without a protocol (text_send.cpp; the sender is the program's) ===============

    // A text file to the line: 0, or the message id of the refusal (17946 not connected, 17929 busy or
    // no file chosen, 17930 a delete mode outside -1..2). An empty path asks for the file; a name is
    // completed in the text folder. -1 is the document's own delete mode.
    unsigned SendTextFile(std::string_view path, int deleteMode, int linesToSkip);
    // Whether text may go out at all: connected, or the line takes keys (open, and the host has not
    // locked the keyboard). The commands' enabled state and the sends themselves ask only this, so a
    // macro never starts a send the menu refuses, nor the menu offers one the send then refuses.
    bool CanSendTextNow() const { return m_bConnected || CanSend(); }
    // Whether a protocol transfer may start now, as its start itself decides: the line connected (an
    // open line without a connection sends text but no file with a protocol).
    bool CanTransferNow() const { return m_termLine.IsConnectedForTransfer(); }
    // A memory text (code page 932, or UTF-8 with `wide`): pasted, dropped or made.
    void SendText(std::string text, bool fromClipboard, bool wide);
    // Command 32797: the file box, the document's delete mode.
    void OnSendTextCommand();
    // Command 33001: a file chosen in the upload folder goes out uuencoded as a memory text, its lines
    // never broken.
    void OnUuencodeFile();
    bool CreateTextSender(TextSendRequest request);
    // The sender ended: busy no more; a file sent whole is deleted as its delete mode says.
    void OnTextSendFinished(bool completed, const std::string& path, int deleteMode);
    // The running sender, or null.
    TextSendSink* m_pTextSender = nullptr;

  private:
    // The line, after the emulator and the screen: it goes before them, so that a receive thread or a
    // transfer it stops as it goes still finds them.
    TermLine m_termLine{*this};

  public:
    // ==== The terminal log, the printer copy and the call history (term_log.cpp, print_copy.cpp,
    // call_history.cpp; what they ask of the program goes through terminal/term_log.h) ================

    // The log's path for the day `daysBack` days before today (0 today): the name (mode 1) or the name
    // and the date (mode 2), reduced to a file name, with ".LOG" in the log folder; empty without a log
    // mode. A name never leads out of the log folder.
    std::string GetLogFileName(int daysBack) const;
    // Starts the log: 0 (also when it runs already), or term_log_ids::kFailed without a log mode or
    // when its file cannot be opened (the user was told).
    int StartLog();
    void StopLog();
    // The log command (ID_TERM_LOG): stops a running log, else starts it. Its item is enabled with a
    // log mode and checked while the log runs.
    void OnLog();
    void UpdateLogCommand(CommandUi& ui) const;
    // A new log mode (-1 keeps it) and name (empty keeps it; kept up to its first '.'); a running log
    // stops and starts again under them.
    void SetLogMode(int mode, std::string_view name);
    // Opens m_strLogPath to append to it: 0, or kFailed after the user was told and the log stopped.
    int OpenLogFile();
    // Received text for the log, and the back-space that takes back its last byte (the emulator's).
    void WriteLog(const char* text, int count);
    void LogDeleteLastByte();

    bool m_bLogging = false;
    // The running log's path (empty when none), and its file (closed when none or between writes).
    std::string m_strLogPath;
    platform::File m_fileLog;

    // The printer copy through the first view (terminal/print_copy.h): started for the host's CSI 5 i,
    // fed with the received text, printed and ended for its CSI 4 i or a cancelled print job. Nothing
    // happens without a view that prints.
    bool BeginPrintCopy();
    void AppendPrintText(const char* bytes, int count);
    void EndPrintCopy();

    // The call history: a connection's line is started when it is made (`start`) and appended to
    // PHONE.TXT when it ends or the document closes.
    void WriteHistoryLine(bool start);
    bool m_bHistoryOpen = false;
    std::string m_strHistoryLine;

  private:
    // The log file has failed: it is closed, the log stops, the user is told with message `id`.
    void AbandonLog(unsigned id);
    // m_strLogPath in the file system's names; empty when it has none (no log folder, or characters the
    // file system's names cannot carry), so that reopening between writes allocates nothing.
    std::string m_strLogNativePath;
};

// What the screen and the emulator read of their document's settings, inline where the per-byte paths
// ask them.
inline bool TermScreen::IsUtf8() const {
    return m_doc.IsUtf8();
}
inline bool TermScreen::IsScreenEmulation() const {
    return m_doc.IsScreenEmulation();
}
inline bool TermScreen::KeypadSkips() const {
    return m_doc.m_bLogSkipAppKeypad && m_doc.Emulator().m_bAppKeypadMode;
}
inline bool TermEmulator::KeypadSkips() const {
    return m_doc.m_bLogSkipAppKeypad && m_bAppKeypadMode;
}
