// The customise sheet's first five pages: tool bars, status bar, colours, function keys, cursor keys.
#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/customize_sheet.h"
#include "app/ui/main_tool_bar.h"
#include "base/profile.h"
#include "base/strings.h"
#include "gui/qt_text.h"
#include "resources/string_table.h"
#include "terminal/ui/term_settings_pages_util.h"

using namespace customize;
using namespace term_settings_ui;

namespace {

// The control id in decimal becomes the object name, so a control can be found by a name such as
// "598".
QListWidget* List(int id, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    return list;
}

QPushButton* Button(int id, const char* text, QWidget* parent) {
    auto* button = new QPushButton(Utf8(text), parent);
    button->setObjectName(QString::number(id));
    return button;
}

QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(Utf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

// A missing application or a stored value outside 0 to count - 1 gives 0: with a count of 7, a
// stored 6 is kept and a stored 7 becomes 0.
int RememberedIndex(unsigned nameId, int count) {
    CProfileApp* app = CProfileApp::Current();
    const int v = app ? GetProfileIntById(*app, "Settings", nameId, 0) : 0;
    return v >= 0 && v < count ? v : 0;
}

// Nothing is written without a current application or when the setting's name can't be loaded.
void Remember(unsigned nameId, int value) {
    if (CProfileApp* app = CProfileApp::Current()) {
        if (auto name = resources::LoadString(nameId); !name.empty()) app->WriteProfileInt("Settings", name, value);
    }
}

}  // namespace

// The pages work on the caller's record, which therefore has to outlive them. They write to it as
// the selection moves and when OnKillActive runs.
CustomizePage::CustomizePage(unsigned templateId, const char* caption, CustomizeRecord& record)
    : CMyPropertyPage(templateId, Utf8(caption)), m_r(record) {}

// ---- Tool bars -------------------------------------------------------------------------------------------

CToolbarPage::CToolbarPage(CustomizeRecord& record) : CustomizePage(20529, "ツールバー", record) {
    auto* layout = new QVBoxLayout(this);
    m_bars = List(598, this);
    // The row of a name is the bar's index in m_r.toolBars, so the order here must follow the
    // order of the bars.
    for (const char* name : {"スタンダード", "ターミナル1", "テキスト", "マクロ", "ログ", "ターミナル2", "ターミナル3"})
        m_bars->addItem(Utf8(name));
    m_bars->setMaximumHeight(120);
    layout->addWidget(Label("項目(&I):", m_bars, this));
    layout->addWidget(m_bars);
    m_buttons = List(326, this);
    m_buttons->setSelectionMode(QAbstractItemView::MultiSelection);
    m_buttons->setIconSize(QSize(22, 22));
    // Every slot gets a row, separators included, so a row number is also a slot number. LoadBar
    // and StoreBar depend on that, so the list must not be sorted or filtered.
    for (int slot = 0; slot < kToolSlotCount; ++slot) {
        auto* item = new QListWidgetItem(m_buttons);
        if (IsToolSeparator(slot)) {
            item->setText(LoadQString(kIdsSeparatorEntry));
        } else {
            item->setIcon(ToolSlotIcon(slot));
            item->setText(ToolSlotTip(slot));
        }
        item->setSizeHint(QSize(0, 24));
    }
    layout->addWidget(Label("表示するボタン(&B):", m_buttons, this));
    layout->addWidget(m_buttons);
    m_shown = Check(327, "表示する(&S)", false, this);
    m_toolTips = Check(590, "ツール チップスを表示する(&T)", m_r.toolBars.toolTips, this);
    layout->addWidget(m_shown);
    layout->addWidget(m_toolTips);
    // The remembered bar is selected and loaded before the signal is connected; otherwise the
    // handler could store controls that hold no bar yet.
    m_nBar = RememberedIndex(kIdLastToolbar, kToolBarCount);
    m_bars->setCurrentRow(m_nBar);
    LoadBar(m_nBar);
    connect(m_bars, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row == m_nBar || row < 0) return;
        // m_nBar is still the bar being left, and StoreBar writes to that one. If it refuses, the
        // selection goes back to the old row with signals blocked, so the return isn't taken for
        // another change.
        if (!StoreBar()) {
            const QSignalBlocker block(m_bars);
            m_bars->setCurrentRow(m_nBar);
            return;
        }
        m_nBar = row;
        LoadBar(row);
    });
}

void CToolbarPage::LoadBar(int bar) {
    const auto b = static_cast<std::size_t>(bar);
    m_shown->setChecked(m_r.toolBars.shown[b]);
    const QSignalBlocker block(m_buttons);
    // The current row is kept across bars so the user's place in the list isn't lost; NoUpdate
    // restores it without touching the selection just loaded.
    const int current = m_buttons->currentRow();
    m_buttons->setUpdatesEnabled(false);
    m_buttons->clearSelection();
    // A slot number with no row gives a null item and is skipped.
    for (int slot : m_r.toolBars.buttons[b])
        if (QListWidgetItem* item = m_buttons->item(slot)) item->setSelected(true);
    if (current >= 0) m_buttons->setCurrentRow(current, QItemSelectionModel::NoUpdate);
    m_buttons->setUpdatesEnabled(true);
}

// Stores the controls under m_nBar. The find box is checked first, so a refusal leaves the record
// untouched; the offending button is also deselected, so the next attempt isn't refused for the
// same reason.
bool CToolbarPage::StoreBar() {
    if (!BarMayCarry(m_nBar, kFindBoxSlot) && m_buttons->item(kFindBoxSlot)->isSelected()) {
        GetCustomizeServices().message(kIdsFindBoxOnlyOnStandard);
        m_buttons->item(kFindBoxSlot)->setSelected(false);
        return false;
    }
    // The buttons are collected in ascending slot order, whatever order the user picked them in.
    std::vector<int> buttons;
    for (int slot = 0; slot < kToolSlotCount; ++slot)
        if (m_buttons->item(slot)->isSelected()) buttons.push_back(slot);
    const auto b = static_cast<std::size_t>(m_nBar);
    // StoredBarShown reads the button list, so it has to run before the list is moved into the
    // record on the next line.
    m_r.toolBars.shown[b] = StoredBarShown(m_shown->isChecked(), buttons);
    m_r.toolBars.buttons[b] = std::move(buttons);
    m_r.toolBars.toolTips = m_toolTips->isChecked();
    return true;
}

// When the store is refused, the page reports false and the bar isn't remembered.
bool CToolbarPage::OnKillActive() {
    if (!StoreBar()) return false;
    Remember(kIdLastToolbar, m_nBar);
    return true;
}

// ---- Status bar ------------------------------------------------------------------------------------------

CStatusPage::CStatusPage(CustomizeRecord& record) : CustomizePage(20525, "ステータス", record) {
    auto* layout = new QVBoxLayout(this);
    m_panes = List(326, this);
    m_panes->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const char* name :
         {"行", "桁", "使用中のモデム", "CD (キャリア検出)", "RD (データ受信)", "SD (データ送信)", "ログの記録中",
          "マクロの実行中", "AC (VT-100 アプリケーション カーソル モード)", "AK (VT-100 アプリケーション キーパッド モード)",
          "接続時間", "合計接続時間", "時計"})
        m_panes->addItem(Utf8(name));
    // Pane numbers are row numbers, here and in OnKillActive; a number without a row is skipped.
    for (int pane : m_r.status.panes)
        if (QListWidgetItem* item = m_panes->item(pane)) item->setSelected(true);
    // NoUpdate makes the first row current without changing which panes are selected.
    m_panes->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    layout->addWidget(Label("表示する情報(&I):", m_panes, this));
    layout->addWidget(m_panes);
    m_shown = Check(327, "表示する(&S)", m_r.status.shown, this);
    layout->addWidget(m_shown);
}

bool CStatusPage::OnKillActive() {
    // The list is rebuilt from nothing in row order. Once kMaxStatusPanes is reached the remaining
    // selected panes are dropped, so the lower rows win.
    m_r.status.panes.clear();
    for (int pane = 0; pane < kStatusPaneChoices; ++pane)
        if (m_panes->item(pane)->isSelected() && static_cast<int>(m_r.status.panes.size()) < kMaxStatusPanes)
            m_r.status.panes.push_back(pane);
    m_r.status.shown = m_shown->isChecked();
    return true;
}

// ---- Colours ---------------------------------------------------------------------------------------------

CColorPage::CColorPage(CustomizeRecord& record) : CustomizePage(20486, "カラー", record) {
    auto* layout = new QVBoxLayout(this);
    // The row of an element is its index in m_r.colors, so names and colour pairs must stay in the
    // same order.
    m_elements = List(326, this);
    for (const char* name :
         {"ターミナル: ダム端末", "ターミナル: ANSI, VT-100, VT-52", "ターミナル: バック スクロール", "ログ",
          "テキスト, マクロ: 通常のテキスト", "テキスト: 現在行", "テキスト: 改行, TAB, EOF", "マクロ: 注釈",
          "マクロ: キーワード", "マクロ: 文字列", "マクロ: 停止中の行", "マクロ: ブレークポイント"})
        m_elements->addItem(Utf8(name));
    layout->addWidget(Label("項目(&I):", m_elements, this));
    layout->addWidget(m_elements);
    auto* buttons = new QHBoxLayout;
    QPushButton* text = Button(140, "文字(&T)...", this);
    QPushButton* back = Button(477, "背景(&B)...", this);
    buttons->addWidget(text);
    buttons->addWidget(back);
    layout->addLayout(buttons);
    m_sample = new QLabel(Utf8("<サンプル テキスト>"), this);
    m_sample->setObjectName(QStringLiteral("542"));
    m_sample->setTextFormat(Qt::PlainText);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setAutoFillBackground(true);
    m_sample->setMinimumHeight(40);
    layout->addWidget(m_sample);
    m_elements->setCurrentRow(0);
    connect(m_elements, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
    connect(text, &QPushButton::clicked, this, [this] { Choose(true); });
    connect(back, &QPushButton::clicked, this, [this] { Choose(false); });
    UpdateSample();
}

void CColorPage::Choose(bool text) {
    // With no current row the list returns -1, which is raised to 0 so the index stays valid.
    const int row = std::max(m_elements->currentRow(), 0);
    ColorPair& pair = m_r.colors[static_cast<std::size_t>(row)];
    // The dialog gets a copy, so a cancelled choice leaves the pair as it was. Only the low 24
    // bits of the result are stored.
    uint32_t color = text ? pair.text : pair.back;
    if (!GetCustomizeServices().chooseColor(this, color)) return;
    (text ? pair.text : pair.back) = color & 0xFFFFFF;
    UpdateSample();
}

void CColorPage::UpdateSample() {
    const int row = std::max(m_elements->currentRow(), 0);
    const ColorPair& pair = m_r.colors[static_cast<std::size_t>(row)];
    // Red is in the low byte and blue in the third: 0xFF8000 gives red 0, green 128 and blue 255.
    auto qcolor = [](uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    QPalette palette = m_sample->palette();
    palette.setColor(QPalette::Window, qcolor(pair.back));
    palette.setColor(QPalette::WindowText, qcolor(pair.text));
    m_sample->setPalette(palette);
}

// ---- Function keys ---------------------------------------------------------------------------------------

CFunctionKeyPage::CFunctionKeyPage(CustomizeRecord& record) : CustomizePage(20495, "ファンクション キー", record) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_sets = List(580, this);
    for (const char* name : {"ﾀｰﾐﾅﾙ標準", "ﾃｷｽﾄ", "ﾏｸﾛ", "ﾛｸﾞ"}) m_sets->addItem(Utf8(name));
    // Rows serve as indexes into m_r.keys.sets. The terminal's row exists only when there is a
    // terminal and comes after the four fixed ones, so it is row 4, which kTerminalKeySet has to
    // match.
    if (m_r.keys.hasTerminal) m_sets->addItem(ToQString(m_r.keys.terminalName));
    left->addWidget(Label("ウィンドウ(&I):", m_sets, this));
    left->addWidget(m_sets);
    m_keys = List(215, this);
    for (int k = 1; k <= kFunctionKeysPerGroup; ++k) m_keys->addItem(QStringLiteral("F%1").arg(k));
    left->addWidget(Label("キー(&K):", m_keys, this));
    left->addWidget(m_keys);
    m_shift = Check(217, "Shift(&S)", false, this);
    left->addWidget(m_shift);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    m_label = Edit(223, "", static_cast<int>(kFuncLabelMax), this);
    right->addWidget(Label("タイトル(&T):", m_label, this));
    right->addWidget(m_label);
    // A button's position in this array is the kind value stored for a key, so the order must
    // agree with the FKEY_ constants; the ids play no part in it.
    const std::array<std::pair<int, const char*>, 4> kinds = {
        {{220, "設定しない(&N)"}, {218, "文字列(&C)"}, {219, "コマンド(&O)"}, {442, "マクロ(&M)"}}};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        m_kind[i] = Radio(kinds[i].first, kinds[i].second, this);
        right->addWidget(m_kind[i]);
    }
    m_string = Edit(221, "", static_cast<int>(kFuncStringMax), this);
    // The edits of the kinds have no label of their own: the radio above names them.
    m_string->setAccessibleName(Utf8("文字列"));
    right->addWidget(m_string);
    m_command = new QComboBox(this);
    m_command->setObjectName(QStringLiteral("222"));
    m_command->setAccessibleName(Utf8("コマンド"));
    // The rows follow kFunctionKeyCommands; CommandListIndex and CommandAtListIndex translate
    // between a stored command and its row.
    for (const CommandEntry& e : kFunctionKeyCommands) m_command->addItem(Utf8(e.name));
    right->addWidget(m_command);
    auto* macro = new QHBoxLayout;
    m_macro = Edit(443, "", static_cast<int>(kFuncMacroMax), this);
    m_macro->setAccessibleName(Utf8("マクロ"));
    m_browse = Button(430, "参照(&B)...", this);
    macro->addWidget(m_macro);
    macro->addWidget(m_browse);
    right->addLayout(macro);
    m_default = Button(250, "標準(&D)", this);
    right->addWidget(m_default);
    m_barShown = Check(327, "表示する(&W)", m_r.keys.bar.visible, this);
    right->addWidget(m_barShown);
    m_grouping = Combo(376, {"4個ずつまとめる", "5個ずつまとめる"}, this);
    m_grouping->setCurrentIndex(m_r.keys.bar.group5 ? 1 : 0);
    m_grouping->setEnabled(m_r.keys.bar.visible);
    right->addWidget(Label("表示方法(&G):", m_grouping, this));
    right->addWidget(m_grouping);
    m_font = Button(621, "フォント(&F)...", this);
    right->addWidget(m_font);
    right->addStretch();
    layout->addLayout(right);

    // The page opens on the terminal's own set when there is one. The remembered group is 0
    // without Shift and 1 with it.
    m_nSet = m_r.keys.hasTerminal ? kTerminalKeySet : FUNC_TERMINAL;
    m_nKey = RememberedIndex(kIdLastFunctionKey, kFunctionKeysPerGroup);
    m_nGroup = RememberedIndex(kIdLastShift, kFunctionKeyGroups);
    m_sets->setCurrentRow(m_nSet);
    m_keys->setCurrentRow(m_nKey);
    m_shift->setChecked(m_nGroup == 1);
    LoadKey();

    connect(m_sets, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_bLoading || row < 0) return;
        // StoreKey writes to the key named by m_nSet, m_nGroup and m_nKey, so it has to run before
        // one of them changes. The handlers for the key and for Shift keep the same order.
        StoreKey();
        m_nSet = row;
        LoadKey();
    });
    connect(m_keys, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_bLoading || row < 0) return;
        StoreKey();
        m_nKey = row;
        LoadKey();
    });
    connect(m_shift, &QCheckBox::toggled, this, [this](bool on) {
        if (m_bLoading) return;
        StoreKey();
        m_nGroup = on ? 1 : 0;
        LoadKey();
    });
    for (int i = 0; i < 4; ++i)
        connect(m_kind[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // Switching kinds fires twice, once for the button going off and once for the one
            // coming on; only the second is used. While LoadKey sets the buttons, neither is.
            if (!on || m_bLoading) return;
            Set().anFuncKind[static_cast<std::size_t>(Index())] = i;
            ShowKindControls(i);
        });
    connect(m_default, &QPushButton::clicked, this, [this] {
        // The whole set is replaced, not just the current key. StoreKey isn't called first, so
        // edits to the shown key are dropped, and LoadKey then shows the copied values.
        m_r.keys.sets[kTerminalKeySet] = m_r.keys.sets[FUNC_TERMINAL];
        LoadKey();
    });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const std::string path = GetCustomizeServices().chooseFile(this, kIdsMacroFilter, Text(m_macro));
        // An empty path leaves the macro name as it was.
        if (!path.empty()) m_macro->setText(ToQString(path));
    });
    connect(m_barShown, &QCheckBox::toggled, m_grouping, &QWidget::setEnabled);
    connect(m_font, &QPushButton::clicked, this, [this] {
        // The chooser works on copies, so a cancelled dialog changes nothing. The face name is cut
        // to 31 bytes when it is stored.
        std::string face = m_r.keys.bar.fontFace;
        int points = m_r.keys.bar.fontSize;
        if (!GetCustomizeServices().chooseFont(this, face, points)) return;
        m_r.keys.bar.fontFace = face.substr(0, 31);
        m_r.keys.bar.fontSize = points;
    });
}

int CFunctionKeyPage::Index() const { return FuncIndex(m_nGroup, m_nKey); }

FunctionKeySet& CFunctionKeyPage::Set() { return m_r.keys.sets[static_cast<std::size_t>(m_nSet)]; }

void CFunctionKeyPage::ShowKindControls(int kind) {
    m_string->setVisible(kind == FKEY_STRING);
    m_command->setVisible(kind == FKEY_COMMAND);
    m_macro->setVisible(kind == FKEY_MACRO);
    m_browse->setVisible(kind == FKEY_MACRO);
}

// Shows the key at the current set, group and number. m_bLoading is up throughout, because setting
// a radio button fires its toggled handler, which would otherwise write to the record.
void CFunctionKeyPage::LoadKey() {
    m_bLoading = true;
    const FunctionKeySet& set = Set();
    const auto i = static_cast<std::size_t>(Index());
    const int kind = ShownKeyKind(set.anFuncKind[i]);
    m_kind[kind]->setChecked(true);
    // String and macro share one stored text, so it is shown only in the edit that matches the
    // kind and the other is emptied. A string goes through ControlToCaret, which
    // FunctionKeyStringFromEdit answers when it is stored.
    m_string->setText(kind == FKEY_STRING ? ToQString(ControlToCaret(set.astrFuncString[i], false)) : QString());
    m_macro->setText(kind == FKEY_MACRO ? ToQString(set.astrFuncString[i]) : QString());
    m_command->setCurrentIndex(CommandListIndex(set.awFuncCommand[i]));
    m_label->setText(ToQString(set.astrFuncLabel[i]));
    ShowKindControls(kind);
    // The button that copies the standard set is offered only while the terminal's own set is
    // shown.
    m_default->setVisible(m_nSet == kTerminalKeySet);
    m_bLoading = false;
}

void CFunctionKeyPage::StoreKey() {
    FunctionKeySet& set = Set();
    const auto i = static_cast<std::size_t>(Index());
    // The kind falls back to FKEY_NONE if no button is checked.
    int kind = FKEY_NONE;
    for (int k = 0; k < 4; ++k)
        if (m_kind[k]->isChecked()) kind = k;
    set.anFuncKind[i] = kind;
    // Every kind but a string stores the macro edit. LoadKey leaves that edit empty for a string
    // key, so changing such a key to a command also clears its old string, unless a macro name was
    // typed.
    set.astrFuncString[i] =
        kind == FKEY_STRING ? FunctionKeyStringFromEdit(Text(m_string)) : Text(m_macro).substr(0, kFuncMacroMax);
    set.awFuncCommand[i] = CommandAtListIndex(m_command->currentIndex());
    set.astrFuncLabel[i] = Text(m_label).substr(0, kFuncLabelMax);
}

bool CFunctionKeyPage::OnKillActive() {
    // Edits reach the record only when the selection moves, so the key still on show has to be
    // stored here.
    StoreKey();
    m_r.keys.bar.visible = m_barShown->isChecked();
    m_r.keys.bar.group5 = m_grouping->currentIndex() == 1;
    Remember(kIdLastFunctionKey, m_nKey);
    Remember(kIdLastShift, m_nGroup);
    return true;
}

// ---- Cursor keys -----------------------------------------------------------------------------------------

CCursorKeyPage::CCursorKeyPage(CustomizeRecord& record) : CustomizePage(20539, "カーソル キー", record) {
    auto* layout = new QVBoxLayout(this);
    m_modes = Combo(580, {"ﾀﾞﾑ端末", "VT-100ﾉｰﾏﾙ", "VT-100ｱﾌﾟﾘｹｰｼｮﾝ", "VT-52"}, this);
    layout->addWidget(Label("エミュレーション(&E):", m_modes, this));
    layout->addWidget(m_modes);
    m_keys = List(215, this);
    for (int key = 0; key < kKeyCount; ++key) m_keys->addItem(ToQString(KeyValueName(key)));
    layout->addWidget(Label("キー(&K):", m_keys, this));
    layout->addWidget(m_keys);
    m_edit = Edit(218, "", 0, this);
    layout->addWidget(Label("送信する文字列(&S):", m_edit, this));
    layout->addWidget(m_edit);
    m_nKey = RememberedIndex(kIdLastKey, kKeyCount);
    // A mode outside the key tables falls back to the first one.
    m_nMode = m_r.cursorMode >= 0 && m_r.cursorMode < kKeyTableCount ? m_r.cursorMode : 0;
    m_modes->setCurrentIndex(m_nMode);
    m_keys->setCurrentRow(m_nKey);
    Load();
    connect(m_modes, &QComboBox::currentIndexChanged, this, [this](int mode) {
        if (mode < 0) return;
        // The edit still belongs to the old mode and key, so it is stored before m_nMode or, in
        // the handler below, m_nKey changes. No loading flag is needed, as Load only sets the edit
        // and no handler here listens to it.
        Store();
        m_nMode = mode;
        Load();
    });
    connect(m_keys, &QListWidget::currentRowChanged, this, [this](int key) {
        if (key < 0) return;
        Store();
        m_nKey = key;
        Load();
    });
}

void CCursorKeyPage::Load() {
    const auto& cell = m_r.cursorKeys[static_cast<std::size_t>(m_nMode)][static_cast<std::size_t>(m_nKey)];
    // The text ends at the first NUL, or at the end of the cell if there is none, so the read
    // never leaves the cell.
    const std::string_view bytes(cell.data(), static_cast<std::size_t>(std::find(cell.begin(), cell.end(), '\0') - cell.begin()));
    m_edit->setText(ToQString(ControlToCaret(bytes, false)));
    m_edit->selectAll();
}

void CCursorKeyPage::Store() {
    auto& cell = m_r.cursorKeys[static_cast<std::size_t>(m_nMode)][static_cast<std::size_t>(m_nKey)];
    const std::string bytes = CursorKeyFromEdit(Text(m_edit));
    // The cell is cleared first so that no tail of a longer old text remains. At most size - 1
    // bytes are copied, which keeps a final NUL: a cell of 16 bytes would take 15.
    cell.fill('\0');
    std::copy_n(bytes.data(), std::min(bytes.size(), cell.size() - 1), cell.data());
}

bool CCursorKeyPage::OnKillActive() {
    // Stores the key still on show, which no change of selection has stored yet.
    Store();
    Remember(kIdLastKey, m_nKey);
    return true;
}
