// A terminal's screen: the eight screen planes, the cursor, the scrolling region, the tab stops, the
// back-scroll ring in code page 932 and as UTF-16 cells, and the update hints that tell the document's
// views what changed in them.
//
// Sources: screen.cpp (planes, cursor, region, scrolling, row hints), ring.cpp (the ring and its
// hints), screen_text.cpp (what views and macros read back).
//
// The screen belongs to one document and lives inside it. It reads that document's settings (the kanji
// code, the emulation, the CR/LF glitch, the log's keypad rule) and sends its hints through the
// document's views; it holds no settings of its own.
//
// Threads: the emulator changes the screen on the user-interface thread while it holds the document
// lock (platform::LockDocuments); the macro thread reads it under the same lock. No primitive allocates:
// the planes and the rings are allocated once and never resized.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/document.h"
#include "terminal/hints.h"
#include "terminal/screen_types.h"

class CKvlDoc;
class TermEmulator;

class TermScreen {
  public:
    // The screen of `doc`, which must outlive it; `views` is the document itself as its views know it.
    TermScreen(CKvlDoc& doc, platform::Document& views) : m_doc(doc), m_views(views) {}
    TermScreen(const TermScreen&) = delete;
    TermScreen& operator=(const TermScreen&) = delete;

    // ---- Screen state (read) -------------------------------------------------------------------------

    // All eight planes are there (they may not be after a failed allocation).
    bool HasScreenPlanes() const { return m_bPlanesReady; }

    // The screen size in use, always inside 5..160 rows and 5..255 columns.
    int ScreenRows() const { return std::clamp(m_nScreenRows, kMinScreenRows, kMaxScreenRows); }
    int ScreenColumns() const { return std::clamp(m_nScreenColumns, kMinScreenColumns, kMaxScreenColumns); }
    int CursorRow() const { return m_nCursorRow; }
    // One past the last column right after a character was written there, until the margin rule runs.
    int CursorCol() const { return m_nCursorCol; }
    // The scrolling region: rows ScrollTop() to ScrollBottom() - 1.
    int ScrollTop() const { return m_nScrollTop; }
    int ScrollBottom() const { return m_nScrollBottom; }
    bool WrapPending() const { return m_bWrapPending; }
    bool IsAltScreenSaved() const { return m_bAltSaved; }
    bool IsTabStop(Col col) const;

    // A row of each plane: 255 cells, of which ScreenColumns() are shown. Null without planes or for a row
    // outside 0..159. Rows are reached through the row index (scrolling moves no cells), so the rows of a
    // plane are not in screen order in memory: read them row by row.
    const char* RowChars(Row row) const;
    const uint8_t* RowAttrs(Row row) const;
    const uint8_t* RowFontClasses(Row row) const;
    const char16_t* RowWide(Row row) const;

    // ---- Screen primitives ---------------------------------------------------------------------------

    // Allocates the planes still missing (false at the first failure; the rest stays unallocated), then
    // clears them all, homes the cursor, sets the region to the whole screen, rebuilds the tab stops and
    // gives written cells the blank attribute and font class. Sends no hint: the caller redraws.
    bool AllocScreenPlanes();
    // The cursor to (row, col), clamped to the screen, after the pending row hint. Double width and
    // double height in force end when the cursor moves.
    void SetCursorPos(Row row, Col col);
    // Sets the region to rows top .. bottom - 1; false (and nothing changes) unless 0 <= top < bottom <=
    // ScreenRows().
    bool SetScrollRegion(Row top, Row bottom);
    // The column count (clamped to 5..255); a narrower screen blanks the columns beyond it on every row
    // and pulls a cursor beyond the new last column onto it. Redraws.
    void SetColumns(int columns);
    // Rows row+n .. bottom-1 of the region move up to row, the last n rows of the region are blanked.
    // n is limited to the rows from `row` to the region's bottom; a row outside 0..bottom-1 or n <= 0
    // changes nothing.
    void ScrollUp(Row row, int n);
    // The mirror image: rows row .. bottom-n-1 move down by n, rows row .. row+n-1 are blanked.
    void ScrollDown(Row row, int n);
    // A line break on the screen: column 0 of the next row, scrolling the region at its last row. With the
    // CR/LF glitch on and `force` false only the pending wrap is set.
    void NextLine(bool force);
    // Blanks `count` cells from `index` in screen order (CellIndex; a run may go on over the next rows),
    // limited to the screen's 160 rows, and invalidates the rows it touched.
    void EraseCells(int index, int count);
    // Writes one cell at the cursor with the current attribute and font class and advances the cursor;
    // nothing when the cursor is past the last column. The margin rule is the caller's.
    void WriteCell(char ch);
    void WriteWideCell(char16_t ch);
    // The cursor was pulled back from the right margin: the next row hint repaints the rest of the row.
    void MarkRowTailDirty() { m_bRowTailDirty = true; }
    // The alternate screen: the shown planes are copied aside (once) and back.
    void SaveAlternateScreen();
    bool RestoreAlternateScreen();

    // Attribute and font class given to each character written.
    uint8_t m_chAttr = kBlankAttr;
    uint8_t m_chFontClass = kBlankFontClass;

    // ---- Back-scroll ring ----------------------------------------------------------------------------

    // Allocates the rings still missing; false when either cannot be had.
    bool AllocRing();

    // Slot of line 0, the last line's index (lines in use - 1), and how far the last line is written.
    int RingTop() const { return m_nRingTop; }
    int RingLastLine() const { return m_nRingLines; }
    int RingColumn() const { return m_nRingColumn; }
    int RingWideColumn() const { return m_nRingWideColumn; }
    // Lines appended and dropped so far in the current chunk.
    int LinesAdded() const { return m_nLinesAdded; }
    int LinesDropped() const { return m_nLinesDropped; }
    int ConnectRingLine() const { return m_nConnectRingLine; }
    void SetConnectRingLine(int line);

    // The 80 bytes (or wide cells) of a ring line; an empty line for an index outside 0..RingLastLine().
    const char* GetLineText(RingLine line) const;
    const char16_t* GetLineWideText(RingLine line) const;

    // Both rings to zero, the current position at the start of slot 0 (the counters stay).
    void ClearRing();

    // A line break in the ring: a new, empty last line; the oldest line goes when the ring is full.
    // Nothing while application keypad mode holds with the log skipping it.
    void AppendRingLine();
    // The same after the pending line hint, as the emulator breaks a line.
    void NewRingLine();
    // Writes at the last line's current position and advances it; nothing at column 80.
    void PutRingByte(char ch);
    void PutRingWide(char16_t ch);
    // Moves the last line's position back (CR, BS) or forward within 0..80. A move back first sends the
    // pending line hint; text written there again is hinted from the new position.
    void SetRingColumn(int column);
    void SetRingWideColumn(int column);
    // Where a loaded terminal file leaves the ring: the top at slot 0, the last line and how far it is
    // written, each limited to the ring (a damaged file cannot point outside it).
    void RestoreRingPosition(int lastLine, int column, int wideColumn);

    // ---- Hints ---------------------------------------------------------------------------------------

    // To every view of the document.
    void SendHint(uint32_t hint) { m_views.UpdateAllViews(nullptr, static_cast<std::intptr_t>(hint)); }
    // The start of a chunk of received data: nothing pending, no lines counted.
    void BeginHintChunk();
    // The end of a chunk: the line counts, the pending line and row hints, then HINT_TERM_CHUNK_END.
    void EndHintChunk();
    // The cells of the cursor row written since the last row hint.
    void FlushRowHint();
    // The last ring line's text written since the last line hint.
    void FlushLineHint();

    // ---- Reading back --------------------------------------------------------------------------------

    // Screen emulations: `count` cells of a screen row from a column (code page 932; UTF-8 screens are
    // converted from the wide plane, never more than `count` bytes); TTY: `count` bytes of the ring line
    // whose index is the row. Limited to the row, the ring line and outSize - 1; NUL-terminated. Returns
    // the bytes written before the NUL.
    int GetScreenText(Row row, Col col, int count, char* out, std::size_t outSize) const;
    // 0 single byte, 1 lead byte, 2 trail byte of the cell; 0 in UTF-8 mode and outside the line.
    int GetByteTypeAt(Col col, RingLine line) const;
    // A screen row; in TTY the ring line of that index.
    int GetByteTypeAt(Col col, Row row) const;
    // Word-selection class of the cell: 0 NUL (and UTF-8 mode, and outside the line), 1 blank, 2 other
    // single byte, 3 letter, digit or '_', 4 full-width blank, 5 full-width symbol, 6 full-width letter
    // or digit, 7 kana, 8 other double-byte, 9 trail byte.
    int GetCharClass(Col col, RingLine line) const;
    int GetCharClass(Col col, Row row) const;

  private:
    // The document resets the screen with the rest of its state; the emulator works on the fields
    // directly in its per-byte paths.
    friend class CKvlDoc;
    friend class TermEmulator;

    // The document's kanji code and emulation, and the log's keypad rule (kvl_doc.h).
    bool IsUtf8() const;
    bool IsScreenEmulation() const;
    bool KeypadSkips() const;
    void RebuildTabStops();
    void FillBlank(int index, int count);
    // The plane index of a cell: the row's place in the planes from the row index, then the column. The
    // row must be inside 0..159.
    int CellAt(int row, int col) const {
        return m_abRowSlot[static_cast<std::size_t>(row)] * kPlaneStride + col;
    }
    // Every row in its own place again (after the planes are cleared as a whole).
    void ResetRowIndex();
    // Whether a row's wide cells are known to be all ASCII, one column each: then a cell's display
    // column is its index and nothing need be counted. Kept per place in the planes, so that it moves
    // with the row index; set by every write of anything else, cleared only when the whole row is blank.
    bool RowCellsAscii(int row) const { return m_abSlotWide[m_abRowSlot[static_cast<std::size_t>(row)]] == 0; }
    void NoteWideCell(int row) { m_abSlotWide[m_abRowSlot[static_cast<std::size_t>(row)]] = 1; }
    void NoteRowBlank(int row) {
        if (IsUtf8()) m_abSlotWide[m_abRowSlot[static_cast<std::size_t>(row)]] = 0;
    }
    // After the wide plane is filled from elsewhere: nothing is known about any row.
    void NoteAllRowsWide() { m_abSlotWide.fill(1); }
    // The top and every line asked for lie inside the ring, so their sum passes its end at most once: a
    // subtraction instead of the division a remainder costs, at every line end and ring column move.
    int RingSlotOf(int line) const {
        const int slot = m_nRingTop + line;
        return slot >= kRingLineCount ? slot - kRingLineCount : slot;
    }
    char* LastRingLine() { return m_pRing.get() + RingSlotOf(m_nRingLines) * kRingLineBytes; }
    char16_t* LastWideRingLine() { return m_pWideRing.get() + RingSlotOf(m_nRingLines) * kRingLineBytes; }
    int ByteTypeIn(const char* text, int width, int col) const;
    int CharClassIn(const char* text, int width, int col) const;

    CKvlDoc& m_doc;
    platform::Document& m_views;

    // Screen planes (allocated once) and their alternate-screen copies.
    std::unique_ptr<char[]> m_pScreenChars;
    std::unique_ptr<uint8_t[]> m_pScreenAttrs;
    std::unique_ptr<uint8_t[]> m_pScreenFlags;
    std::unique_ptr<char16_t[]> m_pScreenWide;
    std::unique_ptr<char[]> m_pSavedChars;
    std::unique_ptr<uint8_t[]> m_pSavedAttrs;
    std::unique_ptr<uint8_t[]> m_pSavedFlags;
    std::unique_ptr<char16_t[]> m_pSavedWide;
    bool m_bPlanesReady = false;
    // The row index: where in the planes each screen row is kept. A scroll turns the region's part of it
    // round instead of moving the rows, so that a line feed moves no cells. The alternate screen keeps
    // its own with its copies.
    std::array<uint8_t, kMaxScreenRows> m_abRowSlot = IdentityRows();
    std::array<uint8_t, kMaxScreenRows> m_abSavedRowSlot = IdentityRows();
    std::array<uint8_t, kMaxScreenRows> m_abSlotWide{};
    std::array<uint8_t, kMaxScreenRows> m_abSavedSlotWide{};
    static constexpr std::array<uint8_t, kMaxScreenRows> IdentityRows() {
        std::array<uint8_t, kMaxScreenRows> rows{};
        for (int i = 0; i < kMaxScreenRows; ++i) rows[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
        return rows;
    }

    // Screen state.
    int m_nScreenRows = kDefaultScreenRows;
    int m_nScreenColumns = kDefaultScreenColumns;
    int m_nCursorRow = 0;
    int m_nCursorCol = 0;
    int m_nScrollTop = 0;
    int m_nScrollBottom = kDefaultScreenRows;
    std::array<uint8_t, kMaxScreenColumns> m_abTabStops{};
    bool m_bWrapPending = false;
    bool m_bRowTailDirty = false;
    int m_nHintStartCol = 0;
    bool m_bAltSaved = false;

    // The back-scroll ring (allocated once): 7200 lines in code page 932, and as UTF-16 cells.
    std::unique_ptr<char[]> m_pRing;
    std::unique_ptr<char16_t[]> m_pWideRing;
    int m_nRingTop = 0;
    int m_nRingLines = 0;
    int m_nRingColumn = 0;
    int m_nRingWideColumn = 0;
    char* m_pRingCur = nullptr;
    char16_t* m_pWideRingCur = nullptr;
    int m_nHintRingCol = 0;
    int m_nLinesAdded = 0;
    int m_nLinesDropped = 0;
    int m_nConnectRingLine = 0;
};

// Display columns (1 or 2) of a UTF-16 unit, from the program-wide cache.
int GetCachedCharColumns(char16_t ch);
// Sets `count` cells to `ch`.
void FillWideCells(char16_t ch, int count, char16_t* cells);
