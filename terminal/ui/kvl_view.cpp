// The terminal view's life, its reactions to the document's hints, the caret, the visual bell and the
// program-wide view settings.
#include "terminal/ui/kvl_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>

#include "base/find_state.h"
#include "base/profile.h"
#include "base/program_end.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/hints.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view_input.h"

namespace {

constexpr int kBellMs = 150;
constexpr std::string_view kColorSection = "Color";
constexpr std::string_view kViewSection = "View";

// Pairs a profile key with the colour it fills, so that loading and saving walk the same table and
// cannot disagree on a name.
struct ColorValue {
    const char* name;
    uint32_t TermColors::*field;
};
constexpr ColorValue kRingColorValues[] = {
    {"TextNormal", &TermColors::textNormal},
    {"BackNormal", &TermColors::backNormal},
    {"TextScroll", &TermColors::textScroll},
    {"BackScroll", &TermColors::backScroll},
};
// The position is the palette index. The load and save loops run to palette.size() and index this
// table with it, so the palette must not outgrow these eight names.
constexpr const char* kPaletteNames[8] = {"BackTerm", "Red",     "Green", "Yellow",
                                          "Blue",     "Magenta", "Cyan",  "TextTerm"};

}  // namespace

CKvlView::CKvlView(CKvlDoc* doc, QWidget* parent)
    : CKvlViewBase(parent),
      m_pDoc(doc),
      m_metrics(CurrentTermFonts().metrics[0]),
      m_pVBar(new QScrollBar(Qt::Vertical, this)),
      m_pHBar(new QScrollBar(Qt::Horizontal, this)) {
    // Every pixel is painted by the view: nothing needs erasing first, and window scrolls may move the
    // pixels in place.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    m_pVBar->hide();
    m_pHBar->hide();
    // valueChanged also fires when the program itself sets the bar. m_bSettingBars tells that
    // apart from the user's move; without it, adjusting a bar would scroll the view again.
    connect(m_pVBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_bSettingBars) ScrollVert(ScrollKind::kPosition, value);
    });
    connect(m_pHBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_bSettingBars) ScrollHorz(value);
    });
    if (m_pDoc) {
        // Paired with RemoveView() in the destructor; the document calls back into the view
        // between the two.
        m_pDoc->AddView(this);
        m_nMode = m_pDoc->m_nEmulation;
    }
    UpdateFonts();
    RecalcScrollSizes();
}

void CKvlView::UpdateFonts() {
    // UTF-8 text in the proportional font takes that font's cells.
    const int cells = m_pDoc && m_pDoc->IsUtf8() && TermSettings().bPropFont ? 1 : 0;
    const TermFonts& fonts = CurrentTermFonts();
    // The metrics and the painter's fonts change together, from the same index, so that the cells
    // used for geometry match the cells drawn.
    m_metrics = fonts.metrics[static_cast<std::size_t>(cells)];
    m_painter.SetFonts(fonts, cells);
}

CKvlView::~CKvlView() {
    EndFrame();
    if (m_pDoc) m_pDoc->RemoveView(this);
}

void CKvlView::OnInitialUpdate() {
    m_bBackScroll = false;
    m_nMode = m_pDoc ? m_pDoc->m_nEmulation : 0;
    RecalcScrollSizes();
    FollowEnd();
    InvalidateAll();
    PlaceCaret();
    // The main window's terminal panes show this terminal.
    if (const auto& shown = GetTermViewServices().terminalShown) shown(*this);
}

// ---- Hints -------------------------------------------------------------------------------------------

void CKvlView::OnUpdate(platform::View* /*sender*/, std::intptr_t hint, platform::HintObject* /*object*/) {
    if (!m_pDoc) return;
    // Each hint opens a frame, and the repaints it causes are gathered there. OnChunkEnd(),
    // OnBell() or the frame timer ends it.
    BeginFrame();
    // The hint is a packed 32-bit value: the kind selects the case, and the term_hint functions
    // unpack the operands that belong to that kind.
    const auto h = static_cast<uint32_t>(hint);
    switch (term_hint::Kind(h)) {
        case HINT_TERM_LINES_ADDED:
            OnLinesAdded();
            return;
        case HINT_TERM_LINES_DROPPED:
            OnLinesDropped(term_hint::CountOf(h));
            return;
        case HINT_TERM_LINE_TEXT:
        case HINT_TERM_LINE_TEXT_NOW:
            OnRingText(term_hint::RingLineOf(h), term_hint::RingColumnOf(h));
            return;
        case HINT_TERM_ERASE_CHAR:
            // Ring hints are ignored while the view shows the screen, and row hints while it shows
            // the ring, since their line numbers count in different spaces.
            if (IsRingMode()) {
                const int line = term_hint::RingLineOf(h);
                const int column = term_hint::RingColumnOf(h);
                Invalidate(CellsRect(line, column, column + 1));
            }
            return;
        case HINT_TERM_ROW:
            OnRow(term_hint::RowOf(h), term_hint::FirstColumnOf(h), term_hint::EndColumnOf(h));
            return;
        case HINT_TERM_INVALIDATE_ROWS:
            if (!IsRingMode()) {
                const int first = term_hint::RowOf(h);
                const int count = term_hint::RowCountOf(h);
                for (int row = first; row < first + count; ++row)
                    Invalidate(CellsRect(row, 0, kMaxScreenColumns + 1));
            }
            return;
        case HINT_TERM_SCROLL_UP:
        case HINT_TERM_SCROLL_DOWN:
            OnScrollRegion(term_hint::RowOf(h), term_hint::RowCountOf(h),
                           term_hint::Kind(h) == HINT_TERM_SCROLL_UP);
            return;
        case HINT_TERM_CHUNK_END:
            OnChunkEnd();
            return;
        case HINT_TERM_BELL:
            OnBell();
            return;
        case HINT_TERM_LAYOUT:
            // Unlike the default case, a layout change leaves m_nMode, the selection and the
            // caret's rectangle alone.
            UpdateFonts();
            RecalcScrollSizes();
            InvalidateAll();
            return;
        default:
            OnRedraw();
            return;
    }
}

void CKvlView::OnLinesAdded() {
    RecalcScrollSizes();
    if (!IsRingMode()) return;
    // Looking back (in TTY: scrolled away from the end) keeps the view where it is.
    if (!m_bBackScroll) FollowEnd();
}

void CKvlView::OnLinesDropped(int count) {
    if (count <= 0) return;
    // A negative value means that no position is saved. The adjustment precedes the ring test
    // because the saved position must follow the dropped lines even while the screen is shown.
    if (m_nSavedScrollPos >= 0) m_nSavedScrollPos = std::max(0, m_nSavedScrollPos - count);
    if (!IsRingMode()) return;
    if (m_bSelection) {
        m_ptSelAnchor.setY(std::max(0, m_ptSelAnchor.y() - count));
        m_ptSelEnd.setY(std::max(0, m_ptSelEnd.y() - count));
    }
    // The ring's text moved up by `count` lines under the same line numbers. Looking back, the view
    // follows its text (the position drops by as much as it can) and only what it cannot follow moves
    // up; at the end the text itself moves up.
    int shift = count;
    // From position 10 with 4 lines dropped, the position becomes 6, shift is 0 and the picture
    // need not change. From position 3 with 5 dropped, the position becomes 0 and the remaining 2
    // lines are scrolled.
    if (m_bBackScroll) {
        const int pos = std::max(0, m_nVPos - count);
        shift = count - (m_nVPos - pos);
        m_nVPos = pos;
    }
    RecalcScrollSizes();
    if (shift <= 0) return;
    // Moving pixels pays only while some old line stays visible. With a page of 24 lines, a shift
    // of up to 24 scrolls the band of 25 lines (a partly visible last one included); from 25 on
    // everything is repainted.
    if (shift < m_nPageLines + 1) {
        ScrollLines(0, m_nPageLines + 1, -shift);
    } else {
        InvalidateAll();
    }
}

void CKvlView::OnRingText(int line, int column) {
    if (!IsRingMode()) return;
    // UTF-8 ring lines are drawn from their wide cells, whose columns the byte column does not give.
    if (m_pDoc->IsUtf8()) column = 0;
    Invalidate(CellsRect(line, column, kRingLineBytes + 1));
}

void CKvlView::OnRow(int row, int first, int end) {
    if (IsRingMode() || end <= first) return;
    Invalidate(CellsRect(row, first, end));
}

void CKvlView::OnScrollRegion(int row, int count, bool up) {
    if (IsRingMode() || count <= 0) return;
    // ScrollBottom() is used as the end of the region, exclusive. From row 5 with an end of 24, a
    // count of 30 is cut to 19; a row at or below the end leaves a count of 0 and nothing moves.
    const int bottom = std::max(row, m_pDoc->Screen().ScrollBottom());
    count = std::min(count, bottom - row);
    if (count <= 0) return;
    // Rows become view lines by taking off m_nVPos, and a negative distance moves the text up.
    ScrollLines(row - m_nVPos, bottom - m_nVPos, up ? -count : count);
}

void CKvlView::OnChunkEnd() {
    // Received data ends a selection on the screen, whereas one in the ring survives and is moved
    // by OnLinesDropped().
    if (!IsRingMode() && m_bSelection) DropSelection();
    PlaceCaret();
    // Received text shows the caret at once, whatever its blink was.
    if (!m_bCaretOn && m_bCaretCreated) {
        m_bCaretOn = true;
        Invalidate(m_rcCaret);
    }
    // A chunk a frame's time after the last frame goes out at once; one sooner waits for the timer.
    if (!m_frameClock.isValid() || m_frameClock.elapsed() >= FrameIntervalMs()) EndFrame();
}

void CKvlView::OnBell() {
    m_bFlash = true;
    InvalidateAll();
    // The flash must be visible now, so the frame is closed and repainted without waiting for the
    // end of the chunk.
    EndFrame();
    if (isVisible()) repaint();
    // A bell during a flash starts the 150 ms again instead of leaving two timers running.
    if (m_nBellTimer != 0) killTimer(m_nBellTimer);
    m_nBellTimer = startTimer(kBellMs);
    // Qt returns 0 when it has no timer to give; the flash would then never be taken back.
    if (m_nBellTimer == 0) NoTimerAbort();
}

void CKvlView::OnRedraw() {
    m_nMode = m_pDoc->m_nEmulation;
    UpdateFonts();
    // Clearing the flag is enough here, without DropSelection(), because InvalidateAll() below
    // repaints the selected lines too.
    if (!IsRingMode() && m_bSelection) m_bSelection = false;
    RecalcScrollSizes();
    PlaceCaret();
    InvalidateAll();
}

void CKvlView::DropSelection() {
    if (!m_bSelection) return;
    m_bSelection = false;
    const int first = std::min(m_ptSelAnchor.y(), m_ptSelEnd.y());
    const int last = std::max(m_ptSelAnchor.y(), m_ptSelEnd.y());
    for (int line = first; line <= last; ++line) Invalidate(CellsRect(line, 0, kMaxScreenColumns + 1));
}

// ---- Caret and bell -----------------------------------------------------------------------------------

QRect CKvlView::CaretRect() const {
    // An empty rectangle stands for no caret: without focus, or while looking back. PlaceCaret()
    // compares and invalidates such rectangles like any other.
    if (!m_pDoc || !m_bCaretCreated || m_bBackScroll) return {};
    int column = 0;
    int line = 0;
    GetCaretTextPos(&column, &line);
    QRect cell = CellsRect(line, column, column + 1);
    if (cell.isEmpty()) return {};
    if (IsRingMode() && m_pDoc->IsUtf8()) {
        // The ring cursor stands after the wide cells written so far.
        cell.moveLeft(TextArea().left() + m_metrics.cellWidth * (RingCellX(line, column) - m_nHPos + 1));
        cell.setWidth(m_metrics.cellWidth);
    }
    // QRect::bottom() is the last row inside the rectangle, so this leaves a line two pixels high:
    // rows 0 to 15 become 14 to 15.
    if (TermSettings().bLineCaret) cell.setTop(cell.bottom() - 1);
    return cell;
}

void CKvlView::PlaceCaret() {
    // The caret is painted over the text: its old place and its new one are repainted.
    const QRect rect = CaretRect();
    // Blinking does not change the rectangle, so an unmoved caret costs no repaint and does not
    // disturb the input method.
    if (rect == m_rcCaret) return;
    Invalidate(m_rcCaret);
    Invalidate(rect);
    m_rcCaret = rect;
    PlaceCompositionWindow();
}

void CKvlView::PlaceCompositionWindow() {
    // The input method composes where the caret is.
    if (!m_rcCaret.isEmpty()) SetCompositionWindowPos(m_rcCaret.left(), m_rcCaret.top());
}

void CKvlView::focusInEvent(QFocusEvent* event) {
    CKvlViewBase::focusInEvent(event);
    // Must be set before CaretRect() below, which returns nothing while it is false.
    m_bCaretCreated = true;
    m_bCaretOn = true;
    // cursorFlashTime() is a whole on-and-off cycle, so half of it is one phase: 1000 ms toggles
    // the caret every 500 ms. The floor is 100 ms, and the test for 0 prevents a second timer.
    if (m_nBlinkTimer == 0) m_nBlinkTimer = startTimer(std::max(100, QApplication::cursorFlashTime() / 2));
    m_rcCaret = CaretRect();
    Invalidate(m_rcCaret);
}

void CKvlView::focusOutEvent(QFocusEvent* event) {
    CKvlViewBase::focusOutEvent(event);
    // The old place is repainted before the rectangle is forgotten; afterwards nobody would know
    // where the caret's pixels are.
    Invalidate(m_rcCaret);
    m_rcCaret = QRect();
    m_bCaretCreated = false;
    if (m_nBlinkTimer != 0) killTimer(m_nBlinkTimer);
    m_nBlinkTimer = 0;
}

void CKvlView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_nBellTimer) {
        // Qt timers repeat, so the bell's has to be stopped by hand to make it a single shot.
        killTimer(m_nBellTimer);
        m_nBellTimer = 0;
        m_bFlash = false;
        InvalidateAll();
        EndFrame();
        if (isVisible()) repaint();
        return;
    }
    if (event->timerId() == m_nFrameTimer) {
        EndFrame();
        return;
    }
    if (event->timerId() == m_nBlinkTimer) {
        m_bCaretOn = !m_bCaretOn;
        Invalidate(m_rcCaret);
        return;
    }
    CKvlViewBase::timerEvent(event);
}

// ---- What other windows ask -----------------------------------------------------------------------------

int CKvlView::GetLineCount() const {
    if (!m_pDoc) return 0;
    if (m_pDoc->IsScreenEmulation()) return m_pDoc->Screen().ScreenRows();
    // One more than the ring's number of lines: a last line of 9 means ten lines, 0 to 9, and
    // gives 11.
    return m_pDoc->Screen().RingLastLine() + 2;
}

void CKvlView::DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) {
    // Reads the ring in any emulation, so `line` is a ring line and never a screen row.
    if (!m_pDoc || line < 0 || line > m_pDoc->Screen().RingLastLine()) return;
    const char* text = m_pDoc->Screen().GetLineText(RingLine(line));
    // The search is bounded by kRingLineBytes, so a line that fills its buffer without a
    // terminating zero is still measured correctly.
    const int length = static_cast<int>(std::find(text, text + kRingLineBytes, '\0') - text);
    const int first = std::clamp(firstColumn, 0, length);
    const int end = count < 0 ? length : std::min(length, first + count);
    const int cellWidth =
        g_anPrintCharWidth[0] > 0 ? g_anPrintCharWidth[0] : dc.fontMetrics().averageCharWidth();
    const int baseline = y + dc.fontMetrics().ascent();
    const std::string_view row(text, static_cast<std::size_t>(end));
    for (int i = first; i < end;) {
        // At least one byte is taken each time, or a length of 0 would keep the loop on the same
        // byte for ever.
        const int n =
            std::max(1, static_cast<int>(platform::codepage::CharLength(row, static_cast<std::size_t>(i))));
        // Places follow byte offsets, not glyph widths: with first at 2, a character at byte 4 is
        // drawn two cell widths in, and a double-byte one takes two cells. Spaces are skipped but
        // still advance.
        if (text[i] != ' ')
            dc.drawText((i - first) * cellWidth, baseline,
                        ToQString(row.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(n))));
        i += n;
    }
}

void CKvlView::GetCaretTextPos(int* column, int* line) const {
    int c = 0;
    int l = 0;
    if (m_pDoc) {
        if (m_bBackScroll) {
            // The smallest int, a line no text can have, tells the caller that there is no caret
            // position while looking back.
            l = static_cast<int>(0x80000000u);
        } else if (IsRingMode()) {
            c = m_pDoc->IsUtf8() ? m_pDoc->Screen().RingWideColumn() : m_pDoc->Screen().RingColumn();
            l = m_pDoc->Screen().RingLastLine();
        } else {
            // A cursor standing past the last column is reported on it: column 80 of an 80-column
            // screen gives 79.
            c = std::min(m_pDoc->Screen().CursorCol(), m_pDoc->Screen().ScreenColumns() - 1);
            l = m_pDoc->Screen().CursorRow();
        }
    }
    if (column) *column = c;
    if (line) *line = l;
}

void CKvlView::SetScrollState(bool backScroll, int hPos, int vPos) {
    // Looking back can be entered here but not left: a false `backScroll` does not clear
    // m_bBackScroll. The sizes are recomputed before the positions are applied, since the view now
    // shows the ring instead of the screen.
    if (backScroll && !m_bBackScroll && m_nMode != 0) {
        m_bBackScroll = true;
        RecalcScrollSizes();
    }
    ScrollHorz(hPos);
    ScrollVert(ScrollKind::kPosition, vPos);
    InvalidateAll();
}

PaneLayout CKvlView::SaveLayout() const {
    PaneLayout layout;
    layout.hScroll = m_nHPos;
    layout.vScroll = m_nVPos;
    layout.backScroll = m_bBackScroll ? 1 : 0;
    return layout;
}

void CKvlView::RestoreLayout(const PaneLayout& layout) {
    SetScrollState(layout.backScroll != 0, layout.hScroll, layout.vScroll);
}

// ---- Program-wide settings
// ----------------------------------------------------------------------------------

void CKvlView::LoadGlobalSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    TermViewSettings& s = TermSettings();
    // A key absent from the profile takes the built-in colour, not the one currently set, so
    // loading does not depend on earlier settings.
    const TermColors defaults;
    for (const ColorValue& v : kRingColorValues)
        s.colors.*v.field = static_cast<uint32_t>(
            app->GetProfileInt(kColorSection, v.name, static_cast<int>(defaults.*v.field)));
    for (std::size_t i = 0; i < s.colors.palette.size(); ++i)
        s.colors.palette[i] = static_cast<uint32_t>(
            app->GetProfileInt(kColorSection, kPaletteNames[i], static_cast<int>(defaults.palette[i])));
    s.bLineCaret = app->GetProfileInt(kViewSection, "LineCaret", 1) != 0;
    s.bPropFont = app->GetProfileInt(kViewSection, "PropFont", 0) != 0;
    s.bPropFixed = app->GetProfileInt(kViewSection, "PropFixed", 0) != 0;
    // The direction every view's find starts with.
    g_bFindDown = app->GetProfileInt(kViewSection, "SearchDown", 1) != 0;
}

// Sections and keys must stay the same as in LoadGlobalSettings(); a key changed in one place
// alone would make that setting fall back to its default at the next load.
void CKvlView::SaveGlobalSettings() {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    const TermViewSettings& s = TermSettings();
    for (const ColorValue& v : kRingColorValues)
        app->WriteProfileInt(kColorSection, v.name, static_cast<int>(s.colors.*v.field));
    for (std::size_t i = 0; i < s.colors.palette.size(); ++i)
        app->WriteProfileInt(kColorSection, kPaletteNames[i], static_cast<int>(s.colors.palette[i]));
    app->WriteProfileInt(kViewSection, "LineCaret", s.bLineCaret ? 1 : 0);
    app->WriteProfileInt(kViewSection, "PropFont", s.bPropFont ? 1 : 0);
    app->WriteProfileInt(kViewSection, "PropFixed", s.bPropFixed ? 1 : 0);
    app->WriteProfileInt(kViewSection, "SearchDown", g_bFindDown ? 1 : 0);
}
