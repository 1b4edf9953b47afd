// The editor document: positions and screen cells, the edits and their hints, undo and redo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/com_doc.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

uint32_t Packed(const std::string& ch) {
    return ch.size() == 2 ? PackChar(static_cast<uint8_t>(ch[0]), static_cast<uint8_t>(ch[1])) : static_cast<uint8_t>(ch[0]);
}

// Records every hint it is told.
class RecordingView : public platform::View {
  public:
    void OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject* object) override {
        hints.push_back(hint);
        if (auto* edit = dynamic_cast<CEditHint*>(object)) edits.push_back(*edit);
    }
    std::vector<std::intptr_t> hints;
    std::vector<CEditHint> edits;
};

class DocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 70;
        g_nMarginQuote = 78;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = true;
        g_strQuotePrefix = ">";
        doc.OnNewDocument();
        doc.AddView(&view);
    }
    // The document as opened from a file of these bytes: not modified, no undo records.
    void Load(const std::string& bytes) {
        const std::string path = folder / "load.txt";
        kvtest::WriteFileBytes(path, bytes);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_FALSE(doc.CanUndo());
    }

    kvtest::TempFolder folder{"editor_doc"};
    CComDoc doc;
    RecordingView view;
};

TEST_F(DocTest, PositionsAndScreenCells) {
    const std::string a = Sj("あ");
    doc.InsertText({0, 0}, "x" + a + "\ty\r\n" + std::string(75, 'b') + "\r\nlast");
    ASSERT_EQ(doc.LineCount(), 3);
    ASSERT_EQ(doc.TotalRows(), 4);
    EXPECT_EQ(doc.FirstRow(2), 3);

    struct Case {
        int mode;
        ScreenPos cell;
        TextPos pos;
    };
    for (const Case& c : std::vector<Case>{
             {-1, {2, 0}, {1, 0}},    // the second byte of a double-byte character: its first byte
             {0, {2, 0}, {1, 0}},     // a range start there too
             {1, {2, 0}, {3, 0}},     // a range end takes the whole character
             {-1, {5, 0}, {3, 0}},    // inside the tab: before it
             {1, {5, 0}, {4, 0}},     // range end inside the tab: behind it
             {-1, {9, 0}, {5, 0}},    // behind the tab
             {-1, {99, 0}, {5, 0}},   // past the line's end
             {-1, {0, 2}, {70, 1}},   // the second row of a wrapped line
             {-1, {99, 1}, {69, 1}},  // past the end of a wrapped row: its last character
             {-1, {2, 99}, {2, 2}},   // past the last row: the last row
             {1, {2, 99}, {4, 2}},    // range end past the last row: the end of the text
             {-1, {-5, -5}, {0, 0}},
         }) {
        EXPECT_EQ(doc.PositionFromScreen(c.mode, -1, c.cell.column, c.cell.row), c.pos)
            << c.mode << " " << c.cell.column << "/" << c.cell.row;
        // A hint anywhere gives the same line.
        EXPECT_EQ(doc.PositionFromScreen(c.mode, 2, c.cell.column, c.cell.row), c.pos);
    }
    EXPECT_EQ(doc.ScreenFromPosition({70, 1}), (ScreenPos{0, 2}));
    EXPECT_EQ(doc.ScreenFromPosition({2, 0}), (ScreenPos{1, 0}));  // inside a character: its start
    EXPECT_EQ(doc.ScreenFromPosition({99, 99}), (ScreenPos{4, 3}));
    EXPECT_EQ(doc.SnapScreenPosition({2, 0}), (ScreenPos{1, 0}));
    EXPECT_EQ(doc.GetRowText(0), "x" + a + "     y");
    EXPECT_EQ(doc.GetRowTail(0), "x" + a + "\ty");
    EXPECT_EQ(doc.GetRowText(99), "");
    EXPECT_TRUE(doc.IsLastRowOfLine(2));
    EXPECT_FALSE(doc.IsLastRowOfLine(1));
    EXPECT_EQ(doc.GetTextRange({0, 3}, {2, 3}), "la");
    EXPECT_EQ(doc.GetTextRange({0, 0}, {2, 3}), "");  // two lines
}

TEST_F(DocTest, CopyText) {
    doc.InsertText({0, 0}, "ab\r\ncd\r\n\r\nef");
    struct Case {
        TextPos start, end;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{{1, 0}, {1, 1}, "b\r\nc"},
                                            {{0, 0}, {0, 2}, "ab\r\ncd\r\n"},
                                            {{0, 0}, {2, 3}, "ab\r\ncd\r\n\r\nef"},
                                            {{1, 1}, {1, 0}, "b\r\nc"},  // given the wrong way round
                                            {{9, 9}, {99, 99}, ""}}) {
        const GlobalText text = doc.CopyTextToGlobal(c.start, c.end);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
    }
    EXPECT_EQ(*doc.GetAllText(), "ab\r\ncd\r\n\r\nef");
}

TEST_F(DocTest, EnterBackspaceDeleteAndInsert) {
    doc.InsertText({0, 0}, "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5");
    // Enter at the end of the last line adds an empty line; the caret goes to it.
    EXPECT_EQ(doc.TypeChar({2, 5}, '\n'), (TextPos{0, 6}));
    EXPECT_EQ(doc.LineCount(), 7);
    EXPECT_EQ(doc.Line(6).Text(), "");
    // Enter inside a line moves the tail to a new line.
    EXPECT_EQ(doc.TypeChar({1, 0}, '\n'), (TextPos{0, 1}));
    EXPECT_EQ(doc.Line(0).Text(), "l");
    EXPECT_EQ(doc.Line(1).Text(), "0");
    // Backspace at the start of line 5 joins it to line 4; the caret stands where line 4 ended.
    EXPECT_EQ(doc.Backspace({0, 5}), (TextPos{2, 4}));
    EXPECT_EQ(doc.Line(4).Text(), "l3l4");
    // Delete at a line's end joins the next line.
    EXPECT_EQ(doc.DeleteChar({4, 4}), (TextPos{4, 4}));
    EXPECT_EQ(doc.Line(4).Text(), "l3l4l5");
    // At the very start and the very end nothing happens and nothing is recorded.
    const std::size_t records = doc.UndoList().size();
    EXPECT_EQ(doc.Backspace({0, 0}), (TextPos{0, 0}));
    EXPECT_EQ(doc.DeleteChar({0, doc.LineCount() - 1}), (TextPos{0, doc.LineCount() - 1}));
    EXPECT_EQ(doc.UndoList().size(), records);
    EXPECT_EQ(doc.TotalRows(), doc.LineCount());
}

TEST_F(DocTest, DeleteAcrossLinesAndInsertTwoLines) {
    doc.InsertText({0, 0}, "line0\r\nline1\r\nline2\r\nline3\r\nline4");
    EXPECT_EQ(doc.DeleteText({2, 1}, {3, 3}), (TextPos{2, 1}));
    EXPECT_EQ(doc.Text(), "line0\r\nlie3\r\nline4");
    doc.DeleteContents();
    doc.InsertText({0, 0}, "xy");
    EXPECT_EQ(doc.InsertText({1, 0}, "a\r\nb"), (TextPos{1, 1}));
    EXPECT_EQ(doc.Text(), "xa\r\nby");
    // A lone CR ends a line as well, and the byte after it is kept.
    doc.InsertText({0, 1}, "p\rq");
    EXPECT_EQ(doc.Text(), "xa\r\np\r\nqby");
    EXPECT_EQ(doc.TotalRows(), 3);
}

TEST_F(DocTest, IndentAndUnindent) {
    doc.InsertText({0, 0}, "a\r\n\r\n  b\r\nc");
    // The range ends at offset 0 of line 3: that line is left alone; the empty line gets no tab.
    doc.IndentLines(0, {0, 3});
    EXPECT_EQ(doc.Text(), "\ta\r\n\r\n\t  b\r\nc");
    doc.UnindentLines(0, {1, 3});
    EXPECT_EQ(doc.Text(), "a\r\n\r\n  b\r\nc");
    // One undo puts every removed indent back.
    doc.Replay(false, {0, 0});
    EXPECT_EQ(doc.Text(), "\ta\r\n\r\n\t  b\r\nc");
    // With a tab width below 4 the undo of an indent still takes away just the tab.
    g_nTabSpace = 2;
    doc.RewrapAll();
    doc.Replay(false, {0, 0});
    EXPECT_EQ(doc.Text(), "a\r\n\r\n  b\r\nc");
}

TEST_F(DocTest, MoveText) {
    doc.InsertText({0, 0}, "abc\r\ndef\r\nghi");
    // Forward: the selection "bc", CR LF, "d" goes behind "g".
    auto moved = doc.MoveText({1, 2}, {1, 0}, {1, 1});
    EXPECT_EQ(doc.Text(), "aef\r\ngbc\r\ndhi");
    EXPECT_EQ(moved.first, (TextPos{1, 1}));
    EXPECT_EQ(moved.second, (TextPos{1, 2}));
    // One undo takes the whole move back.
    doc.Replay(false, {0, 0});
    EXPECT_EQ(doc.Text(), "abc\r\ndef\r\nghi");
    // Backward.
    moved = doc.MoveText({0, 0}, {1, 2}, {3, 2});
    EXPECT_EQ(doc.Text(), "hiabc\r\ndef\r\ng");
    EXPECT_EQ(moved.first, (TextPos{0, 0}));
    EXPECT_EQ(moved.second, (TextPos{2, 0}));
}

TEST_F(DocTest, HintsOfTyping) {
    doc.InsertText({0, 0}, std::string(69, 'a'));
    view.edits.clear();
    doc.TypeChar({69, 0}, 'b');
    ASSERT_EQ(view.edits.size(), 1u);
    EXPECT_EQ(view.edits[0].m_nKind, EDITHINT_ROWS);
    EXPECT_EQ(view.edits[0].m_nColumn, 69);
    // The 71st column starts a second row: the caret moved to another row, so the whole view.
    doc.TypeChar({70, 0}, 'c');
    EXPECT_EQ(view.edits[1].m_nKind, EDITHINT_LAYOUT);
    EXPECT_EQ(doc.TotalRows(), 2);
}

// The repaint each edit asks for: never less than what changed on the screen.
TEST_F(DocTest, HintTable) {
    struct Case {
        const char* name;
        std::string text;
        void (*edit)(CComDoc&);
        CEditHint hint;
    };
    const std::string full = std::string(60, 'a') + " " + std::string(9, 'b');
    const std::vector<Case> cases = {
        {"typing inside a row", "abc", [](CComDoc& d) { d.TypeChar({1, 0}, 'x'); }, {EDITHINT_ROWS, 1, 0, 0}},
        {"typing that wraps the line behind the caret", full,
         [](CComDoc& d) { d.TypeChar({30, 0}, 'c'); }, {EDITHINT_ROW_RELAYOUT, 30, 0, 1}},
        {"typing that carries the caret to the next row", std::string(70, 'a'),
         [](CComDoc& d) { d.TypeChar({70, 0}, 'b'); }, {EDITHINT_LAYOUT, 70, 0, 0}},
        {"Enter", "abc", [](CComDoc& d) { d.TypeChar({1, 0}, '\n'); }, {EDITHINT_LAYOUT, 1, 0, 0}},
        {"Backspace inside a row", "abc", [](CComDoc& d) { d.Backspace({2, 0}); }, {EDITHINT_ROWS, 1, 0, 0}},
        {"Backspace joining lines", "ab\r\ncd", [](CComDoc& d) { d.Backspace({0, 1}); }, {EDITHINT_LAYOUT, 2, 0, 0}},
        {"Delete inside a row", "abc", [](CComDoc& d) { d.DeleteChar({1, 0}); }, {EDITHINT_ROWS, 1, 0, 0}},
        {"Delete joining lines", "ab\r\ncd", [](CComDoc& d) { d.DeleteChar({2, 0}); }, {EDITHINT_ROW_RELAYOUT, 2, 0, 0}},
        {"a deletion inside a row", "abcdef", [](CComDoc& d) { d.DeleteText({1, 0}, {4, 0}); }, {EDITHINT_ROWS, 1, 0, 0}},
        {"a deletion across lines", "ab\r\ncd\r\nef", [](CComDoc& d) { d.DeleteText({1, 0}, {1, 2}); },
         {EDITHINT_ROW_RELAYOUT, 1, 0, 0}},
        {"an insertion of lines", "abc", [](CComDoc& d) { d.InsertText({1, 0}, "x\r\ny"); }, {EDITHINT_ROW_RELAYOUT, 1, 0, 0}},
        {"an indent", "abc", [](CComDoc& d) { d.IndentLines(0, {3, 0}); }, {EDITHINT_LAYOUT, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Load(c.text);
        view.edits.clear();
        c.edit(doc);
        ASSERT_EQ(view.edits.size(), 1u) << c.name;
        const CEditHint& got = view.edits[0];
        EXPECT_EQ(got.m_nKind, c.hint.m_nKind) << c.name;
        EXPECT_EQ(got.m_nColumn, c.hint.m_nColumn) << c.name;
        EXPECT_EQ(got.m_nRow, c.hint.m_nRow) << c.name;
        EXPECT_EQ(got.m_nRows, c.hint.m_nRows) << c.name;
    }
}

struct UndoCase {
    const char* name;
    void (*edit)(CComDoc&);
};

TEST_F(DocTest, UndoTable) {
    const std::string kanji = Sj("漢");
    const std::vector<UndoCase> cases = {
        {"typed characters", [](CComDoc& d) { d.TypeChar(d.TypeChar(d.TypeChar({1, 1}, 'x'), 'y'), '\n'); }},
        {"a double-byte character", [](CComDoc& d) { d.TypeChar({0, 0}, Packed(Sj("漢"))); }},
        {"backspace joins lines", [](CComDoc& d) { d.Backspace({0, 2}); }},
        {"backspace of a double-byte character", [](CComDoc& d) { d.Backspace({2, 2}); }},
        {"delete joins lines", [](CComDoc& d) { d.DeleteChar({5, 0}); }},
        {"a deletion across lines", [](CComDoc& d) { d.DeleteText({1, 0}, {1, 2}); }},
        {"a deletion of 40,000 bytes", [](CComDoc& d) { d.DeleteText({0, 0}, {0, 4}); }},
        {"an insertion of lines", [](CComDoc& d) { d.InsertText({2, 1}, "p\r\nq\r\n"); }},
        {"an indent", [](CComDoc& d) { d.IndentLines(0, {0, 4}); }},
        {"an unindent", [](CComDoc& d) { d.UnindentLines(0, {0, 4}); }},
    };
    const std::string start = "hello\r\n  two\r\n" + kanji + "x\r\n" + std::string(40000, 'z') + "\r\nend";
    for (const UndoCase& c : cases) {
        Load(start);
        c.edit(doc);
        const std::string edited = doc.Text();
        ASSERT_NE(edited, start) << c.name;
        EXPECT_TRUE(doc.IsModified());
        while (doc.CanUndo()) doc.Replay(false, {0, 0});
        EXPECT_EQ(doc.Text(), start) << c.name;
        EXPECT_FALSE(doc.IsModified()) << c.name;
        while (doc.CanRedo()) doc.Replay(true, {0, 0});
        EXPECT_EQ(doc.Text(), edited) << c.name;
        EXPECT_TRUE(doc.IsModified()) << c.name;
        EXPECT_EQ(doc.TotalRows(), doc.FirstRow(doc.LineCount() - 1) + doc.Line(doc.LineCount() - 1).RowCount());
    }
}

TEST_F(DocTest, UndoActionsAndTheModifiedMark) {
    // Three typed characters are three actions; after the third undo the document is as it was.
    doc.TypeChar(doc.TypeChar(doc.TypeChar({0, 0}, 'a'), 'b'), 'c');
    doc.Replay(false, {3, 0});
    EXPECT_EQ(doc.Text(), "ab");
    EXPECT_TRUE(doc.IsModified());
    doc.Replay(false, {2, 0});
    doc.Replay(false, {1, 0});
    EXPECT_EQ(doc.Text(), "");
    EXPECT_FALSE(doc.IsModified());
    // A new edit after an undo empties the redo list.
    EXPECT_TRUE(doc.CanRedo());
    doc.TypeChar({0, 0}, 'z');
    EXPECT_FALSE(doc.CanRedo());
    // After a save, undoing anything leaves the document modified.
    doc.SetModifiedFlag(false);
    doc.MarkAllWasModified();
    doc.Replay(false, {1, 0});
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocTest, ReplaceAllIsOneAction) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "cat dog\r\n";
    Load(text);
    for (int line = 0; line < 10; ++line) {
        doc.SetGroupNext(line > 0);
        doc.DeleteText({0, line}, {3, line});
        doc.SetGroupNext(true);
        doc.InsertText({0, line}, "bird");
    }
    doc.SetGroupNext(false);
    const std::string replaced = doc.Text();
    EXPECT_EQ(replaced.find("cat"), std::string::npos);
    doc.Replay(false, {0, 0});
    EXPECT_EQ(doc.Text(), text);
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.IsModified());
    doc.Replay(true, {0, 0});
    EXPECT_EQ(doc.Text(), replaced);
    EXPECT_FALSE(doc.CanRedo());
}

class FakeClipboard : public EditClipboard {
  public:
    bool SetText(std::string_view cp932) override {
        held = std::string(cp932);
        return true;
    }
    GlobalText GetText() override { return held; }
    GlobalText held;
};

TEST_F(DocTest, ClipboardCopyAndPaste) {
    FakeClipboard clipboard;
    EXPECT_FALSE(doc.CopyRangeToClipboard({0, 0}, {1, 0}));  // none registered
    EXPECT_EQ(doc.PasteClipboard({0, 0}), (TextPos{0, 0}));
    EditClipboard::SetCurrent(&clipboard);
    doc.InsertText({0, 0}, "one\r\ntwo");
    ASSERT_TRUE(doc.CopyRangeToClipboard({1, 0}, {2, 1}));
    EXPECT_EQ(*clipboard.held, "ne\r\ntw");
    EXPECT_EQ(doc.PasteClipboard({3, 1}), (TextPos{2, 2}));
    EXPECT_EQ(doc.Text(), "one\r\ntwone\r\ntw");
    // What follows a NUL in the block is not part of its text; an empty block changes nothing.
    clipboard.held = std::string("x\0y", 3);
    doc.PasteClipboard({0, 0});
    EXPECT_EQ(doc.Line(0).Text(), "xone");
    clipboard.held = std::nullopt;
    const std::size_t records = doc.UndoList().size();
    doc.PasteClipboard({0, 0});
    EXPECT_EQ(doc.UndoList().size(), records);
    EditClipboard::SetCurrent(nullptr);
}

TEST_F(DocTest, ForeignPositionsStayInsideTheText) {
    Load("ab\r\n" + Sj("あ"));
    const std::vector<TextPos> wild = {{-5, -5}, {99, 0}, {1, 1}, {0, 99}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 1}};
    for (const TextPos& p : wild) {
        doc.TypeChar(p, 'q');
        doc.Backspace(p);
        doc.DeleteChar(p);
        doc.InsertText(p, "r\r\ns");
        doc.DeleteText(p, {0, 0});
        doc.IndentLines(p.line, p);
        doc.UnindentLines(p.line, p);
        EXPECT_EQ(doc.TotalRows(), doc.LineCount());
    }
    while (doc.CanUndo()) doc.Replay(false, {0, 0});
    EXPECT_EQ(doc.Text(), "ab\r\n" + Sj("あ"));
}

}  // namespace
