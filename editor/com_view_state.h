// What an editor view knows and does without a window: the caret and the selection over its document,
// the key commands and the edits they call, typing (a lead byte waits for its trail byte), the word and
// row selections of the mouse, and how a row is cut into colour runs and control-byte cells for
// painting. The window (editor/ui) derives from it and supplies the repaint and scroll hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/com_doc.h"

// The command ids of the editor view's keys (the main window's accelerator tables send them).
namespace edit_keys {
inline constexpr unsigned ID_KEY_PAGEUP = 32775;
inline constexpr unsigned ID_KEY_PAGEDOWN = 32776;
inline constexpr unsigned ID_KEY_LEFT = 32777;
inline constexpr unsigned ID_KEY_DOWN = 32778;
inline constexpr unsigned ID_KEY_TOP = 32779;
inline constexpr unsigned ID_KEY_BOTTOM = 32780;
inline constexpr unsigned ID_KEY_RIGHT = 32820;
inline constexpr unsigned ID_KEY_UP = 32821;
inline constexpr unsigned ID_KEY_HOME = 32822;
inline constexpr unsigned ID_KEY_END = 32823;
inline constexpr unsigned ID_KEY_SHIFT_DOWN = 32960;
inline constexpr unsigned ID_KEY_SHIFT_UP = 32961;
inline constexpr unsigned ID_KEY_SHIFT_RIGHT = 32962;
inline constexpr unsigned ID_KEY_SHIFT_LEFT = 32963;
inline constexpr unsigned ID_KEY_SHIFT_PAGEUP = 32964;
inline constexpr unsigned ID_KEY_SHIFT_PAGEDOWN = 32965;
inline constexpr unsigned ID_KEY_SHIFT_HOME = 32966;
inline constexpr unsigned ID_KEY_SHIFT_END = 32967;
inline constexpr unsigned ID_KEY_SHIFT_TOP = 32968;
inline constexpr unsigned ID_KEY_SHIFT_BOTTOM = 32969;
inline constexpr unsigned ID_KEY_SHIFT_TAB = 32973;
inline constexpr unsigned ID_KEY_WORD_RIGHT = 33002;
inline constexpr unsigned ID_KEY_WORD_LEFT = 33003;
inline constexpr unsigned ID_KEY_ESCAPE = 32899;
inline constexpr unsigned ID_KEY_TAB = 32900;
inline constexpr unsigned ID_KEY_DELETE = 32901;
inline constexpr unsigned ID_KEY_BACKSPACE = 32902;
inline constexpr unsigned ID_KEY_NUMPAD_FIRST = 32913;
inline constexpr unsigned ID_KEY_NUMPAD_LAST = 32929;
inline constexpr unsigned ID_EDIT_COPY = 57634;
inline constexpr unsigned ID_EDIT_COPY2 = 32853;
inline constexpr unsigned ID_EDIT_CUT = 57635;
inline constexpr unsigned ID_EDIT_CUT2 = 32874;
inline constexpr unsigned ID_EDIT_PASTE = 57637;
inline constexpr unsigned ID_EDIT_PASTE2 = 32872;
inline constexpr unsigned ID_EDIT_CUT_ROW = 32875;
inline constexpr unsigned ID_EDIT_UNDO = 57643;
inline constexpr unsigned ID_EDIT_UNDO2 = 32876;
inline constexpr unsigned ID_EDIT_REDO = 57644;
inline constexpr unsigned ID_EDIT_REDO2 = 32851;
inline constexpr unsigned ID_EDIT_SELECT_ALL = 57642;
}  // namespace edit_keys

// The colour kinds of the editor views.
inline constexpr int EDITCOLOR_NORMAL = 1;
inline constexpr int EDITCOLOR_SELECTION = 2;
inline constexpr int EDITCOLOR_CURLINE = 3;
inline constexpr int EDITCOLOR_COMMENT = 4;
inline constexpr int EDITCOLOR_KEYWORD = 5;
inline constexpr int EDITCOLOR_STRING = 6;
inline constexpr int EDITCOLOR_BREAKPOINT = 7;
inline constexpr int EDITCOLOR_MACRO_CURLINE = 8;

// The columns the horizontal scroll range spans.
inline constexpr int32_t kEditColumnsMax = 271;

// One stretch of a painted row: `length` cells from `column`, in colour kind `kind`.
struct ColorRun {
    int32_t column;
    int32_t length;
    int kind;
};
// A control byte's cell, drawn again in reverse video as `glyph`.
struct ControlCell {
    int32_t column;
    char glyph;
};
// What painting one row draws; cleared and refilled by CComViewState::LayoutRow, its storage reused.
struct RowLayout {
    std::vector<ColorRun> runs;
    std::vector<ControlCell> controls;
};

// The visible character of a control byte (0 to 31 and 127); 0 for any other byte.
char ControlGlyph(uint8_t byte);

class CComViewState {
  public:
    explicit CComViewState(CComDoc& doc);
    virtual ~CComViewState() = default;
    CComViewState(const CComViewState&) = delete;
    CComViewState& operator=(const CComViewState&) = delete;

    CComDoc& Doc() const { return m_doc; }

    // The selection's two cells in text order.
    void GetSelection(ScreenPos& start, ScreenPos& end) const;
    bool HasSelection() const { return m_bHasSelection; }
    // Whether the cell lies inside the selection (its end excluded).
    bool IsInSelection(ScreenPos cell) const;

    // The caret to a cell, snapped onto a character's first byte inside the text; the wanted column
    // follows unless `keepWanted`.
    void SetCaret(ScreenPos cell, bool keepWanted = false);
    void DropSelection();
    void SetSelection(ScreenPos anchor, ScreenPos end);

    // A command of the key table (edit_keys); false when it is not one of the view's.
    bool OnKeyCommand(unsigned id);
    bool IsCommandEnabled(unsigned id) const;
    // One character message: a byte, or a double-byte character packed as PackChar makes it.
    void OnChar(uint32_t ch);
    // Text over the selection at the caret, one undo action with the deletion.
    void InsertText(std::string_view cp932);

    // The mouse: the cell nearest to a point of the client area (the left margin cell included).
    ScreenPos CellFromPoint(int x, int y, int cellWidth, int lineHeight) const;
    // Selects the word at the cell (a double click) and starts word mode.
    void SelectWordAt(ScreenPos cell);
    // Extends the selection of word mode to whole words up to the cell.
    void ExtendWordSelection(ScreenPos cell);
    // Selects the rows from `first` to `last` (either order) whole: row mode.
    void SelectRows(int32_t first, int32_t last);
    // The text of the word at a position (the character before it when it is a space or the end).
    std::string GetWordAt(TextPos pos) const;
    ScreenPos WordStart() const { return m_ptWordStart; }
    ScreenPos WordEnd() const { return m_ptWordEnd; }
    bool InWordMode() const { return m_bWordMode; }

    // The runs and control cells of a row's expanded text from `startColumn` to `endColumn` (-1: its
    // end), drawn with base kind `kind` (EDITCOLOR_SELECTION for the selection pass).
    void LayoutRow(int32_t row, std::string_view text, int kind, int32_t startColumn, int32_t endColumn,
                   RowLayout& out) const;

    // ---- Find and replace ----------------------------------------------------------------------------
    // Whether the selection is the text: byte for byte with match case, else ignoring case.
    bool SelectionEquals(std::string_view text, bool matchCase) const;
    // The selection's text when it lies in one line and is shorter than 80 bytes, else empty (the seed
    // of the find dialog).
    std::string GetSelectedText() const;
    // The next hit from the caret, or from the selection's anchor passing over a hit there while the
    // selection is the text, becomes the selection with the caret at its start; false when there is
    // none (the caller reports it).
    bool FindNext(std::string_view text, bool down, bool matchCase);
    // What the find and replace dialogs ask: each stores its search in the shared find state first.
    // Find reports a search that finds nothing (OnTextNotFound).
    virtual bool FindText(std::string_view text, bool down, bool matchCase);
    // The selection, once it is a hit, replaced (one undo action), and the next hit found; a selection
    // that is not a hit is only moved to the next hit. False when nothing was replaced.
    bool ReplaceText(std::string_view find, bool down, bool matchCase, std::string_view replacement);
    // Every hit from the selection's start (or the top of the text) to the end replaced, all in one undo
    // action; the number replaced.
    int ReplaceAll(std::string_view find, std::string_view replacement, bool matchCase);

    // The operations the text and macro views override.
    virtual int GetLineColorKind(int32_t row) const;
    virtual bool IsSyntaxColored() const;
    virtual void GetColorRuns(std::string_view text, std::vector<int32_t>& starts, std::vector<int>& kinds) const;

    ScreenPos m_ptCaret;
    TextPos m_posCaret;
    int32_t m_nWantedColumn = -1;
    bool m_bHasSelection = false;
    ScreenPos m_ptAnchor;
    ScreenPos m_ptSelEnd;
    ScreenPos m_ptTopLeft;
    int32_t m_nVisibleRows = 1;
    int32_t m_nVisibleColumns = 1;
    int32_t m_nCurLineRow = INT32_MAX;

  protected:
    // Hooks for the window: repaint rows first..last (either order); scroll by a page (-1 up, 1 down);
    // bring the caret into view; the caret's row changed.
    virtual void RepaintRows(int32_t /*first*/, int32_t /*last*/) {}
    virtual void ScrollPage(int /*direction*/) {}
    virtual void EnsureCaretVisible() {}
    virtual void OnCaretRowChanged() {}
    // A search found nothing; a hit was selected on its row; a replacement changed the text (the
    // document's views repaint with its settings).
    virtual void OnTextNotFound(std::string_view /*text*/) {}
    virtual void OnFound(int32_t /*row*/) {}
    virtual void OnReplaced() {}

  private:
    // The cell a move command takes the caret to from `from`.
    ScreenPos MoveTarget(unsigned move, ScreenPos from) const;
    void MoveCaret(unsigned move, bool extend);
    void DeleteSelection();
    void CaretToText(TextPos pos);
    void TypeOne(uint32_t ch);
    void TabCommand(bool unindent);
    // A hit of the document's search selected with the caret at its start; false for none.
    bool SelectHit(const std::optional<FindHit>& hit);
    // The selection made a hit of the text for a replacement; see ReplaceText.
    bool EnsureSelectionIsHit(std::string_view text, bool down, bool matchCase);
    // The first and end byte of the word at `pos` (the character before it when it is a space or the end).
    std::pair<int32_t, int32_t> WordAt(TextPos pos) const;

    CComDoc& m_doc;
    uint8_t m_nPendingLead = 0;
    bool m_bWordMode = false;
    ScreenPos m_ptWordStart;
    ScreenPos m_ptWordEnd;
    mutable std::vector<int32_t> m_runStarts;
    mutable std::vector<int> m_runKinds;
};
