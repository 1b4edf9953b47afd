// What a log window's view knows apart from painting: its scroll geometry over the rows of a log
// document, the selection between two cells, the text a copy gives, the runs a double click selects and
// the search. Positions are (row, column) with the column 0 to 80 of a row; each byte is one cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/log_doc.h"

inline constexpr int kLogColumns = 81;
// GetCharClassAt's class of the second byte of a double-byte character: it belongs to its first byte's run.
inline constexpr int kCharClassTrail = 9;

struct LogPos {
    int32_t row = 0;
    int column = 0;
    friend bool operator==(const LogPos&, const LogPos&) = default;
    friend bool operator<(const LogPos& a, const LogPos& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    }
};

// The bars and ranges of a client area, as UpdateScrollSizes finds them.
struct LogScrollSizes {
    int visibleColumns = 0;
    int32_t visibleRows = 0;
    int horzRange = 0;
    int32_t vertRange = 0;
    bool horzBar = false;
    bool vertBar = false;
};

// The bars needed for `rows` rows in a client area of width x height pixels measured without bars:
// showing one bar takes its size from the other dimension, which may make the other bar necessary.
LogScrollSizes ComputeLogScrollSizes(int32_t rows, int width, int height, int cellWidth, int lineHeight,
                                     int vertBarWidth, int horzBarHeight);

class CLogViewState {
  public:
    explicit CLogViewState(const CLogDoc& doc) : m_doc(doc) {}
    virtual ~CLogViewState() = default;

    const CLogDoc& Doc() const { return m_doc; }

    // The row's text: its bytes up to its first NUL, at most 80.
    std::string_view RowText(int32_t row) const;
    int RowLength(int32_t row) const { return static_cast<int>(RowText(row).size()); }

    // ---- selection ------------------------------------------------------------------------------------
    bool HasSelection() const { return m_bSelection && m_anchor != m_moving; }
    // The ends in text order.
    void GetSelection(LogPos& start, LogPos& end) const;
    void SetSelection(LogPos anchor, LogPos moving);
    void ClearSelection();
    // From (0, 0) to (row count, 0).
    void SelectAll();
    // The selection's text: rows joined by CR LF, each preceded by `quote`; a last row that ends at
    // column 0 adds nothing.
    std::string BuildSelectionText(std::string_view quote) const;
    // A cell inside the selection (a press there starts a drag).
    bool IsInSelection(LogPos pos) const;

    // The cell a pointer at (row, column) hits: the row within the rows, the column within the row's
    // text, never on a second byte.
    LogPos ClampToText(int32_t row, int column) const;

    // ---- mouse selection modes ------------------------------------------------------------------------
    // A press in the left margin: the whole row, extended by rows while the button is down.
    void StartRowMode(int32_t row);
    // A double click: the run of characters of one class at the cell, extended by runs.
    void StartWordMode(LogPos pos);
    // A press elsewhere: both ends at the cell; with `extend` the moving end only.
    void StartAt(LogPos pos, bool extend);
    // The button moved to `pos` (clamped already) in whichever mode the press started.
    void ExtendTo(LogPos pos);
    void EndModes() { m_bRowMode = m_bWordMode = false; }
    bool InRowMode() const { return m_bRowMode; }

    // The word class at a cell (GetCharClass; kCharClassTrail for a second byte).
    int GetCharClassAt(int32_t row, int column) const;
    // The run of characters of the class at `pos` (a run of spaces too): [start, end) on its row.
    void RunAt(LogPos pos, LogPos& start, LogPos& end) const;

    // ---- search ---------------------------------------------------------------------------------------
    // Where a search begins: the selection when it shows the text and is visible, else the first
    // (down) or last (up) visible row. Hits never span rows and the search does not wrap.
    // `topRow`, `visibleRows` and `vertBar` describe the window.
    std::optional<LogPos> FindText(std::string_view text, bool down, bool matchCase, int32_t topRow,
                                   int32_t visibleRows, bool vertBar) const;

  protected:
    // Rows first..last (either order) are to be painted again.
    virtual void RepaintRows(int32_t /*first*/, int32_t /*last*/) {}

  private:
    void SetEnds(LogPos anchor, LogPos moving);

    const CLogDoc& m_doc;
    bool m_bSelection = false;
    LogPos m_anchor, m_moving;
    bool m_bRowMode = false;
    int32_t m_nRowModeFirst = 0;
    bool m_bWordMode = false;
    LogPos m_wordStart, m_wordEnd;
};
