// The customise sheet's pages of program-wide behaviour: sounds, tools, kinsoku, text, messages, other.
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/customize_sheet.h"
#include "base/strings.h"
#include "gui/qt_text.h"
#include "terminal/ui/term_settings_pages_util.h"

using namespace customize;
using namespace term_settings_ui;

namespace {

// The number becomes the object name, so a control can be found by it below its page. Numbers
// repeat between pages (349 and 430 are on both the sound and the tool page), so such a search has
// to start at the page and not at the sheet.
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

// The buddy has to exist before its label, since the letter after & in the text moves the focus to
// it. That is why the pages build a list or an edit first and add it to the layout after the
// label.
QLabel* Label(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(Utf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

// A check box bound to a flag of the record: every click is the flag at once.
QCheckBox* Bound(int id, const char* label, bool& flag, QWidget* parent) {
    QCheckBox* box = Check(id, label, flag, parent);
    // The lambda keeps a reference to the flag itself, so the flag must live as long as the page;
    // the pages pass fields of the record, which outlives the sheet. With parent as the context,
    // the connection ends when the page is destroyed.
    QObject::connect(box, &QCheckBox::toggled, parent, [&flag](bool on) { flag = on; });
    return box;
}

// This entry is row 0 of the file box, so a real file has an index above 0. The code tests the
// index and never compares this text.
const QString kNoSound = QStringLiteral("<なし>");

}  // namespace

// ---- Sounds ----------------------------------------------------------------------------------------------

CSoundPage::CSoundPage(CustomizeRecord& record) : CustomizePage(20524, "サウンド", record) {
    auto* layout = new QVBoxLayout(this);
    m_events = List(346, this);
    // The row of an event is its index into m_r.sounds.files, so the order of these names is fixed
    // by the record and a new event can't be put in the middle without shifting the stored files.
    for (const char* name :
         {"接続した", "切断した", "話中", "接続待ち時間オーバー", "リダイヤル", "スキップ", "オート ログイン終了",
          "テキスト送信開始", "テキスト送信終了", "アップロード開始", "アップロード終了", "ダウンロード開始",
          "ダウンロード終了", "ビープ受信", "ブレーク送信", "通信エラー", "解凍終了", "圧縮終了", "接続できない",
          "オンラインではない", "マクロ開始", "マクロ終了", "マクロ エラー"})
        m_events->addItem(Utf8(name));
    layout->addWidget(Label("場面(&E):", m_events, this));
    layout->addWidget(m_events);
    m_files = new QComboBox(this);
    m_files->setObjectName(QStringLiteral("618"));
    layout->addWidget(Label("サウンド ファイル(&F):", m_files, this));
    layout->addWidget(m_files);
    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("348"));
    m_folder->setTextFormat(Qt::PlainText);
    layout->addWidget(m_folder);
    auto* buttons = new QHBoxLayout;
    m_browse = Button(430, "参照(&B)...", this);
    m_test = Button(344, "テスト(&T)", this);
    buttons->addWidget(m_browse);
    buttons->addWidget(m_test);
    layout->addLayout(buttons);
    // Without a wave device the switch is greyed, but it still shows the stored flag, and files
    // can still be chosen for the events.
    const bool wave = GetCustomizeServices().hasWaveDevice();
    m_enable = Bound(349, "音を鳴らす(&N)", m_r.sounds.enable, this);
    m_enable->setEnabled(wave);
    layout->addWidget(m_enable);
    m_events->setCurrentRow(0);
    // The first event is loaded before the signals are connected. Otherwise selecting row 0 would
    // run StoreEvent on a file box that is still empty, and that would clear the event's file.
    LoadEvent();
    connect(m_events, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || m_bLoading) return;
        // StoreEvent writes to the event in m_nEvent, so it must run while that is still the event
        // being left. Changing m_nEvent first would give the old event's file to the new one.
        StoreEvent();
        m_nEvent = row;
        LoadEvent();
    });
    connect(m_files, &QComboBox::currentIndexChanged, this, [this] { UpdateTest(); });
    connect(m_test, &QPushButton::clicked, this, [this] {
        if (GetCustomizeServices().hasWaveDevice() && m_files->currentIndex() > 0)
            GetCustomizeServices().play(ChosenPath());
    });
    // click() does nothing on a disabled button, so a double click on an event without a file, or
    // without a device, stays silent.
    connect(m_events, &QListWidget::itemDoubleClicked, m_test, &QPushButton::click);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const std::string path = GetCustomizeServices().chooseFile(
            this, kIdsSoundFilter, m_r.sounds.files[static_cast<std::size_t>(m_nEvent)]);
        if (path.empty()) return;
        // The path goes straight into the record, and LoadEvent then moves the folder to it and
        // selects it in the box. A chosen file whose extension isn't wav is not in that list, so
        // LoadEvent clears it again.
        m_r.sounds.files[static_cast<std::size_t>(m_nEvent)] = path;
        LoadEvent();
    });
}

std::string CSoundPage::ChosenPath() const {
    // The box holds bare file names, and the folder is the one LoadEvent listed last. The result
    // is therefore right only for the event now loaded.
    return CombineFolderFile(ToCp932(m_files->currentText()), m_r.sounds.folder);
}

// Fills the file box and the folder line for m_nEvent, and corrects the record on the way: the
// folder follows the event's file, and a file that isn't found there is cleared.
void CSoundPage::LoadEvent() {
    m_bLoading = true;
    std::string& file = m_r.sounds.files[static_cast<std::size_t>(m_nEvent)];
    // An event without a file leaves the folder as it was, so it offers the files of the folder
    // used last. One folder field serves every event.
    if (!file.empty()) m_r.sounds.folder = GetFolderPart(file);
    // The files of the folder, sorted, in the letter case they have on disk.
    const QDir dir(ToQString(m_r.sounds.folder));
    QStringList names;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        // The extension is compared without regard to case, so BELL.WAV is listed as well as
        // bell.wav.
        if (info.suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0) names.push_back(info.fileName());
    }
    names.sort(Qt::CaseInsensitive);
    m_files->clear();
    m_files->addItem(kNoSound);
    m_files->addItems(names);
    int chosen = 0;
    if (!file.empty()) {
        const QString name = ToQString(GetFileNamePart(file));
        // The stored name may differ in case from the one on disk, so it is matched with a
        // case-insensitive pattern. It is escaped to make dots and brackets literal, and anchored
        // so that a.wav doesn't match inside extra.wav. If it is found at names[2], chosen becomes
        // 3, because row 0 is the entry for no sound.
        const int found = static_cast<int>(names.indexOf(QRegularExpression(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(name)),
            QRegularExpression::CaseInsensitiveOption)));
        // A file that has gone is no longer the event's.
        if (found < 0)
            file.clear();
        else
            chosen = found + 1;
    }
    m_files->setCurrentIndex(chosen);
    m_folder->setText(ToQString(m_r.sounds.folder));
    m_bLoading = false;
    UpdateTest();
}

void CSoundPage::StoreEvent() {
    // An index of 0 (no sound) or -1 (nothing selected) stores an empty string. Otherwise the path
    // is built anew from the box, so the record takes over the letter case of the disk, and it is
    // cut at kMaxSoundFileChars.
    std::string& file = m_r.sounds.files[static_cast<std::size_t>(m_nEvent)];
    file = m_files->currentIndex() <= 0 ? std::string() : ChosenPath().substr(0, kMaxSoundFileChars);
}

void CSoundPage::UpdateTest() {
    m_test->setEnabled(GetCustomizeServices().hasWaveDevice() && m_files->currentIndex() > 0);
}

bool CSoundPage::OnKillActive() {
    // Moving to another row stores the event that is left, but the one still shown has had no such
    // move, so its choice is stored here.
    StoreEvent();
    return true;
}

// ---- Tools -----------------------------------------------------------------------------------------------

CToolPage::CToolPage(CustomizeRecord& record) : CustomizePage(20531, "ツール", record) {
    auto* layout = new QVBoxLayout(this);
    m_actions = List(556, this);
    // The row is the index into the commands, dirs and enables of m_r.tools, and one of the rows
    // is TOOL_FILEMANAGER, which Load, Store and UpdateEnables treat differently.
    for (const char* name :
         {"テキスト ファイルを開く", "マクロ ファイルを開く", "ログ ファイルを開く", "解凍後、外部ツールの起動", "ファイル マネージャ"})
        m_actions->addItem(Utf8(name));
    m_actions->setMaximumHeight(110);
    layout->addWidget(Label("特定の動作のためのツール(&S):", m_actions, this));
    layout->addWidget(m_actions);
    m_tools = List(557, this);
    for (const CUserTool& tool : m_r.tools.userTools) m_tools->addItem(ToQString(tool.m_strMenu));
    m_tools->setMaximumHeight(130);
    layout->addWidget(Label("ツール メニューの項目(&I):", m_tools, this));
    layout->addWidget(m_tools);
    auto* form = new QFormLayout;
    m_command = Edit(219, "", 0, this);
    form->addRow(Utf8("コマンド ライン(&C):"), m_command);
    m_menu = Edit(558, "", 0, this);
    m_menuLabel = new QLabel(Utf8("メニュー名(&M):"), this);
    m_menuLabel->setObjectName(QStringLiteral("562"));
    form->addRow(m_menuLabel, m_menu);
    m_dir = Edit(285, "", 0, this);
    form->addRow(Utf8("ディレクトリ(&R):"), m_dir);
    layout->addLayout(form);
    m_enable = Check(349, "有効(&E)", false, this);
    layout->addWidget(m_enable);
    auto* buttons = new QHBoxLayout;
    QPushButton* browse = Button(430, "参照(&B)...", this);
    m_add = Button(369, "メニュー追加(&A)", this);
    m_delete = Button(368, "メニュー削除(&L)", this);
    m_up = Button(253, "上へ移動(&U)", this);
    m_down = Button(254, "下へ移動(&D)", this);
    for (QPushButton* b : {browse, m_add, m_delete, m_up, m_down}) buttons->addWidget(b);
    layout->addLayout(buttons);
    SetFormBuddies(this);
    // The two lists act as one selection, held in m_bAction (which list) and m_nIndex (which row).
    // It is set up before the handlers are connected, so no Store can write the empty fields into
    // the record.
    Select(true, 0);

    connect(m_actions, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_bLoading || row < 0) return;
        // Store still sees the old m_bAction and m_nIndex here and saves the fields to the entry
        // being left. Select then replaces both, so the order can't be turned round.
        Store();
        Select(true, row);
    });
    connect(m_tools, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_bLoading || row < 0) return;
        Store();
        Select(false, row);
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        // The chosen program only fills the edit; the record receives it at the next Store. For an
        // action %FILE is added, so C:\edit.exe becomes "C:\edit.exe %FILE", while a menu tool
        // gets the bare path.
        std::string path = GetCustomizeServices().chooseFile(this, kIdsProgramFilter, Text(m_command));
        if (path.empty()) return;
        if (m_bAction) path += " %FILE";
        m_command->setText(ToQString(path));
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // What was typed for the current entry is saved first, because the Select at the end
        // reloads the fields from the record. This holds even if the file dialog is then
        // cancelled.
        Store();
        if (static_cast<int>(m_r.tools.userTools.size()) >= kMaxUserTools) return;
        const std::string path = GetCustomizeServices().chooseFile(this, kIdsProgramFilter, {});
        if (path.empty()) return;
        std::string title = GetFileNamePart(path);
        // The menu name is the file name without its last extension: edit.exe gives edit and
        // a.b.exe gives a.b. A dot at the very start is not taken as an extension, so the name
        // can't become empty that way.
        if (const std::size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.resize(dot);
        m_r.tools.userTools.push_back({path, title, {}});
        m_bLoading = true;
        m_tools->addItem(ToQString(title));
        m_bLoading = false;
        Select(false, static_cast<int>(m_r.tools.userTools.size()) - 1);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_bAction || m_nIndex < 0 || m_nIndex >= static_cast<int>(m_r.tools.userTools.size())) return;
        // The tool is erased without a Store, so unsaved edits of it are dropped. The vector and
        // the list must lose the same row, since m_nIndex indexes both.
        m_r.tools.userTools.erase(m_r.tools.userTools.begin() + m_nIndex);
        m_bLoading = true;
        // takeItem hands the item over to the caller, hence the delete. It can also move the
        // current row, and without m_bLoading the row handler would then store the deleted tool's
        // fields over the tool that took its place.
        delete m_tools->takeItem(m_nIndex);
        m_bLoading = false;
        // The selection goes to the tool above: after deleting row 2 it is row 1, and after
        // deleting row 0 it is the new row 0. When no tool is left, it goes to the other list,
        // because Load needs a valid index.
        if (m_r.tools.userTools.empty())
            Select(true, TOOL_FILEMANAGER);
        else
            Select(false, std::max(m_nIndex - 1, 0));
    });
    auto move = [this](int by) {
        // The range test covers both ends: at row 0 a move by -1 gives -1, and at the last row a
        // move by 1 gives size(), and both return without any change.
        const int other = m_nIndex + by;
        if (m_bAction || other < 0 || other >= static_cast<int>(m_r.tools.userTools.size())) return;
        Store();
        // The edits were stored just before, so they travel with the tool. The list items stay in
        // place and only exchange their texts, and Select then follows the tool to its new row.
        std::swap(m_r.tools.userTools[static_cast<std::size_t>(m_nIndex)],
                  m_r.tools.userTools[static_cast<std::size_t>(other)]);
        m_bLoading = true;
        m_tools->item(m_nIndex)->setText(ToQString(m_r.tools.userTools[static_cast<std::size_t>(m_nIndex)].m_strMenu));
        m_tools->item(other)->setText(ToQString(m_r.tools.userTools[static_cast<std::size_t>(other)].m_strMenu));
        m_bLoading = false;
        Select(false, other);
    };
    connect(m_up, &QPushButton::clicked, this, [move] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [move] { move(1); });
}

// Makes one row of one list the current entry and loads it. It doesn't save the previous one, so a
// caller that wants to keep the edits has to call Store first.
void CToolPage::Select(bool action, int index) {
    m_bAction = action;
    m_nIndex = index;
    m_bLoading = true;
    if (action) {
        // The other list loses its current row and not just its highlight. currentRowChanged fires
        // only on a change, so otherwise a click on the row that was current there before would go
        // unnoticed.
        m_tools->setCurrentRow(-1);
        m_tools->clearSelection();
        m_actions->setCurrentRow(index);
    } else {
        m_actions->setCurrentRow(-1);
        m_actions->clearSelection();
        m_tools->setCurrentRow(index);
    }
    m_bLoading = false;
    Load();
}

void CToolPage::Load() {
    m_bLoading = true;
    if (m_bAction) {
        const auto i = static_cast<std::size_t>(m_nIndex);
        m_command->setText(ToQString(m_r.tools.commands[i]));
        m_dir->setText(ToQString(m_r.tools.dirs[i]));
        // The file manager is shown as enabled whatever the record holds, and a menu tool has no
        // such flag and is shown as enabled too. Store therefore doesn't read the box back for
        // either.
        m_enable->setChecked(m_nIndex == TOOL_FILEMANAGER || m_r.tools.enables[i]);
        m_menu->setText(m_nIndex == TOOL_FILEMANAGER ? ToQString(m_r.tools.fileManagerMenu) : QString());
    } else {
        const CUserTool& tool = m_r.tools.userTools[static_cast<std::size_t>(m_nIndex)];
        m_command->setText(ToQString(tool.m_strCommand));
        m_menu->setText(ToQString(tool.m_strMenu));
        m_dir->setText(ToQString(tool.m_strDir));
        m_enable->setChecked(true);
    }
    m_bLoading = false;
    UpdateEnables();
}

// Writes the fields to the entry in m_bAction and m_nIndex. It is called before each change of the
// selection that keeps edits, and when the page is left; an index below zero, or past the last
// tool, stores nothing.
void CToolPage::Store() {
    if (m_nIndex < 0) return;
    if (m_bAction) {
        const auto i = static_cast<std::size_t>(m_nIndex);
        m_r.tools.commands[i] = Text(m_command);
        m_r.tools.dirs[i] = Text(m_dir);
        // The box of the file manager is always checked by Load, so storing it would overwrite the
        // record's own value with true.
        if (m_nIndex != TOOL_FILEMANAGER) m_r.tools.enables[i] = m_enable->isChecked();
        if (m_nIndex == TOOL_FILEMANAGER) m_r.tools.fileManagerMenu = Text(m_menu);
    } else if (m_nIndex < static_cast<int>(m_r.tools.userTools.size())) {
        CUserTool& tool = m_r.tools.userTools[static_cast<std::size_t>(m_nIndex)];
        tool.m_strCommand = Text(m_command);
        const std::string menu = Text(m_menu);
        // The tool list shows the menu names, so a changed name is also written to its row.
        if (menu != tool.m_strMenu) {
            tool.m_strMenu = menu;
            m_bLoading = true;
            m_tools->item(m_nIndex)->setText(ToQString(menu));
            m_bLoading = false;
        }
        tool.m_strDir = Text(m_dir);
    }
}

void CToolPage::UpdateEnables() {
    const int tools = static_cast<int>(m_r.tools.userTools.size());
    const bool userTool = !m_bAction && m_nIndex >= 0;
    m_enable->setEnabled(m_bAction && m_nIndex != TOOL_FILEMANAGER);
    const bool menu = userTool || (m_bAction && m_nIndex == TOOL_FILEMANAGER);
    m_menu->setEnabled(menu);
    m_menuLabel->setEnabled(menu);
    m_delete->setEnabled(userTool);
    // A tool can move up unless it is first and down unless it is last: of three tools, row 0 has
    // only down and row 2 only up. With an action selected both are off.
    m_up->setEnabled(userTool && m_nIndex > 0);
    m_down->setEnabled(userTool && m_nIndex < tools - 1);
    m_add->setEnabled(tools < kMaxUserTools);
}

bool CToolPage::OnKillActive() {
    Store();
    return true;
}

// ---- Kinsoku ---------------------------------------------------------------------------------------------

CKinsokuPage::CKinsokuPage(CustomizeRecord& record) : CustomizePage(20497, "禁則", record) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_begin = Edit(358, m_r.kinsoku.begin, static_cast<int>(kMaxKinsokuChars), this);
    m_end = Edit(359, m_r.kinsoku.end, static_cast<int>(kMaxKinsokuChars), this);
    form->addRow(Utf8("行頭禁則文字(&B):"), m_begin);
    form->addRow(Utf8("行末禁則文字(&N):"), m_end);
    layout->addLayout(form);
    layout->addWidget(new QLabel(Utf8("分割禁止単語"), this));
    m_edit = Edit(255, "", static_cast<int>(kMaxFaceMarkBytes), this);
    layout->addWidget(Label("編集(&E):", m_edit, this));
    layout->addWidget(m_edit);
    m_list = List(326, this);
    for (const std::string& word : m_r.kinsoku.words) m_list->addItem(ToQString(word));
    layout->addWidget(Label("一覧(&L):", m_list, this));
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_add = Button(369, "追加(&A)", this);
    m_delete = Button(368, "削除(&D)", this);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    layout->addLayout(buttons);
    SetFormBuddies(this);
    // m_nRow is the word the edit belongs to, or -1 when the list is empty. It is kept apart from
    // the list's current row because the handler below needs the old row after the list has
    // already moved.
    m_nRow = m_list->count() > 0 ? 0 : -1;
    m_list->setCurrentRow(m_nRow);
    ShowSelected();
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_bLoading) return;
        // The edit belongs to the entry that was chosen until now.
        const int was = m_nRow;
        // If Commit removed the emptied word, the rows below it moved up by one. Leaving row 1 for
        // row 3 then makes the clicked word row 2, while a row above the removed one keeps its
        // number. RemoveRow has also moved the current row, so it is set again below.
        if (Commit() && was >= 0 && row > was) --row;
        m_bLoading = true;
        m_list->setCurrentRow(row);
        m_bLoading = false;
        m_nRow = m_list->currentRow();
        ShowSelected();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Saving comes before the count is tested, because an emptied word is removed here and can
        // free the place that the new one needs.
        Commit();
        if (m_list->count() >= kFaceMarkCount) return;
        m_bLoading = true;
        m_list->addItem(QStringLiteral("("));
        m_list->setCurrentRow(m_list->count() - 1);
        m_bLoading = false;
        m_nRow = m_list->currentRow();
        // The new word starts as "(" since an empty one would be removed by the next Commit. It is
        // selected whole, so the first key typed replaces it.
        m_edit->setText(QStringLiteral("("));
        m_edit->selectAll();
        m_edit->setFocus();
        UpdateEnables();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_nRow < 0) return;
        RemoveRow(m_nRow);
        ShowSelected();
    });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // editingFinished comes on Enter and when the edit loses the focus. Only a removal needs a
        // reload, as the edit then still stands empty while another word has become current.
        if (Commit()) ShowSelected();
    });
}

// Leaves m_nRow on the word that moved into the gap, or on the new last one: removing row 4 of
// five gives 3, and removing the only word gives -1. The edit keeps its old text, so ShowSelected
// has to follow.
void CKinsokuPage::RemoveRow(int row) {
    m_bLoading = true;
    delete m_list->takeItem(row);
    m_list->setCurrentRow(std::min(row, m_list->count() - 1));
    m_bLoading = false;
    m_nRow = m_list->currentRow();
}

void CKinsokuPage::ShowSelected() {
    QListWidgetItem* item = m_nRow >= 0 ? m_list->item(m_nRow) : nullptr;
    m_edit->setText(item ? item->text() : QString());
    UpdateEnables();
}

// Saves the edit to its word. True means that a row was removed and row numbers have shifted;
// false covers both a plain update and no selection.
bool CKinsokuPage::Commit() {
    if (m_nRow < 0 || m_nRow >= m_list->count()) return false;
    if (m_edit->text().isEmpty()) {
        // An emptied word leaves the list.
        RemoveRow(m_nRow);
        return true;
    }
    m_list->item(m_nRow)->setText(m_edit->text());
    return false;
}

void CKinsokuPage::UpdateEnables() {
    m_add->setEnabled(m_list->count() < kFaceMarkCount);
    m_delete->setEnabled(m_list->count() > 0);
}

// Collects the words in list order and accepts the page only if each of them fits. The record is
// written after the last check, so a refused page leaves it as it was.
bool CKinsokuPage::OnKillActive() {
    if (Commit()) ShowSelected();
    std::vector<std::string> words;
    for (int i = 0; i < m_list->count(); ++i) {
        std::string word = ToCp932(m_list->item(i)->text());
        // The length is tested on the converted code page 932 text, where a character can take two
        // bytes, so the number of characters in the edit doesn't decide it.
        if (FaceMarkTooLong(word)) {
            GetCustomizeServices().message(kIdsWordTooLong);
            m_bLoading = true;
            m_list->setCurrentRow(i);
            m_bLoading = false;
            // The row is selected without the handler, so m_nRow has to be set by hand. Otherwise
            // the next Commit would write this word's text into another row.
            m_nRow = i;
            ShowSelected();
            return false;
        }
        words.push_back(std::move(word));
    }
    m_r.kinsoku.words = std::move(words);
    m_r.kinsoku.begin = Text(m_begin).substr(0, kMaxKinsokuChars);
    m_r.kinsoku.end = Text(m_end).substr(0, kMaxKinsokuChars);
    return true;
}

// ---- Text ------------------------------------------------------------------------------------------------

CTextOptionsPage::CTextOptionsPage(CustomizeRecord& record) : CustomizePage(20540, "テキスト", record) {
    TextValues& t = m_r.text;
    auto* layout = new QVBoxLayout(this);
    // These boxes start from copies of the flags, and the record changes only in OnKillActive.
    // That method pairs m_checks with the flags by position, so both tables must keep the same
    // order.
    const std::array<std::tuple<int, const char*, bool>, 9> checks = {{
        {356, "ワード ラップ(&W)", t.wordWrap},
        {358, "分割禁止単語ラップ(&F)", t.faceWrap},
        {357, "禁則処理(&K)", t.kinsokuWrap},
        {552, "垂直スクロール バー(&V)", t.vertScrollBar},
        {553, "水平スクロール バー(&O)", t.horzScrollBar},
        {335, "保存時 Tab->空白(&S)", t.saveTabToSpace},
        {564, "改行表示(&R)", t.showCR},
        {565, "EOF表示(&E)", t.showEOF},
        {566, "Tab表示(&B)", t.showTab},
    }};
    for (std::size_t i = 0; i < checks.size(); ++i) {
        m_checks[i] = Check(std::get<0>(checks[i]), std::get<1>(checks[i]), std::get<2>(checks[i]), this);
        layout->addWidget(m_checks[i]);
    }
    auto* form = new QFormLayout;
    m_spins[0] = Spin(178, kMarginMin, kMarginMax, 1, t.marginNormal, this);
    m_spins[1] = Spin(191, kMarginMin, kMarginMax, 1, t.marginQuote, this);
    m_spins[2] = Spin(179, kTabMin, kTabMax, 1, t.tabSpace, this);
    form->addRow(Utf8("普通行の文字数(&N):"), m_spins[0]);
    form->addRow(Utf8("引用行の文字数(&Q):"), m_spins[1]);
    form->addRow(Utf8("Tabの桁数(&T):"), m_spins[2]);
    m_quote = Edit(156, t.quoteMark, 4, this);
    form->addRow(Utf8("引用マーク(&U):"), m_quote);
    layout->addLayout(form);
    SetFormBuddies(this);
}

bool CTextOptionsPage::OnKillActive() {
    for (QSpinBox* spin : m_spins) {
        // The cast is unchecked, so m_spins may hold nothing but SettingsSpin objects. A value out
        // of range refuses the page and gets the focus, with or without an application to show the
        // message, and nothing has been written to the record by then.
        auto* s = static_cast<SettingsSpin*>(spin);
        if (!s->InRange()) {
            if (CKvlApp* app = CKvlApp::Current())
                app->MessageBox(RangeMessage(s->Low(), s->High()), MessageButtons::kOk, MessageIcon::kExclamation);
            s->setFocus();
            return false;
        }
    }
    TextValues& t = m_r.text;
    bool* flags[9] = {&t.wordWrap,       &t.faceWrap, &t.kinsokuWrap, &t.vertScrollBar, &t.horzScrollBar,
                      &t.saveTabToSpace, &t.showCR,   &t.showEOF,     &t.showTab};
    for (std::size_t i = 0; i < 9; ++i) *flags[i] = m_checks[i]->isChecked();
    t.marginNormal = m_spins[0]->value();
    t.marginQuote = m_spins[1]->value();
    t.tabSpace = m_spins[2]->value();
    t.quoteMark = Text(m_quote);
    return true;
}

// ---- Messages and other switches -----------------------------------------------------------------------

CMessagePage::CMessagePage(CustomizeRecord& record) : CustomizePage(20517, "メッセージ", record) {
    // The boxes are bound to fields of the record through this reference, so the page has nothing
    // left to store when it is left.
    MessageValues& m = m_r.messages;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Bound(191, "回線を切断する時(&U)", m.hangUp, this));
    layout->addWidget(Bound(192, "回線が切断された時(&D)", m.disconnected, this));
    layout->addWidget(Bound(193, "回線を切断せずに終了する時(&X)", m.exit, this));
    layout->addWidget(Bound(329, "サウンド ファイルが見つからない時(&F)", m.waveNotFound, this));
    layout->addWidget(Bound(462, "DLLファイルが見つからない時(&L)", m.lhaDllNotFound, this));
    layout->addWidget(Bound(463, "通信エラーが発生した時(&E)", m.commError, this));
    layout->addWidget(Bound(464, "CD信号が検出できない時(&C)", m.cdNotDetected, this));
    layout->addWidget(Bound(572, "ファイルを開く時に新規作成の時(&P)", m.openNewFile, this));
    layout->addWidget(Bound(573, "ファイルの保存で空ファイルを削除する時(&M)", m.removeEmpty, this));
    layout->addWidget(Bound(574, "TAPIで指定したモデムが見つからない時(&T)", m.tapiIdNotFound, this));
    layout->addWidget(Bound(659, "ターミナルのログを消去する時(&O)", m.deleteScreen, this));
    layout->addStretch();
}

CMiscDlg::CMiscDlg(CustomizeRecord& record) : CustomizePage(208, "その他", record) {
    MiscValues& o = m_r.misc;
    auto* layout = new QGridLayout(this);
    const std::array<std::tuple<int, const char*, bool*>, 15> boxes = {{
        {190, "ターミナル自動保存(&U)", &o.autoSave},
        {204, "ワークスペースを保存(&W)", &o.autoLoad},
        {563, "タイトルをフル パスで表示(&T)", &o.fullPathTitle},
        {325, "バックグランドで圧縮/解凍(&B)", &o.lhaBackground},
        {275, "ハードウェアで電話を切る(&D)", &o.hardwareDisconnect},
        {288, "電話が切れたらオフライン(&O)", &o.closeCommWhenDisconnected},
        {405, "通話履歴を保存(&R)", &o.recordHistory},
        {693, "複数起動を許可(&M)", &o.allowMultiInst},
        {525, "ビジュアル ブザー(&V)", &o.visualBell},
        {526, "ログの排他処理(&L)", &o.logExclusive},
        {597, "下線形のターミナル カーソル(&C)", &o.lineCaret},
        {611, "TAPIのモデムのプロパティを保存(&S)", &o.saveTapiConfig},
        {614, "ウィンドウのサイズを制限(&Z)", &o.limitWindowSize},
        {626, "プロパティ シートのタブを重ねて表示(&P)", &o.stackedTabs},
        {627, "転送アニメーションを表示(&N)", &o.showTransferAnimation},
    }};
    int row = 0;
    for (const auto& [id, label, flag] : boxes) {
        // Boxes fill a column of eight before the next one starts: number 7 goes to row 7 of
        // column 0 and number 8 to row 0 of column 1. The fifteen boxes thus end above row 8,
        // where the dialling controls begin.
        layout->addWidget(Bound(id, label, *flag, this), row % 8, row / 8);
        ++row;
    }
    // The telephony layer is not in use in this program: its dialling locations stay disabled.
    auto* locationLabel = new QLabel(Utf8("ダイヤル方法(&I):"), this);
    locationLabel->setObjectName(QStringLiteral("610"));
    auto* locations = new QComboBox(this);
    locations->setObjectName(QStringLiteral("1009"));
    locationLabel->setBuddy(locations);
    QPushButton* confirm = Button(695, "確認(&E)", this);
    QPushButton* properties = Button(1003, "ダイヤルのプロパティ(&Y)", this);
    // The casts give the elements one common type, without which the braced list can't be deduced.
    for (QWidget* w : {static_cast<QWidget*>(locationLabel), static_cast<QWidget*>(locations),
                       static_cast<QWidget*>(confirm), static_cast<QWidget*>(properties)})
        w->setEnabled(false);
    layout->addWidget(locationLabel, 8, 0);
    layout->addWidget(locations, 8, 1);
    layout->addWidget(confirm, 9, 0);
    layout->addWidget(properties, 9, 1);
}
