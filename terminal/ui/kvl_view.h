// The terminal view: shows one terminal document, either its back-scroll ring (TTY, and any emulation
// while the user looks back) or its screen planes (VT100 and VT52), and repaints only what the
// document's HINT_TERM_ hints say changed.
//
// Sources by topic: kvl_view.cpp (life, hints, caret, bell, settings), kvl_view_draw.cpp (painting),
// kvl_view_scroll.cpp (scroll sizes, scrolling, back-scroll mode, wheel). Keyboard, selection,
// clipboard, find, input method and drop live in files of their own (their block below).
//
// Geometry: a cell is one character cell of the view's font, a double-byte character takes two; the
// text starts one cell from the left edge (the strip before it is the line-selection margin). Column c
// of line l is at x = cellWidth * (c + cells doubled before it - horizontal position + 1), y = (l -
// vertical position) * lineHeight.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>

#include "base/command_target.h"
#include "gui/child_frame.h"
#include "gui/my_view.h"
#include "platform/document.h"
#include "terminal/print_copy.h"
#include "terminal/term_view_link.h"
#include "terminal/ui/term_draw.h"

class CKvlDoc;
class CKvlViewInput;
class QScrollBar;
class QTimer;

using CKvlViewBase = CMyView;

// The kinds of a vertical scroll.
enum class ScrollKind { kLineUp, kLineDown, kPageUp, kPageDown, kPosition, kTop, kBottom };

class CKvlView : public CKvlViewBase,
                 public platform::View,
                 public LayoutPane,
                 public CommandTarget,
                 public TermViewLink,
                 public TerminalPrintView {
    Q_OBJECT

  public:
    // The view attaches itself to the document, which must outlive it.
    explicit CKvlView(CKvlDoc* doc, QWidget* parent = nullptr);
    ~CKvlView() override;

    CKvlDoc* GetDocument() const { return m_pDoc; }

    // ---- The document side ---------------------------------------------------------------------------

    // Leaves back-scroll mode and follows the end, as a new window does.
    void OnInitialUpdate();
    // Every HINT_TERM_ hint (terminal/hints.h); any other value is a full redraw.
    void OnUpdate(platform::View* sender, std::intptr_t hint, platform::HintObject* object) override;

    // ---- What other windows ask ------------------------------------------------------------------------

    // Ring lines in use + 1, or the screen rows in screen mode.
    int GetLineCount() const override;
    // One ring line for printing, in the painter's font from its current position.
    void DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) override;
    // The screen cursor in screen mode, the ring cursor in ring mode; line 0x80000000 in back-scroll
    // mode.
    void GetCaretTextPos(int* column, int* line) const;
    // A saved layout back: the back-scroll flag and the scroll position.
    void SetScrollState(bool backScroll, int hPos, int vPos);
    PaneLayout SaveLayout() const override;
    void RestoreLayout(const PaneLayout& layout) override;

    // ---- The printer copy: the view base's terminal print job ------------------------------------------

    bool BeginTerminalCopy(int kanjiCode) override { return BeginTerminalPrint(kanjiCode); }
    void AppendTerminalCopyText(const char* bytes, int count) override {
        AppendTerminalPrintText(bytes, count);
    }
    void EndTerminalCopy() override { EndTerminalPrint(); }

    // ---- Commands (kvl_view_commands.cpp) ------------------------------------------------------------

    // The view's commands as the menus, the keys and the context menu send them: its keys, clipboard,
    // find, decoding, back scroll, printing and page setup.
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // ---- Scrolling -----------------------------------------------------------------------------------

    void ScrollVert(ScrollKind kind, int position = 0);
    void ScrollHorz(int position);
    // The back-scroll command (32959): toggles back-scroll mode.
    void OnBackScroll();
    bool IsBackScroll() const { return m_bBackScroll; }
    int HorzPos() const { return m_nHPos; }
    int VertPos() const { return m_nVPos; }
    // The emulation as the view last applied it; 0 is ring mode.
    bool IsRingMode() const { return m_nMode == 0 || m_bBackScroll; }

    // ---- Program-wide settings -----------------------------------------------------------------------

    static void LoadGlobalSettings();
    static void SaveGlobalSettings();

    // ---- For the tests and the benchmark -------------------------------------------------------------

    // The pixel rectangle of cells [first, end) of a visible line (a ring line in ring mode, a screen
    // row in screen mode); empty when the line is not visible.
    QRect CellsRect(int line, int first, int end) const;
    const TermCellMetrics& Metrics() const { return m_metrics; }
    // The text area: the client area less the scroll bars.
    QRect TextArea() const;
    // The region the last paint covered, and how many paints there were.
    const QRegion& LastPaintRegion() const { return m_lastPaintRegion; }
    int PaintCount() const { return m_nPaintCount; }
    // Changes gathered and not yet handed to the window: they go out with the next frame, at most this
    // long after the last one.
    bool FramePending() const { return m_bGathering; }
    static constexpr int kMaxFrameIntervalMs = 100;
    // Views of the program with a frame pending.
    static int PendingFrames();
    bool IsFlashing() const { return m_bFlash; }
    bool HasVertBar() const { return m_bVertBar; }
    int PageLines() const { return m_nPageLines; }
    int TotalLines() const { return m_nTotalLines; }

    // ---- For the view's input side -------------------------------------------------------------------

    // Cells a screen row shows before a column: the column plus the doubled cells before it (double
    // width classes), or on UTF-8 screens the display columns of the cells before it (times two in the
    // double-width classes); and the same for a ring line.
    int ScreenCellX(int row, int column) const;
    int RingCellX(int line, int column) const;
    // Marks a rectangle for repainting and remembers it, so that a window scroll moves it too.
    void Invalidate(const QRect& rect);
    void InvalidateAll();
    // The largest scroll positions.
    int LastVertPos() const;
    int LastHorzPos() const;
    // The caret to the cursor (repainting its old and new place).
    void PlaceCaret();
    // The input method's composition window to the caret (also when the frame moved).
    void PlaceCompositionWindow();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    // Hints.
    void OnLinesAdded();
    void OnLinesDropped(int count);
    void OnRingText(int line, int column);
    void OnRow(int row, int first, int end);
    void OnScrollRegion(int row, int count, bool up);
    void OnChunkEnd();
    void OnBell();
    void OnRedraw();

    // Painting (kvl_view_draw.cpp); paintEvent times it.
    void PaintEvent(QPaintEvent* event);
    void PaintRing(QPainter& painter, const QRect& clip);
    void PaintScreen(QPainter& painter, const QRect& clip);
    void PaintCaret(QPainter& painter);
    QColor BackgroundColor() const;
    // Moves the text area's pixels between rows top and bottom (view lines) by dy lines: gathered into
    // the frame while one is pending, else at once.
    void ScrollLines(int topLine, int bottomLine, int dy);

    // Frames (kvl_view_draw.cpp). From the first hint of a chunk the view gathers its scrolls and
    // invalidations instead of handing each to the window; they go out together, one scroll of the
    // summed lines and one invalidation per changed span, when the chunk ends a frame interval after
    // the last frame, else when the frame timer fires. A received character after a pause still shows
    // at once; a stream repaints at most once a frame, however many line feeds it holds. A frame is the
    // screen's refresh, longer when painting would otherwise take more than a sixth of the time.
    void BeginFrame();
    // Hands what was gathered to the window and ends the frame.
    void EndFrame();
    // Hands what was gathered to the window; the frame goes on.
    void HandOverGathered();
    void GatherRect(const QRect& rect);
    void GatherScroll(int topLine, int bottomLine, int dy);
    void InvalidateNow(const QRect& rect);
    void InvalidateAllNow();
    void ScrollPixelsNow(int topLine, int bottomLine, int dy);
    int FrameIntervalMs() const;
    // The view line whose text belongs at pixel line v while a gathered scroll has not moved the
    // pixels yet.
    int SourceLine(int v) const;

    // Scroll sizes (kvl_view_scroll.cpp).
    void RecalcScrollSizes();
    void UpdateScrollBars();
    void SetVertPos(int pos);
    void FollowEnd();
    void EnterBackScroll();
    void LeaveBackScroll();

    // Caret.
    QRect CaretRect() const;
    void UpdateFonts();

    CKvlDoc* m_pDoc;

  public:
    // ==== Display state ==============================================================================
    int m_nMode = 0;
    bool m_bBackScroll = false;
    int m_nSavedScrollPos = -1;
    bool m_bVertBar = false;
    bool m_bHorzBar = false;
    int m_nPageCols = 0;
    int m_nPageLines = 0;
    int m_nTotalCols = 0;
    int m_nTotalLines = 0;
    bool m_bFlash = false;

    // ==== Selection: what painting shows; the keyboard / selection code makes and changes it ==========
    // Anchor and active end (x column, y line) in ring lines or screen rows; a line selection covers
    // whole lines.
    bool m_bSelection = false;
    QPoint m_ptSelAnchor;
    QPoint m_ptSelEnd;
    bool m_bWordSelect = false;
    bool m_bLineSelect = false;
    // Drops the selection and repaints what it covered.
    void DropSelection();

    // ==== Caret ======================================================================================
    bool m_bCaretCreated = false;
    bool m_bCaretAllowed = true;
    bool m_bCaretHiddenForDrag = false;

    // ==== Keyboard, selection, clipboard, drop (their own files) =====================================
    // terminal/ui/kvl_view_input.h and .cpp (the Qt side), kvl_view_keys.cpp (the events).
    CKvlViewInput& Input() { return *m_pInput; }
    // Sends the bytes of a key (terminal/key_tables.h); false when nothing was sent.
    bool SendKeySequence(int key);
    // The document's break (CKvlDoc::SendBreak) through this view's keyboard.
    void SendBreak() override;
    // The selection's ends in text order (x column, y line).
    void GetSelection(QPoint& ptStart, QPoint& ptEnd) const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Tab is a key for the host, not a move of the focus.
    bool focusNextPrevChild(bool next) override;

  private:
    friend class CKvlViewInput;
    static CKvlViewInput* CreateInput(CKvlView& view);
    static void DestroyInput(CKvlViewInput* input);
    std::unique_ptr<CKvlViewInput, void (*)(CKvlViewInput*)> m_pInput{CreateInput(*this), &DestroyInput};

  public:
    // ==== End of keyboard, selection, clipboard, drop ================================================

  private:
    int m_nHPos = 0;
    int m_nVPos = 0;
    TermCellMetrics m_metrics;
    TermPainter m_painter;
    QScrollBar* m_pVBar;
    QScrollBar* m_pHBar;
    bool m_bSettingBars = false;
    int m_nBellTimer = 0;
    int m_nBlinkTimer = 0;
    bool m_bCaretOn = false;
    // Where the caret was last painted.
    QRect m_rcCaret;
    std::array<TermRun, TermPainter::kMaxChars> m_runs{};
    int m_nWheelDelta = 0;
    // What was invalidated since the last paint, as a span of pixels per text-area line, so that a
    // window scroll can move it with the pixels. Fixed storage: painting allocates nothing.
    static constexpr int kMaxDirtyLines = 512;
    std::array<int16_t, kMaxDirtyLines> m_anDirtyLeft{};
    std::array<int16_t, kMaxDirtyLines> m_anDirtyRight{};
    QRegion m_lastPaintRegion;
    int m_nPaintCount = 0;

    // The frame being gathered: whether one is, everything to repaint, the scroll of one band of view
    // lines [top, bottom) by dy lines that the pixels have not made yet, and the spans to repaint per
    // view line, where the text will be once that scroll is made.
    bool m_bGathering = false;
    bool m_bGatherAll = false;
    int m_nGatherTop = 0;
    int m_nGatherBottom = 0;
    int m_nGatherDy = 0;
    std::array<int16_t, kMaxDirtyLines> m_anGatherLeft{};
    std::array<int16_t, kMaxDirtyLines> m_anGatherRight{};
    // Since the last frame went out; and the timer of the next.
    QElapsedTimer m_frameClock;
    int m_nFrameTimer = 0;
    // Microseconds of painting since the last frame went out, and those of the frame before it.
    qint64 m_nPaintUsSinceFrame = 0;
    qint64 m_nLastFramePaintUs = 0;
};
