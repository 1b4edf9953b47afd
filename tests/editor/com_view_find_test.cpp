// Find and replace in the editor without a window: the document's search over lines, double-byte
// characters and wrapped rows, find next and previous from the selection, and replace and Replace All
// with their undo.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/find_state.h"
#include "editor/com_view_state.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace {

std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// Records what the view is told.
class FindingState : public CComViewState {
  public:
    using CComViewState::CComViewState;
    std::vector<std::string> notFound;
    std::vector<int32_t> foundRows;
    int replaced = 0;

  protected:
    void OnTextNotFound(std::string_view text) override { notFound.emplace_back(text); }
    void OnFound(int32_t row) override { foundRows.push_back(row); }
    void OnReplaced() override { ++replaced; }
};

class FindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 20;
        g_nMarginQuote = 20;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = false;
        doc.OnNewDocument();
        g_strFindText.clear();
        g_strReplaceText.clear();
        g_bFindDown = true;
        g_bFindMatchCase = false;
    }
    void SetText(const std::string& text) {
        doc.OnNewDocument();
        doc.InsertText({0, 0}, text);
    }
    // The line and offset of a hit's start, and its length in bytes on that line.
    struct Where {
        int32_t line;
        int32_t offset;
        friend bool operator==(const Where&, const Where&) = default;
    };
    std::optional<Where> Find(const std::string& text, bool down, bool matchCase, bool skip, TextPos from) {
        const std::optional<FindHit> hit = doc.FindInDocument(text, down, matchCase, skip, doc.ScreenFromPosition(from));
        if (!hit) return std::nullopt;
        const TextPos a = doc.PositionFromScreen(0, -1, hit->start.column, hit->start.row);
        const TextPos b = doc.PositionFromScreen(1, -1, hit->end.column, hit->end.row);
        EXPECT_EQ(a.line, b.line);
        EXPECT_EQ(b.offset - a.offset, static_cast<int32_t>(text.size())) << text;
        return Where{a.line, a.offset};
    }

    CComDoc doc;
    FindingState state{doc};
};

TEST_F(FindTest, TheDocumentsSearchKeepsToCharactersLinesAndItsDirection) {
    // "ア" is 0x83 0x41 and "ヂ" 0x83 0x61: their trail bytes read as "A" and "a". "表" ends in 0x5C.
    const std::string a = Sj("ア"), di = Sj("ヂ"), hyo = Sj("表");
    SetText("abc xx abc\r\n" + a + di + "A\r\n" + hyo + "\\\r\nshort\r\nABC");
    struct Case {
        const char* name;
        std::string text;
        bool down, matchCase, skip;
        TextPos from;
        std::optional<Where> hit;
    };
    const std::vector<Case> cases = {
        {"down from the start", "abc", true, true, false, {0, 0}, Where{0, 0}},
        {"down, a hit at the start skipped", "abc", true, true, true, {0, 0}, Where{0, 7}},
        {"down past the line's hits", "abc", true, true, false, {8, 0}, std::nullopt},
        {"down without case reaches the capitals", "abc", true, false, false, {8, 0}, Where{4, 0}},
        {"up from a line's end finds earlier in it", "abc", false, true, false, {10, 0}, Where{0, 7}},
        {"up, a hit at the start skipped", "abc", false, true, true, {7, 0}, Where{0, 0}},
        {"up from the top: no wrap", "abc", false, false, true, {0, 0}, std::nullopt},
        {"down from the end: no wrap", "ABC", true, true, true, {0, 4}, std::nullopt},
        {"capitals find small letters", "ABC", true, false, false, {0, 0}, Where{0, 0}},
        {"never on a trail byte", "A", true, true, false, {0, 1}, Where{1, 4}},
        {"never on a trail byte, without case", "a", true, false, false, {0, 1}, Where{1, 4}},
        {"no backslash in the middle of a kanji", "\\", true, true, false, {0, 2}, Where{2, 2}},
        {"a double-byte character is not folded", a, true, false, true, {0, 1}, std::nullopt},
        {"a double-byte character finds itself", di, true, true, false, {0, 1}, Where{1, 2}},
        {"a text longer than the start line", "shorter", true, true, false, {0, 3}, std::nullopt},
        {"up from the end finds the last", "abc", false, false, false, {3, 4}, Where{4, 0}},
        {"an empty text finds nothing", "", true, false, false, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.text, c.down, c.matchCase, c.skip, c.from), c.hit) << c.name;
}

TEST_F(FindTest, AHitOnAWrappedLineEndsOnTheNextRow) {
    // 20 columns a row: the hit at byte 18 runs into the second row.
    SetText(std::string(18, 'w') + "needle" + std::string(10, 'w'));
    ASSERT_EQ(doc.TotalRows(), 2);
    const std::optional<FindHit> hit = doc.FindInDocument("needle", true, true, false, {0, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->start, (ScreenPos{18, 0}));
    EXPECT_EQ(hit->end, (ScreenPos{4, 1}));
    // Down from the second row it is behind the start: nothing.
    EXPECT_FALSE(doc.FindInDocument("needle", true, true, false, {5, 1}));
    EXPECT_TRUE(doc.FindInDocument("needle", false, true, false, {5, 1}));
}

TEST_F(FindTest, FindNextWalksTheHitsFromTheSelectionAndKeepsItWhenNothingFollows) {
    SetText("one two\r\ntwo one two");
    state.SetCaret({0, 0});
    struct Step {
        bool down;
        bool found;
        ScreenPos start, end;
    };
    for (const Step& s : std::vector<Step>{{true, true, {4, 0}, {7, 0}},
                                           {true, true, {0, 1}, {3, 1}},
                                           {true, true, {8, 1}, {11, 1}},
                                           {true, false, {8, 1}, {11, 1}},  // the selection stays
                                           {false, true, {0, 1}, {3, 1}},
                                           {false, true, {4, 0}, {7, 0}},
                                           {false, false, {4, 0}, {7, 0}}}) {
        EXPECT_EQ(state.FindNext("TWO", s.down, false), s.found);
        ASSERT_TRUE(state.HasSelection());
        ScreenPos start, end;
        state.GetSelection(start, end);
        EXPECT_EQ(start, s.start);
        EXPECT_EQ(end, s.end);
        EXPECT_EQ(state.m_ptCaret, s.start);
    }
    EXPECT_EQ(state.foundRows, (std::vector<int32_t>{0, 1, 1, 1, 0}));
    // With case the capitals are no hit: from the caret, down.
    EXPECT_FALSE(state.FindNext("TWO", true, true));
}

TEST_F(FindTest, FindTextKeepsTheSearchForEveryViewAndReportsAMiss) {
    SetText("alpha beta");
    state.SetCaret({10, 0});
    EXPECT_TRUE(state.FindText("beta", false, true));
    EXPECT_EQ(g_strFindText, "beta");
    EXPECT_FALSE(g_bFindDown);
    EXPECT_TRUE(g_bFindMatchCase);
    EXPECT_TRUE(state.notFound.empty());
    EXPECT_FALSE(state.FindText("gamma", true, false));
    EXPECT_EQ(state.notFound, (std::vector<std::string>{"gamma"}));
    EXPECT_EQ(g_strFindText, "gamma");
    EXPECT_TRUE(g_bFindDown);
    // The hit before stays selected.
    EXPECT_EQ(state.GetSelectedText(), "beta");
}

TEST_F(FindTest, ReplaceFirstSelectsAHitThenReplacesItInOneUndoStep) {
    SetText("cat dog cat");
    // A selection that is not a hit: the next hit is selected, nothing replaced.
    state.SetSelection({0, 0}, {2, 0});
    state.SetCaret({2, 0});
    EXPECT_FALSE(state.ReplaceText("cat", true, true, "cow"));
    EXPECT_EQ(doc.Text(), "cat dog cat");
    EXPECT_EQ(state.GetSelectedText(), "cat");
    EXPECT_EQ(state.m_ptCaret, (ScreenPos{8, 0}));
    EXPECT_EQ(g_strReplaceText, "cow");
    // Now it is: replaced, and the next hit (none after it) looked for.
    EXPECT_TRUE(state.ReplaceText("cat", true, true, "cow"));
    EXPECT_EQ(doc.Text(), "cat dog cow");
    EXPECT_EQ(state.replaced, 1);
    // Without a selection the next hit is replaced at once: the search starts at the caret.
    state.DropSelection();
    state.SetCaret({0, 0});
    EXPECT_TRUE(state.ReplaceText("cat", true, true, "ox"));
    EXPECT_EQ(doc.Text(), "ox dog cow");
    // One undo step each.
    state.OnKeyCommand(edit_keys::ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), "cat dog cow");
    state.OnKeyCommand(edit_keys::ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), "cat dog cat");
    // Nothing to replace: reported, nothing changed.
    state.DropSelection();
    EXPECT_FALSE(state.ReplaceText("horse", true, true, "x"));
    EXPECT_EQ(state.notFound, (std::vector<std::string>{"horse"}));
    EXPECT_EQ(doc.Text(), "cat dog cat");
}

TEST_F(FindTest, ReplacingUpwardsNeverFindsTheTextInsideItsReplacement) {
    SetText("a-a");
    state.SetCaret({3, 0});
    EXPECT_TRUE(state.ReplaceText("a", false, true, "aa"));
    EXPECT_EQ(doc.Text(), "a-aa");
    // The next hit up is the first "a", not one inside "aa".
    EXPECT_EQ(state.m_ptCaret, (ScreenPos{0, 0}));
    EXPECT_TRUE(state.ReplaceText("a", false, true, "aa"));
    EXPECT_EQ(doc.Text(), "aa-aa");
}

TEST_F(FindTest, ReplaceAllCoversTheTextOrTheRestFromTheSelectionInOneUndoStep) {
    const std::string text = "a1 a2\r\n" + Sj("ヂ") + "a3\r\na4";
    struct Case {
        const char* name;
        bool select;
        ScreenPos caret;
        int count;
        std::string result;
    };
    for (const Case& c : std::vector<Case>{
             {"the caret in the middle, no selection: the whole text", false, {2, 1}, 4,
              "[a]1 [a]2\r\n" + Sj("ヂ") + "[a]3\r\n[a]4"},
             {"a selection: from its start to the end", true, {3, 0}, 3, "a1 [a]2\r\n" + Sj("ヂ") + "[a]3\r\n[a]4"},
         }) {
        SetText(text);
        state.DropSelection();
        state.SetCaret(c.caret);
        if (c.select) state.SetSelection(c.caret, {1, 1});
        // The replacement holds the text: it is not replaced again.
        EXPECT_EQ(state.ReplaceAll("A", "[a]", false), c.count) << c.name;
        EXPECT_EQ(doc.Text(), c.result) << c.name;
        EXPECT_TRUE(g_bFindDown);
        state.OnKeyCommand(edit_keys::ID_EDIT_UNDO);
        EXPECT_EQ(doc.Text(), text) << c.name;
        state.OnKeyCommand(edit_keys::ID_EDIT_REDO);
        EXPECT_EQ(doc.Text(), c.result) << c.name;
    }
    // Nothing to replace: nothing done, and said so.
    SetText(text);
    const std::size_t records = doc.UndoList().size();
    EXPECT_EQ(state.ReplaceAll("zz", "y", false), 0);
    EXPECT_EQ(state.notFound.back(), "zz");
    EXPECT_EQ(doc.Text(), text);
    EXPECT_EQ(doc.UndoList().size(), records);
}

}  // namespace

namespace {

TEST_F(FindTest, AReplacementThenReplaceAllAreUndoneOneAtATime) {
    SetText(Sj("一行目\r\n"));
    state.SetCaret({0, 1});
    state.InsertText(Sj("日本語のテキストとテキスト"));
    // Down from the end of the text: nothing.
    EXPECT_FALSE(state.FindText(Sj("テキスト"), true, false));
    state.SetCaret({0, 0});
    ASSERT_TRUE(state.FindText(Sj("テキスト"), true, false));
    EXPECT_TRUE(state.ReplaceText(Sj("テキスト"), true, false, Sj("文章")));
    EXPECT_EQ(state.ReplaceAll(Sj("テキスト"), Sj("文章"), false), 1);
    EXPECT_EQ(doc.Text(), Sj("一行目\r\n日本語の文章と文章"));
    state.OnKeyCommand(edit_keys::ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), Sj("一行目\r\n日本語の文章とテキスト"));
    state.OnKeyCommand(edit_keys::ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), Sj("一行目\r\n日本語のテキストとテキスト"));
}

}  // namespace
