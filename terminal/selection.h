// The terminal view's selection over the text it shows, without the window: by character, by word
// (after a double-click) and by whole lines (a click in the left margin); the text a copy puts on the
// clipboard, with or without the quote mark; and the search for a text in the back-scroll ring.
//
// Lines are ring lines in ring mode (TTY, or a screen terminal looked back at), screen rows in screen
// mode; columns are byte columns of the line (cells on a UTF-8 screen). Everything runs on the
// user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text_pos.h"

class CKvlDoc;

// The text a view shows: the ring (ringMode) or the screen planes of the document.
class TermText {
  public:
    TermText(const CKvlDoc& doc, bool ringMode) : doc_(doc), ring_(ringMode) {}

    bool IsRing() const { return ring_; }
    // A UTF-8 screen: its text is the wide plane, one UTF-16 unit a cell.
    bool IsWideScreen() const;
    // Ring lines in use (the newest included), or the screen rows.
    int LineCount() const;
    // Cells of a line: 80 in the ring, the screen width on the screen.
    int LineWidth() const;
    // A ring line up to its first NUL or 80 bytes; a screen row over the screen width (code page 932,
    // a UTF-8 screen converted). Empty outside the lines.
    std::string LineText(int line) const;
    // A UTF-8 screen's row as its cells.
    std::u16string LineWide(int line) const;
    // Where a selection end may be on a line: its text length (ring) or the screen width.
    int ClampCol(int line, int col) const;
    // 0 single byte, 1 lead byte, 2 trail byte; word classes as the document gives them.
    int ByteType(int col, int line) const;
    int CharClass(int col, int line) const;
    const CKvlDoc& Doc() const { return doc_; }

  private:
    const CKvlDoc& doc_;
    bool ring_;
};

class TermSelection {
  public:
    // A selection with text in it (an empty one made by a click is none).
    bool HasSelection() const { return m_bSelected && m_anchor != m_active; }
    void Clear();

    // Button down: with `extend` the existing selection (or a new one from the point) reaches the
    // point; otherwise an empty selection starts there. A column on a trail byte moves back by one.
    void Start(const TermText& text, TextPos pos, bool extend);
    // Button down in the left margin: the line whole.
    void StartLine(const TermText& text, int line);
    // Double-click: the run of characters of one class around the point, double-byte characters whole.
    void StartWord(const TermText& text, TextPos pos);
    // The button held and moved: by whole lines, whole words or to the character, as the selection
    // began.
    void ExtendTo(const TermText& text, TextPos pos);
    // Every line whole: from the start of the first line to the start of the line after the last.
    void SelectAll(const TermText& text);
    // Selects exactly these ends (a found text).
    void Select(TextPos from, TextPos to);

    // The two ends in text order.
    std::pair<TextPos, TextPos> GetSelection() const;
    // The point lies in the selection (a drag starts there).
    bool Contains(TextPos pos) const;
    // The ring dropped its `count` oldest lines: every line number drops with it (never below 0).
    void LinesDropped(int count);

    bool IsLineMode() const { return m_bLineMode; }
    bool IsWordMode() const { return m_bWordMode; }

  private:
    TextPos Clamp(const TermText& text, TextPos pos) const;
    std::pair<int, int> WordAt(const TermText& text, TextPos pos) const;

    bool m_bSelected = false;
    TextPos m_anchor;
    TextPos m_active;
    bool m_bLineMode = false;
    int m_nLineAnchor = 0;
    bool m_bWordMode = false;
    TextPos m_wordStart;
    TextPos m_wordEnd;
};

// The clipboard text of the selection in code page 932: lines joined by CR LF, the quote mark before
// every line (before the last only when it gives text). Empty without a selection.
std::string CopySelectionText(const TermText& text, const TermSelection& selection, std::string_view quote);
// The same for a UTF-8 screen, from its wide plane.
std::u16string CopySelectionWide(const TermText& text, const TermSelection& selection,
                                 std::u16string_view quote);

// Where the search starts when the selection is not the text itself.
struct FindStart {
    bool backScroll = false;
    bool hasVertBar = false;
    int firstVisibleLine = 0;
    int pageLines = 1;
};

// Searches the ring for `needle` (code page 932) from the selection (when it is the text) or from the
// start the view gives, line by line, never in the newest ring line; a match never begins on a trail
// byte. Found: the selection becomes the match and its start is returned.
std::optional<TextPos> FindInRing(const CKvlDoc& doc, TermSelection& selection, std::string_view needle,
                                  bool down, bool matchCase, const FindStart& start);
