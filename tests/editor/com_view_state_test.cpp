// The editor view without a window: caret moves over double-byte characters and wrapped rows, the
// selection the Shift keys grow, the edits the keys call, typing, word and row selection, row layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/com_view_state.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

using namespace edit_keys;

namespace {

std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

class MemoryClipboard : public EditClipboard {
  public:
    bool SetText(std::string_view cp932) override {
        text = std::string(cp932);
        return true;
    }
    GlobalText GetText() override { return text; }
    GlobalText text;
};

// Records the rows the view is told to repaint.
class RecordingState : public CComViewState {
  public:
    using CComViewState::CComViewState;
    std::vector<std::pair<int32_t, int32_t>> repaints;

  protected:
    void RepaintRows(int32_t first, int32_t last) override { repaints.emplace_back(first, last); }
};

class ViewStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 20;
        g_nMarginQuote = 20;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = false;
        g_strQuotePrefix = ">";
        doc.OnNewDocument();
        EditClipboard::SetCurrent(&clipboard);
    }
    void TearDown() override { EditClipboard::SetCurrent(nullptr); }

    CComDoc doc;
    MemoryClipboard clipboard;
    RecordingState state{doc};
};

TEST_F(ViewStateTest, CaretMovesStepOverWholeCharactersAndLineEnds) {
    const std::string a = Sj("あ"), k = Sj("漢字");
    // Line 0 "xあ<tab>y", line 1 short, line 2 wraps at 20 columns, line 3 "漢字".
    doc.InsertText({0, 0}, "x" + a + "\ty\r\nab\r\n" + std::string(30, 'w') + "\r\n" + k);
    ASSERT_EQ(doc.TotalRows(), 5);
    struct Case {
        ScreenPos from;
        std::vector<unsigned> keys;
        ScreenPos caret;
    };
    for (const Case& c : std::vector<Case>{
             {{1, 0}, {ID_KEY_RIGHT}, {3, 0}},                // over the double-byte character
             {{3, 0}, {ID_KEY_LEFT}, {1, 0}},                 // back onto its first byte
             {{3, 0}, {ID_KEY_RIGHT}, {8, 0}},                // over the tab
             {{9, 0}, {ID_KEY_RIGHT}, {0, 1}},                // line end: the next line's start
             {{0, 1}, {ID_KEY_LEFT}, {9, 0}},                 // line start: the previous line's end
             {{2, 4}, {ID_KEY_RIGHT, ID_KEY_RIGHT}, {4, 4}},  // end of the last line: nothing moves
             {{0, 0}, {ID_KEY_LEFT}, {0, 0}},
             {{2, 4}, {ID_KEY_LEFT}, {0, 4}},
             {{9, 0}, {ID_KEY_DOWN}, {2, 1}},  // a short row: its end
             {{9, 0}, {ID_KEY_DOWN, ID_KEY_DOWN}, {9, 2}},  // the wanted column comes back
             {{9, 0}, {ID_KEY_DOWN, ID_KEY_DOWN, ID_KEY_DOWN, ID_KEY_DOWN}, {4, 4}},
             {{3, 4}, {ID_KEY_UP}, {2, 3}},   // set on a trail byte: the caret stands on its lead
             {{2, 2}, {ID_KEY_UP, ID_KEY_UP}, {1, 0}},  // column 2 is the trail byte of "あ"
             {{5, 2}, {ID_KEY_UP, ID_KEY_UP}, {3, 0}},  // inside the tab: before it
             {{5, 2}, {ID_KEY_END}, {19, 2}},  // a wrapped row's end: its last character
             {{5, 3}, {ID_KEY_HOME}, {0, 3}},
             {{5, 3}, {ID_KEY_END}, {10, 3}},
             {{5, 2}, {ID_KEY_BOTTOM}, {4, 4}},
             {{5, 2}, {ID_KEY_TOP}, {0, 0}},
             {{0, 0}, {ID_KEY_WORD_RIGHT}, {1, 0}},
             {{0, 0}, {ID_KEY_PAGEDOWN}, {0, 3}},
             {{0, 4}, {ID_KEY_PAGEUP}, {0, 1}},
         }) {
        state.m_nVisibleRows = 3;
        state.SetCaret(c.from);
        for (unsigned id : c.keys) state.OnKeyCommand(id);
        EXPECT_EQ(state.m_ptCaret, c.caret) << c.from.column << "/" << c.from.row << " " << c.keys.front();
        EXPECT_EQ(doc.ScreenFromPosition(state.m_posCaret), state.m_ptCaret);
        EXPECT_FALSE(state.HasSelection());
    }
}

TEST_F(ViewStateTest, ShiftKeysGrowAndShrinkTheSelection) {
    const std::string a = Sj("あい");
    doc.InsertText({0, 0}, a + "cd\r\nefgh");
    struct Case {
        ScreenPos from;
        std::vector<unsigned> keys;
        bool selected;
        ScreenPos start, end, caret;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0}, {ID_KEY_SHIFT_RIGHT, ID_KEY_SHIFT_RIGHT, ID_KEY_SHIFT_LEFT}, true, {0, 0}, {2, 0}, {2, 0}},
             {{0, 0}, {ID_KEY_SHIFT_RIGHT, ID_KEY_SHIFT_RIGHT, ID_KEY_SHIFT_LEFT, ID_KEY_SHIFT_LEFT}, false, {}, {}, {0, 0}},
             {{4, 0}, {ID_KEY_SHIFT_LEFT, ID_KEY_SHIFT_DOWN}, true, {4, 0}, {2, 1}, {2, 1}},  // the moving end follows
             {{0, 0}, {ID_KEY_SHIFT_END}, true, {0, 0}, {6, 0}, {6, 0}},
             {{2, 0}, {ID_KEY_SHIFT_BOTTOM}, true, {2, 0}, {4, 1}, {4, 1}},
             {{2, 1}, {ID_KEY_SHIFT_TOP}, true, {0, 0}, {2, 1}, {0, 0}},
             {{0, 0}, {ID_KEY_SHIFT_LEFT}, false, {}, {}, {0, 0}},  // nothing to grow over
             // A plain move drops the selection at its start or its end.
             {{2, 0}, {ID_KEY_SHIFT_DOWN, ID_KEY_LEFT}, false, {}, {}, {2, 0}},
             {{2, 0}, {ID_KEY_SHIFT_DOWN, ID_KEY_UP}, false, {}, {}, {2, 0}},
             {{2, 0}, {ID_KEY_SHIFT_DOWN, ID_KEY_RIGHT}, false, {}, {}, {2, 1}},
             {{2, 1}, {ID_KEY_SHIFT_UP, ID_KEY_END}, false, {}, {}, {2, 1}},
             {{2, 0}, {ID_KEY_SHIFT_RIGHT, ID_KEY_ESCAPE}, false, {}, {}, {4, 0}},
         }) {
        state.DropSelection();
        state.SetCaret(c.from);
        for (unsigned id : c.keys) state.OnKeyCommand(id);
        ScreenPos start, end;
        state.GetSelection(start, end);
        EXPECT_EQ(state.HasSelection(), c.selected) << c.from.column << "/" << c.from.row << " " << c.keys.size();
        if (c.selected) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
        EXPECT_EQ(state.m_ptCaret, c.caret);
    }
}

TEST_F(ViewStateTest, EditKeysChangeTheTextAndUndoInTheirSteps) {
    const std::string a = Sj("あ"), b = Sj("い");
    struct Case {
        const char* name;
        std::string text;
        ScreenPos caret;
        std::vector<unsigned> keys;
        std::string after;
        ScreenPos caretAfter;
        int undoSteps;  // undo commands that bring the text back
    };
    clipboard.text = b;
    for (const Case& c : std::vector<Case>{
             {"delete a double-byte character", "x" + a + "y", {1, 0}, {ID_KEY_DELETE}, "xy", {1, 0}, 1},
             {"backspace one", "x" + a + "y", {3, 0}, {ID_KEY_BACKSPACE}, "xy", {1, 0}, 1},
             {"delete the selection", "x" + a + "y", {0, 0}, {ID_KEY_SHIFT_RIGHT, ID_KEY_SHIFT_RIGHT, ID_KEY_DELETE}, "y", {0, 0}, 1},
             {"backspace the selection", "ab\r\ncd", {1, 0}, {ID_KEY_SHIFT_DOWN, ID_KEY_BACKSPACE}, "ad", {1, 0}, 1},
             {"backspace joins lines", "ab\r\ncd", {0, 1}, {ID_KEY_BACKSPACE}, "abcd", {2, 0}, 1},
             {"numeric keypad", "", {0, 0}, {ID_KEY_NUMPAD_FIRST + 9, ID_KEY_NUMPAD_LAST}, "9,", {2, 0}, 2},
             {"tab types a tab", "ab", {1, 0}, {ID_KEY_TAB}, "a\tb", {8, 0}, 1},
             {"indent the selected lines", "ab\r\ncd\r\nef", {1, 0}, {ID_KEY_SHIFT_DOWN, ID_KEY_TAB}, "\tab\r\n\tcd\r\nef", {0, 2}, 1},
             {"paste over a selection: one step", "x" + a + "y", {1, 0}, {ID_KEY_SHIFT_RIGHT, ID_EDIT_PASTE}, "x" + b + "y", {3, 0}, 1},
             {"cut", "x" + a + "y", {1, 0}, {ID_KEY_SHIFT_RIGHT, ID_EDIT_CUT}, "xy", {1, 0}, 1},
             {"cut a row with its line end", "ab\r\ncd", {1, 0}, {ID_EDIT_CUT_ROW}, "cd", {0, 0}, 1},
             {"cut row on the last row does nothing", "ab\r\ncd", {1, 1}, {ID_EDIT_CUT_ROW}, "ab\r\ncd", {1, 1}, 0},
         }) {
        SCOPED_TRACE(c.name);
        doc.OnNewDocument();
        doc.InsertText({0, 0}, c.text);
        const size_t undoBefore = doc.UndoList().size();
        state.DropSelection();
        state.SetCaret(c.caret);
        for (unsigned id : c.keys) state.OnKeyCommand(id);
        EXPECT_EQ(doc.Text(), c.after);
        EXPECT_EQ(state.m_ptCaret, c.caretAfter);
        for (int i = 0; i < c.undoSteps; ++i) state.OnKeyCommand(ID_EDIT_UNDO);
        EXPECT_EQ(doc.Text(), c.text);
        EXPECT_EQ(doc.UndoList().size(), undoBefore);
        clipboard.text = b;
    }
    EXPECT_EQ(clipboard.text, b);
}

TEST_F(ViewStateTest, CutRowAndCopyFillTheClipboard) {
    doc.InsertText({0, 0}, "ab\r\ncd");
    state.SetCaret({1, 0});
    state.OnKeyCommand(ID_EDIT_CUT_ROW);
    EXPECT_EQ(clipboard.text, "ab\r\n");
    state.OnKeyCommand(ID_KEY_SHIFT_END);
    EXPECT_TRUE(state.IsCommandEnabled(ID_EDIT_COPY));
    state.OnKeyCommand(ID_EDIT_COPY);
    EXPECT_EQ(clipboard.text, "cd");
    EXPECT_FALSE(state.HasSelection());  // copying drops the selection
    EXPECT_FALSE(state.IsCommandEnabled(ID_EDIT_COPY));
}

TEST_F(ViewStateTest, TypingJoinsLeadAndTrailBytesAndReplacesTheSelection) {
    const std::string a = Sj("あ");
    doc.InsertText({0, 0}, "xyz");
    const size_t undoBefore = doc.UndoList().size();
    state.SetCaret({1, 0});
    state.OnKeyCommand(ID_KEY_SHIFT_RIGHT);
    state.OnChar(static_cast<uint8_t>(a[0]));
    EXPECT_EQ(doc.Text(), "xyz");  // a lead byte waits for its trail byte
    state.OnChar(static_cast<uint8_t>(a[1]));
    EXPECT_EQ(doc.Text(), "x" + a + "z");
    EXPECT_EQ(state.m_ptCaret, (ScreenPos{3, 0}));
    state.OnChar('\r');  // CR types a line end
    EXPECT_EQ(doc.Text(), "x" + a + "\r\nz");
    EXPECT_EQ(state.m_ptCaret, (ScreenPos{0, 1}));
    state.OnChar(8);
    EXPECT_EQ(doc.Text(), "x" + a + "z");
    // A lead byte followed by a byte that cannot trail it stores no half character.
    state.OnChar(static_cast<uint8_t>(a[0]));
    state.OnChar(' ');
    EXPECT_EQ(doc.Text(), "x" + a + " z");
    for (int i = 0; i < 3; ++i) state.OnKeyCommand(ID_EDIT_UNDO);
    // Typing over the selection was two undo steps: the deletion and the character.
    EXPECT_EQ(doc.Text(), "x" + a + "z");
    state.OnKeyCommand(ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), "xz");
    state.OnKeyCommand(ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), "xyz");
    EXPECT_EQ(doc.UndoList().size(), undoBefore);
}

TEST_F(ViewStateTest, DoubleClickSelectsAWordOfOneClass) {
    const std::string kanji = Sj("漢字"), kana = Sj("かな"), wide = Sj("　");
    // "ab cd漢字かな　x"
    doc.InsertText({0, 0}, "ab cd" + kanji + kana + wide + "x");
    struct Case {
        int32_t column;
        ScreenPos start, end;
    };
    for (const Case& c : std::vector<Case>{
             {0, {0, 0}, {2, 0}},
             {2, {0, 0}, {2, 0}},    // on the space: the word before it
             {4, {3, 0}, {5, 0}},
             {6, {5, 0}, {9, 0}},    // second byte of a kanji: the kanji run
             {9, {9, 0}, {13, 0}},   // kana
             {13, {9, 0}, {13, 0}},  // the full-width space: the word before it
             {15, {15, 0}, {16, 0}},
             {16, {15, 0}, {16, 0}},  // the end: the character before it
         }) {
        state.SelectWordAt({c.column, 0});
        ScreenPos start, end;
        state.GetSelection(start, end);
        EXPECT_EQ(start, c.start) << c.column;
        EXPECT_EQ(end, c.end) << c.column;
        EXPECT_EQ(state.m_ptCaret, c.end);
        EXPECT_TRUE(state.InWordMode());
    }
    state.SelectWordAt({6, 0});
    state.ExtendWordSelection({10, 0});
    ScreenPos start, end;
    state.GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{5, 0}));
    EXPECT_EQ(end, (ScreenPos{13, 0}));
    state.ExtendWordSelection({0, 0});
    state.GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{0, 0}));
    EXPECT_EQ(end, (ScreenPos{9, 0}));  // the double-clicked word stays in
}

TEST_F(ViewStateTest, RowModeAndSelectAll) {
    doc.InsertText({0, 0}, "ab\r\ncd\r\nef");
    state.SelectRows(1, 1);
    ScreenPos start, end;
    state.GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{0, 1}));
    EXPECT_EQ(end, (ScreenPos{0, 2}));
    state.SelectRows(2, 0);
    state.GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{0, 0}));
    EXPECT_EQ(end, (ScreenPos{0, 3}));
    state.OnKeyCommand(ID_EDIT_SELECT_ALL);
    state.GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{0, 0}));
    EXPECT_EQ(end, (ScreenPos{0, 3}));
    state.OnKeyCommand(ID_EDIT_CUT);
    EXPECT_EQ(doc.Text(), "");
    EXPECT_EQ(clipboard.text, "ab\r\ncd\r\nef");
}

TEST_F(ViewStateTest, ClickHitsTheNearestCellBoundary) {
    state.m_ptTopLeft = {8, 10};
    struct Case {
        int x, y;
        ScreenPos cell;
    };
    // Cell width 10, line height 16; the margin cell is x 0 to 9, column 8 is x 10 to 19.
    for (const Case& c : std::vector<Case>{{0, 0, {8, 10}}, {14, 0, {8, 10}}, {15, 17, {9, 11}}, {24, 31, {9, 11}}, {25, 0, {10, 10}}})
        EXPECT_EQ(state.CellFromPoint(c.x, c.y, 10, 16), c.cell) << c.x << "," << c.y;
}

// A view that colours like a macro view: keyword runs, and a break point on row 1.
class ColouringState : public CComViewState {
  public:
    using CComViewState::CComViewState;
    int GetLineColorKind(int32_t row) const override { return row == 1 ? EDITCOLOR_BREAKPOINT : 0; }
    bool IsSyntaxColored() const override { return true; }
    void GetColorRuns(std::string_view, std::vector<int32_t>& starts, std::vector<int>& kinds) const override {
        starts = {2, 5, 7};
        kinds = {EDITCOLOR_KEYWORD, EDITCOLOR_NORMAL, EDITCOLOR_STRING, 0};
    }
};

TEST_F(ViewStateTest, RowLayoutCutsRunsAndFindsControlBytes) {
    const std::string a = Sj("あ");
    // 0x01 at 0, "あ" at 1-2 (its trail byte 0xA0 is no control byte), 0x7F at 3, 0x1E at 4, 0x1F at 5.
    const std::string text = std::string("\x01") + a + "\x7F\x1E\x1F" + "ab";
    RowLayout out;
    state.LayoutRow(0, text, EDITCOLOR_CURLINE, 0, -1, out);
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].kind, EDITCOLOR_CURLINE);
    EXPECT_EQ(out.runs[0].length, 8);
    std::string glyphs;
    for (const ControlCell& c : out.controls) glyphs += std::to_string(c.column) + c.glyph;
    EXPECT_EQ(glyphs, "0A3?4~5_");
    // From a later column the earlier control cells are not drawn again.
    state.LayoutRow(0, text, EDITCOLOR_NORMAL, 3, 5, out);
    glyphs.clear();
    for (const ControlCell& c : out.controls) glyphs += std::to_string(c.column) + c.glyph;
    EXPECT_EQ(glyphs, "3?4~");

    ColouringState colouring(doc);
    const std::string line = "abcdefghij";
    struct Case {
        int32_t row, from, to;
        int kind;
        std::vector<ColorRun> runs;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, -1, EDITCOLOR_NORMAL, {{0, 2, 1}, {2, 3, 5}, {5, 2, 1}, {7, 3, 6}}},
             {0, 3, 8, EDITCOLOR_NORMAL, {{3, 2, 5}, {5, 2, 1}, {7, 1, 6}}},
             {1, 0, -1, EDITCOLOR_NORMAL, {{0, 10, EDITCOLOR_BREAKPOINT}}},   // a break point beats keywords
             {1, 4, 6, EDITCOLOR_SELECTION, {{4, 2, EDITCOLOR_SELECTION}}},  // the selection beats both
         }) {
        colouring.LayoutRow(c.row, line, c.kind, c.from, c.to, out);
        ASSERT_EQ(out.runs.size(), c.runs.size()) << c.row << " " << c.from;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(out.runs[i].column, c.runs[i].column) << i;
            EXPECT_EQ(out.runs[i].length, c.runs[i].length) << i;
            EXPECT_EQ(out.runs[i].kind, c.runs[i].kind) << i;
        }
    }
}

}  // namespace
