// The statements and functions that act on the bound terminal and its line: connecting, sending and
// showing, the screen, the settings with their snapshots, the access points and login commands.
// Every change goes through a request the program serves on its own thread; reads go through
// AccessTerminal, which the program answers under its document lock.
#include <algorithm>
#include <cstring>

#include "base/wipe.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_token.h"
#include "platform/sync.h"

namespace macro {

namespace {

// The tokens are computed at compile time, which lets them stand in the constexpr table below. The
// helper macro is undefined right after its last use.
#define KV_TOKEN(name, word) constexpr uint32_t name = KeywordToken(word)
KV_TOKEN(kLogin, "LOGIN");
KV_TOKEN(kDial, "DIAL");
KV_TOKEN(kInitModem, "INITMODEM");
KV_TOKEN(kOnline, "ONLINE");
KV_TOKEN(kIsConnected, "ISCONNECTED");
KV_TOKEN(kTermNew, "TERMNEW");
KV_TOKEN(kTermOpen, "TERMOPEN");
KV_TOKEN(kTermSave, "TERMSAVE");
KV_TOKEN(kTermClose, "TERMCLOSE");
KV_TOKEN(kSend, "SEND");
KV_TOKEN(kSendNull, "SENDNULL");
KV_TOKEN(kSendBreak, "SENDBREAK");
KV_TOKEN(kCls, "CLS");
KV_TOKEN(kColor, "COLOR");
KV_TOKEN(kLocate, "LOCATE");
KV_TOKEN(kSendText, "SENDTEXT");
KV_TOKEN(kUpload, "UPLOAD");
KV_TOKEN(kDownload, "DOWNLOAD");
KV_TOKEN(kCsrLin, "CSRLIN");
KV_TOKEN(kPos, "POS");
KV_TOKEN(kTermGetText, "TERMGETTEXT");
KV_TOKEN(kGetLogLine, "GETLOGLINE");
KV_TOKEN(kLogChange, "LOGCHANGE");
KV_TOKEN(kFunctionKey, "FUNCTIONKEY");
KV_TOKEN(kPushSettings, "PUSHSETTINGS");
KV_TOKEN(kPopSettings, "POPSETTINGS");
KV_TOKEN(kApAreaCode, "APAREACODE");
KV_TOKEN(kApCountryName, "APCOUNTRYNAME");
KV_TOKEN(kApHost, "APHOST");
KV_TOKEN(kApName, "APNAME");
KV_TOKEN(kApNumber, "APNUMBER");
KV_TOKEN(kApCompress, "APCOMPRESS");
KV_TOKEN(kApErrorProt, "APERRORPROT");
KV_TOKEN(kApLoginCommand, "APLOGINCOMMAND");
KV_TOKEN(kLoginCommandStr, "LOGINCOMMANDSTR");
KV_TOKEN(kCommSpeed, "COMMSPEED");
KV_TOKEN(kCommDataBits, "COMMDATABITS");
KV_TOKEN(kCommStopBits, "COMMSTOPBITS");
KV_TOKEN(kCommParity, "COMMPARITY");
KV_TOKEN(kCommFlow, "COMMFLOW");
KV_TOKEN(kLineType, "LINETYPE");
KV_TOKEN(kTermEmulation, "TERMEMULATION");
KV_TOKEN(kTermKanji, "TERMKANJI");
KV_TOKEN(kTermMaxLines, "TERMMAXLINES");
KV_TOKEN(kTermLocalEcho, "TERMLOCALECHO");
KV_TOKEN(kTermEchoBack, "TERMECHOBACK");
KV_TOKEN(kProtUpload, "PROTUPLOAD");
KV_TOKEN(kProtDownload, "PROTDOWNLOAD");
KV_TOKEN(kProtAuto, "PROTAUTO");
KV_TOKEN(kProtQuoteAll, "PROTQUOTEALL");
KV_TOKEN(kProtBreakBPlus, "PROTSENDBREAKBPLUSERROR");
KV_TOKEN(kDownloadExist, "DOWNLOADALREADYEXIST");
KV_TOKEN(kDownloadArchive, "DOWNLOADARCHIVERECEIVED");
KV_TOKEN(kDownloadAutoPrompt, "DOWNLOADAUTOPROMPT");
KV_TOKEN(kDownloadFileTime, "DOWNLOADSAVEFILETIME");
KV_TOKEN(kDownloadExecTool, "DOWNLOADEXECUTEEXTERNALTOOL");
KV_TOKEN(kDownloadOpenFolder, "DOWNLOADOPENFOLDER");
KV_TOKEN(kUploadAutoPrompt, "UPLOADAUTOPROMPT");
KV_TOKEN(kAutoHangupPrompt, "AUTOHANGUPPROMPT");
KV_TOKEN(kDownloadAutoStr, "DOWNLOADAUTOSTR");
KV_TOKEN(kUploadAutoStr, "UPLOADAUTOSTR");
KV_TOKEN(kAutoHangupStr, "AUTOHANGUPSTR");
KV_TOKEN(kUserId, "USERID");
KV_TOKEN(kPassword, "PASSWORD");
KV_TOKEN(kLogMode, "LOGMODE");
KV_TOKEN(kLogName, "LOGNAME");
KV_TOKEN(kLogRecord, "LOGRECORD");
KV_TOKEN(kChatWindow, "CHATWINDOW");
KV_TOKEN(kFontSize, "FONTSIZE");
KV_TOKEN(kFontName, "FONTNAME");
#undef KV_TOKEN

// Decides how AssignSetting treats a value. kRange is checked against lo and hi, kFlag turns a
// number other than 0 into 1, kProtocol goes through the protocol code table, kText takes a text
// as it is, and kNamedText refuses an empty one.
enum SettingKind { kRange, kFlag, kText, kNamedText, kProtocol };

}  // namespace

// The settings of the form KEYWORD = value: what is allowed, the request that stores it, whether its
// result is the statement's, and the request that reads a text back (0: the terminal is read).
struct MacroSetting {
    uint32_t token;
    SettingKind kind;
    // Both ends are allowed values. They are looked at for kRange alone; the other kinds carry 0
    // and 0.
    int64_t lo, hi;
    int request;
    // When false, an error from the request is dropped and the statement succeeds. Errors in the
    // value itself, such as a number out of range, are returned in either case.
    bool reported;
    int text_request;
};

namespace {

using Setting = MacroSetting;

// A row here makes a keyword both assignable and readable, since TerminalStatement and
// TerminalFunction look in this table. Where lo and hi do not say everything, as for the stop
// bits, AssignSetting holds the extra rule. The wide range of kTermEchoBack admits any 32-bit
// number and refuses larger ones.
constexpr Setting kSettings[] = {
    {kCommSpeed, kRange, 300, 230400, MRQ_SET_SPEED, false, 0},
    {kCommDataBits, kRange, 7, 8, MRQ_SET_DATABITS, false, 0},
    {kCommStopBits, kRange, 0, 2, MRQ_SET_STOPBITS, false, 0},
    {kCommParity, kRange, 0, 2, MRQ_SET_PARITY, false, 0},
    {kCommFlow, kRange, 0, 2, MRQ_SET_FLOW, false, 0},
    {kLineType, kRange, 0, 2, MRQ_SET_LINETYPE, true, 0},
    // A failed emulation switch is told, not passed over.
    {kTermEmulation, kRange, 0, 2, MRQ_SET_EMULATION, true, 0},
    // Codes 0-8 are the kanji codes there are.
    {kTermKanji, kRange, 0, 8, MRQ_SET_KANJI, false, 0},
    {kTermMaxLines, kRange, 5, 160, MRQ_SET_MAXLINES, false, 0},
    {kTermLocalEcho, kFlag, 0, 0, MRQ_SET_LOCALECHO, false, 0},
    {kTermEchoBack, kRange, INT32_MIN, INT32_MAX, MRQ_SET_ECHOBACK, false, 0},
    {kProtUpload, kProtocol, 0, 0, MRQ_SET_PROTUPLOAD, false, 0},
    {kProtDownload, kProtocol, 0, 0, MRQ_SET_PROTDOWNLOAD, false, 0},
    {kProtAuto, kFlag, 0, 0, MRQ_SET_PROTAUTO, false, 0},
    {kProtQuoteAll, kFlag, 0, 0, MRQ_SET_PROTQUOTEALL, false, 0},
    {kProtBreakBPlus, kFlag, 0, 0, MRQ_SET_PROTBREAKBPLUS, false, 0},
    {kDownloadExist, kRange, 0, 5, MRQ_SET_DOWNLOADEXIST, true, 0},
    {kDownloadArchive, kRange, 0, 3, MRQ_SET_DOWNLOADARCHIVE, true, 0},
    {kDownloadAutoPrompt, kFlag, 0, 0, MRQ_SET_DOWNLOADAUTOPROMPT, false, 0},
    {kDownloadFileTime, kFlag, 0, 0, MRQ_SET_DOWNLOADFILETIME, false, 0},
    {kDownloadExecTool, kFlag, 0, 0, MRQ_SET_DOWNLOADEXECTOOL, false, 0},
    {kDownloadOpenFolder, kFlag, 0, 0, MRQ_SET_DOWNLOADOPENFOLDER, false, 0},
    {kUploadAutoPrompt, kFlag, 0, 0, MRQ_SET_UPLOADAUTOPROMPT, false, 0},
    {kAutoHangupPrompt, kFlag, 0, 0, MRQ_SET_AUTOHANGUPPROMPT, false, 0},
    {kDownloadAutoStr, kText, 0, 0, MRQ_SET_DOWNLOADAUTOSTR, false, 0},
    {kUploadAutoStr, kText, 0, 0, MRQ_SET_UPLOADAUTOSTR, false, 0},
    {kAutoHangupStr, kText, 0, 0, MRQ_SET_AUTOHANGUPSTR, false, MRQ_GET_AUTOHANGUPSTR},
    {kUserId, kText, 0, 0, MRQ_SET_USERID, false, MRQ_GET_USERID},
    {kPassword, kText, 0, 0, MRQ_SET_PASSWORD, true, MRQ_GET_PASSWORD},
    {kChatWindow, kFlag, 0, 0, MRQ_SHOW_CHATWINDOW, false, 0},
    {kFontSize, kRange, 0, 30, MRQ_SET_FONTSIZE, false, 0},
    {kFontName, kNamedText, 0, 0, MRQ_SET_FONTNAME, false, MRQ_GET_FONTNAME},
};

// Returns null for a token without a row, which the callers take as a sign to try their own
// branches. The pointer goes into the constant table and stays valid.
const Setting* FindSetting(uint32_t t) {
    for (const Setting& s : kSettings)
        if (s.token == t) return &s;
    return nullptr;
}

// The macro language's protocol codes and the terminal's protocol indexes; 0, 1, 2 and 255 are the
// same in both.
constexpr int kProtocolIndexOfCode[12] = {0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 3, 5};

// Code 3 gives index 4 and code 10 gives index 3. 255 and -1 pass through unchanged, and a caller
// that has no use for -1 must refuse it itself, as AssignSetting does. On false `index` keeps its
// old value.
bool ProtocolIndex(int64_t code, int& index) {
    if (code == 255 || code == -1) {
        index = static_cast<int>(code);
        return true;
    }
    if (code < 0 || code > 11) return false;
    index = kProtocolIndexOfCode[code];
    return true;
}

// The reverse of ProtocolIndex. The table holds each of 0 to 11 once, so the match is unique:
// index 4 gives code 3. A value that is not in the table, such as 255, comes back as it is.
int64_t ProtocolCode(int64_t index) {
    for (int code = 0; code < 12; ++code)
        if (kProtocolIndexOfCode[code] == index) return code;
    return index;
}

// A text into a request record's field: false when it does not fit (it is never cut).
template <std::size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    // One byte is kept for the closing zero, so a text of exactly N bytes is already too long. The
    // field is left untouched in that case.
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// Finds "$P" or "$p" anywhere in the text, not just at its start. The bound i + 1 lets the loop
// look at the next character without passing the end, so an empty text or a lone "$" gives false.
bool NamesPassword(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '$' && (text[i + 1] == 'P' || text[i + 1] == 'p')) return true;
    return false;
}

}  // namespace

int CMacroInterpreter::RequestAndWait(int code, intptr_t argument) {
    // Resetting after the request could erase the signal of an operation that ended quickly, and
    // the wait would then hang.
    ctx_->hDoneEvent.Reset();
    int r = SendMacroRequest(code, argument);
    if (r) {
        // Nothing started: nothing will end it, and a feeder under the hold must not take a pending
        // operation for granted.
        ctx_->hDoneEvent.Set();
        return r;
    }
    ctx_->hDoneEvent.Wait(platform::kInfinite, ctx_->bAbort);
    // A return of 0 says that the operation ended, not that it succeeded. Callers that need to
    // know look at shared state afterwards: Connect at bConnected, SendTextFile at nOpResult.
    return ctx_->bAbort.load() ? IDS_MACRO_ABORTED : 0;
}

int CMacroInterpreter::RequestText(int code, std::string& out) {
    char buffer[256] = {};
    int r = SendMacroRequest(code, reinterpret_cast<intptr_t>(buffer));
    // At most 255 characters are taken, even if the buffer came back without a closing zero. The
    // text is assigned before the result is looked at; as the buffer starts out zeroed, a request
    // that writes nothing gives an empty text.
    out.assign(buffer, strnlen(buffer, sizeof buffer - 1));
    // The password among them: no copy stays on the stack.
    WipeBytes(buffer, sizeof buffer);
    return r;
}

// Passes a terminal access on to the host with its numbers padded with zeros to three. `value` and
// `text` go both ways: a read fills them, while a write takes from them what is to be stored.
int CMacroInterpreter::Access(int what, std::initializer_list<int64_t> args, int64_t& value, std::string& text) {
    if (!ctx_->host) return IDS_NO_TERMINAL;
    int64_t a[3] = {0, 0, 0};
    std::size_t i = 0;
    // There is no bounds check, so `args` may hold three numbers at most.
    for (int64_t v : args) a[i++] = v;
    return ctx_->host->AccessTerminal(what, a, value, text);
}

int CMacroInterpreter::Connect(bool login, int64_t n, bool& connected_now) {
    connected_now = false;
    // An existing connection counts as success, but connected_now stays false. That is how the
    // function forms of LOGIN and DIAL can answer 0 for a line that was already up.
    if (ctx_->bConnected.load()) return 0;
    // Without /AllowPassword the stored password never goes to an address the macro chose.
    if (login && ap_address_changed_ && !(ctx_->host && ctx_->host->PasswordAllowed())) return IDS_PASSWORD_FORBIDDEN;
    int r = RequestAndWait(login ? MRQ_LOGIN : MRQ_DIAL, static_cast<intptr_t>(static_cast<int32_t>(n)));
    if (r) return r;
    // The wait ends for a failed attempt as well, so the connection state decides whether this was
    // a success.
    if (!ctx_->bConnected.load()) return IDS_MACRO_FAILED;
    connected_now = true;
    return 0;
}

// Checks and converts the value of a KEYWORD = value statement according to its table row, then
// sends the row's request. Nothing is sent when the value is refused.
int CMacroInterpreter::AssignSetting(const Setting& s, const uint32_t* p) {
    if (s.kind == kText || s.kind == kNamedText) {
        std::string text;
        int r = ReadString(p, text);
        if (r) return r;
        if (s.kind == kNamedText && text.empty()) return IDS_ARG_OUT_OF_RANGE;
        r = SendMacroRequestString(s.request, text);
        return s.reported ? r : 0;
    }
    int64_t n = 0;
    // PROTAUTO may stand without a value. `n` then stays 0 and the flag is switched off.
    if (!(s.token == kProtAuto && StatementEnds(p))) {
        int r = ReadInteger(p, n);
        if (r) return r;
    }
    int64_t sent = n;
    if (s.kind == kFlag) {
        sent = n != 0 ? 1 : 0;
    } else if (s.kind == kProtocol) {
        int index = 0;
        // ProtocolIndex would let -1 through, so it is refused here first; 255 remains allowed. A
        // code of 10 is sent as index 3.
        if (n == -1 || !ProtocolIndex(n, index)) return IDS_ARG_OUT_OF_RANGE;
        sent = index;
    } else {
        if (n < s.lo || n > s.hi) return IDS_ARG_OUT_OF_RANGE;
        // The range 0 to 2 has a gap: 1 is not accepted for the stop bits, which leaves 0 and 2.
        if (s.token == kCommStopBits && n == 1) return IDS_ARG_OUT_OF_RANGE;
        // The request wants 0 for seven data bits and 1 for eight. ReadSetting adds the 7 back.
        if (s.token == kCommDataBits) sent = n - 7;
    }
    int r = SendMacroRequest(s.request, static_cast<intptr_t>(sent));
    return s.reported ? r : 0;
}

// The counterpart of AssignSetting: it sets the type of `out` and undoes the conversions made on
// the way in, so that a macro reads a value in the form in which it would write it.
int CMacroInterpreter::ReadSetting(const Setting& s, MacroValue& out) {
    if (s.kind == kText || s.kind == kNamedText) {
        out.type = MVT_STRING;
        // Texts with a request of their own are fetched through RequestText, which wipes its
        // buffer. The others are read through the host under the setting's token.
        if (s.text_request) return RequestText(s.text_request, out.text);
        int64_t unused = 0;
        return Access(MTV_SETTING, {s.token}, unused, out.text);
    }
    out.type = MVT_INTEGER;
    // The chat window and the font size are asked for by request and not through Access. The
    // request's return value is the value itself, so no error can be told apart from it here.
    if (s.token == kChatWindow) {
        out.value = SendMacroRequest(MRQ_GET_CHATWINDOW, 0);
        return 0;
    }
    if (s.token == kFontSize) {
        out.value = SendMacroRequest(MRQ_GET_FONTSIZE, 0);
        return 0;
    }
    std::string unused;
    int r = Access(MTV_SETTING, {s.token}, out.value, unused);
    if (r) return r;
    // True is -1 for the macro, as usual in BASIC, where NOT -1 is 0. Writing -1 back works, since
    // AssignSetting turns any number but 0 into 1.
    if (s.kind == kFlag) out.value = out.value ? -1 : 0;
    if (s.kind == kProtocol) out.value = ProtocolCode(out.value);
    if (s.token == kCommDataBits) out.value += 7;
    if (s.token == kCommSpeed && out.value == 65315) out.value = 115200;
    return 0;
}

int CMacroInterpreter::PopSettings() {
    if (snapshots_.slots.empty()) return IDS_MACRO_FAILED;
    MacroSettingsSlot slot = snapshots_.slots.back();
    // The slot leaves the stack before the request is sent, so a restore that fails still uses up
    // its snapshot and the next POPSETTINGS goes on to the one below.
    snapshots_.slots.pop_back();
    int r = SendMacroRequest(MRQ_POP_SETTINGS, reinterpret_cast<intptr_t>(&slot));
    // The snapshot belongs to this function once its slot is off the stack, and must be released
    // whether or not the request succeeded. It can only be released afterwards, because the
    // request works from it.
    if (slot.destroy && slot.snapshot) slot.destroy(slot.snapshot);
    return r;
}

void CMacroInterpreter::RestorePushedSettings() {
    // What the macro changed goes back to the first state it saved.
    while (snapshots_.slots.size() > 1) {
        MacroSettingsSlot slot = snapshots_.slots.back();
        snapshots_.slots.pop_back();
        if (slot.destroy && slot.snapshot) slot.destroy(slot.snapshot);
    }
    // After three pushes A, B and C, the loop has released C and B unused and A is the one left
    // here. It is applied if there is still a terminal and no stop was requested; otherwise it is
    // released without being applied. The stack is empty afterwards either way.
    if (!snapshots_.slots.empty()) {
        if (ctx_->pDoc.load() != nullptr && !ctx_->bAbort.load())
            PopSettings();
        else {
            MacroSettingsSlot slot = snapshots_.slots.back();
            snapshots_.slots.pop_back();
            if (slot.destroy && slot.snapshot) slot.destroy(slot.snapshot);
        }
    }
}

int CMacroInterpreter::TerminalStatement(uint32_t t, const uint32_t* p) {
    // Five places, because FUNCTIONKEY takes five arguments.
    MacroValue a[5];
    int r = 0;
    if (const Setting* s = FindSetting(t)) return AssignSetting(*s, p);
    if (t == kLogin || t == kDial) {
        r = ReadArguments(p, "I", a);
        if (r) return r;
        bool connected_now = false;
        // An access point left out is sent as 0. As a statement, LOGIN or DIAL reports a failed
        // connection as an error, where the function form gives 0.
        return Connect(t == kLogin, a[0].type == MVT_INTEGER ? a[0].value : 0, connected_now);
    }
    if (t == kInitModem) {
        if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
        return RequestAndWait(MRQ_INITMODEM, 0);
    }
    if (t == kw::HANGUP || t == kSendBreak || t == kCls || t == kTermClose || t == kSendNull || t == kTermNew) {
        // These words take no argument, and the check comes before the request, so that something
        // like CLS 5 is refused without clearing the screen.
        if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
        const int code = t == kw::HANGUP      ? MRQ_HANGUP
                         : t == kSendBreak    ? MRQ_SEND_BREAK
                         : t == kCls          ? MRQ_CLEAR_SCREEN
                         : t == kTermClose    ? MRQ_TERM_CLOSE
                         : t == kSendNull     ? MRQ_SEND_NULL
                                              : MRQ_TERM_NEW;
        r = SendMacroRequest(code, 0);
        // TERMNEW disarms the hang-up watch whatever the request returned, as TERMOPEN does below.
        if (t == kTermNew) hangup_armed_ = false;
        return r;
    }
    if (t == kOnline) {
        r = ReadArguments(p, "I", a);
        if (r) return r;
        // ONLINE without a number means 1.
        int64_t n = a[0].type == MVT_INTEGER ? a[0].value : 1;
        return SendMacroRequest(MRQ_SET_ONLINE, static_cast<intptr_t>(static_cast<int32_t>(n)));
    }
    if (t == kTermOpen || t == kTermSave) {
        r = ReadArguments(p, t == kTermOpen ? "s" : "S", a);
        if (r) return r;
        r = SendMacroRequestString(t == kTermOpen ? MRQ_TERM_OPEN : MRQ_TERM_SAVE, a[0].text);
        // The hang-up watch starts anew for the terminal now bound.
        if (t == kTermOpen) hangup_armed_ = false;
        return r;
    }
    // SEND shares the parsing and formatting of DoPrint; the request code passed along decides
    // where the text goes.
    if (t == kSend) return DoPrint(p, MRQ_SEND);
    if (t == kColor) {
        r = ReadArguments(p, "iii", a);
        if (r) return r;
        MacroColorArgs args{static_cast<int>(a[0].value), static_cast<int>(a[1].value), static_cast<int>(a[2].value)};
        // `args` lives on this stack and only its address is sent, so the request must be finished
        // with it when the call returns. The same holds for the other requests here that take a
        // struct.
        return SendMacroRequest(MRQ_SET_COLOR, reinterpret_cast<intptr_t>(&args));
    }
    if (t == kLocate) {
        r = ReadArguments(p, "ii", a);
        if (r) return r;
        int64_t unused = 0;
        std::string none;
        return Access(MTV_LOCATE, {a[0].value, a[1].value}, unused, none);
    }
    if (t == kSendText) {
        int64_t result = 0;
        return SendTextFile(p, result, false);
    }
    if (t == kUpload || t == kDownload) {
        r = ReadArguments(p, t == kUpload ? "sI" : "sII", a);
        if (r) return r;
        // -1 stands for a protocol that was not given, and ProtocolIndex accepts the same value
        // when it is written out. Otherwise the macro's code is replaced by the terminal's index.
        int protocol = -1;
        if (a[1].type == MVT_INTEGER && !ProtocolIndex(a[1].value, protocol)) return IDS_ARG_OUT_OF_RANGE;
        if (t == kUpload) {
            MacroUploadArgs args{protocol, {}};
            if (!CopyField(args.files, a[0].text)) return IDS_ARG_OUT_OF_RANGE;
            // The wait covers the whole transfer, so the next statement runs after it has ended.
            // `args` stays alive during that time.
            return RequestAndWait(MRQ_UPLOAD, reinterpret_cast<intptr_t>(&args));
        }
        MacroDownloadArgs args{protocol, a[2].type == MVT_INTEGER ? static_cast<int>(a[2].value) : -1, {}};
        if (!CopyField(args.file, a[0].text)) return IDS_ARG_OUT_OF_RANGE;
        return RequestAndWait(MRQ_DOWNLOAD, reinterpret_cast<intptr_t>(&args));
    }
    if (t == kLogMode || t == kLogName || t == kLogRecord) {
        // One struct serves two statements. LOGNAME fills in the name and leaves the kind at -1;
        // LOGMODE fills in the kind and leaves the name empty.
        MacroLogModeArgs args{-1, {}};
        if (t == kLogName) {
            std::string name;
            r = ReadString(p, name);
            if (r) return r;
            if (name.empty() || !CopyField(args.name, name)) return IDS_ARG_OUT_OF_RANGE;
            SendMacroRequest(MRQ_SET_LOGMODE, reinterpret_cast<intptr_t>(&args));
            return 0;
        }
        int64_t n = 0;
        r = ReadInteger(p, n);
        if (r) return r;
        // Starting the log reports its result. The result of stopping is discarded by the comma
        // expression, which yields 0, so LOGRECORD = 0 succeeds even when there was nothing to
        // stop.
        if (t == kLogRecord) return n != 0 ? SendMacroRequest(MRQ_START_LOG, 0) : (SendMacroRequest(MRQ_STOP_LOG, 0), 0);
        if (n < 0 || n > 2) return IDS_ARG_OUT_OF_RANGE;
        args.kind = static_cast<int>(n);
        SendMacroRequest(MRQ_SET_LOGMODE, reinterpret_cast<intptr_t>(&args));
        return 0;
    }
    if (t == kLogChange) {
        r = ReadArguments(p, "sii", a);
        if (r) return r;
        MacroLogModeArgs args{static_cast<int>(a[1].value), {}};
        // Kind 0 may come with an empty name, kinds 1 and 2 need one. All three conditions are
        // checked before the first request, so a refused LOGCHANGE leaves a running log as it is.
        if (a[1].value < 0 || a[1].value > 2 || (a[1].value != 0 && a[0].text.empty()) || !CopyField(args.name, a[0].text))
            return IDS_ARG_OUT_OF_RANGE;
        // The order matters: a log to be switched off stops before its mode and name change, and
        // one to be switched on starts after they are set, so that it begins with the new ones.
        if (a[2].value == 0) SendMacroRequest(MRQ_STOP_LOG, 0);
        SendMacroRequest(MRQ_SET_LOGMODE, reinterpret_cast<intptr_t>(&args));
        return a[2].value != 0 ? SendMacroRequest(MRQ_START_LOG, 0) : 0;
    }
    if (t == kFunctionKey) {
        r = ReadArguments(p, "iiiss", a);
        if (r) return r;
        MacroFunctionKeyArgs args{static_cast<int>(a[0].value), static_cast<int>(a[1].value), static_cast<int>(a[2].value), {}, {}};
        // Comparing with the narrowed copies catches numbers that do not fit in an int. 4294967297
        // would narrow to 1 and set the wrong key; here it differs from args.key and is refused.
        if (a[0].value != args.key || a[1].value != args.group || a[2].value != args.kind ||
            !CopyField(args.text1, a[3].text) || !CopyField(args.text2, a[4].text))
            return IDS_ARG_OUT_OF_RANGE;
        return SendMacroRequest(MRQ_SET_FUNCTIONKEY, reinterpret_cast<intptr_t>(&args));
    }
    if (t == kPushSettings) {
        if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
        MacroSettingsSlot slot;
        r = SendMacroRequest(MRQ_PUSH_SETTINGS, reinterpret_cast<intptr_t>(&slot));
        // A request that succeeds without delivering a snapshot counts as a failure too, so every
        // slot on the stack has one. A snapshot that came along with an error is released here,
        // because nobody else knows of it.
        if (r || !slot.snapshot) {
            if (slot.destroy && slot.snapshot) slot.destroy(slot.snapshot);
            return r ? r : IDS_MACRO_FAILED;
        }
        // From here on the stack owns the snapshot, until PopSettings or RestorePushedSettings
        // takes it off and releases it.
        snapshots_.slots.push_back(slot);
        return 0;
    }
    if (t == kPopSettings) {
        if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
        return PopSettings();
    }
    const bool ap_text = t == kApAreaCode || t == kApCountryName || t == kApHost || t == kApName || t == kApNumber;
    const bool ap_value = t == kApCompress || t == kApErrorProt || t == kApLoginCommand;
    if (ap_text || ap_value || t == kLoginCommandStr) {
        r = ReadArguments(p, ap_value ? "ii" : "is", a);
        if (r) return r;
        const int64_t n = a[0].value;
        // There are four login command texts and eight access points, both counted from 1.
        if (t == kLoginCommandStr ? (n < 1 || n > 4) : (n < 1 || n > 8)) return IDS_ARG_OUT_OF_RANGE;
        const bool allowed = ctx_->host && ctx_->host->PasswordAllowed();
        // The login command "$P" sends the stored password wherever the line goes: only with
        // /AllowPassword may a macro write one.
        if (t == kLoginCommandStr && !allowed && NamesPassword(a[1].text)) return IDS_PASSWORD_FORBIDDEN;
        int64_t value = ap_value ? a[1].value : 0;
        std::string text = a[1].text;
        // The last number tells the host the direction: 1 stores the value and text passed in, 0,
        // as TerminalFunction sends it, reads them.
        if (t == kLoginCommandStr) return Access(MTV_LOGIN_COMMAND, {n, 1}, value, text);
        // Remembered before the write is tried, so even a write that fails makes Connect ask for
        // permission to log in. The name and the numeric fields do not count, since they do not
        // set where the call goes.
        if (t == kApHost || t == kApNumber || t == kApAreaCode || t == kApCountryName) ap_address_changed_ = true;
        return Access(MTV_AP_FIELD, {t, n, 1}, value, text);
    }
    return kNotMine;
}

int CMacroInterpreter::SendTextFile(const uint32_t*& p, int64_t& result, bool function) {
    MacroValue a[3];
    int r = ReadArguments(p, "sII", a);
    if (r) return r;
    // Without a start the request gets -1, without a count it gets 1.
    const int64_t first = a[1].type == MVT_INTEGER ? a[1].value : -1;
    const int64_t count = a[2].type == MVT_INTEGER ? a[2].value : 1;
    if (count < 1) return IDS_ARG_OUT_OF_RANGE;
    // The request takes the count less one: a count of 3 is sent as 2, and the default of 1 as 0.
    MacroSendTextArgs args{static_cast<int>(first), static_cast<int>(count - 1), {}};
    if (!CopyField(args.path, a[0].text)) return IDS_ARG_OUT_OF_RANGE;
    // Cleared before the request, so that the result of an earlier operation cannot be taken for
    // this one's.
    ctx_->nOpResult.store(0);
    result = 0;
    r = RequestAndWait(MRQ_SENDTEXT, reinterpret_cast<intptr_t>(&args));
    if (r == 0) result = ctx_->nOpResult.load() != 0 ? 1 : 0;
    // As a function, a send that could not start is the value 0 (a stop still ends the run).
    if (function && r != IDS_MACRO_ABORTED) return 0;
    return r;
}

int CMacroInterpreter::TerminalFunction(uint32_t t, const uint32_t*& p, MacroValue& out) {
    const Setting* setting = FindSetting(t);
    const bool ap_text = t == kApAreaCode || t == kApCountryName || t == kApHost || t == kApName || t == kApNumber;
    const bool ap_value = t == kApCompress || t == kApErrorProt || t == kApLoginCommand;
    // Foreign tokens are turned away before anything else happens, with `p` and `out` untouched.
    // Without this list they would reach the access point code at the end, which assumes that
    // whatever is left is an access point field or a login command.
    const bool known = setting || ap_text || ap_value || t == kLoginCommandStr || t == kLogin || t == kDial ||
                       t == kOnline || t == kIsConnected || t == kSendText || t == kCsrLin || t == kPos ||
                       t == kTermGetText || t == kGetLogLine || t == kLogMode || t == kLogName || t == kLogRecord;
    if (!known) return kNotMine;
    // Comes after the list, so that a missing terminal is reported just for words that belong
    // here.
    if ((MacroTokenAttributes(t) & MTA_TERMINAL) && ctx_->pDoc.load() == nullptr) return IDS_NO_TERMINAL;
    MacroValue a[3];
    int r = 0;
    // The argument list in parentheses; `shape` empty for a property, which takes "()" at most.
    auto arguments = [&](std::string_view shape) -> int {
        // Without a parenthesis the call is still complete if the shape is empty or its first
        // argument is optional, which a capital letter marks. LOGIN may thus stand alone, while
        // TERMGETTEXT, with "iii", is a syntax error.
        if (*p != MT_LPAREN) return shape.empty() || (shape[0] >= 'A' && shape[0] <= 'Z') ? 0 : IDS_SYNTAX_ERROR;
        ++p;
        if (shape.empty()) {
            if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
            ++p;
            return 0;
        }
        int e = ReadArguments(p, shape, a);
        if (e) return e;
        if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
        ++p;
        return 0;
    };
    if (setting) {
        r = arguments("");
        return r ? r : ReadSetting(*setting, out);
    }
    out.type = MVT_INTEGER;
    if (t == kLogin || t == kDial) {
        // These take their access point although they read like properties.
        r = arguments("I");
        if (r) return r;
        bool connected_now = false;
        r = Connect(t == kLogin, a[0].type == MVT_INTEGER ? a[0].value : 0, connected_now);
        // A connection that did not come about is a normal outcome for the function, not an error
        // that ends the run. A stop or a forbidden password is still returned.
        if (r == IDS_MACRO_FAILED) return 0;
        if (r) return r;
        // The access point is counted from 0 in the request and from 1 in the macro, which keeps 0
        // free to mean that no new connection was made.
        out.value = connected_now ? SendMacroRequest(MRQ_GET_ACCESSPOINT, 0) + 1 : 0;
        return 0;
    }
    if (t == kOnline || t == kIsConnected) {
        r = arguments("");
        if (r) return r;
        out.value = (t == kOnline ? ctx_->bOnline.load() : ctx_->bConnected.load()) ? -1 : 0;
        return 0;
    }
    if (t == kSendText) {
        // The parentheses are handled here and not by the lambda, because SendTextFile reads the
        // arguments itself for both the statement and the function.
        if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
        ++p;
        r = SendTextFile(p, out.value, true);
        if (r) return r;
        if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
        ++p;
        return 0;
    }
    if (t == kCsrLin || t == kPos) {
        r = arguments("");
        if (r) return r;
        std::string unused;
        return Access(t == kCsrLin ? MTV_CURSOR_ROW : MTV_CURSOR_COLUMN, {}, out.value, unused);
    }
    // The words handled from here on give a text, unless a branch sets the type back to a number.
    out.type = MVT_STRING;
    if (t == kTermGetText) {
        r = arguments("iii");
        if (r) return r;
        // A position outside the screen or a length of 0 or less is no error; nothing is read and
        // the call succeeds. Longer requests are cut, so a length of 300 asks for 255 characters.
        if (a[0].value < 1 || a[0].value > 80 || a[1].value < 1 || a[2].value <= 0) return 0;
        int64_t unused = 0;
        return Access(MTV_SCREEN_TEXT, {a[0].value, a[1].value, std::min<int64_t>(a[2].value, 255)}, unused, out.text);
    }
    if (t == kGetLogLine) {
        r = arguments("i");
        if (r) return r;
        if (a[0].value < 0) return 0;
        int64_t unused = 0;
        return Access(MTV_LOG_LINE, {a[0].value}, unused, out.text);
    }
    if (t == kLogName) {
        r = arguments("");
        return r ? r : RequestText(MRQ_GET_LOGNAME, out.text);
    }
    if (t == kLogMode || t == kLogRecord) {
        r = arguments("");
        if (r) return r;
        // LOGMODE and LOGRECORD are numbers. They have no row in kSettings, since writing them
        // needs more than one request, but they are read like the settings there.
        out.type = MVT_INTEGER;
        std::string unused;
        r = Access(MTV_SETTING, {t}, out.value, unused);
        if (t == kLogRecord) out.value = out.value ? -1 : 0;
        return r;
    }
    r = arguments("i");
    if (r) return r;
    const int64_t n = a[0].value;
    // Reading a login command allows 0 as well as 1 to 4; writing one starts at 1.
    if (t == kLoginCommandStr ? (n < 0 || n > 4) : (n < 1 || n > 8)) return IDS_ARG_OUT_OF_RANGE;
    int64_t value = 0;
    if (t == kLoginCommandStr) return Access(MTV_LOGIN_COMMAND, {n, 0}, value, out.text);
    r = Access(MTV_AP_FIELD, {t, n, 0}, value, out.text);
    // The host may fill both value and text, so for a numeric field the text is cleared and the
    // type corrected. APCOMPRESS is a flag and becomes -1 or 0; the other two are passed on as
    // they are.
    if (ap_value) {
        out.type = MVT_INTEGER;
        out.text.clear();
        out.value = t == kApCompress ? (value ? -1 : 0) : value;
    }
    return r;
}

}  // namespace macro
