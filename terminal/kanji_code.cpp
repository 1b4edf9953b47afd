// Switching the line's character code.
#include "platform/document.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"

void CKvlDoc::SetKanjiCode(int code) {
    if (code < KANJI_SJIS || code > KANJI_UTF8) return;
    const bool wasUtf8 = IsUtf8();
    {
        platform::DocumentsLocked lock;
        m_nKanjiCode = code;
        m_emulator.SetKanjiCode(code);
        SetModifiedFlag(true);
    }
    // The cells change between code page 932 bytes and UTF-16 units: what the other plane holds is stale.
    if (wasUtf8 != IsUtf8() && m_screen.HasScreenPlanes()) {
        m_screen.EraseCells(0, kPlaneCells);
        m_screen.SetCursorPos(Row(0), Col(0));
    }
    // Only UTF-8 terminals are drawn with the proportional font.
    if (code != KANJI_UTF8) m_emulator.GetEmulatorLink().SelectFixedFont(*this);
}
