/*
 * Shows a log as fixed-width rows in child windows and lets the user scroll, select, copy, search
 * and drag its text out. The view keeps its place as a top row and a left column;
 * UpdateScrollSizes measures their ranges, and painting, hit testing and both scroll bars work
 * from them. Mouse points become text positions through HitTest and go on to the inherited
 * selection state. Whatever needs the rest of the program goes through callbacks in one shared
 * services object. The document object owns the log data, makes the frames and deletes itself on
 * close.
 */
#include "editor/ui/log_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <unistd.h>

#include "base/profile.h"
#include "editor/com_line.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/temp_text_file.h"

uint32_t g_clrLogText = 0x000000;
uint32_t g_clrLogBack = 0xFFFFFF;

namespace {

constexpr std::string_view kColorSection = "Color";
constexpr unsigned kIdsLogReading = 18267;
constexpr unsigned kIdsIdleText = 57345;
// The auto-scroll tick while the button is held near an edge.
constexpr int kScrollTickMs = 20;
// Distance in pixels from the upper or lower edge of the text within which a held button scrolls.
constexpr int kScrollEdge = 10;
// Qt counts wheel turns in eighths of a degree, so the usual notch of 15 degrees is 120.
constexpr int kWheelDelta = 120;
constexpr int kWheelRows = 3;

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
QColor FromColorRef(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QString FromCp932(std::string_view text) {
    return QString::fromStdU16String(platform::codepage::ToUtf16(text));
}

// A path without a slash comes back whole; one that ends in a slash gives an empty name.
std::string FileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct MenuEntry {
    unsigned id;  // 0: a separator
    const char16_t* text;
};
// Context menu 21768.
constexpr MenuEntry kContextMenu[] = {
    {CLogView::ID_EDIT_COPY, u"コピー(&C)"},
    {CLogView::ID_EDIT_QUOTED_COPY, u"引用付きコピー(&Q)"},
    {CLogView::ID_EDIT_SELECT_ALL, u"すべて選択(&A)"},
    {0, nullptr},
    {CLogView::ID_EDIT_ISH_RESTORE, u"ISH復元(&I)..."},
    {CLogView::ID_EDIT_DECODE, u"Base64/uudecode(&D)..."},
    {0, nullptr},
    {57600, u"新規作成(&N)"},
    {57601, u"開く(&O)..."},
    {CLogDocument::ID_FILE_RELOAD, u"読み直し(&R)"},
    {0, nullptr},
    {32815, u"今日のログを開く(&T)"},
    {32812, u"ログを開く(&L)..."},
    {0, nullptr},
    {32977, u"カスタマイズ(&Z)..."},
};

}  // namespace

// One instance serves the whole process, built on the first call. Callers get a reference to it,
// so a callback set later takes effect in views that already exist.
LogWindowServices& GetLogWindowServices() {
    static LogWindowServices services;
    return services;
}

// ---- the view --------------------------------------------------------------------------------------------

CLogView::CLogView(CLogDoc& doc, QWidget* parent) : CMyView(parent), CLogViewState(doc), m_logDoc(doc) {
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills its whole clip rectangle, so Qt need not clear the background first. Any
    // change there must keep covering the full clip.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are needed without a pressed button too, because UpdateCursor changes the pointer's
    // shape over the margin and the selection.
    setMouseTracking(true);
    m_pVert = new QScrollBar(Qt::Vertical, this);
    m_pHorz = new QScrollBar(Qt::Horizontal, this);
    // If a bar took the focus on a click, the cursor keys would no longer reach keyPressEvent.
    m_pVert->setFocusPolicy(Qt::NoFocus);
    m_pHorz->setFocusPolicy(Qt::NoFocus);
    m_pVert->hide();
    m_pHorz->hide();
    connect(m_pVert, &QScrollBar::valueChanged, this, [this] { SyncFromBars(); });
    connect(m_pHorz, &QScrollBar::valueChanged, this, [this] { SyncFromBars(); });
    m_pScrollTimer = new QTimer(this);
    m_pScrollTimer->setInterval(kScrollTickMs);
    connect(m_pScrollTimer, &QTimer::timeout, this, [this] { OnAutoScroll(); });
    doc.AddView(this);
    UpdateScrollSizes();
}

// Leaves the document's list of views, so that no later update is sent to a destroyed view.
CLogView::~CLogView() {
    if (platform::Document* doc = GetDocument()) doc->RemoveView(this);
}

void CLogView::LoadSettings(CProfileApp& app) {
    g_clrLogText = static_cast<uint32_t>(app.GetProfileInt(kColorSection, "LogText", 0x000000));
    g_clrLogBack = static_cast<uint32_t>(app.GetProfileInt(kColorSection, "LogBack", 0xFFFFFF));
}

void CLogView::SaveSettings(CProfileApp& app) {
    app.WriteProfileInt(kColorSection, "LogText", static_cast<int>(g_clrLogText));
    app.WriteProfileInt(kColorSection, "LogBack", static_cast<int>(g_clrLogBack));
}

// Uses the measured width of the fixed font, or this widget's own font while none has been
// measured. The result is at least 1, because HitTest divides by it.
int CLogView::CellWidth() const {
    const int width = g_anCharWidth[kFixedFont];
    return width > 0 ? width : std::max(1, fontMetrics().averageCharWidth());
}

// At least 1 as well: HitTest and paintEvent divide by it.
int CLogView::LineHeight() const {
    const int height = g_anLineHeight[kFixedFont];
    return height > 0 ? height : std::max(1, fontMetrics().height());
}

// `toColumn` is exclusive, and column 0 starts one cell in, which leaves the left margin. With
// 8-pixel cells and no horizontal scrolling, columns 2 to 5 give x 24 and a width of 24. A
// reversed range gives width 0.
QRect CLogView::CellsRect(int32_t row, int fromColumn, int toColumn) const {
    const int cw = CellWidth(), lh = LineHeight();
    const int left = (fromColumn - m_nLeftColumn + 1) * cw;
    const int right = (toColumn - m_nLeftColumn + 1) * cw;
    return QRect(left, (row - m_nTopRow) * lh, std::max(right - left, 0), lh);
}

LogPos CLogView::HitTest(QPoint point, bool* inMargin) const {
    const int cw = CellWidth(), lh = LineHeight();
    if (inMargin) *inMargin = point.x() < cw;
    // Integer division would turn a small negative y into 0, the top row. Points above the window
    // are therefore given the row just above it.
    const int32_t row = m_nTopRow + (point.y() >= 0 ? point.y() / lh : -1);
    // The nearest cell boundary.
    const int column = m_nLeftColumn + (std::max(point.x(), 0) + cw / 2) / cw - 1;
    // Adding half a cell rounds to the nearer boundary. With 8-pixel cells and left column 0, x 19
    // gives column 1 and x 20 gives column 2. In the margin the sum can come to -1, so the raw
    // position must not be used unclamped.
    return ClampToText(row, column);
}

QSize CLogView::sizeHint() const {
    constexpr int kShownRows = 25;
    // The extra cell is the left margin.
    return QSize((kLogColumns + 1) * CellWidth() + m_pVert->sizeHint().width(),
                 kShownRows * LineHeight() + m_pHorz->sizeHint().height());
}

// ---- scroll sizes and scrolling ------------------------------------------------------------------------

void CLogView::UpdateScrollSizes() {
    // The preferred sizes are taken, not the current ones, since a bar that is still hidden may
    // not have been laid out.
    const int barWidth = m_pVert->sizeHint().width();
    const int barHeight = m_pHorz->sizeHint().height();
    m_sizes = ComputeLogScrollSizes(LogDoc().GetRowCount(), width(), height(), CellWidth(), LineHeight(), barWidth,
                                    barHeight);
    // A shorter log or a larger window shrinks the ranges, so the old position is pulled back
    // inside them before the bars receive it. std::clamp needs both ranges to be 0 or more.
    m_nTopRow = std::clamp(m_nTopRow, 0, m_sizes.vertRange);
    m_nLeftColumn = std::clamp(m_nLeftColumn, 0, m_sizes.horzRange);
    // setRange and setValue can emit valueChanged, which would run SyncFromBars with half of the
    // new state in place. The flag makes it return at once.
    m_bSyncing = true;
    m_pVert->setVisible(m_sizes.vertBar);
    m_pHorz->setVisible(m_sizes.horzBar);
    // Each bar ends where the other begins, so the corner between them stays free when both are
    // shown.
    const int right = width() - (m_sizes.vertBar ? barWidth : 0);
    const int bottom = height() - (m_sizes.horzBar ? barHeight : 0);
    if (m_sizes.vertBar) {
        m_pVert->setGeometry(right, 0, barWidth, bottom);
        m_pVert->setRange(0, m_sizes.vertRange);
        m_pVert->setPageStep(std::max(m_sizes.visibleRows, 1));
        m_pVert->setValue(m_nTopRow);
    }
    if (m_sizes.horzBar) {
        m_pHorz->setGeometry(0, bottom, right, barHeight);
        m_pHorz->setRange(0, m_sizes.horzRange);
        m_pHorz->setPageStep(std::max(m_sizes.visibleColumns, 1));
        m_pHorz->setValue(m_nLeftColumn);
    }
    m_bSyncing = false;
    // Sizes measured during loading are out of date as soon as more rows arrive, so they do not
    // count as known.
    if (!LogDoc().IsLoading()) m_bSizesKnown = true;
}

void CLogView::RefuseEndWhileLoading() {
    QApplication::beep();
    if (const auto& show = GetLogWindowServices().showStatus) show(kIdsLogReading);
}

void CLogView::ScrollToRow(int32_t row) {
    // While the reader still appends, the range grows: it is measured again before every move.
    if (LogDoc().IsLoading() || !m_bSizesKnown) UpdateScrollSizes();
    if (!m_sizes.vertBar) return;
    // The end of a log that is still being read is not final, so a move to it is refused with a
    // beep and stops one row short. With a range of 200, a request for row 250 is clamped to 200
    // and then becomes 199.
    int32_t target = std::clamp(row, 0, m_sizes.vertRange);
    if (LogDoc().IsLoading() && target >= m_sizes.vertRange && row >= m_sizes.vertRange) {
        RefuseEndWhileLoading();
        target = std::max(m_sizes.vertRange - 1, 0);
    }
    if (target == m_nTopRow) return;
    m_nTopRow = target;
    // The bar only follows the view here; without the flag its signal would come back through
    // SyncFromBars.
    m_bSyncing = true;
    m_pVert->setValue(m_nTopRow);
    m_bSyncing = false;
    update();
}

// Unlike ScrollToRow, this relies on the range from the last measurement and refuses nothing while
// the log is loading.
void CLogView::ScrollToColumn(int column) {
    if (!m_sizes.horzBar) return;
    const int target = std::clamp(column, 0, m_sizes.horzRange);
    if (target == m_nLeftColumn) return;
    m_nLeftColumn = target;
    m_bSyncing = true;
    m_pHorz->setValue(m_nLeftColumn);
    m_bSyncing = false;
    update();
}

// Takes over moves the user makes on the bars. The column is set directly, but a row goes through
// ScrollToRow, which may measure again or refuse the end.
void CLogView::SyncFromBars() {
    if (m_bSyncing) return;
    const int32_t row = m_pVert->value();
    const int column = m_pHorz->value();
    if (column != m_nLeftColumn && m_sizes.horzBar) {
        m_nLeftColumn = column;
        update();
    }
    if (row != m_nTopRow) ScrollToRow(row);
    // The bar may stand where the view refused to go.
    m_bSyncing = true;
    m_pVert->setValue(m_nTopRow);
    m_bSyncing = false;
}

void CLogView::OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject*) {
    // A reload only says the sizes are to be found again; the rows are read anew meanwhile.
    if (hint == 1) {
        m_bSizesKnown = false;
        return;
    }
    // Any other hint, such as the 0 from CLogDocument::UpdateAllViews, measures and repaints
    // straight away.
    UpdateScrollSizes();
    update();
}

void CLogView::resizeEvent(QResizeEvent* event) {
    CMyView::resizeEvent(event);
    // The size of a minimized window says nothing about the text area, and measuring with it could
    // move the scroll position.
    if (!window()->isMinimized()) UpdateScrollSizes();
}

// ---- painting ----------------------------------------------------------------------------------------------

void CLogView::paintEvent(QPaintEvent* event) {
    QPainter dc(this);
    if (g_afontScreen[0]) dc.setFont(*g_afontScreen[0]);
    const QColor text = FromColorRef(g_clrLogText), back = FromColorRef(g_clrLogBack);
    const QRect clip = event->rect();
    dc.fillRect(clip, back);
    const int lh = LineHeight(), cw = CellWidth();
    const int ascent = dc.fontMetrics().ascent();
    const int32_t rows = LogDoc().GetRowCount();
    // Only rows that touch the clip are drawn. With 16-pixel rows and top row 100, a clip from y
    // 32 to 63 covers rows 102 and 103. In an empty log `last` is at most -1 and the loop does not
    // run.
    const int32_t first = m_nTopRow + std::max(clip.top(), 0) / lh;
    const int32_t last = std::min(m_nTopRow + clip.bottom() / lh, rows - 1);
    LogPos selStart, selEnd;
    CLogViewState::GetSelection(selStart, selEnd);
    const bool selection = HasSelection();
    // Places every character at its own cell instead of drawing the row as one string, so columns
    // stay aligned whatever widths the font reports. `from` and `to` are byte offsets and must lie
    // within the row.
    auto drawCells = [&](int32_t row, std::string_view rowText, int from, int to, const QColor& pen) {
        dc.setPen(pen);
        const int y = (row - m_nTopRow) * lh + ascent;
        for (int i = from; i < to;) {
            // A double-byte character advances two cells. The minimum of 1 keeps the loop moving
            // if the length comes back as 0.
            const auto n = static_cast<int>(
                std::max<std::size_t>(1, platform::codepage::CharLength(rowText, static_cast<std::size_t>(i))));
            const auto byte = static_cast<uint8_t>(rowText[static_cast<std::size_t>(i)]);
            // Control characters, blanks and DEL draw nothing and show only the background.
            if (byte > 0x20 && byte != 0x7F) {
                // The lead byte goes into the upper half: the bytes 0x82 0xA0 form the code
                // 0x82A0.
                const uint16_t code =
                    n == 2 ? static_cast<uint16_t>(byte << 8 | static_cast<uint8_t>(rowText[static_cast<std::size_t>(i) + 1]))
                           : byte;
                const char16_t unit = platform::codepage::CharToUtf16(code);
                if (unit != 0) dc.drawText(CellsRect(row, i, i).left(), y, QString(QChar(unit)));
            }
            i += n;
        }
    };
    for (int32_t row = first; row <= last; ++row) {
        const std::string_view rowText = RowText(row);
        const int length = static_cast<int>(rowText.size());
        // The row is drawn whole in the normal colours first; its selected part is then painted
        // over it.
        drawCells(row, rowText, 0, length, text);
        if (!selection || row < selStart.row || row > selEnd.row) continue;
        // The selection in the swapped colours; a row that goes on below it shows half a cell more.
        int from = row == selStart.row ? selStart.column : 0;
        int to = row == selEnd.row ? selEnd.column : kLogRowBytes;
        // The inner maximum keeps the band from turning negative when the selection starts beyond
        // the end of a short row.
        QRect band = CellsRect(row, from, std::min(to, std::max(length, from)));
        if (row != selEnd.row) band.setRight(CellsRect(row, length, length).left() + cw / 2);
        // A selection that ends at column 0 of its last row has no band there.
        if (band.width() <= 0) continue;
        dc.fillRect(band, text);
        // `to` may be kLogRowBytes on a shorter row, so both ends are cut to the text before
        // drawCells indexes it.
        drawCells(row, rowText, std::clamp(from, 0, length), std::clamp(to, 0, length), back);
    }
}

void CLogView::RepaintRows(int32_t first, int32_t last) {
    // CMyView keeps a selection flag of its own, which is brought in line with the selection state
    // here.
    CMyView::m_bHasSelection = HasSelection();
    // The two rows may come in either order, as when a selection is drawn upwards.
    if (first > last) std::swap(first, last);
    const int lh = LineHeight();
    const int top = (first - m_nTopRow) * lh, bottom = (last - m_nTopRow + 1) * lh;
    if (bottom < 0 || top > height()) return;
    // The strip is cut to the window. With 16-pixel rows and top row 10, rows 8 to 11 span y -32
    // to 32, and only 0 to 32 is repainted.
    update(QRect(0, std::max(top, 0), width(), std::min(bottom, height()) - std::max(top, 0)));
}

// Counts x from `firstColumn` and uses the print cell width, so neither the screen's margin nor
// its scroll position affects the printed row.
void CLogView::DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) {
    const std::string_view rowText = RowText(line);
    const auto size = static_cast<int>(rowText.size());
    const int first = std::clamp(firstColumn, 0, size);
    // A negative count means up to the end of the row. A first column beyond the end leaves
    // nothing to draw.
    const int end = count < 0 ? size : std::min(size, first + count);
    const int cellWidth =
        g_anPrintCharWidth[0] > 0 ? g_anPrintCharWidth[0] : dc.fontMetrics().averageCharWidth();
    for (int i = first; i < end;) {
        const auto n = static_cast<int>(
            std::max<std::size_t>(1, platform::codepage::CharLength(rowText, static_cast<std::size_t>(i))));
        if (rowText[static_cast<std::size_t>(i)] != ' ')
            dc.drawText((i - first) * cellWidth, y + dc.fontMetrics().ascent(),
                        ToQString(rowText.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(n))));
        i += n;
    }
}

int CLogView::GetLineCount() const {
    return LogDoc().GetRowCount();
}

void CLogView::GetSelection(QPoint& ptStart, QPoint& ptEnd) const {
    LogPos start, end;
    // The qualified name is needed, because this method hides the inherited one of the same name.
    // In the points handed out, x is the column and y the row.
    CLogViewState::GetSelection(start, end);
    ptStart = QPoint(start.column, start.row);
    ptEnd = QPoint(end.column, end.row);
}

// ---- keys ------------------------------------------------------------------------------------------------

void CLogView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // At least 1, so that the page keys still move when no whole row fits in the window.
    const int32_t page = std::max(m_sizes.visibleRows, 1);
    // Every cursor key only scrolls: there is no caret. Shift changes nothing.
    switch (event->key()) {
        case Qt::Key_Up:
            if (m_sizes.vertBar) ScrollToRow(m_nTopRow - 1);
            // A scroll key counts as handled even without a bar and is not passed on to the base
            // class.
            return;
        case Qt::Key_Down:
            if (m_sizes.vertBar) ScrollToRow(m_nTopRow + 1);
            return;
        case Qt::Key_PageUp:
            if (m_sizes.vertBar) ScrollToRow(m_nTopRow - page);
            return;
        case Qt::Key_PageDown:
            if (m_sizes.vertBar) ScrollToRow(m_nTopRow + page);
            return;
        case Qt::Key_Home:
            if (ctrl) {
                if (m_sizes.vertBar) ScrollToRow(0);
            } else if (m_sizes.horzBar) {
                ScrollToColumn(0);
            }
            return;
        case Qt::Key_End:
            if (ctrl) {
                // Asks for the very end, which ScrollToRow turns down while the log is still being
                // read.
                if (m_sizes.vertBar) ScrollToRow(m_sizes.vertRange);
            } else if (m_sizes.horzBar) {
                ScrollToColumn(m_sizes.horzRange);
            }
            return;
        case Qt::Key_Left:
            if (m_sizes.horzBar) ScrollToColumn(m_nLeftColumn - 1);
            return;
        case Qt::Key_Right:
            if (m_sizes.horzBar) ScrollToColumn(m_nLeftColumn + 1);
            return;
        case Qt::Key_C:
            if (ctrl) {
                OnCommand(ID_EDIT_COPY_KEY);
                return;
            }
            break;
        case Qt::Key_F:
            if (ctrl) {
                OnCommand(ID_EDIT_FIND_BOX);
                return;
            }
            break;
        default:
            break;
    }
    CMyView::keyPressEvent(event);
}

// ---- mouse -------------------------------------------------------------------------------------------------

bool CLogView::StartDrag() {
    auto* data = new QMimeData;
    data->setText(FromCp932(BuildSelectionText({})));
    // The drag object takes ownership of the data, and Qt disposes of the drag itself, so neither
    // is deleted here. exec returns only when the drag is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    return drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
}

void CLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CMyView::mousePressEvent(event);
        return;
    }
    setFocus();
    bool inMargin = false;
    const LogPos pos = HitTest(event->position().toPoint(), &inMargin);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // A plain press on selected text may begin a drag, so it must not start a new selection. Shift
    // and the margin keep their own meaning even there.
    if (!shift && !inMargin && IsInSelection(pos)) {
        // The log stays as it is: a drag only ever copies. Dropped nowhere, the press was a click.
        if (!StartDrag()) ClearSelection();
        // The drag has already run to its end, so m_bMouseDown stays false and the mouse is not
        // grabbed.
        return;
    }
    if (shift) {
        StartAt(pos, true);
    } else if (inMargin) {
        ClearSelection();
        StartRowMode(pos.row);
    } else {
        StartAt(pos, false);
    }
    m_bMouseDown = true;
    m_ptLastMouse = event->position().toPoint();
    // With the grab, moves and the release still arrive once the pointer has left the window;
    // auto-scrolling and the end of the selection depend on that.
    grabMouse();
}

// Sets the same button state and grab as a plain press, so the release that follows ends the word
// selection through mouseReleaseEvent.
void CLogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    StartWordMode(HitTest(event->position().toPoint()));
    m_bMouseDown = true;
    m_ptLastMouse = event->position().toPoint();
    grabMouse();
}

void CLogView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    UpdateCursor(at);
    if (!m_bMouseDown) return;
    m_ptLastMouse = at;
    ExtendTo(HitTest(at));
    // Started by the first move and not by the press, so a simple click near an edge does not
    // scroll. It then runs until the release, because a pointer held still sends no more moves.
    if (!m_pScrollTimer->isActive()) m_pScrollTimer->start();
}

void CLogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_bMouseDown) return;
    // The last position is taken while the row or word mode is still on; EndModes comes
    // afterwards.
    ExtendTo(HitTest(event->position().toPoint()));
    m_bMouseDown = false;
    EndModes();
    m_pScrollTimer->stop();
    releaseMouse();
}

void CLogView::OnAutoScroll() {
    if (!m_bMouseDown) {
        m_pScrollTimer->stop();
        return;
    }
    // The text ends above the horizontal bar, so the lower zone is measured from there. With a
    // height of 400 and a bar of 16, scrolling down begins below y 374.
    const int bottom = height() - (m_sizes.horzBar ? m_pHorz->height() : 0);
    if (m_ptLastMouse.y() < kScrollEdge) ScrollToRow(m_nTopRow - 1);
    else if (m_ptLastMouse.y() > bottom - kScrollEdge) ScrollToRow(m_nTopRow + 1);
    else return;
    // After the scroll another row lies under the unmoved pointer, so the selection has to be
    // extended again.
    ExtendTo(HitTest(m_ptLastMouse));
}

// Tests the margin before the selection, as mousePressEvent does, so the arrow appears only where
// a plain press would start a drag.
void CLogView::UpdateCursor(QPoint at) {
    bool inMargin = false;
    const LogPos pos = HitTest(at, &inMargin);
    if (inMargin) setCursor(Qt::PointingHandCursor);
    else if (IsInSelection(pos)) setCursor(Qt::ArrowCursor);
    else unsetCursor();
}

void CLogView::wheelEvent(QWheelEvent* event) {
    if (!m_sizes.vertBar) return;
    // Fine wheels and touchpads send less than a notch at a time, so the rest is carried over.
    // Three turns of 50 make 150: one notch is scrolled and 30 is kept. Division towards zero
    // makes this work in both directions.
    m_nWheelRemainder += event->angleDelta().y();
    const int notches = m_nWheelRemainder / kWheelDelta;
    if (notches == 0) return;
    m_nWheelRemainder -= notches * kWheelDelta;
    // The system's setting counts, with kWheelRows in its place when that is not positive.
    const int lines = QApplication::wheelScrollLines() > 0 ? QApplication::wheelScrollLines() : kWheelRows;
    ScrollToRow(m_nTopRow - notches * lines);
}

// ---- context menu and commands ----------------------------------------------------------------------------

void CLogView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->pos());
}

void CLogView::RunMenuCommand(unsigned id) {
    if (const auto& run = GetLogWindowServices().runCommand) run(id);
    else OnCommand(id);
}

void CLogView::ShowContextMenu(QPoint at) {
    QMenu menu(this);
    for (const MenuEntry& entry : kContextMenu) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf16(entry.text));
        CommandUi ui;
        ui.enabled = false;
        // A command the view does not know is left to the main window: its entry is enabled when
        // runCommand is set and greyed otherwise.
        if (!OnUpdateCommand(entry.id, ui) && GetLogWindowServices().runCommand) ui.enabled = true;
        action->setEnabled(ui.enabled);
        const unsigned id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { RunMenuCommand(id); });
    }
    // exec returns only after the menu has closed, which is why the menu can live on the stack.
    menu.exec(mapToGlobal(at));
}

bool CLogView::CopySelection(bool quoted) {
    if (!HasSelection()) return false;
    const std::string text = BuildSelectionText(quoted ? std::string_view(g_strQuotePrefix) : std::string_view());
    QApplication::clipboard()->setText(FromCp932(text));
    // The selection may go only now, after the text has been built from it.
    ClearSelection();
    return true;
}

bool CLogView::FindNext(std::string_view text, bool down, bool matchCase) {
    const LogWindowServices& services = GetLogWindowServices();
    if (services.showStatus) services.showStatus(kIdsIdleText);
    if (QWidget* frame = window()) {
        // Restored before anything is measured, since the search below depends on the visible
        // rows.
        if (frame->isMinimized()) frame->showNormal();
    }
    if (!m_bSizesKnown || LogDoc().IsLoading()) UpdateScrollSizes();
    const std::optional<LogPos> hit =
        FindText(text, down, matchCase, m_nTopRow, m_sizes.visibleRows, m_sizes.vertBar);
    if (!hit) {
        if (services.searchNotFound) services.searchNotFound(text);
        return false;
    }
    // Columns count bytes, so the length of the search text gives the end directly: a 4-byte text
    // found at column 10 ends at 14.
    SetSelection(*hit, LogPos{hit->row, hit->column + static_cast<int>(text.size())});
    // The view moves only when the hit is out of sight, and then puts it near the middle. With 20
    // visible rows, a hit in row 300 makes row 290 the top row if the range allows it.
    if (hit->row < m_nTopRow || hit->row >= m_nTopRow + m_sizes.visibleRows)
        ScrollToRow(std::clamp<int32_t>(hit->row - m_sizes.visibleRows / 2, 0, m_sizes.vertRange));
    repaint();
    return true;
}

// True means the command belongs to this view, even if there was nothing to do; false lets the
// caller try elsewhere.
bool CLogView::OnCommand(unsigned id) {
    const LogWindowServices& services = GetLogWindowServices();
    switch (id) {
        case ID_EDIT_COPY:
        case ID_EDIT_COPY_KEY:
            CopySelection(false);
            return true;
        case ID_EDIT_QUOTED_COPY:
            // Without a quote mark this would be no more than a plain copy, so it does nothing and
            // keeps the selection.
            if (!g_strQuotePrefix.empty()) CopySelection(true);
            return true;
        case ID_EDIT_SELECT_ALL:
            SelectAll();
            return true;
        case ID_EDIT_DECODE:
            if (HasSelection() && services.decodeText) services.decodeText(BuildSelectionText({}));
            return true;
        case ID_EDIT_ISH_RESTORE: {
            if (!HasSelection() || !services.extractArchive || !services.ishLibraryPresent ||
                !services.ishLibraryPresent())
                return true;
            // extractArchive takes a path, so the selection goes through a temporary file. If that
            // cannot be written, the command ends without a message.
            const std::string path = WriteTempTextFile("ish", BuildSelectionText({}));
            if (path.empty()) return true;
            // The file is removed as soon as this call returns, so the callback must have finished
            // reading it by then.
            services.extractArchive(path);
            ::unlink(path.c_str());
            return true;
        }
        case ID_EDIT_FIND_BOX:
            // Without a search box, or when it declines, the command goes on to the find dialog.
            if (services.focusSearchBox && services.focusSearchBox(*this)) return true;
            [[fallthrough]];
        case ID_EDIT_FIND:
            if (services.openFindDialog) services.openFindDialog(*this);
            return true;
        case ID_EDIT_REPEAT:
        case ID_EDIT_FIND_PREV: {
            // ID_EDIT_REPEAT searches downwards and ID_EDIT_FIND_PREV upwards; without a search
            // text neither does anything.
            const std::string text = services.findNextText ? services.findNextText() : std::string();
            if (!text.empty())
                FindNext(text, id == ID_EDIT_REPEAT, services.findMatchCase && services.findMatchCase());
            return true;
        }
        case ID_CONTEXT_MENU:
            // The command carries no pointer position, so the menu opens at a fixed point near the
            // upper left corner.
            ShowContextMenu(QPoint(4, 4));
            return true;
        case ID_FILE_PRINT:
            CMyView::PrintView(this);
            return true;
        default:
            return false;
    }
}

// Must know the same ids as OnCommand: ShowContextMenu takes false to mean that the command
// belongs to the main window.
bool CLogView::OnUpdateCommand(unsigned id, CommandUi& ui) {
    const LogWindowServices& services = GetLogWindowServices();
    switch (id) {
        case ID_EDIT_COPY:
        case ID_EDIT_COPY_KEY:
        case ID_EDIT_DECODE:
            ui.enabled = HasSelection();
            return true;
        case ID_EDIT_QUOTED_COPY:
            ui.enabled = HasSelection() && !g_strQuotePrefix.empty();
            return true;
        case ID_EDIT_SELECT_ALL:
        case ID_CONTEXT_MENU:
        case ID_FILE_PRINT:
            ui.enabled = true;
            return true;
        case ID_EDIT_ISH_RESTORE:
            ui.enabled = HasSelection() && services.ishLibraryPresent && services.ishLibraryPresent();
            return true;
        case ID_EDIT_FIND:
        case ID_EDIT_FIND_BOX:
        case ID_EDIT_REPEAT:
        case ID_EDIT_FIND_PREV:
            ui.enabled = !window()->isMinimized();
            return true;
        default:
            return false;
    }
}

// ---- the frame -------------------------------------------------------------------------------------------

CLogFrame::CLogFrame(CLogDocument* doc, QWidget* parent)
    : CMyChildFrame(doc, [doc]() -> QWidget* { return new CLogView(doc->Doc()); }, parent) {}

CLogView* CLogFrame::ActiveLogView() const {
    // While no pane is active the first one stands in. The result is null if that pane is not a
    // log view, so callers have to check it.
    return qobject_cast<CLogView*>(GetActiveView() ? GetActiveView() : Pane(0));
}

void CLogFrame::closeEvent(QCloseEvent* event) {
    // The callback set by CreateFrame can refuse this close and still have queued the close of the
    // whole document.
    if (m_canClose && !m_canClose(*this)) {
        event->ignore();
        return;
    }
    CMyChildFrame::closeEvent(event);
}

// ---- the documents ------------------------------------------------------------------------------------------

CProgramLogDoc::~CProgramLogDoc() {
    // The reader posts through our overrides: it ends before they go.
    DeleteContents();
}

void CProgramLogDoc::PostStatusText(unsigned id) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The call is queued to the application object's thread, and the services are looked up there.
    // The lambda holds only the id and not `this`, since the document may be gone when it runs.
    QMetaObject::invokeMethod(
        app,
        [id] {
            if (const auto& show = GetLogWindowServices().showStatus) show(id);
        },
        Qt::QueuedConnection);
}

void CProgramLogDoc::PostLogLoaded(const std::string& path) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The path is copied into the lambda, because the caller's string need not outlive the queued
    // call.
    QMetaObject::invokeMethod(
        app,
        [path] {
            if (const auto& loaded = GetLogWindowServices().logLoaded) loaded(path);
        },
        Qt::QueuedConnection);
}

void CProgramLogDoc::Beep() {
    QApplication::beep();
}

// Runs the callback at once on the calling thread, unlike PostStatusText.
void CProgramLogDoc::ShowStatusMessage(unsigned id) {
    if (const auto& show = GetLogWindowServices().showStatus) show(id);
}

CLogDocument::CLogDocument(AppDocTemplate& tmpl, QMdiArea* area) : m_template(tmpl), m_area(area) {}

CLogDocument::~CLogDocument() {
    // Also runs for a document whose Open failed and which was therefore never added to the
    // template.
    m_template.RemoveDocument(this);
}

bool CLogDocument::Open(std::string_view path) {
    const bool ok = path.empty() ? m_doc.OnNewDocument() : m_doc.OnOpenDocument(std::string(path));
    if (!ok) return false;
    if (path.empty()) m_doc.SetTitle(m_template.GetDocString(AppDocTemplate::fileNewName));
    // Only a document that opened successfully joins the template's list.
    m_template.AddDocument(this);
    return true;
}

std::string CLogDocument::Title() const {
    return m_doc.GetPathName().empty() ? m_doc.GetTitle() : FileNameOf(m_doc.GetPathName());
}

std::vector<CLogFrame*> CLogDocument::Frames() const {
    return FramesOf<CLogFrame>(m_area, this);
}

CLogFrame* CLogDocument::CreateFrame() {
    // The guarded pointer turns null once the area has been destroyed.
    if (!m_area) return nullptr;
    auto* frame = new CLogFrame(this);
    m_area->addSubWindow(frame);
    frame->SetBaseTitle(ToQString(Title()));
    // Decides what closing one frame means. While others remain, only this frame goes. For the
    // last one the whole document has to go, and that cannot happen here, because it would delete
    // the frame whose closeEvent is still running.
    frame->m_canClose = [this](CLogFrame& closing) {
        // OnCloseDocument is already taking the frames down, so none of them may object.
        if (m_bClosing) return true;
        if (Frames().size() > 1) {
            closing.deleteLater();
            return true;
        }
        // Never while the reader still fills the rows.
        if (SaveModified()) QTimer::singleShot(0, m_area, [this] { OnCloseDocument(); });
        // Refused even when the document is about to close: the queued OnCloseDocument deletes the
        // frame after closeEvent has returned.
        return false;
    };
    frame->ActivateFrame();
    if (CLogView* view = frame->ActiveLogView()) view->setFocus();
    return frame;
}

void CLogDocument::SetPathName(std::string_view path, bool addToRecentList) {
    m_doc.SetPathName(path, addToRecentList);
    RenewTitles();
}

void CLogDocument::RenewTitles() {
    for (CLogFrame* frame : Frames()) {
        frame->SetBaseTitle(ToQString(Title()));
        frame->OnUpdateFrameTitle();
    }
}

void CLogDocument::OnCloseDocument() {
    // Guards against a second close while the frames are being deleted; the same flag makes their
    // m_canClose agree.
    if (m_bClosing) return;
    m_bClosing = true;
    // Frames() returns a list of its own, so deleting frames does not disturb the loop. They go
    // before the document because their views hold references to m_doc.
    for (CLogFrame* frame : Frames()) delete frame;
    delete this;
}

void CLogDocument::UpdateAllViews() {
    m_doc.UpdateAllViews(nullptr, 0, nullptr);
}

bool CLogDocument::OnCommand(unsigned id) {
    switch (id) {
        case ID_FILE_RELOAD:
            m_doc.OnFileReload();
            return true;
        case ID_FILE_CLOSE:
            // The object goes with the close: nothing of it may be touched afterwards.
            if (SaveModified()) OnCloseDocument();
            return true;
        default:
            return false;
    }
}

bool CLogDocument::OnUpdateCommand(unsigned id, CommandUi& ui) {
    switch (id) {
        case ID_FILE_RELOAD:
            // A log without a path has no file to read again.
            ui.enabled = m_doc.OnUpdateFileReload() && !m_doc.GetPathName().empty();
            return true;
        case ID_FILE_CLOSE:
            ui.enabled = true;
            return true;
        default:
            return false;
    }
}
