// The last five pages of the terminal settings sheet (text send, download, upload, protocol, log) and
// the sheet itself.
#include "terminal/ui/term_settings_sheet.h"

#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "base/strings.h"
#include "gui/my_dialog.h"
#include "terminal/ui/term_settings_pages_util.h"

using namespace term_settings;
using namespace term_settings_ui;

// ---- Text send page -------------------------------------------------------------------------------------

CTextSendPage::CTextSendPage(TermSettingsRecord& record) : TermSettingsPage(20532, "テキスト送信", record) {
    // The constructor only reads these values. What the user changes stays in the controls until
    // OnKillActive collects it, so nothing on this page writes into the record while the user is
    // still editing.
    TextSendValues& s = m_r.textSend;
    auto* layout = new QVBoxLayout(this);
    m_follow = Check(539, "テキストの設定に合わせる(&U)", s.bFollowText, this);
    m_autoBreak = Check(177, "自動改行を行う(&R)", s.bAutoLineBreak, this);
    layout->addWidget(m_follow);
    layout->addWidget(m_autoBreak);
    auto* form = new QFormLayout;
    m_width = Spin(178, 16, 256, 1, s.nLineWidth, this);
    m_quoteWidth = Spin(191, 16, 256, 1, s.nQuoteLineWidth, this);
    m_widthLabels[0] = new QLabel(QStringLiteral("普通行(&N):"), this);
    m_widthLabels[1] = new QLabel(QStringLiteral("引用行(&Q):"), this);
    form->addRow(m_widthLabels[0], m_width);
    form->addRow(m_widthLabels[1], m_quoteWidth);
    layout->addLayout(form);
    // The index in m_wrap ties each box to its field: 0 is bWordWrap, 1 is bNoSplitWordWrap, 2 is
    // bKinsoku. OnKillActive reads the boxes back by the same index, so a change of order here
    // must be made there too.
    m_wrap[0] = Check(356, "ワード ラップ(&P)", s.bWordWrap, this);
    m_wrap[1] = Check(358, "分割禁止単語ラップ(&F)", s.bNoSplitWordWrap, this);
    m_wrap[2] = Check(357, "禁則処理(&K)", s.bKinsoku, this);
    for (QCheckBox* box : m_wrap) layout->addWidget(box);
    m_waitFor = Check(184, "改行時文字を待つ(&W)", s.bWaitForChar, this);
    layout->addWidget(m_waitFor);
    auto* wait = new QHBoxLayout;
    m_waitLabels[0] = new QLabel(QStringLiteral("文字(&C):"), this);
    // The edit has no length limit because one character may need more than one to write, as in ^J
    // for a line feed. Whether the text is acceptable is left to CheckTextSend when the page is
    // left.
    m_waitChar = Edit(185, WaitCharToText(s.chWaitChar), 0, this);
    m_waitLabels[1] = new QLabel(QStringLiteral("(改行は ^J)"), this);
    wait->addWidget(m_waitLabels[0]);
    wait->addWidget(m_waitChar);
    wait->addWidget(m_waitLabels[1]);
    // SetFormBuddies walks only form layouts and this row is a plain horizontal one, so its buddy
    // is set by hand. The cast holds because the member, kept as a QWidget pointer, was created as
    // a QLabel just above.
    static_cast<QLabel*>(m_waitLabels[0])->setBuddy(m_waitChar);
    layout->addLayout(wait);
    m_tabs = Check(335, "Tabを空白に変換する(&T)", s.bTabToSpaces, this);
    layout->addWidget(m_tabs);
    auto* form2 = new QFormLayout;
    m_tabLabel = new QLabel(QStringLiteral("空白の数(&E):"), this);
    m_tabCount = Spin(179, 1, 16, 1, s.nTabSpaces, this);
    form2->addRow(m_tabLabel, m_tabCount);
    m_delete = Combo(258, {"削除しない", "毎回選択する", "常に削除する"}, this);
    // A stored index outside the list would leave the combo with no selection, so it is brought to
    // the nearest entry: 7 becomes 2 and -1 becomes 0. OnKillActive then stores the index shown.
    m_delete->setCurrentIndex(std::clamp(s.nDeleteAfterSend, 0, 2));
    form2->addRow(new QLabel(QStringLiteral("送信後ファイルを削除(&D):"), this), m_delete);
    m_quoteLabel = new QLabel(QStringLiteral("引用マーク(&X):"), this);
    m_quoteMark = Edit(156, s.strQuoteMark, 4, this);
    form2->addRow(m_quoteLabel, m_quoteMark);
    m_charDelay = Spin(371, 0, 2550, 10, s.nCharDelayMs, this);
    m_lineDelay = Spin(372, 0, 2550, 10, s.nLineDelayMs, this);
    form2->addRow(new QLabel(QStringLiteral("文字間(&M):"), this), m_charDelay);
    form2->addRow(new QLabel(QStringLiteral("行間(&L):"), this), m_lineDelay);
    layout->addLayout(form2);
    // These four boxes are the inputs of TextSendPageEnables. Their initial states were set before
    // this connection, so no signal has reached UpdateEnables yet and the call after the loop has
    // to set the first state.
    for (QCheckBox* box : {m_follow, m_autoBreak, m_waitFor, m_tabs})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
    UpdateEnables();
}

// Applies the core's rules to the controls. It works from the boxes and not from the record, which
// still holds the old values while the page is being edited.
void CTextSendPage::UpdateEnables() {
    // The tab box comes before the wait box here, although the page shows them the other way
    // round. All four arguments are bools, so the compiler would not notice a swap.
    const TextSendEnables e = TextSendPageEnables(m_follow->isChecked(), m_autoBreak->isChecked(),
                                                  m_tabs->isChecked(), m_waitFor->isChecked());
    m_autoBreak->setEnabled(e.autoLineBreak);
    // The spins are cast so that the list has a single element type; the labels are already
    // QWidget pointers.
    for (QWidget* w : {static_cast<QWidget*>(m_width), static_cast<QWidget*>(m_quoteWidth), m_widthLabels[0],
                       m_widthLabels[1]})
        w->setEnabled(e.widths);
    for (QCheckBox* box : m_wrap) box->setEnabled(e.wrapModes);
    m_quoteMark->setEnabled(e.quoteMark);
    m_quoteLabel->setEnabled(e.quoteMark);
    m_tabCount->setEnabled(e.tabCount);
    m_tabLabel->setEnabled(e.tabCount);
    m_waitChar->setEnabled(e.waitChar);
    m_waitLabels[0]->setEnabled(e.waitChar);
    m_waitLabels[1]->setEnabled(e.waitChar);
}

// Gathers the controls into a copy and replaces the record's values only once the check has
// passed, so a refused entry leaves the record as it was.
bool CTextSendPage::OnKillActive() {
    TextSendValues v = m_r.textSend;
    // Every value is taken whether or not its control is enabled, so a setting that is greyed out
    // for now is kept and not reset.
    v.bFollowText = m_follow->isChecked();
    v.bAutoLineBreak = m_autoBreak->isChecked();
    v.nLineWidth = m_width->value();
    v.nQuoteLineWidth = m_quoteWidth->value();
    v.bWordWrap = m_wrap[0]->isChecked();
    v.bNoSplitWordWrap = m_wrap[1]->isChecked();
    v.bKinsoku = m_wrap[2]->isChecked();
    v.bWaitForChar = m_waitFor->isChecked();
    v.bTabToSpaces = m_tabs->isChecked();
    v.nTabSpaces = m_tabCount->value();
    v.nDeleteAfterSend = m_delete->currentIndex();
    v.strQuoteMark = Text(m_quoteMark);
    v.nCharDelayMs = m_charDelay->value();
    v.nLineDelayMs = m_lineDelay->value();
    // The wait character goes to the check as the text typed, beside the collected values. Refuse
    // is called with the outcome even when nothing is wrong, and its false result keeps the page
    // from being left.
    if (!Refuse(CheckTextSend(v, Text(m_waitChar)))) return false;
    m_r.textSend = v;
    return true;
}

// ---- Download and upload pages -----------------------------------------------------------------------------

CTransferPage::CTransferPage(TermSettingsRecord& record, bool download)
    : TermSettingsPage(download ? 20522 : 20547, download ? "ダウンロード" : "アップロード", record),
      m_bDownload(download) {
    // The position in this list is the number kept in nProtocolIndex, from 0 for the unset entry
    // through 8 for ZMODEM to 12 for the last. A new entry belongs at the end, or stored numbers
    // change meaning, and the clamp's upper limit below must grow with it.
    const std::initializer_list<const char*> protocols = {
        "未設定", "XMODEM 128/SUM", "XMODEM 128/CRC", "XMODEM 1K/CRC", "YMODEM", "YMODEM-Batch", "YMODEM-G",
        "YMODEM-G-Batch", "ZMODEM", "Kermit", "B Plus", "Quick-VAN", "TransIt"};
    const TriggerValues& trigger = download ? m_r.download.trigger : m_r.upload.trigger;
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_protocol = Combo(download ? 198 : 196, protocols, this);
    m_protocol->setCurrentIndex(std::clamp(download ? m_r.download.nProtocolIndex : m_r.upload.nProtocolIndex, 0, 12));
    form->addRow(new QLabel(download ? QStringLiteral("プロトコル(&R):") : QStringLiteral("プロトコル(&L):"), this),
                 m_protocol);
    m_windowLabel =
        new QLabel(download ? QStringLiteral("ウィンドウ サイズ(&W):") : QStringLiteral("ウィンドウ サイズ(&D):"), this);
    m_window = Spin(download ? 334 : 332, 1, 25, 1, download ? m_r.download.nWindow : m_r.upload.nWindow, this);
    form->addRow(m_windowLabel, m_window);
    if (download) {
        // This combo and the next are locals because nothing else on the page needs them; the page
        // owns them as their parent. Their choices go into the record at once, so a window size
        // refused later does not take them back.
        QComboBox* archive = Combo(202, {"何もしない", "毎回選択する", "解凍のみ行う", "解凍して外部ﾂｰﾙ起動"}, this);
        archive->setCurrentIndex(std::clamp(m_r.download.nArchiveAction, 0, 3));
        // Connected after the index is set, so that filling the combo does not write into the
        // record.
        connect(archive, &QComboBox::currentIndexChanged, this, [this](int i) { m_r.download.nArchiveAction = i; });
        form->addRow(new QLabel(QStringLiteral("書庫ファイルを受信後(&Z):"), this), archive);
        QComboBox* same = Combo(
            470, {"毎回選択する", "上書き", "既存のファイルに追加", "クラッシュ リカバリ", "ファイル名の変更", "受信中止"},
            this);
        same->setCurrentIndex(std::clamp(m_r.download.nSameNameAction, 0, 5));
        connect(same, &QComboBox::currentIndexChanged, this, [this](int i) { m_r.download.nSameNameAction = i; });
        form->addRow(new QLabel(QStringLiteral("同名ファイルを受信時(&C):"), this), same);
    }
    layout->addLayout(form);
    // There is no stored flag for the use of a start string: a string that is not empty means it
    // is in use. A box left checked over an empty edit therefore comes up unchecked the next time.
    m_use = Check(download ? 447 : 449, "開始文字列を指定(&Y)", !trigger.strBytes.empty(), this);
    layout->addWidget(m_use);
    auto* form2 = new QFormLayout;
    m_string = Edit(download ? 448 : 450, ControlToCaret(trigger.strBytes, false), 0, this);
    form2->addRow(new QLabel(QStringLiteral("判定文字列(&S):"), this), m_string);
    layout->addLayout(form2);
    m_ask = Check(download ? 451 : 452, download ? "開始前に確認する(&P)" : "開始前に確認する(&M)", trigger.bAsk, this);
    layout->addWidget(m_ask);
    if (download) {
        DownloadValues& d = m_r.download;
        // Only the download page creates this box. On the upload page the member stays null, which
        // is why UpdateEnables tests it first.
        m_keepTime = Check(554, "ファイル更新日時を保存(&V)", d.bKeepFileTime, this);
        QCheckBox* tool = Check(571, "書庫ファイル以外で外部ツール起動(&N)", d.bExternalTool, this);
        QCheckBox* folder = Check(612, "受信後、フォルダを開く(&F)", d.bOpenFolder, this);
        connect(m_keepTime, &QCheckBox::toggled, this, [this](bool on) { m_r.download.bKeepFileTime = on; });
        connect(tool, &QCheckBox::toggled, this, [this](bool on) { m_r.download.bExternalTool = on; });
        connect(folder, &QCheckBox::toggled, this, [this](bool on) { m_r.download.bOpenFolder = on; });
        for (QCheckBox* box : {m_keepTime, tool, folder}) layout->addWidget(box);
    } else {
        // The protocol page also has a control 197, so an id identifies a control only within its
        // own page. A search by object name should start at the page, not at the sheet.
        QComboBox* nameCase = Combo(197, {"変換なし", "大文字に変換", "小文字に変換"}, this);
        nameCase->setCurrentIndex(std::clamp(m_r.upload.nNameCase, 0, 2));
        connect(nameCase, &QComboBox::currentIndexChanged, this, [this](int i) { m_r.upload.nNameCase = i; });
        auto* form3 = new QFormLayout;
        form3->addRow(new QLabel(QStringLiteral("ファイル名の文字変換(&F):"), this), nameCase);
        layout->addLayout(form3);
    }
    layout->addStretch();
    // The one handler serves both pages, with m_bDownload choosing the field. It is connected
    // after the initial index is set, so an index that had to be clamped is not written back until
    // the user picks another protocol.
    connect(m_protocol, &QComboBox::currentIndexChanged, this, [this](int i) {
        (m_bDownload ? m_r.download.nProtocolIndex : m_r.upload.nProtocolIndex) = i;
        UpdateEnables();
    });
    connect(m_use, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
    UpdateEnables();
}

// The window size is hidden for protocols without one, while the start-string controls and the
// file time box stay in sight and are only disabled.
void CTransferPage::UpdateEnables() {
    const int protocol = m_protocol->currentIndex();
    const bool window = WindowSizeShown(protocol);
    m_windowLabel->setVisible(window);
    m_window->setVisible(window);
    m_string->setEnabled(m_use->isChecked());
    m_ask->setEnabled(m_use->isChecked());
    if (m_keepTime) m_keepTime->setEnabled(KeepFileTimeEnabled(protocol));
}

bool CTransferPage::OnKillActive() {
    // The window size is checked whatever the protocol, shown or not.
    const Refusal window = CheckWindowSize(m_window->value(), m_bDownload);
    // A hidden spin cannot take the focus, so the refusal is then passed on with control 0 and
    // only its message is kept. This return comes before the first write below, so neither the
    // trigger nor the window size changes on a refusal.
    if (window) return Refuse(m_window->isVisible() ? window : Refusal{window.messageId, 0});
    TriggerValues& trigger = m_bDownload ? m_r.download.trigger : m_r.upload.trigger;
    // An unchecked box stores an empty string, which is how the constructor knows that none is in
    // use. The edit keeps its text, so checking the box again while the sheet is open brings the
    // string back.
    trigger.strBytes = m_use->isChecked() ? CaretToControl(Text(m_string)) : std::string();
    trigger.bAsk = m_ask->isChecked();
    (m_bDownload ? m_r.download.nWindow : m_r.upload.nWindow) = m_window->value();
    return true;
}

// ---- Protocol page ------------------------------------------------------------------------------------------

CProtCommonSettings::CProtCommonSettings(TermSettingsRecord& record) : TermSettingsPage(20548, "プロトコル", record) {
    // The boxes below hold pointers into this part of the record, so the record must outlive the
    // page. Each toggle writes straight through its pointer, and the page needs no OnKillActive of
    // its own.
    ProtocolValues& p = m_r.protocol;
    auto* layout = new QVBoxLayout(this);
    struct Box {
        int id;
        const char* label;
        bool* value;
    } const boxes[] = {
        {568, "全制御文字を置換 [ZMODEM, B Plus](&Q)", &p.bEscapeAllCtrl},
        {197, "自動起動 [ZMODEM受信, B Plus送受信](&U)", &p.bAutoProtocol},
        {662, "B Plusの中断時にブレーク信号送出(&B)", &p.bBreakOnBPlusAbort},
    };
    for (const Box& b : boxes) {
        QCheckBox* box = Check(b.id, b.label, *b.value, this);
        // The pointer is copied out for the lambda to capture by value, because the table and the
        // loop's reference to it are gone by the time the user clicks.
        bool* value = b.value;
        connect(box, &QCheckBox::toggled, this, [value](bool on) { *value = on; });
        layout->addWidget(box);
    }
    layout->addStretch();
}

// ---- Log page ---------------------------------------------------------------------------------------------------

CLogPage::CLogPage(TermSettingsRecord& record) : TermSettingsPage(20500, "ログ", record) {
    LogValues& g = m_r.log;
    auto* layout = new QVBoxLayout(this);
    const char* modes[3] = {"ログを作成しない(&N)", "同じファイルに追加(&S)", "年月日をつける(&D)"};
    // The radio's index is the stored nMode, while the control ids do not follow that order: mode
    // 0 has id 159, mode 1 has 154 and mode 2 has 155.
    const int modeIds[3] = {159, 154, 155};
    for (int i = 0; i < 3; ++i) {
        m_mode[i] = Radio(modeIds[i], modes[i], this);
        layout->addWidget(m_mode[i]);
        connect(m_mode[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // Choosing another mode toggles two buttons, the old one off and the new one on. Only
            // the second carries the new mode. It is stored before UpdateEnables runs, since that
            // reads the mode from the record.
            if (!on) return;
            m_r.log.nMode = i;
            UpdateEnables();
        });
    }
    auto* form = new QFormLayout;
    m_fileLabel = new QLabel(QStringLiteral("ファイル名(&F):"), this);
    m_file = Edit(153, g.strFileName, 0, this);
    m_prefixLabel = new QLabel(QStringLiteral("接頭語(&P):"), this);
    m_prefix = Edit(156, g.strPrefix, 0, this);
    m_exampleLabel = new QLabel(QStringLiteral("例:"), this);
    m_example = NamedLabel(158, this);
    form->addRow(m_fileLabel, m_file);
    form->addRow(m_prefixLabel, m_prefix);
    form->addRow(m_exampleLabel, m_example);
    layout->addLayout(form);
    // Both edits store their text on every change, converted to code page 932, so the record is
    // current without a step on leaving the page. The prefix also refreshes the example name.
    connect(m_file, &QLineEdit::textChanged, this, [this] { m_r.log.strFileName = Text(m_file); });
    connect(m_prefix, &QLineEdit::textChanged, this, [this] {
        m_r.log.strPrefix = Text(m_prefix);
        UpdateExample();
    });
    m_faithful = Check(518, "受信した文字を忠実に記録(&T)", g.bFaithful, this);
    m_deleteNul = Check(589, "NUL文字を削除(&R)", g.bDeleteNul, this);
    m_filters[0] = Check(586, "BSとその直前の文字を削除(&B)", g.bDeleteBs, this);
    m_filters[1] = Check(679, "単独CR文字を削除(&E)", g.bDeleteLoneCr, this);
    QCheckBox* keypad = Check(555, "アプリケーション カーソル モードでログを記録しない(&C)", g.bSkipAppKeypad, this);
    m_filters[2] = Check(656, "プリンタ制御コードで制御(&V)", g.bPrinterControl, this);
    QCheckBox* print = Check(687, "プリンタ制御コードで印刷(&M)", g.bPrintByPrinterControl, this);
    // Pairs each box with its field in the record; the order of the pairs is also the order of the
    // boxes on the page. The two boxes held in locals are the ones UpdateEnables never touches.
    struct Bind {
        QCheckBox* box;
        bool* value;
    } const binds[] = {{m_faithful, &g.bFaithful},        {m_deleteNul, &g.bDeleteNul},
                       {m_filters[0], &g.bDeleteBs},      {m_filters[1], &g.bDeleteLoneCr},
                       {keypad, &g.bSkipAppKeypad},       {m_filters[2], &g.bPrinterControl},
                       {print, &g.bPrintByPrinterControl}};
    for (const Bind& b : binds) {
        bool* value = b.value;
        connect(b.box, &QCheckBox::toggled, this, [value](bool on) { *value = on; });
        layout->addWidget(b.box);
    }
    // A second connection on this box, beside the one that stores its value. Their order does not
    // matter, because UpdateEnables asks the box itself and not the record.
    connect(m_faithful, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
    layout->addStretch();
    // This fires the radio's handler, which uses the labels, edits and filter boxes, so it must
    // wait until all of them exist. The handler also stores the clamped mode: a stored 5 becomes 2
    // in the record as soon as the page is built.
    m_mode[std::clamp(g.nMode, 0, 2)]->setChecked(true);
    UpdateEnables();
    UpdateExample();
}

void CLogPage::UpdateEnables() {
    const LogEnables e = LogPageEnables(m_r.log.nMode, m_faithful->isChecked());
    // The file name row and the prefix and example rows are shown or hidden according to the mode,
    // while the filter boxes stay visible and are only disabled.
    m_fileLabel->setVisible(e.fileName);
    m_file->setVisible(e.fileName);
    for (QWidget* w : {static_cast<QWidget*>(m_prefixLabel), static_cast<QWidget*>(m_prefix),
                       static_cast<QWidget*>(m_exampleLabel), static_cast<QWidget*>(m_example)})
        w->setVisible(e.prefix);
    m_deleteNul->setEnabled(e.deleteNul);
    for (QCheckBox* box : m_filters) box->setEnabled(e.filters);
}

void CLogPage::UpdateExample() {
    // The date is read anew on each call, so the example shows the name for the current day with
    // the prefix as typed so far.
    const QDate today = QDate::currentDate();
    m_example->setText(ToQString(LogExampleName(Text(m_prefix), today.year(), today.month(), today.day())));
}

// ---- The sheet ----------------------------------------------------------------------------------------------------

TerminalSettingsSheet::TerminalSettingsSheet(TermSettingsRecord& record, int startPage, bool stackedTabs)
    : CMyPropertySheet(LoadQString(kIdsSheetCaption), StartPage(startPage), stackedTabs) {
    // All pages share the one record. The order of these calls is the order of the pages, from the
    // line page to the log page, and page numbers passed in or handed back have to agree with it.
    AddPage(new CLinePage(record));
    AddPage(new CTermPage(record));
    AddPage(new CAddressPage(record));
    AddPage(new CLoginPage(record));
    AddPage(new CConnectPage(record));
    AddPage(new CHowToDisconnect(record));
    AddPage(new CTextSendPage(record));
    AddPage(new CDownloadPage(record));
    AddPage(new CProtSendSettings(record));
    AddPage(new CProtCommonSettings(record));
    AddPage(new CLogPage(record));
    // Runs after the last AddPage, because the search finds only pages that already belong to the
    // sheet. Labels that have a buddy by now keep it.
    for (TermSettingsPage* page : findChildren<TermSettingsPage*>()) SetFormBuddies(page);
}

bool RunTerminalSettingsSheet(CKvlDoc& /*doc*/, TermSettingsRecord& record, int startPage, int* lastPage,
                              bool stackedTabs) {
    // The pages write into the caller's record while the sheet is open and nothing here undoes
    // that on Cancel. After a false result the record may hold changes, so a caller that must keep
    // the old settings should pass a copy.
    TerminalSettingsSheet sheet(record, startPage, stackedTabs);
    // The last page is handed back after Cancel as well as after OK, so lastPage must not be null.
    const bool ok = sheet.exec() == QDialog::Accepted;
    *lastPage = sheet.m_nLastPage;
    return ok;
}
