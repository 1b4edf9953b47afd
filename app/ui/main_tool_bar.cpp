/*
 * Turns a bar's stored slot layout into a live Qt tool bar with buttons, a search box and four
 * terminal lists. RebuildLayout lays out actions and controls; what the user does goes out through
 * ToolBarOwner, and OnIdleUpdate asks the same owner for the state to show. The controls are made
 * once by MakeControl and outlive rebuilds, while the actions are made anew. Create has to run
 * before the bar shows anything, and the history store has to be known when the search box is
 * first made. A list's choice is sent when the list loses the focus, not when it changes.
 */
#include "app/ui/main_tool_bar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <cstring>

#include "app/ui/main_frame.h"
#include "base/profile.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "resources/string_table.h"

namespace {

std::string FromQString(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

constexpr int kIconWidth = 16;
constexpr int kIconHeight = 15;
constexpr int kFirstToolBarId = 61440;
// The function-key commands F1 to F15: the search box hands those keys on as these.
constexpr unsigned kFirstFunctionKeyCommand = 12288;

// The colours of the icon table's grounds, one per group of commands.
enum Ground { kFile, kEdit, kLog, kScreen, kConnect, kTransfer, kMacro, kTool, kOption };
// Indexed by Ground, so the colours must stay in that order: kLog is 2 and gives 0x8D5524. No
// alpha is written, since a QColor made from such a value is opaque.
constexpr QRgb kGrounds[] = {0x1F5FAF, 0x2E7D32, 0x8D5524, 0x00796B, 0x1B8E3E,
                             0x6A1B9A, 0xE65100, 0x546E7A, 0x283593};

struct SlotLook {
    int slot;
    const char* tip;    // UTF-8
    const char* glyph;  // one or two characters drawn on the ground; empty with a standard icon
    Ground ground;
    int standard;  // a QStyle::StandardPixmap, or -1
};

// One row for each button slot; separators have none.
const SlotLook kLooks[] = {
    {0, "新規作成", "", kFile, QStyle::SP_FileIcon},
    {1, "開く", "", kFile, QStyle::SP_DialogOpenButton},
    {2, "上書き保存", "", kFile, QStyle::SP_DialogSaveButton},
    {4, "エディタ", "Ed", kFile, -1},
    {5, "テキストを開く", "Tx", kFile, -1},
    {7, "ログの記録", "Lg", kLog, -1},
    {8, "今日のログを開く", "LT", kLog, -1},
    {9, "ログを開く", "LO", kLog, -1},
    {11, "切り取り", "Ct", kEdit, -1},
    {12, "コピー", "Cp", kEdit, -1},
    {13, "貼り付け", "Ps", kEdit, -1},
    {14, "コピーして貼り付け", "CP", kEdit, -1},
    {15, "引用付きコピー", ">C", kEdit, -1},
    {16, "引用付きコピーして貼り付け", ">P", kEdit, -1},
    {17, "ISH復元", "Ih", kEdit, -1},
    {19, "元に戻す", "", kEdit, QStyle::SP_ArrowBack},
    {20, "やり直し", "", kEdit, QStyle::SP_ArrowForward},
    {22, "検索", "Fd", kEdit, -1},
    {24, "次を検索", "", kEdit, QStyle::SP_ArrowDown},
    {25, "前を検索", "", kEdit, QStyle::SP_ArrowUp},
    {27, "画面のログを消去する", "Cl", kScreen, -1},
    {28, "合計接続時間をリセットする", "T0", kScreen, -1},
    {29, "端末のリセット", "Rs", kScreen, -1},
    {30, "バック スクロール", "BS", kScreen, -1},
    {32, "接続する", "On", kConnect, -1},
    {33, "アドレスを指定して接続", "@", kConnect, -1},
    {34, "<1> に接続", "1", kConnect, -1},
    {35, "<2> に接続", "2", kConnect, -1},
    {36, "<3> に接続", "3", kConnect, -1},
    {37, "<4> に接続", "4", kConnect, -1},
    {38, "<5> に接続", "5", kConnect, -1},
    {39, "<6> に接続", "6", kConnect, -1},
    {40, "<7> に接続", "7", kConnect, -1},
    {41, "<8> に接続", "8", kConnect, -1},
    {43, "オンライン", "OL", kConnect, -1},
    {44, "モデムの初期化", "AT", kConnect, -1},
    {45, "ブレーク信号送出", "Bk", kConnect, -1},
    {47, "ダウンロード", "DL", kTransfer, -1},
    {48, "アップロード", "UL", kTransfer, -1},
    {49, "テキスト送信", "ST", kTransfer, -1},
    {51, "マクロの選択", "M?", kMacro, -1},
    {52, "マクロの実行", "", kMacro, QStyle::SP_MediaPlay},
    {53, "マクロの一時停止", "", kMacro, QStyle::SP_MediaPause},
    {54, "マクロの中止", "", kMacro, QStyle::SP_MediaStop},
    {55, "ステップ実行", "", kMacro, QStyle::SP_MediaSkipForward},
    {56, "ブレークポイント", "BP", kMacro, -1},
    {57, "ウォッチ", "W", kMacro, -1},
    {58, "マクロの編集", "ME", kMacro, -1},
    {60, "解凍", "Ux", kTool, -1},
    {61, "ファイル マネージャ", "", kTool, QStyle::SP_DirIcon},
    {63, "設定", "Pr", kTool, -1},
    {64, "カスタマイズ", "Cz", kTool, -1},
    {66, "チャット", "Ch", kTool, -1},
    {68, "ヘルプ", "", kTool, QStyle::SP_DialogHelpButton},
    {70, "ローカル エコー", "LE", kOption, -1},
    {71, "矢印キーで制御コードを送る", "^A", kOption, -1},
    {72, "Esc キーで制御コードを送る", "^[", kOption, -1},
    {73, "Ctrl キーを送る", "^", kOption, -1},
    {75, "2 バイト文字を BS 2 回で消す", "B2", kOption, -1},
    {76, "SI/SO", "SI", kOption, -1},
    {77, "受信 CR を CR+LF にする", "RC", kOption, -1},
    {78, "送信 CR を CR+LF にする", "SC", kOption, -1},
    {80, "BS と DEL を入れ替える", "BD", kOption, -1},
    {81, "CR/LF の改行調整", "CL", kOption, -1},
    {82, "アプリケーション カーソル モード", "AC", kOption, -1},
    {83, "アプリケーション キーパッド モード", "AK", kOption, -1},
    {85, "プロトコル転送の自動起動", "PA", kTransfer, -1},
    {87, "エミュレーション", "Em", kOption, -1},
    {89, "漢字コード", "Kj", kOption, -1},
    {91, "ダウンロード プロトコル", "DP", kTransfer, -1},
    {93, "アップロード プロトコル", "UP", kTransfer, -1},
};

// Searches by number, as the table skips the separators and position and slot differ: slot 4 is at
// index 3. A slot without a row gives null, which both callers test.
const SlotLook* LookOf(int slot) {
    for (const SlotLook& look : kLooks)
        if (look.slot == slot) return &look;
    return nullptr;
}

QPixmap GlyphPixmap(const SlotLook& look) {
    QPixmap pixmap(kIconWidth, kIconHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kGrounds[look.ground]));
    // Set in by half a pixel, the shape runs from 0.5 to 15.5 across and 0.5 to 14.5 down, so its
    // smoothed edge stays inside the 16 by 15 icon.
    painter.drawRoundedRect(QRectF(0.5, 0.5, kIconWidth - 1, kIconHeight - 1), 3, 3);
    QFont font = QApplication::font();
    // Bytes are counted, which equals characters for the ASCII glyphs of the table: "Lg" gets 9
    // pixels, "@" gets 11. A glyph beyond ASCII would be several bytes and get the small size.
    font.setPixelSize(std::strlen(look.glyph) > 1 ? 9 : 11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kIconWidth, kIconHeight), Qt::AlignCenter, QString::fromUtf8(look.glyph));
    return pixmap;
}

}  // namespace

// Prefers the style's own picture and falls back to a drawn one; a separator or an unknown slot
// gets an empty icon.
QIcon ToolSlotIcon(int slot) {
    const SlotLook* look = LookOf(slot);
    if (look == nullptr || IsToolSeparator(slot)) return {};
    if (look->standard >= 0) {
        const QIcon standard =
            QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(look->standard));
        const QPixmap pixmap = standard.pixmap(kIconWidth, kIconWidth);
        if (!pixmap.isNull())
            return QIcon(
                pixmap.scaled(kIconWidth, kIconHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return QIcon(GlyphPixmap(*look));
}

QString ToolSlotTip(int slot) {
    const SlotLook* look = LookOf(slot);
    return look ? QString::fromUtf8(look->tip) : QString();
}

// ---- The lists -----------------------------------------------------------------------------------------

namespace {

// While a control has the focus its keys go to it before the window's shortcuts: every key without Ctrl,
// and for the search box's edit Ctrl+C, Ctrl+V and Ctrl+X too.
bool TakesShortcut(QEvent* event, bool editKeys) {
    // Qt offers a key to the focused widget as ShortcutOverride first; accepting it makes the key
    // arrive as an ordinary key press instead of setting off a shortcut.
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys with Alt count as well: with the focus here Alt+1 does not reach the window's shortcut.
    if (!(key->modifiers() & Qt::ControlModifier)) return true;
    if (!editKeys) return false;
    return key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_X;
}

}  // namespace

CToolBarComboBox::CToolBarComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setFont(g_fontToolBarCombo);
    setFocusPolicy(Qt::StrongFocus);
}

// Closing the drop-down starts a chain: onDropDownClosed sends NM_RETURN, the main window moves
// the focus to the active view, the list loses the focus, and onFocusLost calls SendListValue. A
// call while nothing is open must not start it, hence the test before the base class hides the
// view.
void CToolBarComboBox::hidePopup() {
    const bool wasShown = view() && view()->isVisible();
    QComboBox::hidePopup();
    if (wasShown && onDropDownClosed) onDropDownClosed();
}

bool CToolBarComboBox::event(QEvent* event) {
    if (TakesShortcut(event, false)) {
        event->accept();
        return true;
    }
    return QComboBox::event(event);
}

void CToolBarComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // The drop-down takes the focus from the list while it is open: that is no leaving.
    if (event->reason() == Qt::PopupFocusReason) return;
    if (onFocusLost) onFocusLost();
}

// ---- The search box ------------------------------------------------------------------------------------

CSearchComboBox::CSearchComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Otherwise Qt would add the typed text to the list itself on Enter, past m_history.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxCount(static_cast<int>(SearchHistory::kMaxEntries));
    setFont(g_fontToolBarCombo);
    lineEdit()->setMaxLength(static_cast<int>(SearchHistory::kMaxTextBytes));
}

void CSearchComboBox::FillList() {
    // clear() also empties the edit field, so the typed text is kept aside. It is put back only
    // when there are no entries; otherwise the first entry is shown.
    const QString text = currentText();
    clear();
    for (const std::string& entry : m_history.Entries()) addItem(ToQString(entry));
    setCurrentIndex(count() > 0 ? 0 : -1);
    if (count() == 0) setEditText(text);
}

void CSearchComboBox::SetHistory(const SearchHistory& history) {
    m_history = history;
    FillList();
}

// Where Add refuses the text, the list and the edit field stay as they are. One Enter can bring
// the same text here twice, from keyPressEvent and again through TakeSearchText.
void CSearchComboBox::AddSearchHistory(const std::string& text) {
    if (!m_history.Add(text)) return;
    FillList();
}

bool CSearchComboBox::event(QEvent* event) {
    // The box's own keys (F1-F15 among them, which it hands on as function keys) come before the window's.
    if (TakesShortcut(event, true)) {
        event->accept();
        return true;
    }
    return QComboBox::event(event);
}

void CSearchComboBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        hidePopup();
        if (!event->isAutoRepeat()) {
            // Copied before the history is touched, since FillList may change the edit field.
            const std::string text = FromQString(currentText());
            AddSearchHistory(text);
            if (onEnter) onEnter(text, (event->modifiers() & Qt::ShiftModifier) != 0);
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        if (onEscape) onEscape();
        return;
    }
    // Down opens the list, as Alt+Down does.
    if (key == Qt::Key_Down && event->modifiers() == Qt::NoModifier && !view()->isVisible()) {
        showPopup();
        return;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F15) {
        // F1 becomes 12288, F3 12290 and F15 12302. Shift is not looked at, so Shift+F3 sends
        // 12290 too.
        if (onCommand) onCommand(kFirstFunctionKeyCommand + static_cast<unsigned>(key - Qt::Key_F1));
        return;
    }
    QComboBox::keyPressEvent(event);
}

// ---- The bar -------------------------------------------------------------------------------------------

namespace {

// The place of a control on the bar. The control outlives its places: a rebuild takes it off the bar
// without deleting it, and the next place puts the same box (with its text and history) back.
class ControlPlace : public QWidgetAction {
  public:
    ControlPlace(QWidget* control, QToolBar* bar) : QWidgetAction(bar), m_pControl(control), m_pBar(bar) {}

  protected:
    // Qt asks for the widget when the action joins a bar. The one existing control is given
    // instead of a new one, so a control can have only one place at a time.
    QWidget* createWidget(QWidget* parent) override {
        m_pControl->setParent(parent);
        return m_pControl;
    }
    // The base class would delete the widget and leave m_pSearch or an entry of m_apLists
    // dangling. Here it is hidden and made the bar's child again, ready for the next place.
    void deleteWidget(QWidget* widget) override {
        widget->hide();
        widget->setParent(m_pBar);
    }

  private:
    QWidget* m_pControl;
    QToolBar* m_pBar;
};

}  // namespace

CMainToolBar::CMainToolBar(int bar, ToolBarOwner& owner, QWidget* parent)
    : QToolBar(parent), m_nBar(bar), m_owner(owner), m_layout(bar) {}

CMainToolBar::~CMainToolBar() = default;

// Forgets the store once it has written, so a second call writes nothing, and a search box first
// made after this starts without a history.
void CMainToolBar::SaveSearchHistory() {
    if (m_pSearch && m_pHistoryStore) m_pSearch->History().Save(*m_pHistoryStore);
    m_pHistoryStore = nullptr;
}

unsigned CMainToolBar::WindowId() const {
    return static_cast<unsigned>(kFirstToolBarId + m_nBar);
}

// Returns false for a number outside the bars, before it is used as an index. The layout is loaded
// ahead of RebuildLayout, which works from it.
bool CMainToolBar::Create(CProfileApp& app, bool toolTips, bool allowControls) {
    if (m_nBar < 0 || m_nBar >= kToolBarCount) return false;
    const ToolBarInfo& info = kToolBars[static_cast<std::size_t>(m_nBar)];
    m_layout.Load(app);
    m_bToolTips = toolTips;
    m_bAllowControls = allowControls;
    // The name is what the saved bar state knows the bar by.
    setObjectName(QString::fromLatin1(info.section));
    setWindowTitle(ToQString(resources::LoadString(info.captionId)));
    setIconSize(QSize(kIconWidth, kIconHeight));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setMovable(true);
    setFloatable(true);
    return RebuildLayout();
}

// Makes a control the first time a layout needs it and gives the same one after that, so text,
// history and choice survive a rebuild.
QWidget* CMainToolBar::MakeControl(int control) {
    if (control == CTRL_SEARCH) {
        if (!m_pSearch) {
            m_pSearch = new CSearchComboBox(this);
            m_pSearch->setFixedWidth(ToolListOf(ID_TOOL_SEARCH)->width);
            if (m_pHistoryStore) {
                SearchHistory history;
                history.Load(*m_pHistoryStore);
                m_pSearch->SetHistory(history);
            }
            m_pSearch->onEnter = [this](const std::string& text, bool previous) {
                m_owner.OnSearchEntered(text, previous);
            };
            m_pSearch->onEscape = [this] { m_owner.OnToolBarNotify(WindowId(), NM_RETURN, nullptr); };
            m_pSearch->onCommand = [this](unsigned command) { m_owner.RunToolCommand(command); };
        }
        return m_pSearch;
    }
    CToolBarComboBox*& list = m_apLists[static_cast<std::size_t>(control)];
    if (!list) {
        // Indexed by control number, with the search box's place unused. The order, upload before
        // download, has to match the CTRL_ numbers, as does the values array in OnIdleUpdate.
        static constexpr unsigned kCommands[] = {0, ID_TOOL_EMULATION, ID_TOOL_KANJI, ID_TOOL_UPLOAD_PROT,
                                                 ID_TOOL_DOWNLOAD_PROT};
        const std::optional<ToolListInfo> info = ToolListOf(kCommands[control]);
        list = new CToolBarComboBox(this);
        for (unsigned id : info->items) list->addItem(ToQString(resources::LoadString(id)));
        // The table's width, or more where this style's frame and arrow would cut the longest item.
        list->setFixedWidth(std::max(info->width, list->sizeHint().width()));
        // No choice and disabled until OnIdleUpdate has a terminal's options; SendListValue
        // refuses both states, so such a list sends nothing.
        list->setCurrentIndex(-1);
        list->setEnabled(false);
        list->onFocusLost = [this, control] { SendListValue(control); };
        list->onDropDownClosed = [this] { m_owner.OnToolBarNotify(WindowId(), NM_RETURN, nullptr); };
    }
    return list;
}

// The position in the list is the value itself: the third emulation sends nEmulation = 2, so the
// items' order must follow the terminal's numbering. Only this control's field is set; the others
// keep the values NMTERMOPTIONS starts with.
void CMainToolBar::SendListValue(int control) {
    CToolBarComboBox* list = m_apLists[static_cast<std::size_t>(control)];
    if (!list || !list->isEnabled() || list->currentIndex() < 0) return;
    NMTERMOPTIONS options;
    const int value = list->currentIndex();
    switch (control) {
        case CTRL_EMULATION:
            options.nEmulation = value;
            break;
        case CTRL_KANJI:
            options.nKanjiCode = value;
            break;
        case CTRL_DOWNLOAD:
            options.nDownload = value;
            break;
        case CTRL_UPLOAD:
            options.nUpload = value;
            break;
        default:
            return;
    }
    m_owner.OnToolBarNotify(WindowId(), NM_SETTERMOPTIONS, &options);
}

bool CMainToolBar::RebuildLayout() {
    const std::vector<int> shown = m_layout.VisibleSlots();
    // An empty layout leaves the present buttons standing. The flag keeps a second rebuild from
    // starting inside this one, should moving the controls set one off.
    if (m_bRebuilding || shown.empty()) return true;
    m_bRebuilding = true;
    // The controls stay the bar's; only their places go.
    for (QAction* action : actions()) {
        // Removing a control's action gives the control back through ControlPlace::deleteWidget,
        // so it must come before the deletion. deleteLater waits for the event loop, as the
        // rebuild may have been started by one of these very actions.
        removeAction(action);
        action->deleteLater();
    }
    m_buttons.clear();
    m_abPresent.fill(false);
    for (int slot : shown) {
        const unsigned command = kToolSlots[static_cast<std::size_t>(slot)].command;
        if (command == kToolSeparator) {
            addSeparator();
            continue;
        }
        const int control = ToolControlOf(command);
        if (control >= 0) {
            // A bar without controls keeps their place empty.
            if (!m_bAllowControls) continue;
            QWidget* widget = MakeControl(control);
            if (widget == nullptr) {
                // Cleared on this way out too, or each later rebuild would return at the guard
                // above.
                m_bRebuilding = false;
                return false;
            }
            addAction(new ControlPlace(widget, this));
            // Changing a widget's parent hides it, so it has to be shown again.
            widget->show();
            m_abPresent[static_cast<std::size_t>(control)] = true;
            continue;
        }
        QAction* action = addAction(ToolSlotIcon(slot), ToolSlotTip(slot));
        // OnIdleUpdate reads the slot back to find the button's own tip; m_buttons holds only the
        // command.
        action->setData(slot);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, command] { m_owner.RunToolCommand(command); });
        // Tip events go to the button, not to the bar, so the filter has to sit there.
        if (QWidget* button = widgetForAction(action)) button->installEventFilter(this);
        m_buttons.emplace_back(action, command);
    }
    if (m_pSearch && !m_abPresent[CTRL_SEARCH]) m_pSearch->hide();
    for (int control = CTRL_EMULATION; control < kToolControlCount; ++control) {
        CToolBarComboBox* list = m_apLists[static_cast<std::size_t>(control)];
        if (list && !m_abPresent[static_cast<std::size_t>(control)]) list->hide();
    }
    m_bRebuilding = false;
    return true;
}

void CMainToolBar::SaveLayout(CProfileApp& app) const {
    m_layout.Save(app);
}

// Null for the search box, for a number out of range and for a list no layout has needed yet.
CToolBarComboBox* CMainToolBar::List(int control) const {
    if (control <= CTRL_SEARCH || control >= kToolControlCount) return nullptr;
    return m_apLists[static_cast<std::size_t>(control)];
}

QAction* CMainToolBar::ActionOf(unsigned command) const {
    for (const auto& [action, id] : m_buttons)
        if (id == command) return action;
    return nullptr;
}

// Swallowing the event suppresses the tip. The flag is read at each event, so a change needs no
// rebuild.
bool CMainToolBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !m_bToolTips) return true;
    return QToolBar::eventFilter(watched, event);
}

// Pulls the state of the buttons and controls from the owner. Values are compared before they are
// set, because this runs again and again and each set could repaint the bar.
void CMainToolBar::OnIdleUpdate() {
    const ToolTipFacts facts = m_owner.CurrentToolTipFacts();
    for (const auto& [action, command] : m_buttons) {
        CommandUi ui;
        const bool handled = m_owner.UpdateToolCommand(command, ui);
        const bool enabled = handled && ui.enabled;
        if (action->isEnabled() != enabled) action->setEnabled(enabled);
        // A button is checkable only while checked, and must become so first, since a plain action
        // does not show a check.
        if (action->isCheckable() != (handled && ui.checked)) action->setCheckable(handled && ui.checked);
        if (action->isChecked() != (handled && ui.checked)) action->setChecked(handled && ui.checked);
        const QString own = ToolSlotTip(action->data().toInt());
        const std::optional<std::string> tip = DynamicToolTip(command, FromQString(own), facts);
        const QString shown = tip ? ToQString(*tip) : own;
        if (action->toolTip() != shown) action->setToolTip(shown);
    }
    if (m_pSearch && m_abPresent[CTRL_SEARCH]) {
        // The box finds through the windows' find-next: while nothing does, it does not claim to.
        CommandUi ui;
        const bool handled = m_owner.UpdateToolCommand(ID_FIND_NEXT, ui) && ui.enabled;
        // Left alone while it has the focus: disabling it would drop the focus while the user
        // types.
        if (m_pSearch->isEnabled() != handled && !m_pSearch->hasFocus()) m_pSearch->setEnabled(handled);
    }
    bool anyList = false;
    for (int control = CTRL_EMULATION; control < kToolControlCount; ++control)
        anyList = anyList || m_abPresent[static_cast<std::size_t>(control)];
    if (!anyList) return;
    NMTERMOPTIONS options;
    m_owner.OnToolBarNotify(WindowId(), NM_GETTERMOPTIONS, &options);
    // Indexed by control number; the first entry stands for the search box and is not read. With
    // no active terminal the main window leaves options untouched.
    const int values[kToolControlCount] = {-1, options.nEmulation, options.nKanjiCode, options.nUpload,
                                           options.nDownload};
    for (int control = CTRL_EMULATION; control < kToolControlCount; ++control) {
        CToolBarComboBox* list = m_apLists[static_cast<std::size_t>(control)];
        // A focused list may hold a choice not yet sent, which the terminal's present value would
        // overwrite.
        if (!list || !m_abPresent[static_cast<std::size_t>(control)] || list->hasFocus()) continue;
        const int value = values[control];
        // With three items, 0 to 2 are shown; -1 or 3 disables the list and clears its choice.
        const bool enabled = value != -1 && value < list->count();
        if (list->isEnabled() != enabled) list->setEnabled(enabled);
        const int index = enabled ? value : -1;
        if (list->currentIndex() != index) {
            const QSignalBlocker quiet(list);
            list->setCurrentIndex(index);
        }
    }
}
