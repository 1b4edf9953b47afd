// Thousands of random edits against a plain model of the text (a vector of lines), each checked at
// once; then every action undone back to the start and redone, with the modified mark checked at every
// step and a save in the middle.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/com_doc.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::codepage::CharLength;

// The plain text that the document is compared with. There is at least one line at any time, so
// the empty text is one empty line. Line ends are not stored in the lines, and a TextPos, written
// {offset, line}, counts bytes within its line.
struct Model {
    std::vector<std::string> lines{""};

    // CR LF goes between lines and not after the last, so the lines "a" and "" give "a\r\n".
    std::string Text() const {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) text += "\r\n";
            text += lines[i];
        }
        return text;
    }
    // The character boundaries of a line, found from its start.
    std::vector<int32_t> Boundaries(int32_t line) const {
        std::vector<int32_t> at;
        const std::string& t = lines[static_cast<std::size_t>(line)];
        std::size_t i = 0;
        while (true) {
            at.push_back(static_cast<int32_t>(i));
            if (i >= t.size()) break;
            i += CharLength(t, i);
        }
        return at;
    }
    void Insert(TextPos& pos, const std::string& text) {
        std::string& line = lines[static_cast<std::size_t>(pos.line)];
        std::string tail = line.substr(static_cast<std::size_t>(pos.offset));
        line.resize(static_cast<std::size_t>(pos.offset));
        std::size_t i = 0;
        while (true) {
            const std::size_t cr = text.find("\r\n", i);
            lines[static_cast<std::size_t>(pos.line)] += text.substr(i, cr == std::string::npos ? std::string::npos : cr - i);
            if (cr == std::string::npos) break;
            // This may move the strings in memory, so the reference taken above is dead from here
            // on and the line is looked up by index.
            lines.insert(lines.begin() + pos.line + 1, std::string());
            ++pos.line;
            i = cr + 2;
        }
        pos.offset = static_cast<int32_t>(lines[static_cast<std::size_t>(pos.line)].size());
        lines[static_cast<std::size_t>(pos.line)] += tail;
    }
    // Needs a at or before b. From "abc" and "de", erasing {1, 0} to {1, 1} leaves "ae".
    void Erase(TextPos a, TextPos b) {
        std::string& first = lines[static_cast<std::size_t>(a.line)];
        // Copied before the resize, which would cut the tail off when both ends lie in one line.
        const std::string tail = lines[static_cast<std::size_t>(b.line)].substr(static_cast<std::size_t>(b.offset));
        first.resize(static_cast<std::size_t>(a.offset));
        first += tail;
        lines.erase(lines.begin() + a.line + 1, lines.begin() + b.line + 1);
    }
};

// Runs the same edits on doc and model. Positions are drawn from the model, so an edit starts at a
// character boundary of the text both should hold.
class RandomEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        // Narrow rows, so that nearly every edit re-wraps something.
        g_nMarginNormal = 16;
        g_nMarginQuote = 20;
        g_nTabSpace = 4;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = true;
        g_strQuotePrefix = ">";
        // Comes after the settings, so that the new document starts out under them.
        doc.OnNewDocument();
    }

    TextPos RandomPos() {
        const int32_t line = static_cast<int32_t>(rng() % model.lines.size());
        const std::vector<int32_t> at = model.Boundaries(line);
        return {at[rng() % at.size()], line};
    }
    std::string RandomPiece() {
        static const std::vector<std::string> pieces = {
            "a", "b", "z", "0", " ", "\t", ">", "(^_^)", Sj("あ"), Sj("ア"), Sj("漢"), Sj("。"), Sj("「"), Sj("、"), "\r\n",
            // A lone lead byte and a byte that is no CP932 character.
            "\x81", "\xFD"};
        return pieces[rng() % pieces.size()];
    }
    static std::string Sj(const char* utf8) { return platform::codepage::FromUtf8(utf8); }

    // Wraps the lines afresh and compares the result with the breaks and row numbers the document
    // kept up edit by edit. An ASSERT leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void CheckRows() {
        int32_t row = 0;
        std::vector<uint32_t> breaks;
        for (int32_t n = 0; n < doc.LineCount(); ++n) {
            ASSERT_EQ(doc.FirstRow(n), row) << "line " << n;
            const CComLine& line = doc.Line(n);
            FindWrapPoint(line.Text(), breaks, g_nMarginNormal, g_nMarginQuote, g_strQuotePrefix, g_nTabSpace, true,
                          true, true);
            ASSERT_EQ(line.Breaks(), breaks) << "line " << n << " was not re-wrapped";
            row += line.RowCount();
        }
        ASSERT_EQ(doc.TotalRows(), row);
    }

    // One random edit on both; false when the edit was one that changes nothing.
    bool Step() {
        // Out of 100: 40 typed characters, 20 backspaces, 15 deletes, 13 insertions of several
        // pieces and 12 range deletions.
        const unsigned kind = rng() % 100;
        TextPos pos = RandomPos();
        if (kind < 40) {
            std::string piece = RandomPiece();
            // TypeChar takes a single character, with '\n' for a line break. This must precede the
            // size test below, or CR LF would be packed as a two-byte character. The five-byte
            // "(^_^)" is cut to "(".
            if (piece == "\r\n") piece = "\n";
            if (piece.size() > 2) piece = piece.substr(0, 1);
            const uint32_t ch = piece.size() == 2 ? PackChar(static_cast<uint8_t>(piece[0]), static_cast<uint8_t>(piece[1]))
                                                  : static_cast<uint8_t>(piece[0]);
            const TextPos caret = doc.TypeChar(pos, ch);
            // Insert moves pos, so the document has to be given the old position first; afterwards
            // pos is the expected caret.
            model.Insert(pos, piece == "\n" ? "\r\n" : piece);
            EXPECT_EQ(caret, pos);
            return true;
        }
        if (kind < 60) {
            if (pos.offset == 0 && pos.line == 0) {
                EXPECT_EQ(doc.Backspace(pos), pos);
                return false;
            }
            TextPos from = pos;
            if (pos.offset == 0) {
                // At column 0 the line break before it goes, joining this line to the end of the
                // previous one.
                from = {static_cast<int32_t>(model.lines[static_cast<std::size_t>(pos.line - 1)].size()), pos.line - 1};
            } else {
                const std::vector<int32_t> at = model.Boundaries(pos.line);
                // pos is itself a boundary and not the first, so there is one before it to step
                // back to.
                from.offset = *(std::find(at.begin(), at.end(), pos.offset) - 1);
            }
            EXPECT_EQ(doc.Backspace(pos), from);
            model.Erase(from, pos);
            return true;
        }
        if (kind < 75) {
            const std::string& line = model.lines[static_cast<std::size_t>(pos.line)];
            const bool atEnd = pos.offset == static_cast<int32_t>(line.size());
            if (atEnd && pos.line == static_cast<int32_t>(model.lines.size()) - 1) {
                EXPECT_EQ(doc.DeleteChar(pos), pos);
                return false;
            }
            // At a line's end the character deleted is the line break, so the range runs to the
            // start of the next line.
            const TextPos to = atEnd ? TextPos{0, pos.line + 1}
                                     : TextPos{pos.offset + static_cast<int32_t>(CharLength(line, static_cast<std::size_t>(pos.offset))), pos.line};
            EXPECT_EQ(doc.DeleteChar(pos), pos);
            model.Erase(pos, to);
            return true;
        }
        if (kind < 88) {
            std::string text;
            const unsigned n = 1 + rng() % 8;
            for (unsigned i = 0; i < n; ++i) text += RandomPiece();
            const TextPos caret = doc.InsertText(pos, text);
            model.Insert(pos, text);
            EXPECT_EQ(caret, pos);
            return true;
        }
        TextPos end = RandomPos();
        // The two positions are drawn independently, while Erase needs them in text order.
        if (end.line < pos.line || (end.line == pos.line && end.offset < pos.offset)) std::swap(pos, end);
        if (pos == end) return false;
        EXPECT_EQ(doc.DeleteText(pos, end), pos);
        model.Erase(pos, end);
        return true;
    }

    // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
    std::mt19937 rng{20240611};
    Model model;
    CComDoc doc;
    kvtest::TempFolder folder{"editor_random"};
};

TEST_F(RandomEditTest, EditsUndoneAndRedoneMatchTheModel) {
    constexpr int kSteps = 3000;
    // states[k] is the text after k edits that changed something, with states[0] the empty start.
    std::vector<std::string> states{model.Text()};
    int saved = 0;
    for (int step = 0; static_cast<int>(states.size()) <= kSteps; ++step) {
        // An edit without effect must add no state, as the undo loop expects one action per state.
        if (!Step()) continue;
        ASSERT_EQ(doc.Text(), model.Text()) << "after step " << step;
        ASSERT_TRUE(doc.IsModified());
        states.push_back(model.Text());
        if (states.size() % 200 == 0) {
            ASSERT_NO_FATAL_FAILURE(CheckRows());
        }
        if (states.size() == kSteps / 2) {
            ASSERT_TRUE(doc.OnSaveDocument(folder / "saved.txt"));
            // The save happens when 1500 states exist, so saved is 1499. From then on that state
            // alone counts as unmodified, and even the empty start is a modified text.
            saved = static_cast<int>(states.size()) - 1;
        }
    }
    ASSERT_NO_FATAL_FAILURE(CheckRows());

    // The document stands at state 3000, so the first undo leads to 2999.
    for (int state = kSteps - 1; state >= 0; --state) {
        ASSERT_TRUE(doc.CanUndo());
        doc.Replay(false, {0, 0});
        ASSERT_EQ(doc.Text(), states[static_cast<std::size_t>(state)]) << "undo back to state " << state;
        ASSERT_EQ(doc.IsModified(), state != saved) << "undo back to state " << state;
        if (state % 250 == 0) {
            ASSERT_NO_FATAL_FAILURE(CheckRows());
        }
    }
    // Exactly 3000 undos must use up the history, so typed characters may not be merged into one
    // action.
    EXPECT_FALSE(doc.CanUndo());
    for (int state = 1; state <= kSteps; ++state) {
        ASSERT_TRUE(doc.CanRedo());
        doc.Replay(true, {0, 0});
        ASSERT_EQ(doc.Text(), states[static_cast<std::size_t>(state)]) << "redo to state " << state;
        ASSERT_EQ(doc.IsModified(), state != saved) << "redo to state " << state;
    }
    EXPECT_FALSE(doc.CanRedo());
    ASSERT_NO_FATAL_FAILURE(CheckRows());
}

}  // namespace
