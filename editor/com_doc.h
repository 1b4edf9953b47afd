// The document of every editor window: the lines of the text, the mapping between text positions and
// screen cells, every edit (recorded for undo and announced to the views), undo and redo, and the file
// side (open, save, reload, the settings of the document class).
//
// Every position an operation is given is brought inside the text first (line index to the lines,
// offset to the line, onto a character's first byte), so that no edit, count or index can step outside
// it whatever a caller or a file hands in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_pos.h"
#include "editor/com_line.h"
#include "editor/edit_hint.h"
#include "platform/document.h"

// The Text and Prompt settings of the document class (see CComDoc::LoadSettings).
extern bool g_bSaveTabToSpace;
extern bool g_bPromptOpenNewFile;
extern bool g_bPromptRemoveEmpty;

// A cell on the screen: display column in the row and row in the whole text.
struct ScreenPos {
    int32_t column = 0;
    int32_t row = 0;
    friend bool operator==(const ScreenPos&, const ScreenPos&) = default;
};

// A hit of a search: the cell of its first byte and the cell after its last.
struct FindHit {
    ScreenPos start;
    ScreenPos end;
};

inline constexpr uint32_t UNDO_TYPED_CHAR = 0;
inline constexpr uint32_t UNDO_BACKSPACE_CHAR = 1;
inline constexpr uint32_t UNDO_DELETE_CHAR = 2;
inline constexpr uint32_t UNDO_INSERT_TEXT = 3;
inline constexpr uint32_t UNDO_INSERT_TEXT2 = 4;
inline constexpr uint32_t UNDO_DELETE_TEXT = 5;
inline constexpr uint32_t UNDO_DELETE_TEXT_GLOBAL = 6;
inline constexpr uint32_t UNDO_CONVERT_BLOCK = 7;
inline constexpr uint32_t UNDO_KIND_MASK = 0xFFFF;
inline constexpr uint32_t UNDO_WAS_MODIFIED = 0x10000;
inline constexpr uint32_t UNDO_GROUP_NEXT = 0x20000;

// A deleted text longer than this goes into the record's memory block instead of its string.
inline constexpr std::size_t kUndoTextMaxBytes = 31999;
inline constexpr std::size_t kUndoRecordsMax = 536870655;
// The row limit: no line is added while the text has more rows than this.
inline constexpr int32_t kRowsMax = 536870654;

// The "movable global memory" of the clipboard, drag and drop and sending: the text's bytes (CR LF
// between lines); the NUL after them is the string's own.
using GlobalText = std::optional<std::string>;

struct CUndoRecord {
    TextPos m_posCaret;
    TextPos m_posStart;
    TextPos m_posEnd;
    uint32_t m_nKind = 0;
    uint32_t m_nChar = 0;
    std::unique_ptr<std::string> m_hMemory;
    std::string m_strText;
    // The line ends a joined line or a deleted text held (one LineEnd value a byte, in text order), so
    // that undo and redo bring each back as it was; none for a record that crosses no line end.
    std::unique_ptr<std::string> m_hLineEnds;

    uint32_t Kind() const { return m_nKind & UNDO_KIND_MASK; }
};

// The clipboard as the window layer provides it, converted at its edge: the core sees code page 932
// text with CR LF between lines (a lone LF is no line end here, so the edge turns LF into CR LF).
// None is registered where no window runs.
class EditClipboard {
  public:
    virtual ~EditClipboard() = default;
    static EditClipboard* Current();
    static void SetCurrent(EditClipboard* clipboard);
    virtual bool SetText(std::string_view cp932) = 0;
    // Empty when the clipboard cannot be opened or holds no text.
    virtual GlobalText GetText() = 0;
};

class CComDoc : public platform::Document {
  public:
    CComDoc();
    ~CComDoc() override;

    static void LoadSettings();
    static void SaveSettings();

    virtual bool IsWrapDisabled() const { return false; }

    // Lines and rows.
    int32_t LineCount() const { return static_cast<int32_t>(m_aLines.size()); }
    // Line n, brought inside the lines.
    const CComLine& Line(int32_t n) const {
        return *m_aLines[static_cast<std::size_t>(std::clamp(n, 0, LineCount() - 1))];
    }
    int32_t TotalRows() const { return m_nTotalRows; }
    // The screen row of line n's first row (lines past the end: the total).
    int32_t FirstRow(int32_t n) const;
    // The whole text, CR LF between lines.
    std::string Text() const;

    // Positions.
    TextPos PositionFromScreen(int mode, int32_t lineHint, int32_t column, int32_t row) const;
    ScreenPos ScreenFromPosition(TextPos pos) const;
    ScreenPos SnapScreenPosition(ScreenPos pos) const;
    std::string GetRowText(int32_t row) const;
    // The same into `out`, whose room is reused (painting asks for every row of every frame).
    void GetRowText(int32_t row, std::string& out) const;
    int32_t GetRowLength(int32_t row) const;
    std::string GetRowTail(int32_t row) const;
    bool IsLastRowOfLine(int32_t row) const;
    // A position brought inside the text, onto a character's first byte.
    TextPos ClampPosition(TextPos pos) const;

    // The text searched for from a cell, down or up through the lines, with or without case: a hit lies
    // inside one line and never starts on the second byte of a double-byte character; `skip` passes over
    // a hit exactly at the start. No wrap at either end of the text; none for an empty text.
    std::optional<FindHit> FindInDocument(std::string_view text, bool down, bool matchCase, bool skip,
                                          ScreenPos start) const;

    GlobalText CopyTextToGlobal(TextPos start, TextPos end) const;
    GlobalText CopyRangeToGlobal(ScreenPos start, ScreenPos end) const;
    bool CopyRangeToClipboard(ScreenPos start, ScreenPos end) const;
    GlobalText GetAllText() const;
    std::string GetTextRange(ScreenPos start, ScreenPos end) const;

    // Edits; each returns the new caret.
    TextPos TypeChar(TextPos pos, uint32_t ch);
    TextPos Backspace(TextPos pos);
    TextPos DeleteChar(TextPos pos);
    TextPos InsertText(TextPos pos, std::string_view text);
    TextPos InsertTextAtScreen(ScreenPos pos, std::string_view text);
    TextPos InsertGlobalText(TextPos pos, const GlobalText& text);
    TextPos PasteClipboard(TextPos pos);
    TextPos DeleteText(TextPos start, TextPos end);
    TextPos DeleteScreenRange(ScreenPos start, ScreenPos end);
    void IndentLines(int32_t startLine, TextPos end);
    void IndentBlock(ScreenPos start, ScreenPos end);
    void UnindentLines(int32_t startLine, TextPos end);
    void UnindentBlock(ScreenPos start, ScreenPos end);
    // Moves the selection [selStart, selEnd) to `drop` (outside it); the start and end of the moved text.
    std::pair<TextPos, TextPos> MoveText(TextPos drop, TextPos selStart, TextPos selEnd);
    bool InsertEmptyLine(int32_t n);
    void RenumberRows(int32_t n);
    void RewrapAll();
    void OnIdle();
    void SetPendingView(platform::View* view) { m_pPendingView = view; }

    // Undo.
    void AddUndoRecord(uint32_t kind, uint32_t ch, std::unique_ptr<std::string> memory, std::string text,
                       TextPos caret, TextPos start, TextPos end, std::unique_ptr<std::string> lineEnds = nullptr);
    TextPos Replay(bool redo, TextPos caret);
    void MarkAllWasModified();
    bool CanUndo() const { return !m_listUndo.empty(); }
    bool CanRedo() const { return !m_listRedo.empty(); }
    const std::deque<CUndoRecord>& UndoList() const { return m_listUndo; }
    const std::deque<CUndoRecord>& RedoList() const { return m_listRedo; }
    // The records made while it is set belong to the user action before them (paste over a selection,
    // replace, Replace All, a move).
    void SetGroupNext(bool group) { m_bGroupNext = group; }
    bool GroupNext() const { return m_bGroupNext; }

    // Files.
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    void DeleteContents() override;
    void SetPathName(std::string_view path, bool addToRecentList = true) override;
    // Re-reads the file after asking when the document is modified; false when nothing was done.
    bool OnFileReload();
    bool OnUpdateFileSave() const { return IsModified(); }
    bool OnUpdateFileReload() const { return !GetPathName().empty(); }
    // The message of the last failed open or save (a string-table id), 0 when there was none.
    unsigned LastMessageId() const { return m_nLastMessage; }

  protected:
    // The undo and redo lists emptied: text a new document starts with is no edit to take back.
    void ForgetUndo() {
        m_listUndo.clear();
        m_listRedo.clear();
    }
    // A beep for an edit that cannot be done (Backspace at the start, Delete at the end).
    virtual void Beep() {}
    // Asks whether an empty text may be saved by deleting its file; `dontAsk` tells that the box that
    // turns the question off was ticked.
    virtual bool ConfirmRemoveEmpty(bool& dontAsk);
    virtual bool ConfirmReload();
    // Shows a message of the string table (exclamation icon).
    virtual void ShowMessage(unsigned id);

  private:
    CComLine& LineAt(int32_t n) { return *m_aLines[static_cast<std::size_t>(n)]; }
    // The bytes of a screen row as the line holds them (tabs not expanded); empty outside the rows.
    std::string_view RowBytes(int32_t row) const;
    std::unique_ptr<CComLine> MakeLine(std::string text, int32_t firstRow);
    // Line n changed from `oldRows` rows: the total follows and the lines after it are renumbered.
    void LineRowsChanged(int32_t n, int oldRows);
    void Renumber(int32_t upTo) const;
    // Backspace, or (bytes 1 or 2) the undo of a typed character: then exactly those bytes go, whatever
    // character boundaries the text around them makes.
    TextPos BackspaceBytes(TextPos pos, int32_t bytes);
    void UnindentRange(int32_t startLine, TextPos end, bool tabOnly);
    void SendHint(int kind, ScreenPos at, int32_t rows);
    void SendLayout();
    int32_t RowsAfter(TextPos pos) const;
    // The line end a new line end in line n takes: the line's own, or (the last line has none) the one
    // before it, or CR LF in a text of one line.
    LineEnd NewLineEnd(int32_t n) const;
    // The i-th line end a replayed record brings back, or `made` when the record holds none.
    LineEnd ReplayLineEnd(std::size_t i, LineEnd made) const;
    // The line ends of lines from..to-1, for a record that removes them.
    std::unique_ptr<std::string> LineEndsOf(int32_t from, int32_t to) const;
    bool ReadFile(const std::string& path);
    std::string FileBytes() const;

    std::vector<std::unique_ptr<CComLine>> m_aLines;
    std::deque<CUndoRecord> m_listUndo;
    std::deque<CUndoRecord> m_listRedo;
    int32_t m_nTotalRows = 0;
    bool m_bUndoing = false;
    bool m_bRedoing = false;
    bool m_bWrap = true;
    platform::View* m_pPendingView = nullptr;
    bool m_bGroupNext = false;
    unsigned m_nLastMessage = 0;
    // The line ends of the record being replayed, while it is.
    const std::string* m_pReplayLineEnds = nullptr;
    // Lines from this index on may carry stale first rows: renumbering waits until a row is asked for,
    // so that a run of edits that change row counts walks the lines behind them once, not once each.
    mutable int32_t m_nNumberedUpTo = 0;
};
