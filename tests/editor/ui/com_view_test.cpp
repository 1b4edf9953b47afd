// The editor view as a window on the offscreen platform: which rows each hint repaints, the painted
// colours of control bytes and of a selection over three rows, typed and input-method text reaching the
// document as code page 932, the mouse over double-byte characters, and horizontal scrolling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/text_decoders.h"
#include "editor/ui/com_view.h"
#include "editor/ui/edit_clipboard.h"
#include "gui/my_view.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/kvl_doc.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// Records what the view is asked to repaint.
class RecordingView : public CComView {
  public:
    using CComView::CComView;
    struct Call {
        int32_t first, last;  // last -1: from `first` down
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;

  protected:
    void InvalidateRows(int32_t first, int32_t last) override {
        calls.push_back({std::min(first, last), std::max(first, last)});
        CComView::InvalidateRows(first, last);
    }
    void InvalidateFromRow(int32_t row) override {
        calls.push_back({row, -1});
        CComView::InvalidateFromRow(row);
    }
};

class ComViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 70;
        g_nMarginQuote = 70;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = false;
        doc.OnNewDocument();
        view = std::make_unique<RecordingView>(doc);
        view->resize(400, 300);
        view->show();
        view->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override { view.reset(); }

    QColor PixelIn(int32_t row, int32_t column) {
        const QImage image = view->grab().toImage();
        const QRect cell = view->CellsRect(row, column, column + 1);
        return image.pixelColor(cell.left(), cell.top());
    }
    void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(view.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
        QApplication::sendEvent(view.get(), &release);
    }

    CComDoc doc;
    std::unique_ptr<RecordingView> view;
};

TEST_F(ComViewTest, EachHintRepaintsItsRows) {
    doc.InsertText({0, 0}, "a\r\nb\r\nc\r\nd\r\ne\r\nf");
    using Call = RecordingView::Call;
    struct Case {
        int kind;
        int32_t row, rows;
        std::vector<Call> calls;
    };
    for (const Case& c : std::vector<Case>{
             {EDITHINT_ROWS, 2, 1, {{2, 3}}},
             {EDITHINT_ROW_RELAYOUT, 2, 0, {{2, 2}, {3, -1}}},
             {EDITHINT_FROM_ROW, 4, 0, {{4, -1}}},
             {EDITHINT_ROWS_BEFORE, 3, 1, {{2, 4}}},
             {EDITHINT_ROWS_BEFORE2, 3, 1, {{1, 4}}},
             {EDITHINT_ROW_PLAIN, 5, 0, {{5, 5}}},
         }) {
        view->calls.clear();
        CEditHint hint(c.kind, 0, c.row, c.rows);
        view->OnUpdate(nullptr, HINT_EDIT_RECORD, &hint);
        EXPECT_EQ(view->calls, c.calls) << c.kind;
    }
    // An edit in the document reaches the view with its own hint: typing in row 1 repaints row 1 only.
    view->calls.clear();
    doc.TypeChar({1, 1}, 'x');
    ASSERT_FALSE(view->calls.empty());
    EXPECT_EQ(view->calls.front(), (Call{1, 1}));
}

TEST_F(ComViewTest, ControlBytesAndASelectionOverThreeRowsArePaintedInTheirColours) {
    doc.InsertText({0, 0}, std::string("a\x01") + "bc\r\nmiddle\r\nlast row");
    view->clearFocus();  // no current-line colour
    QApplication::processEvents();
    EXPECT_EQ(PixelIn(0, 1), g_editColors.textText);  // 0x01 in reverse video
    EXPECT_EQ(PixelIn(0, 2), g_editColors.textBack);
    view->SetSelection({2, 0}, {3, 2});
    struct Case {
        int32_t row, column;
        QColor colour;
    };
    for (const Case& c : std::vector<Case>{
             {0, 1, g_editColors.textText},   // before the start: the control cell, as before
             {0, 0, g_editColors.textBack},   // before the start column
             {0, 2, g_editColors.textText},   // selected
             {0, 20, g_editColors.textText},  // the first row to the right edge
             {1, 0, g_editColors.textText},   // the middle row whole
             {1, 30, g_editColors.textText},
             {2, 2, g_editColors.textText},   // the last row up to the end column
             {2, 3, g_editColors.textBack},
             {2, 20, g_editColors.textBack},
         })
        EXPECT_EQ(PixelIn(c.row, c.column), c.colour) << c.row << "/" << c.column;
}

// The text's glyphs are drawn in their own cells, in the colour of their kind: ASCII, a kanji of two
// cells, the selection's inverted colours, and nothing in a blank's cell. (Cells wide enough for any
// glyph of the font.)
TEST_F(ComViewTest, EachCharacterIsDrawnInItsOwnCells) {
    const int savedWidth = g_anCharWidth[kFixedFont], savedHeight = g_anLineHeight[kFixedFont];
    g_anCharWidth[kFixedFont] = 24;
    g_anLineHeight[kFixedFont] = 30;
    doc.InsertText({0, 0}, "W " + Sj("漢") + " W");
    view->clearFocus();
    view->update();
    QApplication::processEvents();
    // The cells' pixels darker (or, inverted, lighter) than half.
    auto inkIn = [&](int32_t column, int32_t cells, bool dark) {
        const QImage image = view->grab().toImage();
        const QRect rect = view->CellsRect(0, column, column + cells);
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += (image.pixelColor(x, y).lightness() < 128) == dark ? 1 : 0;
        return n;
    };
    struct Case {
        int32_t column, cells;
        bool inked;
    } const cases[] = {{0, 1, true}, {1, 1, false}, {2, 2, true}, {4, 1, false}, {5, 1, true}, {6, 3, false}};
    for (const Case& c : cases) EXPECT_EQ(inkIn(c.column, c.cells, true) > 0, c.inked) << c.column;
    // Selected: the glyph light on the dark selection.
    view->SetSelection({0, 0}, {2, 0});
    QApplication::processEvents();
    EXPECT_GT(inkIn(0, 1, false), 0);
    EXPECT_EQ(inkIn(1, 1, false), 0);
    g_anCharWidth[kFixedFont] = savedWidth;
    g_anLineHeight[kFixedFont] = savedHeight;
}

// A row's glyphs come from the font the view paints with now: after a change of the screen font the
// next paint draws them in the new one, not in glyphs looked up for the font before.
TEST_F(ComViewTest, GlyphsFollowTheScreenFontFromOnePaintToTheNext) {
    const int savedWidth = g_anCharWidth[kFixedFont], savedHeight = g_anLineHeight[kFixedFont];
    std::unique_ptr<QFont> savedFont = std::move(g_afontScreen[0]);
    g_anCharWidth[kFixedFont] = 40;
    g_anLineHeight[kFixedFont] = 48;
    doc.InsertText({0, 0}, "WW");
    view->clearFocus();
    // The rows of the first cell that have ink in them.
    auto inkedRows = [&](int pixelSize) {
        g_afontScreen[0] = std::make_unique<QFont>(QStringLiteral("IPAGothic"));
        g_afontScreen[0]->setPixelSize(pixelSize);
        view->update();
        QApplication::processEvents();
        const QImage image = view->grab().toImage();
        const QRect cell = view->CellsRect(0, 0, 1);
        int rows = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            bool ink = false;
            for (int x = cell.left(); x <= cell.right(); ++x) ink = ink || image.pixelColor(x, y).lightness() < 128;
            rows += ink ? 1 : 0;
        }
        return rows;
    };
    const int small = inkedRows(10);
    const int large = inkedRows(30);
    EXPECT_GT(small, 0);
    EXPECT_GT(large, small + 8) << small;
    g_afontScreen[0] = std::move(savedFont);
    g_anCharWidth[kFixedFont] = savedWidth;
    g_anLineHeight[kFixedFont] = savedHeight;
}

TEST_F(ComViewTest, TypedAndInputMethodTextReachTheDocumentAsCodePage932) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("あ"));
    QApplication::sendEvent(view.get(), &key);
    QTest::keyClick(view.get(), Qt::Key_X);
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("漢字"));
    QApplication::sendEvent(view.get(), &ime);
    EXPECT_EQ(doc.Text(), Sj("あ") + "x" + Sj("漢字"));
    EXPECT_EQ(view->m_ptCaret, (ScreenPos{7, 0}));
    // Shift+Left over a double-byte character selects both its bytes; typing replaces them.
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Tab);
    EXPECT_EQ(doc.Text(), Sj("あ") + "x" + Sj("漢") + "\r\n\t");
    EXPECT_TRUE(view->hasFocus());  // Tab stays in the view
    QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc.Text(), Sj("あ") + "x" + Sj("漢"));
}

TEST_F(ComViewTest, TheMouseSnapsToCharactersAndSelectsRowsInTheMargin) {
    doc.InsertText({0, 0}, Sj("あい") + "z\r\nsecond\r\nthird");
    const int cw = view->CellWidth();
    // A click on the right half of "あ"'s second cell is nearest to the boundary after it.
    Click(view->CellsRect(0, 1, 2).center() + QPoint(cw / 4, 0));
    EXPECT_EQ(view->m_ptCaret, (ScreenPos{2, 0}));
    // A click on the left half of "い"'s second cell: the caret stands before "い", never inside.
    Click(view->CellsRect(0, 3, 4).center() - QPoint(cw / 4, 0));
    EXPECT_EQ(view->m_ptCaret, (ScreenPos{2, 0}));
    Click(view->CellsRect(0, 5, 6).center(), Qt::ShiftModifier);
    ScreenPos start, end;
    view->CComViewState::GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{2, 0}));
    EXPECT_EQ(end, (ScreenPos{5, 0}));
    // The left margin selects whole rows; dragging there takes the rows it passes.
    const QPoint margin = view->CellsRect(1, -1, 0).center();
    QMouseEvent press(QEvent::MouseButtonPress, margin, view->mapToGlobal(margin), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.get(), &press);
    view->CComViewState::GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{0, 1}));
    EXPECT_EQ(end, (ScreenPos{0, 2}));
    const QPoint below = view->CellsRect(2, -1, 0).center();
    QMouseEvent move(QEvent::MouseMove, below, view->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    view->CComViewState::GetSelection(start, end);
    EXPECT_EQ(start, (ScreenPos{0, 1}));
    EXPECT_EQ(end, (ScreenPos{0, 3}));
}

TEST_F(ComViewTest, ACaretBeyondTheRightEdgeScrollsByEightColumns) {
    g_nMarginNormal = g_nMarginQuote = 240;
    doc.RewrapAll();
    doc.InsertText({0, 0}, std::string(200, 'w'));
    view->resize(view->CellWidth() * 62 + 40, 200);
    QApplication::processEvents();
    view->SetCaret({100, 0});
    QTest::keyClick(view.get(), Qt::Key_Right);
    const int32_t visible = view->m_nVisibleColumns;
    EXPECT_EQ(view->m_ptTopLeft.column % 8, 0);
    EXPECT_GT(view->m_ptTopLeft.column + visible - 1, 101);
    EXPECT_LE(view->m_ptTopLeft.column, 101 - visible + 2 + 7);
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->m_ptTopLeft.column, 0);
}

}  // namespace

namespace {

// The input method is told where the caret is, after moves and scrolling, and a composition brings the
// caret into sight first.
TEST_F(ComViewTest, TheInputMethodsPlaceIsTheCaretsCell) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line\r\n";
    doc.InsertText({0, 0}, text);
    auto caretRect = [&] { return view->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    EXPECT_TRUE(view->inputMethodQuery(Qt::ImEnabled).toBool());
    view->SetCaret({2, 3});
    const QRect cell = view->CellsRect(3, 2, 3);
    EXPECT_EQ(caretRect().topLeft(), cell.topLeft());
    EXPECT_EQ(caretRect().height(), cell.height());
    // Scrolled away from the caret, a composition scrolls back to it.
    view->ScrollToPosition(0, 40);
    EXPECT_LT(caretRect().top(), 0);
    QInputMethodEvent compose(QStringLiteral("に"), {});
    QApplication::sendEvent(view.get(), &compose);
    EXPECT_EQ(view->m_ptTopLeft.row, 3);
    EXPECT_EQ(caretRect().top(), 0);
    EXPECT_EQ(doc.Text(), text);  // the composition itself is not text yet
}

TEST_F(ComViewTest, AChosenFileIsInsertedUuencodedAtTheCaretAsOneEditThatUudecodeRestores) {
    kvtest::TempFolder folder("view_uu");
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
    kvtest::WriteFileBytes(folder / "data.bin", bytes);
    std::optional<std::string> chosen;
    int asked = 0;
    GetEditViewServices().askUuencodeFile = [&](QWidget&) {
        ++asked;
        return chosen;
    };
    doc.InsertText({0, 0}, "ab\r\ncd");
    view->SetCaret({0, 1});

    // Cancelled: nothing changes.
    ASSERT_TRUE(view->OnCommand(ID_UUENCODE_FILE));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(doc.Text(), "ab\r\ncd");

    chosen = std::string(folder / "data.bin");
    CommandUi item;
    ASSERT_TRUE(view->OnUpdateCommand(ID_UUENCODE_FILE, item));
    EXPECT_TRUE(item.enabled);
    ASSERT_TRUE(view->OnCommand(ID_UUENCODE_FILE));
    const std::string text = doc.Text();
    ASSERT_TRUE(text.starts_with("ab\r\nbegin 600 data.bin\r\n")) << text.substr(0, 40);
    ASSERT_TRUE(text.ends_with("end\r\ncd"));
    // The caret stands behind the inserted text, before what followed it.
    const auto rows = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(view->m_ptCaret, (ScreenPos{0, rows}));
    // What was inserted, with this system's line ends, decodes back to the file.
    std::string inserted = text.substr(4, text.size() - 6);
    std::erase(inserted, '\r');
    kvtest::WriteFileBytes(folder / "inserted.uu", inserted);
    const std::string out = folder / "out.bin";
    const std::string command = "uudecode -o '" + out + "' '" + std::string(folder / "inserted.uu") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(out), bytes);
    // One undo takes it all out again.
    QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc.Text(), "ab\r\ncd");
    GetEditViewServices().askUuencodeFile = {};
}

TEST_F(ComViewTest, CopyCutAndPasteReachTheSystemsClipboardWithItsLineEnds) {
    QtEditClipboard clipboard;
    EditClipboard::SetCurrent(&clipboard);
    doc.InsertText({0, 0}, Sj("漢字") + "\r\nsecond");
    view->SetSelection({0, 0}, {3, 1});
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("漢字\nsec"));
    view->SetSelection({0, 1}, {6, 1});
    QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("second"));
    EXPECT_EQ(doc.Text(), Sj("漢字") + "\r\n");
    // Whatever line ends the outside text has, each becomes a line of the document.
    QApplication::clipboard()->setText(QString::fromUtf8("a\nb\r\nc\rd"));
    CommandUi item;
    ASSERT_TRUE(view->OnUpdateCommand(57637, item));
    EXPECT_TRUE(item.enabled);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(doc.Text(), Sj("漢字") + "\r\na\r\nb\r\nc\r\nd");
    QApplication::clipboard()->clear();
    ASSERT_TRUE(view->OnUpdateCommand(57637, item));
    EXPECT_FALSE(item.enabled);
    EditClipboard::SetCurrent(nullptr);
}

}  // namespace
