// The back-scroll ring: 7200 lines kept in place, the oldest dropped by moving the top, and the hints
// that tell the views what was written.
#include <algorithm>
#include <cstring>
#include <new>

#include "terminal/kvl_doc.h"
#include "terminal/screen.h"

namespace {

// What GetLineText gives for a line that is not held.
constexpr char kEmptyLine[kRingLineBytes] = {};
constexpr char16_t kEmptyWideLine[kRingLineBytes] = {};

// A hint's count field holds 16 bits: a larger count goes out as several hints that add up to it.
void SendLineCount(TermScreen& screen, TermHintKind kind, int count) {
    while (count > 0) {
        const int part = std::min(count, 0xFFFF);
        screen.SendHint(term_hint::LineCount(kind, part));
        count -= part;
    }
}

}  // namespace

const char* TermScreen::GetLineText(RingLine line) const {
    if (!m_pRing || line.value < 0 || line.value > m_nRingLines) return kEmptyLine;
    return m_pRing.get() + RingSlotOf(line.value) * kRingLineBytes;
}

const char16_t* TermScreen::GetLineWideText(RingLine line) const {
    if (!m_pWideRing || line.value < 0 || line.value > m_nRingLines) return kEmptyWideLine;
    return m_pWideRing.get() + RingSlotOf(line.value) * kRingLineBytes;
}

void TermScreen::SetConnectRingLine(int line) {
    m_nConnectRingLine = std::clamp(line, 0, m_nRingLines);
}

void TermScreen::ClearRing() {
    if (!m_pRing || !m_pWideRing) return;
    std::fill_n(m_pRing.get(), kRingBytes, '\0');
    std::fill_n(m_pWideRing.get(), kRingBytes, u'\0');
    m_pRingCur = m_pRing.get();
    m_pWideRingCur = m_pWideRing.get();
}

bool TermScreen::AllocRing() {
    if (!m_pRing) m_pRing.reset(new (std::nothrow) char[kRingBytes]);
    if (!m_pWideRing) m_pWideRing.reset(new (std::nothrow) char16_t[kRingBytes]);
    return m_pRing && m_pWideRing;
}

void TermScreen::AppendRingLine() {
    if (KeypadSkips()) return;
    if (!m_pRing || !m_pWideRing) return;
    ++m_nRingLines;
    if (m_nRingLines >= kRingLineCount) {
        // Full: the oldest line goes by moving the top; no text moves.
        m_nRingTop = m_nRingTop + 1 == kRingLineCount ? 0 : m_nRingTop + 1;
        m_nRingLines = kRingLineCount - 1;
        // A connection that began on the dropped line now begins on the oldest one held.
        m_nConnectRingLine = std::max(m_nConnectRingLine - 1, 0);
        ++m_nLinesDropped;
    } else {
        ++m_nLinesAdded;
    }
    char* line = LastRingLine();
    char16_t* wide = LastWideRingLine();
    // The wide line in two halves: cleared in one piece it becomes a string instruction, which costs
    // more for a line this short than the vector stores each half gets.
    std::memset(line, 0, kRingLineBytes);
    std::memset(wide, 0, kRingLineBytes);
    std::memset(reinterpret_cast<char*>(wide) + kRingLineBytes, 0, kRingLineBytes);
    m_pRingCur = line;
    m_pWideRingCur = wide;
    m_nRingColumn = 0;
    m_nRingWideColumn = 0;
    // Everything the new line gets is new.
    m_nHintRingCol = 0;
}

void TermScreen::NewRingLine() {
    if (KeypadSkips()) return;
    FlushLineHint();
    AppendRingLine();
}

void TermScreen::PutRingByte(char ch) {
    if (!m_pRingCur || m_nRingColumn >= kRingLineBytes) return;
    *m_pRingCur++ = ch;
    ++m_nRingColumn;
}

void TermScreen::PutRingWide(char16_t ch) {
    if (!m_pWideRingCur || m_nRingWideColumn >= kRingLineBytes) return;
    *m_pWideRingCur++ = ch;
    ++m_nRingWideColumn;
}

void TermScreen::SetRingColumn(int column) {
    if (!m_pRing) return;
    column = std::clamp(column, 0, kRingLineBytes);
    // Text written since the last line hint would go unpainted once the column is back before it.
    if (column < m_nRingColumn) FlushLineHint();
    m_nRingColumn = column;
    m_pRingCur = LastRingLine() + m_nRingColumn;
    // Text written again from here must be painted again from here.
    m_nHintRingCol = std::min(m_nHintRingCol, m_nRingColumn);
}

void TermScreen::SetRingWideColumn(int column) {
    if (!m_pWideRing) return;
    m_nRingWideColumn = std::clamp(column, 0, kRingLineBytes);
    m_pWideRingCur = LastWideRingLine() + m_nRingWideColumn;
}

void TermScreen::RestoreRingPosition(int lastLine, int column, int wideColumn) {
    if (!m_pRing || !m_pWideRing) return;
    m_nRingTop = 0;
    m_nRingLines = std::clamp(lastLine, 0, kRingLineCount - 1);
    m_nRingColumn = std::clamp(column, 0, kRingLineBytes);
    m_nRingWideColumn = std::clamp(wideColumn, 0, kRingLineBytes);
    m_pRingCur = LastRingLine() + m_nRingColumn;
    m_pWideRingCur = LastWideRingLine() + m_nRingWideColumn;
    m_nHintRingCol = m_nRingColumn;
    m_nConnectRingLine = std::clamp(m_nConnectRingLine, 0, m_nRingLines);
}

void TermScreen::BeginHintChunk() {
    m_nHintRingCol = m_nRingColumn;
    m_nHintStartCol = m_nCursorCol;
    m_nLinesAdded = 0;
    m_nLinesDropped = 0;
}

void TermScreen::EndHintChunk() {
    SendLineCount(*this, HINT_TERM_LINES_ADDED, m_nLinesAdded);
    SendLineCount(*this, HINT_TERM_LINES_DROPPED, m_nLinesDropped);
    m_nLinesAdded = 0;
    m_nLinesDropped = 0;
    FlushLineHint();
    if (IsScreenEmulation()) FlushRowHint();
    SendHint(term_hint::Make(HINT_TERM_CHUNK_END));
}

void TermScreen::FlushLineHint() {
    if (m_nRingColumn <= m_nHintRingCol) return;
    const TermHintKind kind =
        m_nLinesAdded + m_nLinesDropped > 1 ? HINT_TERM_LINE_TEXT : HINT_TERM_LINE_TEXT_NOW;
    SendHint(term_hint::RingCell(kind, m_nRingLines, m_nHintRingCol));
    m_nHintRingCol = m_nRingColumn;
}
