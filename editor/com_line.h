// One line of an editor text: its code page 932 bytes (no line end) and the offsets at which it is
// softly broken into screen rows, and FindWrapPoint, the one function that decides those breaks (the
// send-text window calls it too, with the terminal's settings).
//
// Offsets are byte offsets into the line's text. Every operation clamps what it is given to the text,
// so no offset it returns or stores ever lies outside it, and every break offset lies on a character
// boundary (never between a lead byte and its trail byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/edit_hint.h"

// The Text settings of the line class (see CComLine::LoadSettings).
extern int g_nMarginNormal;
extern int g_nMarginQuote;
extern int g_nTabSpace;
extern bool g_bWordWrap;
extern bool g_bFaceWrap;
extern bool g_bKinsokuWrap;
extern std::string g_strQuotePrefix;

inline constexpr int kMarginMin = 16;
inline constexpr int kMarginMax = 240;
inline constexpr int kTabSpaceMin = 1;
inline constexpr int kTabSpaceMax = 16;
inline constexpr std::size_t kQuotePrefixMaxBytes = 4;

// The breaks of `text` into rows, in `breaks` (cleared first, its storage reused): the offsets where
// rows 1, 2, ... begin. The kinsoku sets and the face marks are the terminal documents' program-wide
// ones. A width below 1 breaks nothing; a tab width below 1 counts a tab as one column. A character
// wider than a whole row gets a row of its own. Returns the number of rows (breaks + 1).
int FindWrapPoint(std::string_view text, std::vector<uint32_t>& breaks, int normalWidth, int quoteWidth,
                  std::string_view quoteMark, int tabWidth, bool wordRule, bool faceRule, bool kinsokuRule);

// The character packing the edits use: a single byte as its value, a double-byte character as
// lead | trail << 8 (so the lead byte is the value's low byte and is stored first).
constexpr uint32_t PackChar(uint8_t lead, uint8_t trail) {
    return static_cast<uint32_t>(lead) | static_cast<uint32_t>(trail) << 8;
}

class CComLine {
  public:
    CComLine() = default;
    CComLine(std::string text, int32_t firstRow, bool wrap);

    static void LoadSettings();
    static void SaveSettings();

    void SetText(std::string text);
    std::string GetText() const { return m_strText; }
    const std::string& Text() const { return m_strText; }
    int32_t Length() const { return static_cast<int32_t>(m_strText.size()); }

    // Recomputes the breaks with the Text settings; the number of rows.
    int Rewrap();
    int RowCount() const { return static_cast<int>(m_aWrap.size()) + 1; }
    const std::vector<uint32_t>& Breaks() const { return m_aWrap; }

    // Row k's first offset; -1 for k past the last row (and for a negative k).
    int32_t GetRowStart(int k) const;
    // The last offset a caret may take in row k: the text length in the last row, else the offset of
    // the row's last character. Rows past the last give the text length.
    int32_t GetRowEnd(int k) const;

    // Offset to (column, row within the line); an offset equal to a break lies at column 0 of the
    // next row.
    struct ColumnRow {
        int32_t column;
        int32_t row;
    };
    ColumnRow ColumnFromOffset(int32_t offset) const;
    // (column, row, tab mode) to an offset: see the Algorithms of the editor document. Columns count
    // byte by byte, so a column inside a double-byte character gives its second byte.
    int32_t OffsetFromColumn(int32_t column, int row, int tabMode) const;

    // The edits. The repaint codes are EDITHINT_ROW_RELAYOUT, EDITHINT_ROWS_BEFORE2,
    // EDITHINT_ROWS_BEFORE or EDITHINT_ROWS.
    int InsertChar(int32_t& offset, uint32_t ch);
    // Removes the character before `offset` (nothing at 0, then the code is EDITHINT_ROWS and ch 0).
    int DeleteCharBefore(int32_t& offset, uint32_t& ch);
    // Removes the character at `offset`; true when the row count changed. ch is 0 at the end.
    bool DeleteChar(int32_t offset, uint32_t& ch);
    int InsertText(int32_t& offset, std::string_view bytes);
    bool DeleteRange(int32_t from, int32_t to);
    void Append(std::string_view text);
    std::string SplitAt(int32_t offset);
    std::string GetRowTail(int32_t offset) const;
    bool NextCharOffset(int32_t& offset, bool byWord) const;
    bool PrevCharOffset(int32_t& offset, bool byWord) const;
    // Leading blanks of fewer than 4 columns: see the editor document's unindent.
    void RemoveIndent(std::string& removed);

    // The start of the character that ends at or holds `offset`'s preceding byte: the previous
    // character boundary (0 at 0). Exact for any bytes, as it scans from a known boundary.
    int32_t PrevCharStart(int32_t offset) const;
    // The start of the character that holds byte `offset` (offset itself on a boundary).
    int32_t CharStartAt(int32_t offset) const;

    bool m_bWrap = true;
    // Kept by the document, which brings it up to date only when it is asked for: read it through
    // CComDoc::FirstRow.
    int32_t m_nFirstRow = 0;

  private:
    int32_t Clamp(int32_t offset) const;
    // The repaint code of an edit at `offset`: rows compared before and after re-wrapping.
    int RewrapForEdit(int32_t offset, int oldRows, int32_t oldStartBefore, int32_t oldStart, int row);
    // The nearest row start at or before `offset`, a known character boundary.
    int32_t RowStartBefore(int32_t offset) const;

    std::string m_strText;
    std::vector<uint32_t> m_aWrap;
};
