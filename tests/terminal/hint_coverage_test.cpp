// Every change of the screen planes and of the ring is covered by a hint before the chunk ends.
//
// The view here repaints exactly what each hint names, from the document as it is when the hint comes,
// into its own copy of the planes and the ring, and scrolls its copy as a window scrolls its pixels.
// At every HINT_TERM_CHUNK_END its copy must equal what the document shows. The chunks are made by a
// small emulator that drives the primitives in random order, in both kinds of cell.
#include <array>
#include <cstring>
#include <random>
#include <sstream>

#include "terminal/global_settings.h"
#include "terminal_test_support.h"

namespace {

using kvtest::RecordingHost;

// Checks the hints of a document by letting a view live on them alone while random operations
// change the screen and the ring. MiniEmulator makes the changes between BeginHintChunk and
// EndHintChunk, the document passes its hints to OnUpdate, and each hint copies or moves only what
// it names. The chunk end hint then compares the whole visible state. The view has to be built and
// added before the changes start, since it begins with a full copy. The two tests at the end show
// that the comparison does notice a change whose hint has not come yet.
class ShadowView : public platform::View {
  public:
    explicit ShadowView(const CKvlDoc& doc)
        : doc_(doc),
          chars_(kPlaneCells),
          attrs_(kPlaneCells),
          flags_(kPlaneCells),
          wide_(kPlaneCells),
          ring_(kRingBytes) {
        // Starts in step with the document, so a difference found later comes from a change made
        // after this point.
        CopyAll();
    }

    void OnUpdate(platform::View*, std::intptr_t value, platform::HintObject*) override {
        const auto hint = static_cast<uint32_t>(value);
        ++hints_;
        // The mask keeps the index within the 16 counters; HintsOf applies the same one, so both
        // reach the same slot.
        ++kinds_[term_hint::Kind(hint) & 0x0F];
        switch (term_hint::Kind(hint)) {
            case HINT_TERM_REDRAW:
                CopyAll();
                break;
            case HINT_TERM_ROW:
                CopyCells(term_hint::RowOf(hint), term_hint::FirstColumnOf(hint),
                          term_hint::EndColumnOf(hint));
                break;
            case HINT_TERM_INVALIDATE_ROWS:
                for (int i = 0; i < term_hint::RowCountOf(hint); ++i) CopyRow(term_hint::RowOf(hint) + i);
                break;
            case HINT_TERM_SCROLL_UP:
            case HINT_TERM_SCROLL_DOWN:
                Scroll(term_hint::RowOf(hint), term_hint::RowCountOf(hint),
                       term_hint::Kind(hint) == HINT_TERM_SCROLL_UP);
                break;
            case HINT_TERM_LINE_TEXT:
            case HINT_TERM_LINE_TEXT_NOW:
                // From the named column to the end of the line, because the hint gives no end; the
                // erase hint below stands for a single byte.
                CopyRingLine(term_hint::RingLineOf(hint), term_hint::RingColumnOf(hint), kRingLineBytes);
                break;
            case HINT_TERM_ERASE_CHAR:
                CopyRingLine(term_hint::RingLineOf(hint), term_hint::RingColumnOf(hint),
                             term_hint::RingColumnOf(hint) + 1);
                break;
            case HINT_TERM_LINES_ADDED: {
                // The view takes the new line count from the document and paints the new last lines.
                const int n = term_hint::CountOf(hint);
                last_ = doc_.Screen().RingLastLine();
                for (int i = std::max(0, last_ - n + 1); i <= last_; ++i) CopyViewLine(i);
                break;
            }
            case HINT_TERM_LINES_DROPPED: {
                // The content moves up with the ring; the lines uncovered at the bottom are painted.
                const int n = term_hint::CountOf(hint);
                // Must be set before the loop, since CopyViewLine finds its slot through top_. The
                // ring copy is stored by slot, so a new top renumbers the lines that stay without
                // moving a byte.
                top_ = doc_.Screen().RingTop();
                last_ = doc_.Screen().RingLastLine();
                for (int i = std::max(0, last_ - n + 1); i <= last_; ++i) CopyViewLine(i);
                break;
            }
            case HINT_TERM_CHUNK_END:
                ++chunks_;
                Check();
                break;
            default:
                ADD_FAILURE() << "unexpected hint " << std::hex << hint;
        }
    }

    // Whether the copy equals the document now; the first difference goes to `where`.
    bool Consistent(std::string* where = nullptr) const {
        // Compares only the rows and columns now on screen, although the copy holds the full
        // planes.
        std::ostringstream out;
        bool same = true;
        for (int row = 0; row < doc_.Screen().ScreenRows() && same; ++row) {
            for (int col = 0; col < doc_.Screen().ScreenColumns(); ++col) {
                const int i = CellIndex(Row(row), Col(col));
                // Only the plane that the current kanji code uses is compared, wide cells for
                // UTF-8 and bytes otherwise; attributes and font classes count in both.
                const bool cellSame = (doc_.IsUtf8() ? wide_[i] == doc_.Screen().RowWide(Row(row))[col]
                                                     : chars_[i] == doc_.Screen().RowChars(Row(row))[col]) &&
                                      attrs_[i] == doc_.Screen().RowAttrs(Row(row))[col] &&
                                      flags_[i] == doc_.Screen().RowFontClasses(Row(row))[col];
                if (!cellSame) {
                    out << "screen cell " << row << "," << col;
                    same = false;
                    break;
                }
            }
        }
        // Comes before the text, because the loop below pairs the lines by number and would
        // compare the wrong ones if the tops differed.
        if (same && (top_ != doc_.Screen().RingTop() || last_ != doc_.Screen().RingLastLine())) {
            out << "ring top/last " << top_ << "/" << last_ << " against " << doc_.Screen().RingTop() << "/"
                << doc_.Screen().RingLastLine();
            same = false;
        }
        for (int line = 0; line <= last_ && same; ++line) {
            // Takes in the full line width, so stale bytes behind the end of the text are found
            // too.
            if (std::memcmp(ViewLine(line), doc_.Screen().GetLineText(RingLine(line)), kRingLineBytes) != 0) {
                out << "ring line " << line << " of " << last_ << ": ["
                    << std::string(ViewLine(line), kRingLineBytes) << "] against ["
                    << std::string(doc_.Screen().GetLineText(RingLine(line)), kRingLineBytes) << "]";
                same = false;
            }
        }
        if (where) *where = out.str();
        return same;
    }

    int Chunks() const { return chunks_; }
    int Hints() const { return hints_; }
    int HintsOf(TermHintKind kind) const { return kinds_[kind & 0x0F]; }

  private:
    // Copies every row the planes can hold, not just the visible ones, so rows or columns that are
    // shown later are already there.
    void CopyAll() {
        for (int row = 0; row < kMaxScreenRows; ++row) CopyRow(row);
        top_ = doc_.Screen().RingTop();
        last_ = doc_.Screen().RingLastLine();
        for (int line = 0; line <= last_; ++line) CopyViewLine(line);
    }
    // `end` is exclusive. Hints may name cells outside the planes: such rows are ignored and
    // columns are clipped, so the copies below stay in bounds. Before the document has planes
    // there is nothing to copy.
    void CopyCells(int row, int first, int end) {
        if (row < 0 || row >= kMaxScreenRows || !doc_.Screen().HasScreenPlanes()) return;
        first = std::max(first, 0);
        end = std::min(end, kMaxScreenColumns);
        if (first >= end) return;
        const int i = CellIndex(Row(row), Col(first));
        const auto n = static_cast<std::size_t>(end - first);
        std::memcpy(&chars_[i], doc_.Screen().RowChars(Row(row)) + first, n);
        std::memcpy(&wide_[i], doc_.Screen().RowWide(Row(row)) + first, n * sizeof(char16_t));
        std::memcpy(&attrs_[i], doc_.Screen().RowAttrs(Row(row)) + first, n);
        std::memcpy(&flags_[i], doc_.Screen().RowFontClasses(Row(row)) + first, n);
    }
    void CopyRow(int row) { CopyCells(row, 0, kMaxScreenColumns); }
    // The hint carries only the first row and the count; the bottom is read from the document, so
    // the hint must arrive while the region it was scrolled in still stands. Rows move within the
    // view's own copy, so a cell that was never painted is carried along and still shows up in the
    // check.
    void Scroll(int row, int n, bool up) {
        const int bottom = doc_.Screen().ScrollBottom();
        const auto move = [&](int to, int from) {
            std::copy_n(chars_.begin() + from * kPlaneStride, kPlaneStride,
                        chars_.begin() + to * kPlaneStride);
            std::copy_n(wide_.begin() + from * kPlaneStride, kPlaneStride, wide_.begin() + to * kPlaneStride);
            std::copy_n(attrs_.begin() + from * kPlaneStride, kPlaneStride,
                        attrs_.begin() + to * kPlaneStride);
            std::copy_n(flags_.begin() + from * kPlaneStride, kPlaneStride,
                        flags_.begin() + to * kPlaneStride);
        };
        // Upwards the rows are moved from the top, so no source is overwritten before it is read.
        // With row 2, n 3 and bottom 10, rows 5 to 9 go to 2 to 6, and 7 to 9 are painted afresh.
        // If n covers the whole range nothing moves and every row of it is painted.
        if (up) {
            for (int r = row; r + n < bottom; ++r) move(r, r + n);
            for (int r = std::max(bottom - n, row); r < bottom; ++r) CopyRow(r);
        } else {
            // Downwards the order is reversed for the same reason: with the same numbers row 6
            // goes to 9 first and row 2 to 5 last, then rows 2 to 4 are painted.
            for (int r = bottom - 1; r - n >= row; --r) move(r, r - n);
            for (int r = row; r < std::min(row + n, bottom); ++r) CopyRow(r);
        }
    }
    // A hint names a line as the document numbers it when the hint is sent.
    void CopyRingLine(int line, int first, int end) {
        // Uses the document's top and not top_: after the ring has dropped lines the two differ
        // until the dropped hint arrives.
        const int slot = (doc_.Screen().RingTop() + line) % kRingLineCount;
        const char* text = doc_.Screen().GetLineText(RingLine(line));
        for (int col = std::max(first, 0); col < std::min(end, kRingLineBytes); ++col)
            ring_[slot * kRingLineBytes + col] = text[col];
    }
    // A line as this view numbers it.
    void CopyViewLine(int line) {
        const int slot = (top_ + line) % kRingLineCount;
        // Translates the view's line into the document's through the slot they share. Adding
        // kRingLineCount keeps the result from going negative: slot 2 with the document's top at 5
        // gives kRingLineCount - 3.
        const int docLine = (slot - doc_.Screen().RingTop() + kRingLineCount) % kRingLineCount;
        std::memcpy(&ring_[slot * kRingLineBytes], doc_.Screen().GetLineText(RingLine(docLine)),
                    kRingLineBytes);
    }
    const char* ViewLine(int line) const { return &ring_[((top_ + line) % kRingLineCount) * kRingLineBytes]; }
    // The failure does not stop the test. The copy is not repaired either, so one missed hint can
    // be reported again by later chunks.
    void Check() {
        std::string where;
        if (!Consistent(&where)) ADD_FAILURE() << "chunk " << chunks_ << " left unpainted: " << where;
    }

    // Held by reference, so the document must outlive the view.
    const CKvlDoc& doc_;
    std::vector<char> chars_;
    std::vector<uint8_t> attrs_;
    std::vector<uint8_t> flags_;
    std::vector<char16_t> wide_;
    std::vector<char> ring_;
    int top_ = 0;
    int last_ = 0;
    int chunks_ = 0;
    int hints_ = 0;
    std::array<int, 16> kinds_{};
};

// Drives the primitives as the emulator does, in random order.
class MiniEmulator {
  public:
    MiniEmulator(CKvlDoc& doc, unsigned seed) : doc_(doc), random_(seed) {}

    // One chunk of received data: hints may be held back until EndHintChunk, which is where the
    // view compares.
    void Chunk(int operations) {
        doc_.Screen().BeginHintChunk();
        for (int i = 0; i < operations; ++i) Step();
        doc_.Screen().EndHintChunk();
    }

  private:
    // Returns 0 to n - 1; n must be above 0.
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    // Writes one character to the ring and one to the screen, as separate steps with their own
    // line ends: the ring line breaks after column 79 even when the screen is 132 wide.
    void Print() {
        const char ch = static_cast<char>('!' + Pick(90));
        doc_.Screen().PutRingByte(ch);
        if (doc_.IsUtf8()) doc_.Screen().PutRingWide(static_cast<char16_t>(u'ぁ' + Pick(80)));
        if (doc_.Screen().RingColumn() > 79) doc_.Screen().NewRingLine();
        // A wrap left over from an earlier character has to happen before the new cell is written,
        // or the cell would land on the old row.
        if (doc_.Screen().WrapPending()) doc_.Screen().NextLine(true);
        doc_.Screen().m_chAttr = static_cast<uint8_t>(Pick(8) | Pick(8) << 4);
        doc_.Screen().m_chFontClass = Pick(4) == 0 ? FONT_BOLD : FONT_NORMAL;
        if (doc_.IsUtf8())
            doc_.Screen().WriteWideCell(static_cast<char16_t>(u'ァ' + Pick(80)));
        else
            doc_.Screen().WriteCell(ch);
        if (doc_.Screen().CursorCol() < doc_.Screen().ScreenColumns()) return;
        // The right margin.
        if (doc_.Emulator().m_bAutoWrap && !doc_.m_bCrLfGlitch) {
            doc_.Screen().NextLine(true);
        } else {
            // Brings the cursor back from beyond the edge to the last column. Without autowrap it
            // stays there, so the next character overwrites the same cell.
            doc_.Screen().SetCursorPos(Row(doc_.Screen().CursorRow()),
                                       Col(doc_.Screen().ScreenColumns() - 1));
            if (doc_.Emulator().m_bAutoWrap)
                doc_.Screen().NextLine(false);
            else
                doc_.Screen().MarkRowTailDirty();
        }
    }

    // ScrollBottom is the row after the region, hence the - 1. On any other row, even the last of
    // the screen below a region, the next row is requested and SetCursorPos has to limit it.
    void LineFeed() {
        doc_.Screen().NewRingLine();
        if (doc_.Screen().CursorRow() == doc_.Screen().ScrollBottom() - 1)
            doc_.Screen().ScrollUp(Row(doc_.Screen().ScrollTop()), 1);
        else
            doc_.Screen().SetCursorPos(Row(doc_.Screen().CursorRow() + 1), Col(doc_.Screen().CursorCol()));
    }

    void BackSpaceInRing() {
        const int col = doc_.Screen().RingColumn();
        if (col == 0) return;
        // Writing the space advances the ring column, so it is set back a second time afterwards.
        // At column 0 nothing happens; the line before is not reopened.
        doc_.Screen().SetRingColumn(col - 1);
        doc_.Screen().PutRingByte(' ');
        doc_.Screen().SetRingColumn(col - 1);
        // Sent by hand, because the erased cell lies in front of the ring column where writing
        // will go on.
        doc_.SendHint(term_hint::RingCell(HINT_TERM_ERASE_CHAR, doc_.Screen().RingLastLine(), col - 1));
    }

    void Step() {
        const int rows = doc_.Screen().ScreenRows();
        const int columns = doc_.Screen().ScreenColumns();
        // Values 0 to 13 pick the special operations and the other 26 of 40 print, so there is
        // usually text for them to disturb.
        switch (Pick(40)) {
            case 0:
                doc_.Screen().SetCursorPos(Row(doc_.Screen().CursorRow()), Col(0));
                doc_.Screen().SetRingColumn(0);
                break;
            case 1:
            case 2:
                LineFeed();
                break;
            case 3:
                // Rows run from -2 to rows + 1 and columns likewise, so positions just off each
                // edge are tried as well.
                doc_.Screen().SetCursorPos(Row(Pick(rows + 4) - 2), Col(Pick(columns + 4) - 2));
                break;
            case 4:
                // Up to 299 cells, more than a visible row of 80 or 132 holds; the count is not
                // fitted to the row here.
                doc_.Screen().EraseCells(
                    CellIndex(Row(doc_.Screen().CursorRow()), Col(doc_.Screen().CursorCol())), Pick(300));
                break;
            case 5:
                // The start row may lie outside the scroll region and the count may be 0, so those
                // cases are covered too.
                doc_.Screen().ScrollUp(Row(Pick(rows)), Pick(6));
                break;
            case 6:
                doc_.Screen().ScrollDown(Row(Pick(rows)), Pick(6));
                break;
            case 7: {
                // The top is at most rows - 2 and the end lies between top + 1 and rows, so the
                // region is never empty but can be a single row.
                const int top = Pick(rows - 1);
                doc_.Screen().SetScrollRegion(Row(top), Row(top + 1 + Pick(rows - top)));
                break;
            }
            case 8:
                BackSpaceInRing();
                break;
            case 9:
                // Save and restore are equally likely, so a restore with nothing saved and a
                // repeated save both come up.
                if (Pick(2))
                    doc_.Screen().SaveAlternateScreen();
                else
                    doc_.Screen().RestoreAlternateScreen();
                break;
            case 10:
                // About one step in 320 sets the width; clearing the screen comes up once in 160
                // and clearing the log once in 1200.
                if (Pick(8) == 0) doc_.Screen().SetColumns(Pick(2) ? 132 : 80);
                break;
            case 11:
                if (Pick(4) == 0) {
                    doc_.Screen().EraseCells(0, kPlaneCells);
                    doc_.Screen().SetCursorPos(Row(0), Col(0));
                }
                break;
            case 12:
                if (Pick(30) == 0) doc_.ClearScreenLog();
                break;
            case 13:
                doc_.m_bCrLfGlitch = Pick(2);
                doc_.Emulator().m_bAutoWrap = Pick(3) != 0;
                break;
            default:
                Print();
                break;
        }
    }

    CKvlDoc& doc_;
    std::mt19937 random_;
};

struct Scenario {
    const char* name;
    int kanji;
    // Lines put into the ring before the view is attached, to bring it close to full or past it.
    int prefilledLines;
};

class HintCoverage : public ::testing::TestWithParam<Scenario> {};

TEST_P(HintCoverage, EveryChangeIsHintedBeforeTheChunkEnds) {
    g_nTermTab = 8;
    RecordingHost host;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetKanjiCode(GetParam().kanji);
    // Done before the view exists, so hints from filling the ring are neither counted nor checked.
    for (int i = 0; i < GetParam().prefilledLines; ++i) doc.Screen().AppendRingLine();
    ShadowView view(doc);
    doc.AddView(&view);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Only the generator starts again; document and view go on, so a later seed begins with
        // the modes, region and text the earlier one left.
        MiniEmulator emulator(doc, seed);
        for (int chunk = 0; chunk < 40; ++chunk)
            emulator.Chunk(1 + static_cast<int>(seed * 37 + chunk) % 300);
    }
    // 6 seeds of 40 chunks. Their sizes run from 38 to 262 operations, 36000 in all, enough for
    // even the rare ones to come up.
    EXPECT_EQ(view.Chunks(), 240);
    // Every kind of change was made, so every kind of hint was put to the test.
    for (TermHintKind kind : {HINT_TERM_REDRAW, HINT_TERM_ROW, HINT_TERM_INVALIDATE_ROWS, HINT_TERM_SCROLL_UP,
                              HINT_TERM_SCROLL_DOWN, HINT_TERM_LINE_TEXT, HINT_TERM_LINE_TEXT_NOW,
                              HINT_TERM_ERASE_CHAR, HINT_TERM_LINES_ADDED})
        EXPECT_GT(view.HintsOf(kind), 0) << static_cast<int>(kind);
    // A ring that starts empty is not sure to fill up, so dropped lines are demanded only where it
    // was filled beforehand.
    if (GetParam().prefilledLines > 0) {
        EXPECT_GT(view.HintsOf(HINT_TERM_LINES_DROPPED), 0);
    }
}

// Both kinds of cell, each with an empty ring and with one at its limit: the first starts 20 lines
// short and fills up during the run, the other has already been overfilled by 5.
INSTANTIATE_TEST_SUITE_P(Screens, HintCoverage,
                         ::testing::Values(Scenario{"ShiftJis", KANJI_SJIS, 0},
                                           Scenario{"ShiftJisFullRing", KANJI_SJIS, kRingLineCount - 20},
                                           Scenario{"Utf8", KANJI_UTF8, 0},
                                           Scenario{"Utf8FullRing", KANJI_UTF8, kRingLineCount + 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The view above is strict enough to notice a change nobody hinted.
TEST(HintCoverageCheck, NoticesCellsWrittenWithoutAHint) {
    RecordingHost host;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ShadowView view(doc);
    doc.AddView(&view);
    doc.Screen().BeginHintChunk();
    doc.Screen().WriteCell('x');
    // Asked directly and in mid-chunk, because the check at the chunk end would come after the
    // held-back hint had painted the cell.
    EXPECT_FALSE(view.Consistent());
    doc.Screen().EndHintChunk();
    EXPECT_TRUE(view.Consistent());
}

TEST(HintCoverageCheck, NoticesRingTextWrittenWithoutAHint) {
    RecordingHost host;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ShadowView view(doc);
    doc.AddView(&view);
    doc.Screen().BeginHintChunk();
    // Touches the ring alone, so the screen cells still match and the ring comparison has to find
    // the difference.
    doc.Screen().PutRingByte('x');
    EXPECT_FALSE(view.Consistent());
    doc.Screen().EndHintChunk();
    EXPECT_TRUE(view.Consistent());
}

}  // namespace
