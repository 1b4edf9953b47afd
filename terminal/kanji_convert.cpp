// The line's character codes on the send side (SendConvertedByte), the emulation switch, the resets of
// the emulator's state, and the JIS / Shift-JIS arithmetic both directions share.
#include "terminal/kanji_convert.h"

#include <vector>

#include "base/mbcs.h"
#include "platform/codepage.h"
#include "platform/document.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "terminal/screen.h"
#include "terminal/terminal_host.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kSingleShift2 = 0x8E;

// For a character whose Shift-JIS code has no JIS form (the IBM extensions, lead bytes 0xFA to 0xFC):
// another code page 932 code of the same character that has one (a JIS, NEC row 13 or NEC-selected
// code), by the character; 0 where there is none.
class JisTwins {
  public:
    JisTwins() : twinByUnicode_(0x10000) {
        using platform::codepage::CharToUtf16;
        // Ascending, so that the standard JIS code wins over NEC row 13, and both over the NEC-selected
        // rows.
        for (unsigned lead = 0x81; lead <= 0xEF; ++lead) {
            if (lead > 0x9F && lead < 0xE0) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                const auto code = static_cast<uint16_t>(lead << 8 | trail);
                const char16_t u = CharToUtf16(code);
                if (u && twinByUnicode_[u] == 0 &&
                    ShiftJisToJis(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)))
                    twinByUnicode_[u] = code;
            }
        }
    }
    uint16_t For(uint8_t lead, uint8_t trail) const {
        const char16_t u = platform::codepage::CharToUtf16(static_cast<uint16_t>(lead << 8 | trail));
        return u ? twinByUnicode_[u] : 0;
    }

  private:
    std::vector<uint16_t> twinByUnicode_;
};

uint16_t JisTwinOf(uint8_t lead, uint8_t trail) {
    static const JisTwins twins;
    return twins.For(lead, trail);
}

}  // namespace

uint16_t JisToSjis(uint16_t pair) {
    const unsigned c1 = pair & 0x7Fu;
    const unsigned c2 = pair >> 8 & 0x7Fu;
    // Unsigned throughout: a first byte below 0x21 wraps instead of misbehaving, and the result is
    // still two bytes.
    unsigned lead = ((c1 - 0x21u) >> 1 & 0x7Fu) + 0x81u;
    if (lead > 0x9F) lead += 0x40;
    unsigned trail;
    if (c1 & 1u) {
        trail = c2 + 0x1Fu;
        if (trail >= 0x7F) ++trail;
    } else {
        trail = c2 + 0x7Eu;
    }
    return static_cast<uint16_t>((lead & 0xFFu) | (trail & 0xFFu) << 8);
}

uint16_t SjisToJisForLine(uint8_t lead, uint8_t trail) {
    if (const uint16_t jis = ShiftJisToJis(lead, trail)) return jis;
    if (const uint16_t twin = JisTwinOf(lead, trail))
        return ShiftJisToJis(static_cast<uint8_t>(twin >> 8), static_cast<uint8_t>(twin & 0xFF));
    return kJisGetaMark;
}

bool TermEmulator::AllocScreenPlanes() {
    if (!m_screen.AllocScreenPlanes()) return false;
    m_nSavedRow = m_nSavedCol = 0;
    m_chSavedAttr = kBlankAttr;
    m_chSavedFontClass = kBlankFontClass;
    ResetModes();
    return true;
}

void TermEmulator::ResetModes() {
    m_bAppCursorMode = m_doc.m_bAppCursorSetting;
    m_bAppKeypadMode = m_doc.m_bAppKeypadSetting;
    m_bAutoWrap = m_doc.m_bAutoWrapSetting;
    m_bAutoRepeat = m_doc.m_bAutoRepeatSetting;
    m_bReverseScreen = m_doc.m_bReverseScreenSetting;
    m_bCursorVisible = true;
    m_bKeyboardUnlocked = true;
    m_bInsertMode = false;
    m_screen.m_nScrollTop = 0;
    m_screen.m_nScrollBottom = m_screen.ScreenRows();
    m_screen.m_bAltSaved = false;
    m_bWideBsHalf = false;
    m_doc.SetKanjiCode(m_doc.m_nKanjiCode);
}

void TermEmulator::SetKanjiCode(int code) {
    // Nothing half-received or half-sent in the old code means anything in the new one.
    ResetCodeConversion();
    // The automatic codes start from the code they are named after.
    if (code == KANJI_AUTO_SJIS)
        m_nKanjiWorking = KANJI_SJIS;
    else if (code == KANJI_AUTO_EUC)
        m_nKanjiWorking = KANJI_EUC;
    else
        m_nKanjiWorking = code;
}

void TermEmulator::ResetCodeConversion() {
    // A device-control string would hide everything after a reset until the host ends it.
    m_bInDcs = false;
    m_bTelnetCrPending = false;
    m_bSendKanji = false;
    m_chSendLead = 0;
    m_bJisKanji = false;
    m_bShiftIn = false;
    m_bShiftOut = false;
    m_chLeadByte = 0;
    m_bAfterSs2 = false;
    m_bDecGraphics = false;
    m_nUtf8Count = 0;
    m_nUtf8Length = 0;
}

bool TermEmulator::SetEmulation(int emulation) {
    if (emulation != EMU_TTY && emulation != EMU_VT100 && emulation != EMU_VT52) return false;
    bool planes = true;
    {
        platform::DocumentsLocked lock;
        if (m_doc.m_nEmulation == EMU_TTY && emulation != EMU_TTY) planes = AllocScreenPlanes();
        if (planes) {
            m_doc.m_nEmulation = emulation;
            if (emulation == EMU_TTY) m_bAppKeypadMode = false;
            m_doc.SetModifiedFlag(true);
        }
    }
    // Told after the lock is left, so that the macro thread is not held up while the message shows.
    if (!planes) {
        GetTerminalHost().OutOfMemory();
        return false;
    }
    // Only UTF-8 terminals are drawn with the proportional font.
    if (emulation == EMU_TTY) GetEmulatorLink().SelectFixedFont(m_doc);
    m_doc.SendHint(term_hint::Make(HINT_TERM_REDRAW));
    return true;
}

bool TermEmulator::SendConvertedByte(uint8_t b) {
    EmulatorLink& link = GetEmulatorLink();
    int code = m_doc.m_nKanjiCode;
    if (code == KANJI_AUTO_SJIS || code == KANJI_AUTO_EUC) code = m_nKanjiWorking;

    if (m_bTelnetCrPending) {
        // Outside binary mode a CR is followed by NUL unless it is the CR of a CR LF.
        m_bTelnetCrPending = false;
        if (b != kLf && !link.SendLineByte(m_doc, 0)) return false;
    }

    const bool jis = code == KANJI_NEW_JIS || code == KANJI_OLD_JIS || code == KANJI_NEC_JIS;
    const bool euc = code == KANJI_EUC;
    if (jis || euc) {
        const bool lead = platform::codepage::IsLeadByte(b);
        if (!m_bSendKanji && m_chSendLead == 0 && lead) {
            if (jis) {
                static constexpr uint8_t kNewIn[] = {kEsc, '$', 'B'};
                static constexpr uint8_t kOldIn[] = {kEsc, '$', '@'};
                static constexpr uint8_t kNecIn[] = {kEsc, 'K'};
                const uint8_t* in = code == KANJI_NEW_JIS ? kNewIn : code == KANJI_OLD_JIS ? kOldIn : kNecIn;
                const int n = code == KANJI_NEC_JIS ? 2 : 3;
                for (int i = 0; i < n; ++i)
                    if (!link.SendLineByte(m_doc, in[i])) return false;
            }
            m_bSendKanji = true;
        } else if (m_bSendKanji && m_chSendLead == 0 && !lead) {
            if (jis) {
                static constexpr uint8_t kNewOut[] = {kEsc, '(', 'J'};
                static constexpr uint8_t kOldOut[] = {kEsc, '(', 'H'};
                static constexpr uint8_t kNecOut[] = {kEsc, 'H'};
                const uint8_t* out = code == KANJI_NEW_JIS   ? kNewOut
                                     : code == KANJI_OLD_JIS ? kOldOut
                                                             : kNecOut;
                const int n = code == KANJI_NEC_JIS ? 2 : 3;
                for (int i = 0; i < n; ++i)
                    if (!link.SendLineByte(m_doc, out[i])) return false;
            }
            m_bSendKanji = false;
        }
        if (!m_bSendKanji) {
            // Half-width katakana go after a single shift in EUC.
            if (euc && b >= 0x80 && !link.SendLineByte(m_doc, kSingleShift2)) return false;
            if (!link.SendLineByte(m_doc, b)) return false;
        }
    }

    if (m_bSendKanji) {
        if (m_chSendLead == 0) {
            m_chSendLead = b;
        } else {
            uint16_t pair = SjisToJisForLine(m_chSendLead, b);
            m_chSendLead = 0;
            if (euc) pair |= 0x8080;
            if (!link.SendLineByte(m_doc, static_cast<uint8_t>(pair >> 8))) return false;
            if (!link.SendLineByte(m_doc, static_cast<uint8_t>(pair & 0xFF))) return false;
        }
    } else if (!jis && !euc) {
        if (!link.SendLineByte(m_doc, b)) return false;
        // A data byte 0xFF would reach a telnet host as the start of a command: it goes doubled.
        if (b == 0xFF && m_doc.Line().m_line.bTelnet && !link.SendLineByte(m_doc, b)) return false;
    }

    if (b == kCr && m_doc.Line().m_line.bTelnet && !m_doc.Line().m_bTelnetBinaryActive)
        m_bTelnetCrPending = true;
    return true;
}
