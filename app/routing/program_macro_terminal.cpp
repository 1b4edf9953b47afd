// The requests of a macro's terminal, line and settings statements, served on the user-interface
// thread under the document lock, and the terminal values the macro thread reads and writes itself.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/routing/program_macro_host.h"
#include "base/strings.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_token.h"
#include "macro/macro_types.h"
#include "platform/document.h"
#include "platform/file.h"
#include "terminal/connect_host.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/settings_snapshot.h"
#include "terminal/text_send.h"

namespace {

// A text into the caller's 256-byte buffer, at most 255 bytes and a NUL.
void CopyOut(intptr_t buffer, std::string_view text) {
    // The request's integer argument carries the address of the caller's buffer; a null one makes
    // the copy a no-op. Longer text is cut by bytes: 300 bytes leave 255 copied and the NUL at
    // out[255], the last byte of the buffer.
    char* out = reinterpret_cast<char*>(buffer);
    if (out == nullptr) return;
    const std::size_t n = std::min<std::size_t>(text.size(), macro::kMacroRequestTextMax);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The serial values: stored when they differ, applied at once to an open line.
int StoreSerial(CKvlDoc& doc, uint16_t& field, int value) {
    // The value is narrowed before the comparison, so it is compared in the form the field holds.
    // A repeated setting, such as 8 over a stored 8, returns here and leaves an open line
    // undisturbed.
    const auto v = static_cast<uint16_t>(value);
    if (field == v) return 0;
    field = v;
    if (doc.IsLineOpen()) doc.Line().ApplyCommSettings();
    return 0;
}

// AccessTerminal receives setting names as token numbers; hashing the literal words with the same
// function lets it compare them as integers.
constexpr uint32_t Token(std::string_view word) { return macro::KeywordToken(word); }

}  // namespace

// Only the addresses are compared, the bound terminal is not read. A terminal that is not the
// run's own therefore gets MPO_NONE even while the run waits for an operation elsewhere.
int ProgramMacroHost::PendingOp(const CKvlDoc& doc) const {
    if (!m_bMacroRunning || m_macro.pDoc.load() != &doc) return MPO_NONE;
    return m_nPendingOp;
}

void ProgramMacroHost::OperationDone() {
    m_nPendingOp = MPO_NONE;
    // The terminal reports the end from inside its own handling, before the line's events have told
    // the run that the line is open (a telnet connection): the run goes on with the terminal's state.
    {
        // The block ends before the event is set, so the macro thread does not wake into a lock
        // taken here.
        platform::DocumentsLocked lock;
        if (auto* doc = static_cast<CKvlDoc*>(m_macro.pDoc.load()))
            m_macro.SetLineState(doc->IsLineOpen(), doc->m_bConnected);
    }
    // This comes last: once set, the macro thread may run on at once, and it must find the
    // operation cleared and the line state up to date.
    m_macro.hDoneEvent.Set();
}

int ProgramMacroHost::TerminalColumn() {
    // Called on the macro thread, so the lock is taken before the bound terminal is loaded and
    // held while its screen is read.
    platform::DocumentsLocked lock;
    const auto* doc = static_cast<const CKvlDoc*>(m_macro.pDoc.load());
    if (doc == nullptr) return 0;
    // Where the next text shows: the emulator's cursor, or in TTY emulation the end of the back-scroll.
    const TermScreen& screen = doc->Screen();
    // The column is 0-based here, while MTV_CURSOR_COLUMN in AccessTerminal hands out the same
    // position plus 1.
    return doc->IsScreenEmulation() ? screen.CursorCol() : screen.RingColumn();
}

// The terminal must not be null, as its state is read at once. Both flags are taken over with it,
// since those left from the terminal bound before would describe the wrong line.
void ProgramMacroHost::BindTerminal(CKvlDoc* doc) {
    m_macro.pDoc = doc;
    m_macro.bConnected = doc->m_bConnected;
    m_macro.bOnline = doc->IsLineOpen();
}

// Requests are sorted by what they need: first those that bind a terminal, then those of the
// windows, then those that act on the bound one. The argument is a number or the address of a
// record or buffer, depending on the code. The result is 0 or an error id, except where a request
// returns its value directly, as MRQ_GET_FONTSIZE does.
int ProgramMacroHost::ServeTerminalRequest(CKvlDoc* doc, int code, intptr_t argument, std::string_view text) {
    using namespace macro;
    // These two need no terminal bound: they bind one. A failed open leaves the terminal bound before.
    if (code == MRQ_TERM_NEW || code == MRQ_TERM_OPEN) {
        CKvlDoc* made = code == MRQ_TERM_NEW ? m_window.NewTerminal() : m_window.OpenTerminal(text);
        if (made == nullptr) return IDS_MACRO_FAILED;
        BindTerminal(made);
        return 0;
    }
    // Only meaningful for requests with a numeric argument. Those that pass an address must use
    // the full-width argument, which this cast could cut short.
    const int n = static_cast<int>(argument);
    // The screen font and the chat bar belong to the windows, not to a terminal.
    switch (code) {
    case MRQ_SET_FONTSIZE:
        // Size and face are set through one call, so each request passes the value that keeps the
        // other: an empty face here, a height of -1 for the name.
        return m_window.SetScreenFont(n, {}) ? 0 : IDS_MACRO_FAILED;
    case MRQ_SET_FONTNAME:
        return m_window.SetScreenFont(-1, text) ? 0 : IDS_MACRO_FAILED;
    case MRQ_GET_FONTSIZE:
    case MRQ_GET_FONTNAME: {
        int height = 0;
        std::string face;
        // The size is itself the return value, so an error id would be taken for a height, and
        // failure answers 0. The name travels through the buffer, which leaves the return value
        // free for an error id.
        if (!m_window.GetScreenFont(height, face)) return code == MRQ_GET_FONTSIZE ? 0 : IDS_MACRO_FAILED;
        if (code == MRQ_GET_FONTSIZE) return height;
        CopyOut(argument, face);
        return 0;
    }
    case MRQ_SHOW_CHATWINDOW:
        return m_window.ShowChatBar(n != 0) ? 0 : IDS_MACRO_FAILED;
    case MRQ_GET_CHATWINDOW:
        // A shown bar answers -1, not 1.
        return m_window.ChatBarShown() ? -1 : 0;
    default:
        break;
    }
    // Every request handled below works on the bound terminal, so this one check covers them all.
    if (doc == nullptr) return IDS_NO_TERMINAL;
    switch (code) {
    case MRQ_SEND:
        if (!text.empty()) doc->Line().SendData(text.data(), static_cast<int>(text.size()), true);
        return 0;
    case MRQ_SEND_NULL: {
        // The zero byte goes out by address and count, as the length of a C string would come out
        // as 0.
        const char nul = 0;
        doc->Line().SendData(&nul, 1, false);
        return 0;
    }
    case MRQ_SEND_BREAK:
        doc->SendBreak();
        return 0;
    case MRQ_HANGUP:
        if (doc->m_bConnected) doc->Line().HangUp(false);
        return 0;
    case MRQ_SET_ONLINE:
        // ToggleOnline flips the state, so it may run only when the wanted state differs. With the
        // line open and n = 1 both sides are equal and nothing happens; an unconditional call
        // would close the line.
        if (doc->IsLineOpen() != (n != 0)) doc->ToggleOnline();
        m_macro.FlushReceiveData();
        return 0;
    case MRQ_LOGIN:
    case MRQ_DIAL: {
        // An existing connection counts as success without any operation being started, so none is
        // left pending.
        if (doc->m_bConnected) return 0;
        // Set before the call, so that a terminal asking PendingOp while it connects already gets
        // the operation. A failed start has to take it back below, or PendingOp would go on naming
        // an operation that never began.
        m_nPendingOp = code == MRQ_LOGIN ? MPO_LOGIN : MPO_DIAL;
        const int r = doc->ConnectAccessPoint(n, code == MRQ_LOGIN);
        m_macro.FlushReceiveData();
        if (r != 0) m_nPendingOp = MPO_NONE;
        return r;
    }
    case MRQ_INITMODEM: {
        m_nPendingOp = MPO_INITMODEM;
        const bool started = doc->Line().Connect(false, -1);
        m_macro.FlushReceiveData();
        if (!started) {
            m_nPendingOp = MPO_NONE;
            return IDS_MACRO_FAILED;
        }
        return 0;
    }
    case MRQ_GET_ACCESSPOINT:
        // The access point is the return value itself, so a missing connection is told by -1 and
        // not by an error id.
        return doc->m_bConnected ? doc->Line().m_nCurrentAP : -1;
    case MRQ_UPLOAD:
    case MRQ_DOWNLOAD: {
        m_nPendingOp = MPO_TRANSFER;
        m_macro.FlushReceiveData();
        // Copies first: a start may ask the user, and a stop meanwhile ends the macro thread's wait,
        // and with it the record on its stack.
        int r;
        if (code == MRQ_UPLOAD) {
            auto* a = reinterpret_cast<const MacroUploadArgs*>(argument);
            const std::string files = a->files;
            const int protocol = a->protocol;
            r = doc->StartUpload(files, protocol);
        } else {
            auto* a = reinterpret_cast<const MacroDownloadArgs*>(argument);
            const std::string file = a->file;
            const int protocol = a->protocol, option = a->option;
            r = doc->StartDownload(file, protocol, option);
        }
        // A start that failed has no end to report, so the operation is withdrawn here; on success
        // it stays until OperationDone clears it.
        if (r != 0) m_nPendingOp = MPO_NONE;
        return r;
    }
    case MRQ_SENDTEXT: {
        const auto* a = reinterpret_cast<const MacroSendTextArgs*>(argument);
        if (a == nullptr) return IDS_MACRO_FAILED;
        // The length is bounded by the array, so a path that fills the field without a NUL is not
        // read past its end.
        const std::string path(a->path, strnlen(a->path, sizeof a->path));
        // Sent to the host, a terminal file's password would leave the program as surely as read; a
        // file the user picks in the box is the user's choice.
        if (!path.empty() && !m_window.PasswordAllowed()) {
            platform::File file;
            // A file that cannot be opened passes this check and is left to SendTextFile, whose
            // result then reaches the macro.
            if (file.Open(GetTextSendHost().MakeTextPath(path), platform::File::kRead) && FileHoldsPassword(file))
                return IDS_PASSWORD_FORBIDDEN;
        }
        // The terminal reports the end of the send (TextSendHost::TextSendEnded) with the result; a
        // send that ends at once has reported it before SendTextFile returns.
        m_nPendingOp = MPO_TRANSFER;
        // Cleared before the start and not after it: a send that ends within the call has stored
        // its result by then, and a later reset would wipe it out.
        m_macro.nOpResult = 0;
        const auto r = static_cast<int>(doc->SendTextFile(path, a->a, a->b));
        m_macro.FlushReceiveData();
        if (r != 0) m_nPendingOp = MPO_NONE;
        return r;
    }
    case MRQ_SET_DATABITS: return StoreSerial(*doc, doc->m_wDataBits, n);
    case MRQ_SET_STOPBITS: return StoreSerial(*doc, doc->m_wStopBits, n);
    case MRQ_SET_PARITY: return StoreSerial(*doc, doc->m_wParity, n);
    // The field has 16 bits, so a higher speed must be replaced before StoreSerial narrows it:
    // 115200 would turn into 49664. Anything above 57600 is stored as 65315, and COMMSPEED in
    // AccessTerminal reads the stored number.
    case MRQ_SET_SPEED: return StoreSerial(*doc, doc->m_wSpeed, n > 57600 ? 65315 : n);
    case MRQ_SET_FLOW: return StoreSerial(*doc, doc->m_wFlowControl, n);
    case MRQ_SET_KANJI:
        if (doc->m_nKanjiCode != n) doc->SetKanjiCode(n);
        return 0;
    case MRQ_SET_LOCALECHO: doc->m_bLocalEcho = n != 0; return 0;
    case MRQ_SET_ECHOBACK: doc->Line().m_bMacroEchoBack = n != 0; return 0;
    case MRQ_SET_EMULATION:
        return doc->Emulator().SetEmulation(n) ? 0 : IDS_MACRO_FAILED;
    case MRQ_SET_MAXLINES:
        // Only the number of rows changes; the present column count is passed back in because the
        // call sets both.
        doc->Emulator().SetScreenSize(n, doc->Screen().ScreenColumns());
        return 0;
    case MRQ_SET_LINETYPE: return doc->Line().SetConnectionKind(n);
    case MRQ_SET_COLOR: {
        auto* a = reinterpret_cast<const MacroColorArgs*>(argument);
        doc->Emulator().SetTextAttribute(a->mode, a->foreground, a->background);
        return 0;
    }
    case MRQ_CLEAR_SCREEN: doc->ClearScreenLog(); return 0;
    // The two protocol choices mark the document as modified, unlike the other transfer settings
    // below, which are only stored.
    case MRQ_SET_PROTUPLOAD: doc->m_nUploadProtocol = n; doc->SetModifiedFlag(true); return 0;
    case MRQ_SET_PROTDOWNLOAD: doc->m_nDownloadProtocol = n; doc->SetModifiedFlag(true); return 0;
    case MRQ_SET_PROTAUTO: doc->m_bAutoProtocol = n != 0; return 0;
    case MRQ_SET_PROTQUOTEALL: doc->m_bEscapeAllCtrl = n != 0; return 0;
    case MRQ_SET_PROTBREAKBPLUS: doc->m_bBreakOnBPlusAbort = n != 0; return 0;
    case MRQ_SET_DOWNLOADEXIST: doc->m_nSameNameAction = n; return 0;
    case MRQ_SET_DOWNLOADARCHIVE: doc->m_nArchiveAction = n; return 0;
    case MRQ_SET_DOWNLOADFILETIME: doc->m_bKeepFileTime = n != 0; return 0;
    case MRQ_SET_DOWNLOADEXECTOOL: doc->m_bExternalTool = n != 0; return 0;
    case MRQ_SET_DOWNLOADOPENFOLDER: doc->m_bOpenFolder = n != 0; return 0;
    // The trigger arrays share one order: 0 for hang-up, 1 for download, 2 for upload. The texts
    // below and the reads in AccessTerminal depend on it.
    case MRQ_SET_AUTOHANGUPPROMPT: doc->m_abTriggerAsk[0] = n != 0; return 0;
    case MRQ_SET_DOWNLOADAUTOPROMPT: doc->m_abTriggerAsk[1] = n != 0; return 0;
    case MRQ_SET_UPLOADAUTOPROMPT: doc->m_abTriggerAsk[2] = n != 0; return 0;
    // The position belongs to the old text, so it restarts at 0 whenever the text is replaced.
    case MRQ_SET_AUTOHANGUPSTR: doc->m_astrTrigger[0] = std::string(text); doc->m_anTriggerPos[0] = 0; return 0;
    case MRQ_SET_DOWNLOADAUTOSTR: doc->m_astrTrigger[1] = std::string(text); doc->m_anTriggerPos[1] = 0; return 0;
    case MRQ_SET_UPLOADAUTOSTR: doc->m_astrTrigger[2] = std::string(text); doc->m_anTriggerPos[2] = 0; return 0;
    // Only this trigger text is fetched by request; the download and upload ones are read through
    // MTV_SETTING.
    case MRQ_GET_AUTOHANGUPSTR: CopyOut(argument, doc->m_astrTrigger[0]); return 0;
    case MRQ_SET_USERID: doc->m_strUserId = std::string(text); return 0;
    case MRQ_GET_USERID: CopyOut(argument, doc->m_strUserId); return 0;
    case MRQ_SET_PASSWORD:
        if (!m_window.PasswordAllowed()) return IDS_PASSWORD_FORBIDDEN;
        doc->m_strPassword = std::string(text);
        return 0;
    case MRQ_GET_PASSWORD:
        if (!m_window.PasswordAllowed()) return IDS_PASSWORD_FORBIDDEN;
        CopyOut(argument, doc->m_strPassword);
        return 0;
    case MRQ_SET_LOGMODE: {
        // A copy: a log that cannot be opened is told in a box (see the transfers below).
        auto* a = reinterpret_cast<const MacroLogModeArgs*>(argument);
        const int kind = a->kind;
        const std::string name = a->name;
        doc->SetLogMode(kind, name);
        return 0;
    }
    case MRQ_START_LOG: return doc->StartLog();
    case MRQ_STOP_LOG: doc->StopLog(); return 0;
    case MRQ_GET_LOGNAME: CopyOut(argument, doc->m_strLogName); return 0;
    case MRQ_SET_FUNCTIONKEY: {
        auto* a = reinterpret_cast<const MacroFunctionKeyArgs*>(argument);
        // Macros count keys from 1 and the terminal from 0, so key 1 becomes index 0. The range is
        // judged by SetFunctionKey, whose refusal becomes the error id.
        return doc->SetFunctionKey(a->key - 1, a->kind, a->group, a->text1, a->text2) ? 0 : IDS_ARG_OUT_OF_RANGE;
    }
    case MRQ_PUSH_SETTINGS: {
        auto* slot = reinterpret_cast<MacroSettingsSlot*>(argument);
        auto* snapshot = new CSettingsSnapshot;
        doc->SaveSettingsSnapshot(snapshot);
        slot->snapshot = snapshot;
        // The slot takes over the snapshot but knows it only as a void pointer, so it is given a
        // function that deletes it as its real type.
        slot->destroy = [](void* p) { delete static_cast<CSettingsSnapshot*>(p); };
        return 0;
    }
    case MRQ_POP_SETTINGS: {
        auto* slot = reinterpret_cast<const MacroSettingsSlot*>(argument);
        // Restoring leaves the snapshot in the slot, which still owns it. An empty slot changes
        // nothing and counts as success.
        if (slot->snapshot) doc->RestoreSettingsSnapshot(static_cast<const CSettingsSnapshot*>(slot->snapshot));
        return 0;
    }
    case MRQ_SET_BUFFERMODE: doc->Line().m_nMacroBufferMode = n; return 0;
    case MRQ_TERM_SAVE:
        m_window.SaveTerminal(*doc, text);
        return 0;
    case MRQ_TERM_CLOSE:
        m_window.CloseTerminal(*doc);
        m_macro.SetLineState(false, false);
        return 0;
    default:
        // A request this program does not know fails rather than pretends it was done.
        return IDS_MACRO_FAILED;
    }
}

// Numbers pass through value and texts through text, in both directions: a write takes its input
// from the same parameter a read fills. The return value is only ever 0 or an error id.
int ProgramMacroHost::AccessTerminal(int what, const int64_t* args, int64_t& value, std::string& text) {
    using namespace macro;
    // Held until the return, because the screen reference and the line pointers taken below point
    // into the terminal.
    platform::DocumentsLocked lock;
    auto* doc = static_cast<CKvlDoc*>(m_macro.pDoc.load());
    if (doc == nullptr) return IDS_NO_TERMINAL;
    const TermScreen& screen = doc->Screen();
    switch (what) {
    case MTV_BUFFER_MODE: value = doc->Line().m_nMacroBufferMode; return 0;
    case MTV_CURSOR_ROW:
    case MTV_CURSOR_COLUMN:
        // Macros count positions from 1, so a cursor in the first column gives 1. Without screen
        // emulation the row is that of the last back-scroll line, not a row on the screen.
        if (doc->IsScreenEmulation())
            value = (what == MTV_CURSOR_ROW ? screen.CursorRow() : screen.CursorCol()) + 1;
        else
            value = what == MTV_CURSOR_ROW ? screen.RingLastLine() + 1 : screen.RingColumn() + 1;
        return 0;
    case MTV_SCREEN_TEXT: {
        char out[256];
        // The arguments are column, row and count, whereas MTV_LOCATE takes the row first.
        const int col = static_cast<int>(args[0]) - 1;
        // The count is cut at 255 less the 0-based column: column 11 with 300 characters gives col
        // 10 and a count of 245. A count of 0 or less skips the read and gives an empty text.
        const int count = static_cast<int>(std::min<int64_t>(args[2], 255 - col));
        const int n = count > 0 ? screen.GetScreenText(Row(static_cast<int>(args[1]) - 1), Col(col), count, out, sizeof out) : 0;
        text.assign(out, static_cast<std::size_t>(std::max(n, 0)));
        return 0;
    }
    case MTV_LOG_LINE: {
        text.clear();
        const int64_t line = screen.RingLastLine() - args[0];
        if (line < 0) return 0;
        const char* bytes = screen.GetLineText(RingLine(static_cast<int>(line)));
        // A full line may have no NUL, so the search for its end stops at the line size.
        text.assign(bytes, strnlen(bytes, kRingLineBytes));
        return 0;
    }
    case MTV_LOCATE:
        // In TTY emulation the request does nothing and still succeeds.
        if (doc->IsScreenEmulation()) {
            doc->Emulator().LocateCursor(Row(static_cast<int>(args[0]) - 1), Col(static_cast<int>(args[1]) - 1));
            doc->SendHint(HINT_TERM_REDRAW);
        }
        return 0;
    case MTV_SETTING: {
        const auto t = static_cast<uint32_t>(args[0]);
        if (t == Token("COMMSPEED")) value = doc->m_wSpeed;
        else if (t == Token("COMMDATABITS")) value = doc->m_wDataBits;
        else if (t == Token("COMMSTOPBITS")) value = doc->m_wStopBits;
        else if (t == Token("COMMPARITY")) value = doc->m_wParity;
        else if (t == Token("COMMFLOW")) value = doc->m_wFlowControl;
        else if (t == Token("LINETYPE")) value = doc->GetConnectionKind();
        else if (t == Token("TERMEMULATION")) value = doc->m_nEmulation;
        else if (t == Token("TERMKANJI")) value = doc->m_nKanjiCode;
        else if (t == Token("TERMMAXLINES")) value = screen.ScreenRows();
        else if (t == Token("TERMLOCALECHO")) value = doc->m_bLocalEcho;
        else if (t == Token("TERMECHOBACK")) value = doc->Line().m_bMacroEchoBack;
        else if (t == Token("PROTUPLOAD")) value = doc->m_nUploadProtocol;
        else if (t == Token("PROTDOWNLOAD")) value = doc->m_nDownloadProtocol;
        else if (t == Token("PROTAUTO")) value = doc->m_bAutoProtocol;
        else if (t == Token("PROTQUOTEALL")) value = doc->m_bEscapeAllCtrl;
        else if (t == Token("PROTSENDBREAKBPLUSERROR")) value = doc->m_bBreakOnBPlusAbort;
        else if (t == Token("DOWNLOADALREADYEXIST")) value = doc->m_nSameNameAction;
        else if (t == Token("DOWNLOADARCHIVERECEIVED")) value = doc->m_nArchiveAction;
        else if (t == Token("DOWNLOADSAVEFILETIME")) value = doc->m_bKeepFileTime;
        else if (t == Token("DOWNLOADEXECUTEEXTERNALTOOL")) value = doc->m_bExternalTool;
        else if (t == Token("DOWNLOADOPENFOLDER")) value = doc->m_bOpenFolder;
        else if (t == Token("AUTOHANGUPPROMPT")) value = doc->m_abTriggerAsk[0];
        else if (t == Token("DOWNLOADAUTOPROMPT")) value = doc->m_abTriggerAsk[1];
        else if (t == Token("UPLOADAUTOPROMPT")) value = doc->m_abTriggerAsk[2];
        else if (t == Token("LOGMODE")) value = doc->m_nLogMode;
        else if (t == Token("LOGRECORD")) value = doc->m_bLogging;
        else if (t == Token("DOWNLOADAUTOSTR")) text = doc->m_astrTrigger[1];
        else if (t == Token("UPLOADAUTOSTR")) text = doc->m_astrTrigger[2];
        else return IDS_MACRO_FAILED;
        return 0;
    }
    case MTV_AP_FIELD: {
        const auto t = static_cast<uint32_t>(args[0]);
        const auto ap = static_cast<std::size_t>(args[1] - 1);
        // One comparison covers both ends: number 0 becomes -1, which as an unsigned value is far
        // above the count.
        if (ap >= static_cast<std::size_t>(kAccessPointCount)) return IDS_ARG_OUT_OF_RANGE;
        const bool write = args[2] != 0;
        // The three numeric fields share one path through this pointer; null means the field is a
        // text, which the document finds by its token.
        int* number = t == Token("APCOMPRESS")       ? &doc->m_anApCompression[ap]
                      : t == Token("APERRORPROT")    ? &doc->m_anApErrorCorrection[ap]
                      : t == Token("APLOGINCOMMAND") ? &doc->m_anApLoginCommand[ap]
                                                     : nullptr;
        if (number) {
            // Compression is kept as 0 or 1, so writing 5 stores 1; the other two keep the number
            // as given.
            if (write) *number = t == Token("APCOMPRESS") ? (value != 0) : static_cast<int>(value);
            else value = *number;
            return 0;
        }
        if (write)
            doc->SetAccessPointField(static_cast<int>(ap), static_cast<int>(t), text);
        else
            doc->GetAccessPointField(static_cast<int>(ap), static_cast<int>(t), text);
        return 0;
    }
    case MTV_LOGIN_COMMAND: {
        const int64_t index = args[0];
        // Index 0 is let through for reading, where it gives an empty text, and refused for
        // writing just below. Commands 1 and up live at index - 1.
        if (index < 0 || index > kLoginCommandCount) return IDS_ARG_OUT_OF_RANGE;
        if (args[1] != 0) {
            if (index < 1) return IDS_ARG_OUT_OF_RANGE;
            // Commands are stored in caret form and converted back when read, so the macro sees
            // control characters on both sides.
            doc->m_astrLoginCommand[static_cast<std::size_t>(index - 1)] = ControlToCaret(text, false);
            return 0;
        }
        text = index == 0 ? std::string() : CaretToControl(doc->m_astrLoginCommand[static_cast<std::size_t>(index - 1)]);
        return 0;
    }
    default:
        return IDS_MACRO_FAILED;
    }
}
