/*
 * Turns Qt keyboard, input method, mouse, clipboard and drag events on a terminal view into typed
 * characters, commands, selections and text sent to the line. Keys first become command ids; the
 * ones not handled here go on to the TermKeyboard, which calls back for scrolling, the chat bar
 * and the break timer. The selection is held twice, in m_selection and in fields of the view, so
 * code that uses it calls SyncFromView first and SyncToView after changing it. Application
 * features such as menus, dialogs and archive extraction are reached through optional callbacks in
 * TermViewServices.
 */
#include "terminal/ui/kvl_view_input.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include <unistd.h>

#include "platform/codepage.h"
#include "terminal/key_commands.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/temp_text_file.h"
#include "terminal/ui/kvl_view.h"

namespace {

// The search's not-found report: "'%1' が見つかりません".
constexpr unsigned kTextNotFound = 18251;
// How near the top or bottom edge the pointer makes the ring scroll while selecting, and how often.
constexpr int kAutoScrollEdge = 10;
constexpr int kAutoScrollMs = 20;
// How long a break lasts before the one-shot timer ends it.
constexpr int kBreakMs = 500;
// Where the context menu opens when the keyboard asks for it (client coordinates).
constexpr QPoint kKeyboardMenuPoint(4, 4);

std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

QString FromCp932(std::string_view text) {
    return QString::fromStdU16String(platform::codepage::ToUtf16(text));
}

}  // namespace

// One table shared by all views, built on the first call. An entry may be unset, so callers test a
// callback before running it and treat a missing one as "not available".
TermViewServices& GetTermViewServices() {
    static TermViewServices services;
    return services;
}

// The keyboard exists only if the view already has a document here; without it m_keyboard stays
// null and key presses and input method text are dropped.
CKvlViewInput::CKvlViewInput(CKvlView& view) : view_(view) {
    if (CKvlDoc* doc = view.GetDocument())
        m_keyboard = std::make_unique<TermKeyboard>(*doc, static_cast<TermKeyHost&>(*this));
    view.setAcceptDrops(true);
    // Without tracking, Qt reports moves only while a button is down, and OnMouseMove could not
    // change the cursor over the margin or the selection.
    view.setMouseTracking(true);
    view.setCursor(Qt::IBeamCursor);
}

CKvlViewInput::~CKvlViewInput() = default;

// ---- Keyboard ----------------------------------------------------------------------------------------

unsigned CKvlViewInput::KeyCommand(int key, Qt::KeyboardModifiers modifiers) {
    using namespace term_cmd;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // Alt and Meta combinations never map to a command; 0 means "no command" throughout.
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) return 0;
    // Keypad keys have their own ids in a row: digit 5 gives kKeyNumpadFirst + 5, the period + 10.
    // With Ctrl held they skip this block, so Ctrl with keypad 2 is treated like Ctrl+2 below.
    if ((modifiers & Qt::KeypadModifier) && !ctrl) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return kKeyNumpadFirst + static_cast<unsigned>(key - Qt::Key_0);
        switch (key) {
            case Qt::Key_Period:
                return kKeyNumpadFirst + 10;
            case Qt::Key_Plus:
                return kKeyNumpadFirst + 11;
            case Qt::Key_Minus:
                return kKeyNumpadFirst + 12;
            case Qt::Key_Asterisk:
                return kKeyNumpadFirst + 13;
            case Qt::Key_Slash:
                return kKeyNumpadFirst + 14;
            case Qt::Key_Equal:
                return kKeyNumpadFirst + 15;
            case Qt::Key_Comma:
                return kKeyNumpadLast;
            // Keypad keys not listed, such as Enter or the arrows with NumLock off, go on to the
            // general table.
            default:
                break;
        }
    }
    switch (key) {
        case Qt::Key_Up:
            return ctrl ? 0 : kKeyUp;
        case Qt::Key_Down:
            return ctrl ? 0 : kKeyDown;
        case Qt::Key_Left:
            return ctrl ? 0 : kKeyLeft;
        case Qt::Key_Right:
            return ctrl ? 0 : kKeyRight;
        case Qt::Key_Home:
            return ctrl ? kKeyTop : kKeyHome;
        case Qt::Key_End:
            return ctrl ? kKeyBottom : kKeyEnd;
        case Qt::Key_PageUp:
            return ctrl ? kKeyConnectLine : kKeyPageUp;
        case Qt::Key_PageDown:
            return ctrl ? 0 : kKeyPageDown;
        // Shift+Escape toggles back scroll instead of sending Escape.
        case Qt::Key_Escape:
            return shift ? kBackScroll : kKeyEscape;
        case Qt::Key_Tab:
            return ctrl ? 0 : kKeyTab;
        case Qt::Key_Backspace:
            return kKeyBackspace;
        case Qt::Key_Delete:
            return kKeyDelete;
        case Qt::Key_Insert:
            return kKeyInsert;
        // Qt::Key_Enter is the keypad's Enter. The main one is Qt::Key_Return, which has no entry
        // here and reaches the keyboard as ordinary text.
        case Qt::Key_Enter:
            return kKeyNumpadEnter;
        case Qt::Key_NumLock:
            return kKeyNumLock;
        default:
            break;
    }
    if (!ctrl) return 0;
    // The offset from kKeyCtrlFirst is the ASCII control code: A gives 1, C gives 3, Z gives 26.
    // The punctuation below continues it, with [ as 27 up to _ as 31, and @, Space or 2 give 0.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return kKeyCtrlFirst + 1 + static_cast<unsigned>(key - Qt::Key_A);
    switch (key) {
        case Qt::Key_At:
        case Qt::Key_Space:
        case Qt::Key_2:
            return kKeyCtrlFirst;
        case Qt::Key_BracketLeft:
            return kKeyCtrlFirst + 27;
        case Qt::Key_Backslash:
            return kKeyCtrlFirst + 28;
        case Qt::Key_BracketRight:
            return kKeyCtrlFirst + 29;
        case Qt::Key_AsciiCircum:
        case Qt::Key_6:
            return kKeyCtrlFirst + 30;
        case Qt::Key_Underscore:
        case Qt::Key_Minus:
            return kKeyCtrlFirst + 31;
        default:
            return 0;
    }
}

// Tries the key as a command first and as text second. Returns false only for keys it leaves
// alone, so that the caller can pass them on.
bool CKvlViewInput::OnKeyPress(QKeyEvent* event) {
    if (!m_keyboard) return false;
    CKvlDoc& doc = *view_.GetDocument();
    // The key counts as used once it has an id, whatever OnCommand returns; it is never also typed
    // as text.
    if (const unsigned id = KeyCommand(event->key(), event->modifiers()); id != 0) {
        OnCommand(id);
        return true;
    }
    // A Ctrl, Alt or Meta combination without a command must not type its letter, so it is
    // reported as not handled.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event->text();
    if (text.isEmpty()) return false;
    // The host may switch auto-repeat off: a held key then types once.
    if (event->isAutoRepeat() && !doc.Emulator().m_bAutoRepeat) return true;
    const std::u16string units = text.toStdU16String();
    for (std::size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // Joins a surrogate pair into one code point and skips its second half. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(units[i + 1]) - 0xDC00);
            ++i;
        }
        // The second argument of TypeChar tells whether the value is Unicode (true) or in the
        // input code page (false). Code points above FFFF do not fit the one-unit conversion
        // below, so they go as Unicode even when the document is not UTF-8.
        if (doc.IsUtf8() || c > 0xFFFF) {
            m_keyboard->TypeChar(c, true);
            continue;
        }
        // The keyboard's text in the input code page: one byte, or a double-byte character as one value.
        const uint16_t code = platform::codepage::Utf16ToChar(static_cast<char16_t>(c));
        // A zero result for a nonzero character means that the code page has no such character; it
        // is then typed as Unicode rather than as a NUL. A real NUL takes the last branch.
        if (code == 0 && c != 0) {
            m_keyboard->TypeChar(c, true);
        } else if (code > 0xFF) {
            // A double-byte character is passed with its two bytes swapped: 0x82A0 becomes 0xA082.
            m_keyboard->TypeChar(static_cast<uint32_t>((code >> 8) | ((code & 0xFF) << 8)), false);
        } else {
            m_keyboard->TypeChar(code, false);
        }
    }
    return true;
}

void CKvlViewInput::OnContextMenu(QContextMenuEvent* event) {
    // A menu asked for by key opens at a fixed point in the view, since the pointer may be
    // anywhere.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? view_.mapToGlobal(kKeyboardMenuPoint)
                                                                     : event->globalPos();
    ShowContextMenu(at);
    event->accept();
}

void CKvlViewInput::ShowContextMenu(QPoint globalPos) {
    if (const auto& show = GetTermViewServices().showContextMenu) show(view_, globalPos);
}

// Used both to enable the command and to check it again when it runs, because the line may have
// closed in between.
bool CKvlViewInput::CanSendSpecialChar() const {
    const CKvlDoc* doc = view_.GetDocument();
    return doc && doc->IsLineOpen() && doc->IsUtf8() && doc->IsScreenEmulation();
}

// Only committed text is sent. Events that carry just the text still being composed are accepted
// and otherwise ignored.
void CKvlViewInput::OnInputMethod(QInputMethodEvent* event) {
    if (m_keyboard && !event->commitString().isEmpty())
        m_keyboard->SendImeText(event->commitString().toStdU16String());
    event->accept();
}

// Ids listed in the switch return true even if nothing could be done, for example a copy with no
// selection. The rest are offered to the keyboard, whose answer is returned.
bool CKvlViewInput::OnCommand(unsigned id) {
    using namespace term_cmd;
    switch (id) {
        case kBackScroll:
            view_.OnBackScroll();
            return true;
        case kEditCopy:
            Copy(false);
            return true;
        case kEditQuotedCopy:
            Copy(true);
            return true;
        case kEditCopyPaste:
            // Pastes only after a successful copy; otherwise the old clipboard content would be
            // sent to the host.
            if (Copy(false)) Paste();
            return true;
        case kEditQuotedCopyPaste:
            if (Copy(true)) Paste();
            return true;
        case kEditPaste:
            Paste();
            return true;
        case kEditSelectAll:
            SelectAll();
            return true;
        case kIshRestore:
            IshRestore();
            return true;
        case kDecodeText:
            DecodeSelection();
            return true;
        case kEditFind:
            if (const auto& open = GetTermViewServices().openFindDialog; open && !IsMinimized()) open(view_);
            return true;
        case kSendSpecialChar: {
            const auto& choose = GetTermViewServices().chooseSpecialChar;
            if (!choose || !m_keyboard || !CanSendSpecialChar()) return true;
            // No value, or a zero character, means that nothing was chosen.
            if (const std::optional<char16_t> ch = choose(view_); ch && *ch != 0)
                m_keyboard->TypeChar(*ch, true);
            return true;
        }
        case kContextMenu:
            ShowContextMenu(view_.mapToGlobal(kKeyboardMenuPoint));
            return true;
        case kEditFindNext:
        case kEditFindPrevious: {
            const TermViewServices& services = GetTermViewServices();
            // The text to search for comes from a callback, so repeating a search works without an
            // open dialog. An empty text ends the command quietly, and a missing findMatchCase
            // callback means that case is ignored.
            const std::string text = services.findNextText ? services.findNextText() : std::string();
            if (text.empty() || IsMinimized()) return true;
            FindText(text, id == kEditFindNext, services.findMatchCase && services.findMatchCase());
            return true;
        }
        default:
            break;
    }
    return m_keyboard && m_keyboard->OnKeyCommand(id);
}

// An empty optional means that this class does not decide about the id and the caller has to.
// Without a document the answer is false for any id.
std::optional<bool> CKvlViewInput::IsCommandEnabled(unsigned id) {
    using namespace term_cmd;
    CKvlDoc* doc = view_.GetDocument();
    if (!doc) return false;
    // The view may have dropped its selection since the last event; the answers below need the
    // current state.
    SyncFromView();
    const bool selected = m_selection.HasSelection();
    const bool quote = !doc->m_strQuoteMark.empty();
    switch (id) {
        case kEditCopy:
            return selected;
        case kEditPaste:
            return CanPaste();
        case kEditCopyPaste:
            return selected && CanSendText();
        case kEditQuotedCopy:
            return selected && quote;
        case kEditQuotedCopyPaste:
            return selected && quote && CanSendText();
        case kIshRestore: {
            const auto& present = GetTermViewServices().ishLibraryPresent;
            return selected && present && present();
        }
        case kBreak:
            return doc->IsLineOpen();
        case kSendSpecialChar:
            return CanSendSpecialChar();
        default:
            return std::nullopt;
    }
}

// ---- The keyboard core's view --------------------------------------------------------------------------

bool CKvlViewInput::IsBackScroll() const {
    return view_.IsBackScroll();
}

void CKvlViewInput::ToggleBackScroll() {
    view_.OnBackScroll();
}

void CKvlViewInput::ScrollView(Scroll how) {
    switch (how) {
        case Scroll::kLineUp:
            view_.ScrollVert(ScrollKind::kLineUp);
            break;
        case Scroll::kLineDown:
            view_.ScrollVert(ScrollKind::kLineDown);
            break;
        case Scroll::kPageUp:
            view_.ScrollVert(ScrollKind::kPageUp);
            break;
        case Scroll::kPageDown:
            view_.ScrollVert(ScrollKind::kPageDown);
            break;
        case Scroll::kTop:
            view_.ScrollVert(ScrollKind::kTop);
            break;
        case Scroll::kBottom:
            view_.ScrollVert(ScrollKind::kBottom);
            break;
        case Scroll::kLeft:
            view_.ScrollHorz(view_.HorzPos() - 1);
            break;
        case Scroll::kRight:
            view_.ScrollHorz(view_.HorzPos() + 1);
            break;
        case Scroll::kLeftEnd:
            view_.ScrollHorz(0);
            break;
        case Scroll::kRightEnd:
            view_.ScrollHorz(view_.LastHorzPos());
            break;
    }
}

void CKvlViewInput::ScrollToConnectLine() {
    // Without a vertical scroll bar the jump to the connect line is skipped.
    if (view_.HasVertBar())
        view_.ScrollVert(ScrollKind::kPosition, view_.GetDocument()->Screen().ConnectRingLine());
}

bool CKvlViewInput::IsChatBarShown() {
    const auto& shown = GetTermViewServices().chatBarShown;
    return shown && shown();
}

bool CKvlViewInput::ChatBarHasText() {
    const auto& hasText = GetTermViewServices().chatBarHasText;
    return hasText && hasText();
}

void CKvlViewInput::InsertIntoChatBar(std::string_view cp932) {
    if (const auto& insert = GetTermViewServices().insertIntoChatBar) insert(cp932);
}

// The number is the control code that KeyCommand builds from the letter, so 3 is Ctrl+C and 22 is
// Ctrl+V. Copy and paste are done here; the others need the application and do nothing when
// runCommand is unset.
void CKvlViewInput::RunCtrlShortcut(int control) {
    const auto& run = GetTermViewServices().runCommand;
    switch (control) {
        case 3:
            Copy(false);
            return;
        case 22:
            Paste();
            return;
        case 6:
            // The main window decides between its search box and the find dialog.
            if (run) run(*view_.GetDocument(), term_cmd::kEditFindKey);
            return;
        case 14:
            if (run) run(*view_.GetDocument(), term_cmd::kFileNew);
            return;
        case 15:
            if (run) run(*view_.GetDocument(), term_cmd::kFileOpen);
            return;
        case 19:
            if (run) run(*view_.GetDocument(), term_cmd::kFileSave);
            return;
        default:
            return;
    }
}

// The timer is made on first use and owned by the view. Starting it while it runs restarts the
// full 500 ms, so a second break request puts off EndBreak instead of causing two.
bool CKvlViewInput::StartBreakTimer() {
    if (!m_pBreakTimer) {
        m_pBreakTimer = new QTimer(&view_);
        m_pBreakTimer->setSingleShot(true);
        QObject::connect(m_pBreakTimer, &QTimer::timeout, &view_, [this] {
            if (m_keyboard) m_keyboard->EndBreak();
        });
    }
    m_pBreakTimer->start(kBreakMs);
    return true;
}

// ---- Selection ---------------------------------------------------------------------------------------

TermText CKvlViewInput::Text() const {
    // Line numbers count in the ring or in the screen depending on the mode, so a TextPos is valid
    // only with text taken in the same mode.
    return TermText(*view_.GetDocument(), view_.IsRingMode());
}

// Maps a point in the view to a text position. The line is returned unclamped, so a pointer above
// or below the text gives a line outside the visible ones; only the column search uses a clamped
// line.
TextPos CKvlViewInput::HitTest(QPoint point) const {
    const QRect area = view_.TextArea();
    const TermCellMetrics& m = view_.Metrics();
    const TermText text = Text();
    int line = view_.VertPos() + (point.y() - area.top()) / std::max(m.lineHeight, 1);
    // Integer division rounds toward zero, so a point 5 pixels above the area would count as the
    // first visible line. This makes it the line before.
    if (point.y() < area.top()) line = view_.VertPos() - 1;
    const int clamped = std::clamp(line, 0, std::max(text.LineCount() - 1, 0));
    const bool ring = view_.IsRingMode();
    const int width = text.LineWidth();
    // The nearest cell boundary: the last column whose left edge lies left of the pointer by less than
    // half a cell.
    int col = 0;
    // With 8-pixel cells, no scrolling and the area starting at 0, single-cell column c begins at
    // 8 * (c + 1). For x = 30 the limit is 34: column 3 at 32 passes, column 4 at 40 stops the
    // loop, and the result is 3.
    for (int c = 0; c <= width; ++c) {
        const int cells = ring ? view_.RingCellX(clamped, c) : view_.ScreenCellX(clamped, c);
        // The + 1 leaves a margin one cell wide at the left, the same strip that the mouse
        // handlers test for line selection.
        const int x = area.left() + m.cellWidth * (cells - view_.HorzPos() + 1);
        if (x > point.x() + m.cellWidth / 2) break;
        col = c;
    }
    return TextPos{col, line};
}

// Brings m_selection up to date with what the view did on its own. If the view no longer has a
// selection, a drag in progress ends too.
void CKvlViewInput::SyncFromView() {
    if (!view_.m_bSelection) {
        m_selection.Clear();
        m_bSelecting = false;
        return;
    }
    // The view moved its selection up with lines the ring dropped.
    const int dropped =
        m_selection.GetSelection().first.line - std::min(view_.m_ptSelAnchor.y(), view_.m_ptSelEnd.y());
    if (dropped > 0) m_selection.LinesDropped(dropped);
}

void CKvlViewInput::ClearSelection() {
    m_selection.Clear();
    m_bSelecting = false;
    view_.DropSelection();
    view_.m_bHasSelection = false;
}

void CKvlViewInput::SyncToView() {
    const auto [from, to] = m_selection.GetSelection();
    // While the button is down the selection may still be empty. Without m_bSelecting here, the
    // next SyncFromView would see no selection and end the drag after the first click.
    // m_bHasSelection below is set only for a selection with content.
    view_.m_bSelection = m_selection.HasSelection() || m_bSelecting;
    view_.m_ptSelAnchor = QPoint(from.offset, from.line);
    view_.m_ptSelEnd = QPoint(to.offset, to.line);
    view_.m_bLineSelect = m_selection.IsLineMode();
    view_.m_bWordSelect = m_selection.IsWordMode();
    view_.m_bHasSelection = m_selection.HasSelection();
    view_.InvalidateAll();
}

// Picks one of three actions: a press in the margin selects lines, one inside the selection starts
// dragging it, and any other starts a selection, with Shift passed on to Start.
void CKvlViewInput::OnMousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !view_.GetDocument()) return;
    SyncFromView();
    view_.setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    m_ptLastMouse = point;
    const TextPos pos = HitTest(point);
    if (point.x() < view_.TextArea().left() + view_.Metrics().cellWidth) {
        m_selection.StartLine(Text(), pos.line);
    } else if (m_selection.Contains(pos)) {
        StartDragOfSelection();
        // Returns before m_bSelecting is set, so that later moves do not change the selection that
        // was dragged.
        return;
    } else {
        view_.DropSelection();
        m_selection.Start(Text(), pos, (event->modifiers() & Qt::ShiftModifier) != 0);
    }
    m_bSelecting = true;
    SyncToView();
}

void CKvlViewInput::OnMouseDoubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !view_.GetDocument()) return;
    const QPoint point = event->position().toPoint();
    if (point.x() < view_.TextArea().left() + view_.Metrics().cellWidth) return;
    m_selection.StartWord(Text(), HitTest(point));
    // With the flag set, moving with the button still down extends the word selection through
    // OnMouseMove.
    m_bSelecting = true;
    SyncToView();
}

void CKvlViewInput::OnMouseMove(QMouseEvent* event) {
    if (!view_.GetDocument()) return;
    const QPoint point = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton) || !m_bSelecting) {
        // The pointer: a line-selection cursor in the margin, the arrow over the selection.
        if (point.x() < view_.TextArea().left() + view_.Metrics().cellWidth)
            view_.setCursor(Qt::PointingHandCursor);
        else if (m_selection.Contains(HitTest(point)))
            view_.setCursor(Qt::ArrowCursor);
        else
            view_.setCursor(Qt::IBeamCursor);
        return;
    }
    m_ptLastMouse = point;
    SyncFromView();
    m_selection.ExtendTo(Text(), HitTest(point));
    SyncToView();
    // Only the ring scrolls by itself while selecting. AutoScroll checks the mode again, since it
    // can change while the timer runs.
    if (!view_.IsRingMode()) return;
    const QRect area = view_.TextArea();
    const bool nearEdge =
        point.y() < area.top() + kAutoScrollEdge || point.y() > area.bottom() - kAutoScrollEdge;
    if (nearEdge && !m_pAutoScroll) {
        m_pAutoScroll = new QTimer(&view_);
        QObject::connect(m_pAutoScroll, &QTimer::timeout, &view_, [this] { AutoScroll(); });
    }
    // An active timer is left alone; restarting it on each move would keep pushing back the 20 ms
    // tick while the pointer moves.
    if (nearEdge && !m_pAutoScroll->isActive()) m_pAutoScroll->start(kAutoScrollMs);
}

// A pointer held still sends no move events, so each tick scrolls one step and extends the
// selection to the last known point. The timer stops itself when selecting ends, the ring is left,
// the pointer leaves the edge zone or the bottom is reached.
void CKvlViewInput::AutoScroll() {
    if (!m_bSelecting || !view_.IsRingMode()) {
        m_pAutoScroll->stop();
        return;
    }
    const QRect area = view_.TextArea();
    if (m_ptLastMouse.y() < area.top() + kAutoScrollEdge) {
        view_.ScrollVert(ScrollKind::kLineUp);
    } else if (m_ptLastMouse.y() > area.bottom() - kAutoScrollEdge && view_.VertPos() < view_.LastVertPos()) {
        view_.ScrollVert(ScrollKind::kLineDown);
    } else {
        m_pAutoScroll->stop();
        return;
    }
    SyncFromView();
    m_selection.ExtendTo(Text(), HitTest(m_ptLastMouse));
    SyncToView();
}

void CKvlViewInput::OnMouseRelease(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_bSelecting) return;
    SyncFromView();
    m_selection.ExtendTo(Text(), HitTest(event->position().toPoint()));
    // Cleared before SyncToView, so a click that selected nothing leaves the view without a
    // selection.
    m_bSelecting = false;
    if (m_pAutoScroll) m_pAutoScroll->stop();
    SyncToView();
}

void CKvlViewInput::StartDragOfSelection() {
    const TermText text = Text();
    auto* data = new QMimeData;
    if (text.IsWideScreen())
        data->setText(QString::fromStdU16String(CopySelectionWide(text, m_selection, u"")));
    else
        data->setText(FromCp932(CopySelectionText(text, m_selection, "")));
    auto* drag = new QDrag(&view_);
    drag->setMimeData(data);
    // exec returns only when the drag is over, so the flag covers its whole length and has to be
    // reset right after.
    view_.m_bCaretHiddenForDrag = true;
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    view_.m_bCaretHiddenForDrag = false;
    // Nothing took the text, as after a plain click on the selection, so the selection is removed
    // as a click would do. A drop back onto itself is accepted and cleared in OnDrop instead.
    if (done == Qt::IgnoreAction) {
        ClearSelection();
        view_.PlaceCaret();
    }
}

// ---- Clipboard and find --------------------------------------------------------------------------------

bool CKvlViewInput::Copy(bool quoted) {
    CKvlDoc* doc = view_.GetDocument();
    SyncFromView();
    if (!doc || !m_selection.HasSelection()) return false;
    const TermText text = Text();
    const std::string quote = quoted ? doc->m_strQuoteMark : std::string();
    QString clip;
    if (text.IsWideScreen())
        clip = QString::fromStdU16String(
            CopySelectionWide(text, m_selection, platform::codepage::ToUtf16(quote)));
    else
        clip = FromCp932(CopySelectionText(text, m_selection, quote));
    QApplication::clipboard()->setText(clip);
    ClearSelection();
    return true;
}

bool CKvlViewInput::CanSendText() const {
    const CKvlDoc* doc = view_.GetDocument();
    return doc && !doc->m_bBusy && doc->CanSend();
}

bool CKvlViewInput::CanPaste() const {
    return CanSendText() && !QApplication::clipboard()->text().isEmpty();
}

// Requires a document; callers make sure through CanSendText. UTF-8 documents get the text as
// UTF-8 and others in the code page. If the sendText callback is set it takes over completely,
// otherwise the text goes straight to the line, as UTF-16 units in the UTF-8 case.
void CKvlViewInput::SendText(const QString& text, bool fromClipboard) {
    CKvlDoc& doc = *view_.GetDocument();
    const bool wide = doc.IsUtf8();
    const std::string bytes = wide ? text.toStdString() : ToCp932(text);
    if (const auto& send = GetTermViewServices().sendText) {
        send(doc, bytes, wide, fromClipboard);
        return;
    }
    if (wide) {
        const std::u16string units = text.toStdU16String();
        doc.Line().SendWideText(units.data(), static_cast<int>(units.size()));
    } else {
        doc.Line().SendData(bytes.data(), static_cast<int>(bytes.size()), false);
    }
}

bool CKvlViewInput::Paste() {
    if (!CanSendText()) return false;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return false;
    SendText(text, true);
    return true;
}

void CKvlViewInput::SelectAll() {
    if (!view_.GetDocument()) return;
    // m_bSelecting is not set, so moving the mouse afterwards does not alter the selection.
    m_selection.SelectAll(Text());
    SyncToView();
}

bool CKvlViewInput::IshRestore() {
    CKvlDoc* doc = view_.GetDocument();
    SyncFromView();
    const TermViewServices& services = GetTermViewServices();
    if (!doc || !m_selection.HasSelection() || !services.ishLibraryPresent || !services.ishLibraryPresent() ||
        !services.extractArchive)
        return false;
    const std::string path = WriteTempTextFile("ish", CopySelectionText(Text(), m_selection, ""));
    if (path.empty()) return false;
    // The temporary file is deleted as soon as this call returns, so extractArchive must have
    // finished reading it by then.
    services.extractArchive(*doc, path);
    ::unlink(path.c_str());
    return true;
}

bool CKvlViewInput::DecodeSelection() {
    CKvlDoc* doc = view_.GetDocument();
    SyncFromView();
    const auto& decode = GetTermViewServices().decodeText;
    if (!doc || !m_selection.HasSelection() || !decode) return false;
    decode(*doc, CopySelectionText(Text(), m_selection, ""));
    return true;
}

bool CKvlViewInput::IsMinimized() const {
    const QWidget* window = view_.window();
    return window && window->isMinimized();
}

std::string CKvlViewInput::SelectionFirstLine() {
    SyncFromView();
    if (!view_.GetDocument() || !m_selection.HasSelection()) return {};
    const TermText text = Text();
    const std::string copied =
        text.IsWideScreen() ? ToCp932(QString::fromStdU16String(CopySelectionWide(text, m_selection, u"")))
                            : CopySelectionText(text, m_selection, "");
    // Without a line break, find gives npos and substr returns the whole text; "abc\r\ndef" gives
    // "abc".
    return copied.substr(0, copied.find("\r\n"));
}

// Searches the ring, and on success shows the match and makes it the selection. The window is
// restored and brought to the front even if nothing is found.
bool CKvlViewInput::FindText(std::string_view cp932, bool down, bool matchCase) {
    CKvlDoc* doc = view_.GetDocument();
    if (!doc || cp932.empty()) return false;
    if (QWidget* window = view_.window()) {
        if (window->isMinimized()) window->showNormal();
        window->activateWindow();
    }
    SyncFromView();
    // The selection is a screen one while the screen is shown; the search goes over the ring.
    TermSelection match = view_.IsRingMode() ? m_selection : TermSelection{};
    FindStart start;
    start.backScroll = view_.IsBackScroll();
    start.hasVertBar = view_.HasVertBar();
    start.firstVisibleLine = view_.VertPos();
    // The page size is raised to at least 1 for a view too small to show a full line.
    start.pageLines = std::max(view_.PageLines(), 1);
    const std::optional<TextPos> found = FindInRing(*doc, match, cp932, down, matchCase, start);
    if (!found) {
        GetLineHost().ShowStatusText(FormatLineMessage(kTextNotFound, {cp932}), kSoundNone);
        QApplication::beep();
        return false;
    }
    // The match is in ring lines, so the view must switch to the ring before it scrolls there and
    // before SyncToView stores the position.
    if (!view_.IsRingMode()) view_.OnBackScroll();
    if (found->line < view_.VertPos() || found->line >= view_.VertPos() + view_.PageLines())
        view_.ScrollVert(ScrollKind::kPosition, std::max(0, found->line - view_.PageLines() / 2));
    m_selection = match;
    SyncToView();
    return true;
}

// ---- Drop --------------------------------------------------------------------------------------------

void CKvlViewInput::OnDragEnter(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Files come first because such a drag often carries text as well. They are accepted even when
    // the line cannot send.
    if (data->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    if (data->hasText() && CanSendText()) {
        event->setDropAction((event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void CKvlViewInput::OnDragMove(QDragMoveEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        event->acceptProposedAction();
    } else if (data->hasText() && CanSendText()) {
        // Decided anew on each move, since Shift or the state of the line can change during the
        // drag.
        event->setDropAction((event->modifiers() & Qt::ShiftModifier) ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CKvlViewInput::OnDrop(QDropEvent* event) {
    CKvlDoc* doc = view_.GetDocument();
    if (!doc) return;
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        std::vector<std::string> paths;
        // Addresses that are not local files are skipped. If none remain, the drop is still
        // accepted but nothing opens.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths.push_back(ToCp932(url.toLocalFile()));
        event->acceptProposedAction();
        const TermViewServices& services = GetTermViewServices();
        // A single file goes to dropOneFile together with this document, while several are handed
        // to openDocuments without it.
        if (paths.size() == 1 && services.dropOneFile)
            services.dropOneFile(*doc, paths.front());
        else if (paths.size() > 1 && services.openDocuments)
            services.openDocuments(paths);
        return;
    }
    if (!data->hasText() || !CanSendText()) {
        event->ignore();
        return;
    }
    // Accepted before the check below, so a drag that began in this view does not end as ignored.
    event->acceptProposedAction();
    // Text dropped back onto its own selection only ends the drag.
    if (event->source() == &view_ && m_selection.Contains(HitTest(event->position().toPoint()))) {
        ClearSelection();
        return;
    }
    SendText(data->text());
    if (QWidget* window = view_.window()) window->activateWindow();
    view_.PlaceCaret();
}
