// The statements and functions that talk to the world outside the terminal: DDE conversations, the
// message, input and list boxes (through the program), profile files, the registry, other programs
// and sounds.
#include <algorithm>
#include <charconv>

#include "base/macro_registry.h"
#include "base/strings.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_token.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace macro {

namespace {

namespace sk {
// These tokens are what ExecuteSystemStatement and CallSystemFunction compare `t` with. MSGBOX,
// LISTBOXSELECT and INIFILE are handled in both, so the same word acts as a statement or yields a
// value depending on which of the two is asked.
inline constexpr uint32_t DDEINITIATE = LibraryKeyword("DDEINITIATE");
inline constexpr uint32_t DDEEXECUTE = LibraryKeyword("DDEEXECUTE");
inline constexpr uint32_t DDEPOKE = LibraryKeyword("DDEPOKE");
inline constexpr uint32_t DDEREQUEST = LibraryKeyword("DDEREQUEST");
inline constexpr uint32_t DDETERMINATE = LibraryKeyword("DDETERMINATE");
inline constexpr uint32_t MSGBOX = LibraryKeyword("MSGBOX");
inline constexpr uint32_t INPUTBOX = LibraryKeyword("INPUTBOX");
inline constexpr uint32_t LISTBOXCREATE = LibraryKeyword("LISTBOXCREATE");
inline constexpr uint32_t LISTBOXADD = LibraryKeyword("LISTBOXADD");
inline constexpr uint32_t LISTBOXBUTTON = LibraryKeyword("LISTBOXBUTTON");
inline constexpr uint32_t LISTBOXSELECT = LibraryKeyword("LISTBOXSELECT");
inline constexpr uint32_t LISTBOXDO = LibraryKeyword("LISTBOXDO");
inline constexpr uint32_t LISTBOXGETTEXT = LibraryKeyword("LISTBOXGETTEXT");
inline constexpr uint32_t INIFILE = LibraryKeyword("INIFILE");
inline constexpr uint32_t GETPROFILESTRING = LibraryKeyword("GETPROFILESTRING");
inline constexpr uint32_t GETPROFILEINT = LibraryKeyword("GETPROFILEINT");
inline constexpr uint32_t WRITEPROFILESTRING = LibraryKeyword("WRITEPROFILESTRING");
inline constexpr uint32_t WRITEPROFILEINT = LibraryKeyword("WRITEPROFILEINT");
inline constexpr uint32_t GETREGKEYSTR = LibraryKeyword("GETREGKEYSTR");
inline constexpr uint32_t GETREGKEYINT = LibraryKeyword("GETREGKEYINT");
inline constexpr uint32_t SETREGKEYSTR = LibraryKeyword("SETREGKEYSTR");
inline constexpr uint32_t SETREGKEYINT = LibraryKeyword("SETREGKEYINT");
inline constexpr uint32_t SHELL = LibraryKeyword("SHELL");
inline constexpr uint32_t BEEP = LibraryKeyword("BEEP");
inline constexpr uint32_t PLAY = LibraryKeyword("PLAY");
inline constexpr uint32_t APPNAME = LibraryKeyword("APPNAME");
inline constexpr uint32_t APPVERSION = LibraryKeyword("APPVERSION");
}  // namespace sk

// The caption a box gets when the macro names none.
constexpr const char* kProgramName = "Kovlin";
// The upper limit for the seconds argument of MSGBOX and INPUTBOX, one below the largest signed
// 32-bit number. A larger value is refused with IDS_ARG_OUT_OF_RANGE and not cut down to fit.
constexpr int64_t kMaxSeconds = 2147483646;
constexpr std::size_t kTextMax = 255;

// ELSE ends a statement as well as MT_END does, so that the statement before an ELSE on the same
// line counts as complete.
bool Ends(const uint32_t* p) { return *p == MT_END || *p == kw::ELSE; }

// The longest start of `text` of at most 255 bytes that ends on a whole character.
std::string Bounded(std::string_view text) {
    // `end` moves on by whole characters and stays put when the next one would pass the limit.
    // With 254 bytes taken and a two-byte character next, 256 is over 255, so the result has 254
    // bytes and no half character at its end.
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t n = platform::codepage::CharLength(text, end);
        if (end + n > kTextMax) break;
        end += n;
    }
    return std::string(text.substr(0, end));
}

// Adds to what `out` already holds. The buffer has room for the longest value,
// -9223372036854775808 with its 20 characters, so the conversion cannot run out of space and its
// error code needs no check.
void AppendDecimal(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A decimal number as the system's profile reader takes it: blanks, a sign, digits, from at most 15
// characters.
int64_t ProfileNumber(std::string_view text) {
    // The cut to 15 characters comes before the parsing, so blanks and the sign count towards it.
    // It also keeps `v` below 10^15, far from overflowing 64 bits.
    text = text.substr(0, std::min<std::size_t>(text.size(), 15));
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed here whichever it is, and only '-' sets the flag. Parsing then stops at
    // the first character that is no digit: " -12abc" gives -12, and a text without leading digits
    // gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    return negative ? -v : v;
}

}  // namespace

// Gives the button number to report for a box that was closed without pressing a button. Only the
// low four bits name the set of buttons, so icon and default-button bits do not matter: 0x24 is
// set 4, Yes and No, and gives 7.
int MacroCancelledBoxAnswer(int64_t type) {
    switch (type & 0xF) {
        case 0: return 1;  // OK alone: closing it is OK
        case 2: return 3;  // Abort, Retry, Ignore: nothing to go on with
        case 4: return 7;  // Yes, No: No
        default: return 2;  // every box with a Cancel button
    }
}

// Splits a command line at blanks and tabs outside double quotes. The quotes are dropped and may
// start in the middle of a word: `"a b" c"d e"` gives the two words `a b` and `cd e`. A quote that
// is not closed runs to the end of the line.
std::vector<std::string> MacroCommandWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < command.size();) {
        // Stepping by whole characters, and testing for n == 1 below, keeps a byte of a longer
        // character from being taken for a quote or a blank.
        const std::size_t n = platform::codepage::CharLength(command, i);
        const char c = command[i];
        if (n == 1 && c == '"') {
            quoted = !quoted;
            // A quote starts a word even if nothing follows inside it, so `""` yields an empty
            // word and is not lost.
            in_word = true;
        } else if (n == 1 && !quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(std::move(word));
            // After the move the content of `word` is unspecified; clearing it gives the next word
            // a known empty start.
            word.clear();
            in_word = false;
        } else {
            word.append(command.substr(i, n));
            in_word = true;
        }
        i += n;
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// ---- DDE ------------------------------------------------------------------------------------------

int CMacroInterpreter::ReadDdeChannel(const uint32_t*& p, int& index) {
    // Macros count channels from 1 and m_aDde from 0, so channel 1 is slot 0. A return of 0
    // promises that the slot holds an open conversation, which is why the callers use
    // m_aDde[index] without testing it again.
    int64_t n = 0;
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    // MVT_ANY is answered as a syntax error, a value of another type as a type mismatch. The same
    // distinction is made wherever this file evaluates a single expression itself.
    if (v.type != MVT_INTEGER) return v.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
    n = v.value;
    if (n < 1 || n > kMacroChannelCount) return IDS_BAD_CHANNEL;
    index = static_cast<int>(n - 1);
    return m_aDde[index] ? 0 : IDS_CHANNEL_NOT_OPEN;
}

void CMacroInterpreter::CloseAllDde() {
    // Resetting a slot that holds no conversation does nothing, so this can be called at any point
    // and more than once.
    for (auto& conversation : m_aDde) conversation.reset();
}

// ---- boxes ----------------------------------------------------------------------------------------

int CMacroInterpreter::WaitForBox(int show, MacroRequestRecord& record, int result) {
    // The box runs on the program's side; it sets hDoneEvent as it closes, as a stop request does.
    ctx_->hDoneEvent.Reset();
    int r = SendMacroRequestRecord(show, record);
    if (r) {
        // No box was opened, so nothing else would set the event again; it must not stay reset as
        // if something were still pending.
        ctx_->hDoneEvent.Set();
        return r;
    }
    ctx_->hDoneEvent.Wait(platform::kInfinite, ctx_->bAbort);
    // The wait also ends on a stop request, so the flag is looked at before the result is asked
    // for. Otherwise a stopped run would go on with the answer of a box nobody finished.
    if (ctx_->bAbort.load()) return IDS_MACRO_ABORTED;
    // The answer is fetched with a second request. It shares the return value with the error
    // codes, and callers tell the two apart by comparing with IDS_SYNTAX_ERROR.
    return SendMacroRequest(result, 0);
}

int CMacroInterpreter::DoMsgBox(const uint32_t*& p, int64_t& answer) {
    MacroValue a[4];
    // In the shape string a small letter is an argument that must be there and a capital one that
    // may be left out, "s" for text and "i" for a number. An optional argument is therefore tested
    // by its type before its value is used.
    int r = ReadArguments(p, "sISI", a);
    if (r) return r;
    const int64_t type = a[1].type == MVT_INTEGER ? a[1].value : 0;
    const int64_t seconds = a[3].type == MVT_INTEGER ? a[3].value : 0;
    if (seconds < 0 || seconds > kMaxSeconds) return IDS_ARG_OUT_OF_RANGE;
    MacroRequestRecord record;
    // Only the low 16 bits go along as the box type, and bit 0x10000 travels apart in number[2]. A
    // type of 0x10024 becomes 0x24 with number[2] set to 1.
    record.number[0] = type & 0xFFFF;
    record.number[1] = seconds;
    // Whether the box is the count-down box of its own (0x10000) or the plain message box.
    record.number[2] = (type & 0x10000) ? 1 : 0;
    record.text[0] = std::move(a[0].text);
    record.text[1] = a[2].type == MVT_STRING ? std::move(a[2].text) : std::string(kProgramName);
    r = WaitForBox(MRQ_MSGBOX_SHOW, record, MRQ_MSGBOX_RESULT);
    // An error (a stop, a text the request cannot carry) ends the run; anything else is the button.
    if (r >= IDS_SYNTAX_ERROR) return r;
    answer = r;
    return 0;
}

// ---- statements -----------------------------------------------------------------------------------

int CMacroInterpreter::ExecuteSystemStatement(uint32_t t, const uint32_t* p) {
    // `p` is a copy here, so the caller does not learn how far the parsing got. That is why most
    // branches check Ends(p) themselves before they act: trailing text is then refused before
    // anything has been changed.
    MacroValue a[4];
    int r = 0;
    if (t == sk::DDEEXECUTE || t == sk::DDEPOKE || t == sk::DDETERMINATE) {
        int index = 0;
        if ((r = ReadDdeChannel(p, index))) return r;
        if (t == sk::DDETERMINATE) {
            if (!Ends(p)) return IDS_SYNTAX_ERROR;
            // Besides ending the conversation this frees the slot, which DDEINITIATE may hand out
            // again under the same channel number.
            m_aDde[index].reset();
            return 0;
        }
        if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
        ++p;
        // DDEEXECUTE takes one text after the channel, DDEPOKE two.
        if ((r = ReadArguments(p, t == sk::DDEEXECUTE ? "s" : "ss", a))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        platform::dde::Answer answer = t == sk::DDEEXECUTE ? m_aDde[index]->Execute(a[0].text)
                                                          : m_aDde[index]->Poke(a[0].text, a[1].text);
        // A refused or lost transaction is told, not passed over as done.
        return answer.outcome == platform::dde::Outcome::kAck ? 0 : IDS_DDE_ERROR;
    }
    if (t == sk::MSGBOX) {
        int64_t answer = 0;
        // The button pressed is dropped in the statement form; a macro that needs it uses MSGBOX
        // as a function.
        if ((r = DoMsgBox(p, answer))) return r;
        return Ends(p) ? 0 : IDS_SYNTAX_ERROR;
    }
    if (t == sk::LISTBOXCREATE) {
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        return SendMacroRequest(MRQ_LISTBOX_CREATE, 0);
    }
    if (t == sk::LISTBOXADD) {
        // Every text is checked before the first is added, so that a wrong one adds none.
        std::vector<std::string> texts;
        MacroValue v;
        while (true) {
            if ((r = EvaluateExpression(p, v, 1))) return r;
            if (v.type != MVT_STRING) return v.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
            texts.push_back(std::move(v.text));
            // The test comes after a text has been read, so at least one is required, and a comma
            // must be followed by another.
            if (Ends(p)) break;
            if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
            ++p;
        }
        // Sending stops at the first request that fails. Texts sent before it are not taken back.
        for (const std::string& text : texts)
            if ((r = SendMacroRequestString(MRQ_LISTBOX_ADD, text))) return r;
        return 0;
    }
    if (t == sk::LISTBOXBUTTON) {
        if ((r = ReadArguments(p, "is", a))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        if (a[0].value < 1 || a[0].value > 8) return IDS_ARG_OUT_OF_RANGE;
        MacroRequestRecord record;
        // Buttons are numbered 1 to 8 in the macro and 0 to 7 in the request.
        record.number[0] = a[0].value - 1;
        record.text[0] = std::move(a[1].text);
        return SendMacroRequestRecord(MRQ_LISTBOX_BUTTON, record);
    }
    if (t == sk::LISTBOXSELECT) {
        int64_t n = 0;
        if ((r = ReadInteger(p, n))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        if (n < 1 || n > 1024) return IDS_ARG_OUT_OF_RANGE;
        // Entries 1 to 1024 are sent as 0 to 1023. The function form of LISTBOXSELECT adds the 1
        // back.
        return SendMacroRequest(MRQ_LISTBOX_SELECT, static_cast<intptr_t>(n - 1));
    }
    if (t == sk::INIFILE) {
        std::string name;
        if ((r = ReadString(p, name))) return r;
        m_strIniFile = std::move(name);
        return 0;
    }
    if (t == sk::WRITEPROFILESTRING || t == sk::WRITEPROFILEINT) {
        if ((r = ReadArguments(p, t == sk::WRITEPROFILESTRING ? "sss" : "ssi", a))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        std::string value = std::move(a[2].text);
        // Both statements store text; the number is written in decimal first, so 42 is stored as
        // "42" and can be read by GETPROFILESTRING too.
        if (t == sk::WRITEPROFILEINT) AppendDecimal(value, a[2].value);
        std::string error;
        // The check runs on the same ProfilePath() that is written to, and before the write, so a
        // refused path leaves the file untouched.
        if ((r = RefusePasswordPath(ProfilePath()))) return r;
        // A write that did not happen is told: the macro would otherwise read back what is not there.
        return platform::IniWriteString(ProfilePath(), a[0].text, a[1].text, value, &error) ? 0 : IDS_MACRO_FAILED;
    }
    if (t == sk::SETREGKEYSTR || t == sk::SETREGKEYINT) {
        if ((r = ReadArguments(p, t == sk::SETREGKEYSTR ? "isss" : "issi", a))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        // Keeps the low 32 bits, so a root key may be given as a signed or an unsigned number:
        // -2147483647 and 2147483649 both become 0x80000001.
        const uint32_t root = static_cast<uint32_t>(static_cast<uint64_t>(a[0].value));
        // The machine-wide store is only read: base's registry refuses to write it.
        return t == sk::SETREGKEYSTR ? RegSetString(root, a[1].text, a[2].text, a[3].text)
                                     : RegSetDword(root, a[1].text, a[2].text, static_cast<uint32_t>(a[3].value));
    }
    if (t == sk::BEEP) {
        if ((r = ReadArguments(p, "I", a))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        // Without a host the statement succeeds silently. A missing argument sends 0.
        if (ctx_->host) ctx_->host->MessageBeep(a[0].type == MVT_INTEGER ? static_cast<int>(a[0].value) : 0);
        return 0;
    }
    if (t == sk::PLAY) {
        MacroValue v;
        if ((r = EvaluateExpression(p, v, 1))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        // PLAY takes either a number from 0 to 22, an event sound whose result becomes the
        // statement's, or a text, which is resolved as a path and played as a file with no result
        // reported.
        if (v.type == MVT_INTEGER) {
            if (v.value < 0 || v.value > 22) return IDS_ARG_OUT_OF_RANGE;
            return ctx_->host ? ctx_->host->PlayEventSound(static_cast<int>(v.value)) : 0;
        }
        if (v.type != MVT_STRING) return v.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
        if (ctx_->host) ctx_->host->PlaySoundFile(ResolvePath(v.text));
        return 0;
    }
    // Tells the caller that the token belongs to none of the branches above, which is different
    // from an error in a statement that was recognised.
    return kMacroNotMine;
}

std::string CMacroInterpreter::ProfilePath() const {
    const std::string name = m_strIniFile.empty() ? std::string("WIN.INI") : m_strIniFile;
    // A bare name lives where the program keeps its own settings, as the system's profile folder
    // holds WIN.INI; a name with a folder is taken as it stands, from the run's current folder.
    const std::string slashed = ResolvePath(name);
    // The bare name is appended directly, so the folder has to end with its separator. With no
    // INIFILE set the result is that folder plus WIN.INI, while `sub\a.ini` comes back as
    // ResolvePath made it.
    if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
        return platform::RegistryHive::UserFolder() + name;
    return slashed;
}

// ---- functions ------------------------------------------------------------------------------------

int CMacroInterpreter::CallSystemFunction(uint32_t t, const uint32_t*& p, MacroValue& out) {
    // `p` is moved past the arguments for the caller to go on from. The branches fill out.value or
    // out.text but leave out.type as it came in.
    MacroValue a[4];
    int r = 0;
    if (t == sk::DDEINITIATE) {
        if ((r = ReadArguments(p, "ss", a))) return r;
        int index = 0;
        while (index < kMacroChannelCount && m_aDde[index]) ++index;
        // The arguments are read before this test, so a wrong argument is reported ahead of a full
        // table.
        if (index == kMacroChannelCount) return IDS_NO_FREE_CHANNEL;
        m_aDde[index] = platform::dde::Conversation::Connect(a[0].text, a[1].text);
        // A connection that fails is not an error: the slot stays empty and the macro gets 0. With
        // slots 0 and 1 in use, a new conversation goes to slot 2 and is reported as channel 3.
        out.value = m_aDde[index] ? index + 1 : 0;
        return 0;
    }
    if (t == sk::DDEREQUEST) {
        int index = 0;
        if ((r = ReadDdeChannel(p, index))) return r;
        if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
        ++p;
        if ((r = ReadArguments(p, "s", a))) return r;
        platform::dde::Answer answer = m_aDde[index]->Request(a[0].text);
        if (answer.outcome != platform::dde::Outcome::kAck) return IDS_DDE_ERROR;
        out.text = Bounded(answer.data);
        return 0;
    }
    if (t == sk::MSGBOX) return DoMsgBox(p, out.value);
    if (t == sk::INPUTBOX) {
        if ((r = ReadArguments(p, "sSSI", a))) return r;
        const int64_t seconds = a[3].type == MVT_INTEGER ? a[3].value : 0;
        if (seconds < 0 || seconds > kMaxSeconds) return IDS_ARG_OUT_OF_RANGE;
        MacroRequestRecord record;
        record.number[0] = seconds;
        record.text[0] = std::move(a[0].text);
        record.text[1] = a[1].type == MVT_STRING ? std::move(a[1].text) : std::string(kProgramName);
        record.text[2] = std::move(a[2].text);
        // Unlike the message box this needs no WaitForBox: the answer comes back in the same
        // record, where text[0] held the prompt before the request.
        if ((r = SendMacroRequestRecord(MRQ_INPUTBOX, record))) return r;
        out.text = Bounded(record.text[0]);
        return 0;
    }
    if (t == sk::LISTBOXDO) {
        if ((r = ReadArguments(p, "sS", a))) return r;
        MacroRequestRecord record;
        record.text[0] = std::move(a[0].text);
        record.text[1] = a[1].type == MVT_STRING ? std::move(a[1].text) : std::string(kProgramName);
        r = WaitForBox(MRQ_LISTBOX_SHOW, record, MRQ_LISTBOX_RESULT);
        if (r >= IDS_SYNTAX_ERROR) return r;
        out.value = r;
        return 0;
    }
    if (t == sk::LISTBOXSELECT) {
        // The request counts from 0, so its 0 becomes entry 1, and a -1 becomes 0.
        out.value = static_cast<int64_t>(SendMacroRequest(MRQ_LISTBOX_GETSELECT, 0)) + 1;
        return 0;
    }
    if (t == sk::LISTBOXGETTEXT) {
        MacroRequestRecord record;
        if ((r = SendMacroRequestRecord(MRQ_LISTBOX_GETTEXT, record))) return r;
        out.text = Bounded(record.text[0]);
        return 0;
    }
    if (t == sk::INIFILE) {
        out.text = m_strIniFile;
        return 0;
    }
    if (t == sk::GETPROFILESTRING || t == sk::GETPROFILEINT) {
        if ((r = ReadArguments(p, t == sk::GETPROFILESTRING ? "ssS" : "ssI", a))) return r;
        std::string fallback = std::move(a[2].text);
        // The default is turned into text so that the string and the number form can share one
        // read. A default left out becomes "0"; a default of 7 goes in as "7" and ProfileNumber
        // turns it back into 7.
        if (t == sk::GETPROFILEINT) AppendDecimal(fallback, a[2].type == MVT_INTEGER ? a[2].value : 0);
        if ((r = RefusePasswordPath(ProfilePath()))) return r;
        const std::string value = platform::IniReadString(ProfilePath(), a[0].text, a[1].text, fallback);
        if (t == sk::GETPROFILESTRING)
            out.text = Bounded(value);
        else
            out.value = ProfileNumber(value);
        return 0;
    }
    if (t == sk::GETREGKEYSTR || t == sk::GETREGKEYINT) {
        if ((r = ReadArguments(p, t == sk::GETREGKEYSTR ? "issS" : "issI", a))) return r;
        const uint32_t root = static_cast<uint32_t>(static_cast<uint64_t>(a[0].value));
        if (t == sk::GETREGKEYSTR) {
            out.text = RegGetString(root, a[1].text, a[2].text, a[3].text);
            return 0;
        }
        // Two reads with different defaults tell a missing value from one that equals the default.
        const uint32_t v0 = RegGetDword(root, a[1].text, a[2].text, 0);
        const uint32_t v1 = RegGetDword(root, a[1].text, a[2].text, 1);
        // A stored 0 reads as 0 and 0, a stored 1 as 1 and 1. Only a missing value repeats both
        // defaults, 0 and then 1.
        const bool missing = v0 == 0 && v1 == 1;
        // The stored value is widened as an unsigned number, so 0xFFFFFFFF comes out as 4294967295
        // and not as -1.
        out.value = missing ? (a[3].type == MVT_INTEGER ? a[3].value : 0) : static_cast<int64_t>(v0);
        return 0;
    }
    if (t == sk::SHELL) {
        if ((r = ReadArguments(p, "sI", a))) return r;
        // The window state has no meaning for the programs started here; it is read and left.
        std::vector<std::string> words = MacroCommandWords(a[0].text);
        if (words.empty()) return IDS_CANNOT_START_APP;
        // The conversion follows the splitting, because MacroCommandWords measures characters in
        // the macro's code page and would misread text that is already UTF-8.
        for (std::string& w : words) w = platform::codepage::ToUtf8(w);
        words = platform::shell::NativeCommand(words);
        // The program starts in the run's own folder, folder_, converted to the platform's form of
        // a path.
        if (platform::shell::SpawnDetached(words, platform::fs::ToNativePath(folder_)) != 0) return IDS_CANNOT_START_APP;
        platform::shell::ReapFinished();
        // A start result above 31 means the program started.
        out.value = 33;
        return 0;
    }
    if (t == sk::APPNAME) {
        out.text = "Kovlin 95";
        return 0;
    }
    if (t == sk::APPVERSION) {
        out.value = 4000;
        return 0;
    }
    return kMacroNotMine;
}

}  // namespace macro
