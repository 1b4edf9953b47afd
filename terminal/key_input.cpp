/*
 * Turns key commands, typed characters, IME text and Break into bytes on the line, or into a
 * scroll of the view when a cursor key sends nothing. OnKeyCommand sorts the commands: cursor and
 * keypad keys go to SendKeySequence, characters to TypeChar, which joins split code page bytes,
 * applies a waiting dead key and passes the result to SendTypedChar for encoding, sending and
 * echo. Between keystrokes a lead byte, a dead key or a running break may be pending. Reset clears
 * the first two; the break is ended by EndBreak, which the destructor also calls.
 */
#include "terminal/key_input.h"

#include <algorithm>
#include <array>

#include "platform/codepage.h"
#include "platform/document.h"
#include "resources/string_table.h"
#include "terminal/key_commands.h"
#include "terminal/key_tables.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

constexpr uint8_t kBs = 8;
constexpr uint8_t kHt = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEsc = 27;

// The Telnet break: IAC BRK.
constexpr uint8_t kTelnetBreak[] = {0xFF, 0xF3};

// One rule of a dead key: the character typed after it and the one sent instead. Upper and lower
// case need separate rules, since the lookup compares exactly.
struct Composition {
    char16_t from;
    char16_t to;
};

// One list per dead key, in command order.
constexpr Composition kGrave[] = {
    {u'a', u'à'}, {u'e', u'è'}, {u'i', u'ì'}, {u'o', u'ò'}, {u'u', u'ù'},      {u'A', u'À'},
    {u'E', u'È'}, {u'I', u'Ì'}, {u'O', u'Ò'}, {u'U', u'Ù'}, {u'`', u'\u2018'}, {u'"', u'\u201C'},
};
constexpr Composition kAcute[] = {
    {u'a', u'á'}, {u'd', u'ð'}, {u'e', u'é'},       {u'i', u'í'},      {u'o', u'ó'}, {u'u', u'ú'},
    {u'y', u'ý'}, {u'A', u'Á'}, {u'D', u'Ð'},       {u'E', u'É'},      {u'I', u'Í'}, {u'O', u'Ó'},
    {u'U', u'Ú'}, {u'Y', u'Ý'}, {u'\'', u'\u2019'}, {u'"', u'\u201D'},
};
constexpr Composition kCircumflex[] = {
    {u'a', u'â'}, {u'e', u'ê'}, {u'i', u'î'}, {u'o', u'ô'}, {u'u', u'û'},
    {u'A', u'Â'}, {u'E', u'Ê'}, {u'I', u'Î'}, {u'O', u'Ô'}, {u'U', u'Û'},
};
constexpr Composition kTilde[] = {
    {u'a', u'ã'}, {u'n', u'ñ'}, {u'o', u'õ'}, {u'A', u'Ã'}, {u'N', u'Ñ'}, {u'O', u'Õ'},
};
constexpr Composition kUmlaut[] = {
    {u'a', u'ä'}, {u'e', u'ë'}, {u'i', u'ï'}, {u'o', u'ö'}, {u'u', u'ü'}, {u'y', u'ÿ'},
    {u'A', u'Ä'}, {u'E', u'Ë'}, {u'I', u'Ï'}, {u'O', u'Ö'}, {u'U', u'Ü'}, {u'Y', u'Ÿ'},
};
constexpr Composition kRing[] = {{u'a', u'å'}, {u'A', u'Å'}, {u' ', u'°'}};
constexpr Composition kLigature[] = {{u'a', u'æ'}, {u'o', u'œ'}, {u's', u'ß'}, {u'A', u'Æ'}, {u'O', u'Œ'}};
constexpr Composition kCedilla[] = {{u'c', u'ç'}, {u'C', u'Ç'}};
constexpr Composition kSlash[] = {{u'o', u'ø'}, {u'O', u'Ø'}, {u'c', u'¢'}};

// A pointer pair, because the lists differ in length and could not share one array type.
struct DeadKeyList {
    const Composition* begin;
    const Composition* end;
};
// Indexed by command id minus kDeadKeyFirst, so the order must follow the ids: 4307 - 4303 = 4
// picks kUmlaut. A list added or moved here needs the same change in key_commands.h.
constexpr DeadKeyList kDeadKeys[] = {
    {std::begin(kGrave), std::end(kGrave)},           {std::begin(kAcute), std::end(kAcute)},
    {std::begin(kCircumflex), std::end(kCircumflex)}, {std::begin(kTilde), std::end(kTilde)},
    {std::begin(kUmlaut), std::end(kUmlaut)},         {std::begin(kRing), std::end(kRing)},
    {std::begin(kLigature), std::end(kLigature)},     {std::begin(kCedilla), std::end(kCedilla)},
    {std::begin(kSlash), std::end(kSlash)},
};

// Indexed by command id minus kTypeSpecialFirst: 4317 - 4312 = 5 gives the euro sign.
constexpr char16_t kSpecialChars[] = {u'\u00BF', u'\u00A1', u'\u00A9', u'\u00AE', u'\u2122', u'\u20AC'};

bool IsSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The code page 932 bytes of one character; "?" for one the code page cannot hold, as every other
// conversion of the program does.
int WideToCp932(uint32_t ch, char out[2]) {
    // The lookup takes a single UTF-16 unit, so larger values are stopped before the cast;
    // otherwise 0x1F600 would be cut to 0xF600 and looked up as a different character.
    const uint16_t code =
        ch <= 0xFFFF && !IsSurrogate(ch) ? platform::codepage::Utf16ToChar(static_cast<char16_t>(ch)) : 0;
    // Code 0 means "no such character" except for NUL itself, which has to go out as one zero
    // byte.
    if (code == 0 && ch != 0) {
        out[0] = '?';
        return 1;
    }
    if (code < 0x100) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    // Lead byte first, as it travels on the line: 0x82A0 becomes 0x82, 0xA0.
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
    return 2;
}

}  // namespace

// Returns 0 both for an id outside the dead keys and for a character the dead key does not combine
// with; TypeChar then sends the character as typed.
char16_t ComposeDeadKey(unsigned deadKey, char16_t ch) {
    if (deadKey < term_cmd::kDeadKeyFirst || deadKey > term_cmd::kDeadKeyLast) return 0;
    const DeadKeyList& list = kDeadKeys[deadKey - term_cmd::kDeadKeyFirst];
    const auto* it = std::find_if(list.begin, list.end, [ch](const Composition& c) { return c.from == ch; });
    return it == list.end ? 0 : it->to;
}

TermKeyboard::~TermKeyboard() {
    // A break must not outlive the view that started it.
    if (m_bBreakOn) EndBreak();
}

// Drops a half-typed character and a waiting dead key. A running break is left alone, as it still
// has to be ended on the port.
void TermKeyboard::Reset() {
    m_chPendingLead = 0;
    m_nDeadKey = 0;
}

// True only when the sequence was handed to the line. Every false makes KeyOrScroll scroll
// instead, so with a closed line or a locked keyboard the cursor keys still move the view.
bool TermKeyboard::SendKeySequence(int key) {
    if (key < 0 || key >= kKeyCount) return false;
    // Only the keys that scroll when they send nothing give way to the view; Insert and Delete have
    // nothing else to do, so they send whatever the switch and the mode.
    if (key < KEY_INSERT && (host_.IsBackScroll() || !doc_.m_bArrowSendsCtrl)) return false;
    // Looked up before the line is checked, so a key with no sequence in the current mode brings
    // up no "not online" message.
    const std::string_view bytes = KeySequence(SelectKeyTable(doc_, key), key);
    if (bytes.empty()) return false;
    LineHost& line = GetLineHost();
    if (!doc_.IsLineOpen()) {
        if (key >= kFirstKeypadKey) line.ShowStatusMessage(term_ids::kNotOnline, kSoundNotOnline);
        return false;
    }
    if (!doc_.Emulator().m_bKeyboardUnlocked) return false;
    doc_.Line().SendLineString(bytes.data(), static_cast<int>(bytes.size()), 0);
    if (doc_.m_bLocalEcho) line.ShowText(doc_, bytes.data(), static_cast<int>(bytes.size()), false);
    return true;
}

void TermKeyboard::KeyOrScroll(int key, TermKeyHost::Scroll how) {
    if (!SendKeySequence(key)) Scroll(how);
}

// True means the command belongs to the keyboard, not that anything was sent: a special character
// on a terminal that is not UTF-8 is consumed without effect.
bool TermKeyboard::OnKeyCommand(unsigned id) {
    using S = TermKeyHost::Scroll;
    switch (id) {
        case term_cmd::kKeyUp:
            KeyOrScroll(KEY_UP, S::kLineUp);
            return true;
        case term_cmd::kKeyDown:
            KeyOrScroll(KEY_DOWN, S::kLineDown);
            return true;
        case term_cmd::kKeyPageUp:
            KeyOrScroll(KEY_PAGEUP, S::kPageUp);
            return true;
        case term_cmd::kKeyPageDown:
            KeyOrScroll(KEY_PAGEDOWN, S::kPageDown);
            return true;
        case term_cmd::kKeyLeft:
            KeyOrScroll(KEY_LEFT, S::kLeft);
            return true;
        case term_cmd::kKeyRight:
            KeyOrScroll(KEY_RIGHT, S::kRight);
            return true;
        case term_cmd::kKeyHome:
            KeyOrScroll(KEY_HOME, S::kLeftEnd);
            return true;
        case term_cmd::kKeyEnd:
            KeyOrScroll(KEY_END, S::kRightEnd);
            return true;
        // Top and bottom scroll the view without being offered to the host first.
        case term_cmd::kKeyTop:
            Scroll(S::kTop);
            return true;
        case term_cmd::kKeyBottom:
            Scroll(S::kBottom);
            return true;
        case term_cmd::kKeyConnectLine:
            host_.ScrollToConnectLine();
            return true;
        case term_cmd::kKeyEscape:
            if (doc_.m_bEscSendsCtrl && doc_.CanSend())
                TypeChar(kEsc, false);
            else
                host_.ToggleBackScroll();
            return true;
        case term_cmd::kKeyTab:
            TypeChar(kHt, false);
            return true;
        case term_cmd::kKeyDelete:
            // With m_bSwapBsDel the two keys trade roles: Delete types BS here, and Backspace
            // below sends the KEY_DELETE sequence.
            if (doc_.m_bSwapBsDel)
                TypeChar(kBs, false);
            else
                SendKeySequence(KEY_DELETE);
            return true;
        case term_cmd::kKeyBackspace:
            if (doc_.m_bSwapBsDel)
                SendKeySequence(KEY_DELETE);
            else
                TypeChar(kBs, false);
            return true;
        case term_cmd::kKeyInsert:
            SendKeySequence(KEY_INSERT);
            return true;
        case term_cmd::kKeyNumpadEnter:
            SendKeySequence(KEY_ENTER);
            return true;
        case term_cmd::kKeyNumLock:
            SendKeySequence(KEY_NUMLOCK);
            return true;
        case term_cmd::kBreak:
            SendBreak();
            return true;
        default:
            break;
    }
    // The offset from kKeyCtrlFirst is the control character itself: 32853 gives 3, Ctrl+C. The id
    // of kEditFindKey, 32856, lies in this range too, as control 6.
    if (id >= term_cmd::kKeyCtrlFirst && id <= term_cmd::kKeyCtrlLast) {
        const int control = static_cast<int>(id - term_cmd::kKeyCtrlFirst);
        // Ctrl+C, F, N, O, S and V: the ones that m_bNoCtrlKeySend turns into program shortcuts
        // instead of characters for the host.
        const bool shortcut =
            control == 3 || control == 6 || control == 14 || control == 15 || control == 19 || control == 22;
        if (doc_.m_bNoCtrlKeySend && shortcut)
            host_.RunCtrlShortcut(control);
        else
            TypeChar(static_cast<uint32_t>(control), false);
        return true;
    }
    // The keypad ids run in the same order as the key numbers from kFirstKeypadKey, so 32915 is
    // kFirstKeypadKey + 2. Both orders must change together.
    if (id >= term_cmd::kKeyNumpadFirst && id <= term_cmd::kKeyNumpadLast) {
        SendKeySequence(kFirstKeypadKey + static_cast<int>(id - term_cmd::kKeyNumpadFirst));
        return true;
    }
    if (id >= term_cmd::kDeadKeyFirst && id <= term_cmd::kDeadKeyLast) {
        StartDeadKey(id);
        return true;
    }
    if (id >= term_cmd::kTypeSpecialFirst && id <= term_cmd::kTypeSpecialLast) {
        if (doc_.IsUtf8()) TypeChar(kSpecialChars[id - term_cmd::kTypeSpecialFirst], true);
        return true;
    }
    return false;
}

// Sends nothing yet; the next character that reaches the dead key step in TypeChar uses it up. A
// second dead key pressed before that replaces the first.
void TermKeyboard::StartDeadKey(unsigned id) {
    m_nDeadKey = id;
    std::string_view prompt = resources::LoadString(id);
    // Only the first line of the string is shown; without a newline find returns npos and substr
    // keeps the whole text.
    prompt = prompt.substr(0, prompt.find('\n'));
    GetLineHost().ShowStatusText(prompt, kSoundNone);
}

// With wide false, value is one byte of the input code page, or two packed with the first byte
// low; with wide true it is a character. UTF-8 terminals turn the first form into the second
// before the dead key step.
void TermKeyboard::TypeChar(uint32_t value, bool wide) {
    if (!wide && doc_.IsUtf8()) {
        // Bytes of the input code page become one wide character; a lead byte waits for its partner.
        if (m_chPendingLead == 0 && value <= 0xFF &&
            platform::codepage::IsLeadByte(static_cast<uint8_t>(value))) {
            // Returns before the dead key step, so a waiting dead key survives until the character
            // is complete.
            m_chPendingLead = static_cast<uint8_t>(value);
            return;
        }
        uint16_t code = static_cast<uint16_t>(value & 0xFFFF);
        if (m_chPendingLead != 0) {
            // Joins the stored lead byte with this one: 0x82 and then 0xA0 give 0x82A0.
            code = static_cast<uint16_t>(m_chPendingLead << 8 | (value & 0xFF));
            m_chPendingLead = 0;
        } else if (value > 0xFF) {
            // A packed pair has its first byte low, so the bytes are swapped: 0xA082 becomes
            // 0x82A0.
            code = static_cast<uint16_t>((value & 0xFF) << 8 | ((value >> 8) & 0xFF));
        }
        const char16_t unit = code == 0 ? u'\0' : platform::codepage::CharToUtf16(code);
        // A code with no Unicode character becomes U+FFFD, while code 0 stays NUL, so that Ctrl+@
        // can still be typed.
        value = code != 0 && unit == 0 ? 0xFFFD : unit;
        wide = true;
    }
    if (m_nDeadKey != 0) {
        const unsigned deadKey = m_nDeadKey;
        // Cleared before the lookup, so a dead key affects one character whether or not it
        // combines: acute and then x sends a plain x.
        m_nDeadKey = 0;
        GetLineHost().ShowStatusText("", kSoundNone);
        char16_t base = 0;
        if (wide) {
            base = value <= 0xFFFF ? static_cast<char16_t>(value) : 0;
        } else if (value < 0x80) {
            base = static_cast<char16_t>(value);
        }
        if (const char16_t composed = base != 0 ? ComposeDeadKey(deadKey, base) : 0; composed != 0) {
            // The result is a Unicode character even on other terminals, so wide is set and
            // SendTypedChar converts it to code page 932 there.
            value = composed;
            wide = true;
        }
    }
    SendTypedChar(value, wide);
}

void TermKeyboard::SendTypedChar(uint32_t value, bool wide) {
    std::array<char, 16> bytes{};
    int count = 0;
    if (wide) {
        // A wide character on a terminal of another code goes in code page 932, which the line then
        // converts, rather than as UTF-8 bytes that host would take for other characters.
        count = doc_.IsUtf8() ? platform::codepage::EncodeUtf8(value, bytes.data())
                              : WideToCp932(value, bytes.data());
    } else if (value > 0xFF) {
        // Unpacks a pair low byte first, the same order TypeChar assumes.
        bytes[count++] = static_cast<char>(value & 0xFF);
        bytes[count++] = static_cast<char>((value >> 8) & 0xFF);
    } else {
        bytes[count++] = static_cast<char>(value);
    }

    const uint8_t first = static_cast<uint8_t>(bytes[0]);
    // Comes before the line check, so the chat bar can be filled while offline. Control characters
    // go to the line as long as the bar is empty, and into the bar once it has text.
    if (host_.IsChatBarShown() && (first >= 32 || host_.ChatBarHasText())) {
        if (wide && doc_.IsUtf8()) {
            // The bar is given code page 932 text, so the character is encoded again from value
            // instead of reusing its UTF-8 bytes.
            char cp932[2];
            const int n = WideToCp932(value, cp932);
            host_.InsertIntoChatBar(std::string_view(cp932, static_cast<std::size_t>(n)));
        } else {
            host_.InsertIntoChatBar(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
        }
        return;
    }

    LineHost& line = GetLineHost();
    if (!doc_.IsLineOpen()) {
        line.ShowStatusMessage(term_ids::kNotOnline, kSoundNotOnline);
        return;
    }
    if (!doc_.Emulator().m_bKeyboardUnlocked) return;

    // A backspace goes out twice when the cell left of the cursor has byte type 2. Such a cell is
    // looked for only from column 2 on, where two cells exist to step back over; below that type
    // stays 0.
    if (count == 1 && first == kBs && doc_.m_bWideDeleteBs2) {
        int col = 0;
        int type = 0;
        if (doc_.IsScreenEmulation()) {
            col = doc_.Screen().CursorCol();
            if (col > 1) type = doc_.Screen().GetByteTypeAt(Col(col - 1), Row(doc_.Screen().CursorRow()));
        } else {
            // Without screen emulation the position is the ring's column on its last line, not the
            // screen cursor.
            col = doc_.Screen().RingColumn();
            if (col > 1)
                type = doc_.Screen().GetByteTypeAt(Col(col - 1), RingLine(doc_.Screen().RingLastLine()));
        }
        if (type == 2) bytes[count++] = static_cast<char>(kBs);
    }

    // The line's bytes: each typed byte, and LF after CR when the terminal sends CR LF.
    std::array<char, 32> out{};
    // Cannot overflow: bytes holds at most 16, and each can add one LF, which makes 32.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        out[n++] = bytes[i];
        if (doc_.m_bSendCrLf && static_cast<uint8_t>(bytes[i]) == kCr) out[n++] = static_cast<char>(kLf);
    }
    // A failed send returns before the echo, so the screen does not show text the line refused.
    if (!doc_.Line().SendLineString(out.data(), n, 0)) return;

    if (doc_.m_bLocalEcho) {
        // A line end skips EchoTyped, so insert mode opens no cell for it. The echo uses the typed
        // bytes, without the LF added for the line.
        const bool lineEnd = first == kCr || first == kLf;
        if (!lineEnd)
            EchoTyped(bytes.data(), count, wide && doc_.IsUtf8());
        else
            line.ShowText(doc_, bytes.data(), count, doc_.IsUtf8());
    }
}

// Local echo of typed text, making room for it first while the host has insert mode on.
void TermKeyboard::EchoTyped(const char* bytes, int count, bool insertOneCell) {
    if (doc_.Emulator().m_bInsertMode && doc_.IsScreenEmulation()) {
        platform::DocumentsLocked lock;
        // On UTF-8 screens count is a number of bytes, not cells: é takes two bytes but one cell.
        // The lock ends with this block, before ShowText runs.
        doc_.Emulator().InsertCells(insertOneCell ? 1 : count);
    }
    GetLineHost().ShowText(doc_, bytes, count, doc_.IsUtf8());
}

// Sends the whole text in one call, past the chat bar and the dead key step; a waiting dead key
// stays for the next typed character.
void TermKeyboard::SendImeText(std::u16string_view text) {
    if (text.empty()) return;
    std::string bytes;
    if (doc_.IsUtf8()) {
        bytes = platform::codepage::Utf16ToUtf8(text);
    } else {
        bytes = platform::codepage::FromUtf16(text);
    }
    LineHost& line = GetLineHost();
    if (!doc_.IsLineOpen()) {
        line.ShowStatusMessage(term_ids::kNotOnline, kSoundNotOnline);
        return;
    }
    if (!doc_.Emulator().m_bKeyboardUnlocked) return;
    if (!doc_.Line().SendLineString(bytes.data(), static_cast<int>(bytes.size()), 0)) return;
    if (doc_.m_bLocalEcho) {
        if (doc_.Emulator().m_bInsertMode && doc_.IsScreenEmulation()) {
            // One cell a character on UTF-8 screens, a cell a byte on the others.
            int cells = static_cast<int>(bytes.size());
            if (doc_.IsUtf8()) {
                cells = 0;
                // Skips the second unit of a surrogate pair, so U+1F600, two units, counts as one
                // cell.
                for (char16_t u : text)
                    if (u < 0xDC00 || u > 0xDFFF) ++cells;
            }
            platform::DocumentsLocked lock;
            doc_.Emulator().InsertCells(cells);
        }
        line.ShowText(doc_, bytes.data(), static_cast<int>(bytes.size()), doc_.IsUtf8());
    }
}

// On a Telnet line Break is a command sent once; on a port it is a line state that lasts until
// EndBreak. An open line that is not connected asks the user first.
void TermKeyboard::SendBreak() {
    if (!doc_.IsLineOpen()) return;
    if (!doc_.m_bConnected) {
        const std::string_view question = resources::LoadString(term_ids::kBreakNotConnected);
        if (GetTerminalHost().MessageBox(question, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
            return;
    }
    LineHost& line = GetLineHost();
    if (doc_.Line().m_line.bTelnet) {
        line.ShowStatusMessage(term_ids::kBreakSent, kSoundBreakSend);
        // The 0xFF must go out single to be read as a command, whereas SendConvertedByte doubles a
        // data byte 0xFF on Telnet lines.
        doc_.Line().SendRawBytes(kTelnetBreak, static_cast<int>(std::size(kTelnetBreak)));
        return;
    }
    if (m_bBreakOn) return;  // the break already holds the line; its timer ends it
    if (!doc_.Line().m_line.port.SetBreak(true)) return;
    // Set only after the port accepted the break, and before the timer starts: EndBreak does
    // nothing while it is false, and the branch below relies on it.
    m_bBreakOn = true;
    line.ShowStatusMessage(term_ids::kBreakSent, kSoundBreakSend);
    if (!host_.StartBreakTimer()) {
        // Without a timer the break would never end: take the driver's own timed break instead.
        EndBreak();
        doc_.Line().m_line.port.SendBreak();
    }
}

// May be called repeatedly; once the break is over, further calls leave the port alone.
void TermKeyboard::EndBreak() {
    if (!m_bBreakOn) return;
    m_bBreakOn = false;
    doc_.Line().m_line.port.SetBreak(false);
}
