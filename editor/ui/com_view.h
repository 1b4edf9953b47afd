// The window of every editor view: paints its document's rows on the cell grid with the fixed screen
// font, draws the caret and the selection, and turns keys, typed and input-method text, the mouse and
// the wheel into the view state's commands. Text is code page 932 inside and converted only here.
#pragma once

#include <QColor>
#include <QVariant>
#include <QFont>
#include <QGlyphRun>
#include <QPoint>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_target.h"
#include "editor/com_view_state.h"
#include "gui/my_view.h"
#include "platform/document.h"

class QPainter;
class QScrollBar;
class QTimer;

// The colours of the editor views (section Color), with their defaults.
struct EditColors {
    QColor textText{0, 0, 0}, textBack{255, 255, 255};
    QColor curLineText{128, 0, 0}, curLineBack{255, 255, 255};
    QColor remText{0, 128, 0}, remBack{255, 255, 255};
    QColor keywordText{0, 0, 255}, keywordBack{255, 255, 255};
    QColor quoteText{128, 0, 128}, quoteBack{255, 255, 255};
    QColor breakPointText{255, 255, 255}, breakPointBack{128, 0, 0};
    QColor macroCurLineText{0, 0, 0}, macroCurLineBack{255, 255, 0};
    QColor returnText{0, 128, 255}, returnBack{255, 255, 255};
};
extern EditColors g_editColors;

// What the editor views ask of the main window, which the program fills in at start. Until it does there
// is no message pane and no search box.
struct EditViewServices {
    // The main window's message pane (no sound); emptied.
    std::function<void(std::string_view cp932)> showStatusText;
    std::function<void()> clearStatusText;
    // The standard tool bar's search box: a text first in its history; its text taken (into its history;
    // false without a box or text); Ctrl+F's hand-off to it with the selected text (false without a box).
    std::function<void(const std::string& cp932)> addSearchHistory;
    std::function<bool(std::string& cp932)> takeSearchText;
    std::function<bool(const std::string& cp932)> focusSearchBox;
    // A text view's context menu at a point of the screen; its commands go the main window's route.
    std::function<void(QWidget& view, QPoint globalPos)> showContextMenu;
    // The file box for a file to insert uuencoded (the upload folder); none when cancelled.
    std::function<std::optional<std::string>(QWidget& view)> askUuencodeFile;
    // Whether a terminal has a line a text could go out on; the text offered to one of them (the user
    // chooses which).
    std::function<bool()> canSendTextToTerminal;
    std::function<void(std::string cp932)> sendTextToTerminal;
};
EditViewServices& GetEditViewServices();

// The find and replace commands of the editor views.
namespace edit_find {
inline constexpr unsigned ID_EDIT_FIND = 57636;
inline constexpr unsigned ID_EDIT_FIND_KEY = 32856;
inline constexpr unsigned ID_EDIT_REPLACE = 57641;
inline constexpr unsigned ID_EDIT_REPLACE_KEY = 32858;
inline constexpr unsigned ID_EDIT_REPEAT = 57640;
inline constexpr unsigned ID_EDIT_REPEAT_BACK = 32982;
}  // namespace edit_find

class CComView : public CMyView, public CComViewState, public platform::View, public CommandTarget {
    Q_OBJECT

  public:
    explicit CComView(CComDoc& doc, QWidget* parent = nullptr);
    ~CComView() override;

    void OnUpdate(platform::View* sender, std::intptr_t hint, platform::HintObject* object) override;
    // The key and edit commands as the menus and accelerators send them.
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // For CMyView (printing): rows as lines.
    void DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) override;
    int GetLineCount() const override;
    void GetSelection(QPoint& ptStart, QPoint& ptEnd) const override;

    int CellWidth() const;
    int LineHeight() const;
    // The client rectangle of cells [fromColumn, toColumn) of a row (toColumn -1: to the right edge).
    QRect CellsRect(int32_t row, int32_t fromColumn, int32_t toColumn) const;
    void ScrollToPosition(int32_t column, int32_t row);
    void UpdateScrollSizes();
    void ShowCurrentLine(bool force);
    void HideCurrentLine();
    // The input method's place: the composition window at the caret's cell, in the screen font.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void UpdateImePosition();

    // The text colour and background of a colour kind.
    static void KindColors(int kind, QColor& text, QColor& back);

    // Find and replace: the find (`findOnly`) or the replace dialog for this view, seeded with the
    // selection or the last search; the search stored and put into the search box's history first.
    void OpenFindDialog(bool findOnly);
    bool FindText(std::string_view text, bool down, bool matchCase) override;

    // ---- Drag and drop of text (text/plain outside, converted at this edge) -----------------------------
    // The effect of a drag over a view: copy with Ctrl, move with Shift, else a move when the drag
    // started in this view and a copy otherwise.
    static Qt::DropAction DragEffect(Qt::KeyboardModifiers modifiers, bool fromThisView);
    // A drop of code page 932 text (CR LF between lines) at a cell: a move from `source` (this view or
    // another of the same document) moves the source's selection in one undo action; anything else is
    // inserted there. The dropped text becomes the selection with the caret at its end. A drop inside
    // this view's own selection does nothing and gives Qt::IgnoreAction.
    Qt::DropAction DropText(ScreenPos cell, std::string_view cp932, Qt::DropAction action, CComView* source);
    // After a drag from this view ended with `result`: nothing dropped counts as a click at the pressed
    // cell; a move into another document deletes the selection here (a move inside this document was
    // done by the drop).
    void FinishDrag(Qt::DropAction result);
    // The grey caret a drag shows where it would drop, when it does.
    bool DragCaretShown() const { return m_bDragCaret; }
    ScreenPos DragCaret() const { return m_ptDragCaret; }

    // The operations the text view overrides for its marks.
    virtual void DrawLineEndMark(QPainter& dc, int32_t row);
    virtual void DrawTabMark(QPainter& dc, int32_t column, int32_t row);

  protected:
    // The colour kind of the row being drawn (EDITCOLOR_SELECTION on the selection's pass).
    int DrawingKind() const { return m_nDrawKind; }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // The rows first..last (either order) are to be painted again; tests record it.
    virtual void InvalidateRows(int32_t first, int32_t last);
    // Everything from a row down.
    virtual void InvalidateFromRow(int32_t row);

    // Every change of the selection repaints its rows, so the printing base learns of it here.
    void RepaintRows(int32_t first, int32_t last) override {
        CMyView::m_bHasSelection = HasSelection();
        InvalidateRows(first, last);
    }
    void ScrollPage(int direction) override;
    void EnsureCaretVisible() override;
    void OnCaretRowChanged() override;
    // "'%1' が見つかりません" with the search text in the message pane, and a beep.
    void OnTextNotFound(std::string_view text) override;
    // The hit's row in the middle of the view when it was out of sight, the window brought up.
    void OnFound(int32_t row) override;
    void OnReplaced() override;

  private:
    bool OnFindCommand(unsigned id);
    // Command 33001: a chosen file inserted uuencoded at the caret.
    void InsertUuencodedFile();
    void FindAgain(bool down);
    // The document window the view is in (the top window when none).
    QWidget* Frame() const;
    bool IsWindowMinimized() const;
    void DrawRow(QPainter& dc, int32_t endColumn, bool marks, bool clearRight, int32_t startColumn, int32_t row,
                 int kind);
    int RowKind(int32_t row) const;
    void MouseExtend(QPoint at);
    void SyncFromBars();

    QScrollBar* m_pVert = nullptr;
    QScrollBar* m_pHorz = nullptr;
    int m_nDrawKind = EDITCOLOR_NORMAL;
    bool m_bInScrollSizes = false;
    bool m_bSyncing = false;
    bool m_bRowMode = false;
    int32_t m_nRowModeFirst = 0;
    bool m_bMouseDown = false;
    // A press inside the selection waits to see whether it becomes a drag.
    void StartDrag();
    void ShowDragCaret(QPoint at);
    bool m_bDragPending = false;
    QPoint m_dragPressAt;
    ScreenPos m_dragPressCell;
    bool m_bDragSource = false;
    bool m_bDragMoveDone = false;
    bool m_bDragCaret = false;
    ScreenPos m_ptDragCaret;
    // While a drag hovers within a few pixels of the top or bottom edge, the view scrolls a row a tick.
    void DragScrollTick();
    QTimer* m_pDragScroll = nullptr;
    QPoint m_dragOverAt;
    int m_nWheelRemainder = 0;
    void DrawGlyph(QPainter& dc, int x, int y, char16_t unit);
    // A run's glyphs are gathered with their cells' positions and drawn in one go: text of the font's
    // own glyphs then costs no allocation per glyph. The glyph indexes are the painter's font's, and
    // every glyph of a run has the same one: MatchRawFont compares the fonts once a run, before its
    // first QueueGlyph.
    void MatchRawFont(const QPainter& dc);
    void QueueGlyph(QPainter& dc, int x, int y, char16_t unit);
    void FlushGlyphs(QPainter& dc);
    // Reused by every painted row and glyph.
    RowLayout m_layout;
    std::string m_rowText;
    QString m_glyph;
    QFont m_rawFontOf;
    QRawFont m_rawFont;
    bool m_bRawFontSet = false;
    QGlyphRun m_glyphRun;
    std::vector<quint32> m_glyphIndexes;
    std::vector<QPointF> m_glyphPositions;
};
