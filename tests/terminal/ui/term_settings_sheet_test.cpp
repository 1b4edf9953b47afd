// The terminal settings sheet on the offscreen platform: the pages' order and captions, the start page,
// each page's controls, enable rules and refusals, and Cancel through the settings command.
#include "terminal/ui/term_settings_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/modem_profile.h"
#include "base/program_services.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "terminal/global_settings.h"
#include "tests/terminal/terminal_test_support.h"

namespace {

using namespace term_settings;
using kvtest::RecordingHost;
using kvtest::TempProfile;

// The program keeps its texts in code page 932, while the literals in this source are UTF-8; a
// text goes through here before it is compared with one.
std::string Utf8(std::string_view cp932) {
    return platform::codepage::ToUtf8(cp932);
}

// Holds a settings record read from a fresh document and, once Open is called, a live sheet that
// edits that record in place. A test changes the record first, opens the sheet on a page, works
// its controls and then looks at the record. Many checks read the record while the sheet is still
// up, because most controls write to it at once and not on OK.
class SheetTest : public ::testing::Test {
  protected:
    // A test that changes the document itself afterwards has to read the record again, as the tab
    // count test does.
    void SetUp() override { record = ReadTermSettings(doc); }
    // The runners are program-wide, and some tests give them lambdas that refer to their own
    // locals, so they are emptied before the next test can meet them. An empty modem runner is
    // also what keeps button 602 disabled in the first Line page test. The sheet goes first, while
    // what it works with is still there. The runner of the settings sheet is not emptied here: a
    // test that sets it does so itself.
    void TearDown() override {
        sheet.reset();
        SetModemSheetRunner({});
        SetConfirmPasswordRunner({});
    }
    // Shows the sheet without running a loop of its own, so that the test can go on and work the
    // controls. A failed wait is recorded and ends this function, not the test that called it.
    // Call sheet.reset() before opening a second time: make_unique builds the new sheet before the
    // old one is let go, and both would be on the same record.
    void Open(int start) {
        sheet = std::make_unique<TerminalSettingsSheet>(record, start, true);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    // The page index is the tab index, 0 to kPageCount - 1. Outside that range the tab widget
    // gives null, which must not be dereferenced here.
    CMyPropertyPage& Page(int index) {
        return *qobject_cast<CMyPropertyPage*>(sheet->findChild<QTabWidget*>()->widget(index));
    }
    // A control's object name is its decimal id. The search stays within one page because ids
    // repeat between pages: 326 is a list on both the Address and the Login page, 1001 a combo on
    // both the Line and the Address page. A control that is missing, or is of another widget
    // class, is recorded as a failure and comes back as null.
    template <class W>
    W* Control(int page, int id) {
        W* w = Page(page).findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << page << '/' << id;
        return w;
    }
    // Types into a number edit as a user would.
    void TypeNumber(int page, int id, int value) {
        // The spin boxes accept values beyond the page's limits, such as 161 rows where 5 to 160
        // are allowed. It is the page that refuses them when the user leaves it, and that is what
        // the range tests count on.
        QSpinBox* spin = Control<QSpinBox>(page, id);
        spin->setValue(value);
    }
    // Qt emits textEdited for a user's typing but not for setText, so the signal is sent by hand
    // to reach what listens for typing. Tests that call setText alone rely on the page taking the
    // text without that signal.
    void Type(int page, int id, const char* text) {
        QLineEdit* edit = Control<QLineEdit>(page, id);
        edit->setText(QString::fromUtf8(text));
        emit edit->textEdited(edit->text());
    }
    // Tries to leave `page` for `to`; true when the sheet went.
    bool Leave(int page, int to) {
        // Going to another page makes the current one check and store its fields. A page that
        // refuses stays active, so the next attempt can start from it without opening the sheet
        // again.
        EXPECT_EQ(sheet->GetActiveIndex(), page);
        return sheet->SetActivePage(to);
    }
    // The messages come in the order they were shown. The tests clear the host's list before an
    // attempt and compare the whole vector, so a second message fails them as much as a wrong one.
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const std::string& m : host.messages) out.push_back(Utf8(m));
        return out;
    }

    // Members are destroyed in reverse order: the sheet before the record it edits, the document
    // before the host and the profile. Keep that order when adding one.
    TempProfile profile;
    RecordingHost host;
    CKvlDoc doc;
    TermSettingsRecord record;
    std::unique_ptr<TerminalSettingsSheet> sheet;
};

TEST_F(SheetTest, PagesInOrderWithTheirCaptionsAndTheStartPage) {
    // The eleven pages have the indices 0 to 10, so 11 is the first one past the end and -1,
    // further down, the one before the start. Both fall back to the Line page, while a valid index
    // such as kLogPage is kept.
    Open(11);
    EXPECT_EQ(sheet->windowTitle().toStdString(), "設定");
    // Both arrays follow the tab order, entry i for page i. A page that is added or moved needs
    // its caption and its template id changed at the same place in each.
    const char* captions[] = {"ライン", "ターミナル", "アドレス", "ログイン", "接続", "切断",
                              "テキスト送信", "ダウンロード", "アップロード", "プロトコル", "ログ"};
    const unsigned templates[] = {20549, 20546, 20512, 20482, 20516, 209, 20532, 20522, 20547, 20548, 20500};
    // This has to stop the test when it fails, because the loop below indexes both arrays up to
    // kPageCount.
    ASSERT_EQ(sheet->GetPageCount(), kPageCount);
    QTabWidget* tabs = sheet->findChild<QTabWidget*>();
    for (int i = 0; i < kPageCount; ++i) {
        EXPECT_EQ(tabs->tabText(i).toStdString(), captions[i]) << i;
        EXPECT_EQ(Page(i).TemplateId(), templates[i]) << i;
    }
    EXPECT_EQ(sheet->GetActiveIndex(), kLinePage);
    sheet.reset();
    Open(-1);
    EXPECT_EQ(sheet->GetActiveIndex(), kLinePage);
    sheet.reset();
    Open(kLogPage);
    EXPECT_EQ(sheet->GetActiveIndex(), kLogPage);
}

// Edits on every page, then Cancel: every setting the sheet shows is as it was, in the document and in
// the program-wide values it carries, and only the page Cancel was pressed on is remembered.
TEST_F(SheetTest, CancelThroughTheCommandChangesNothingButTheRememberedPage) {
    // These are program-wide values that other tests in the process read too, so they are put back
    // at the end. The values set below are known ones, against which a leak through Cancel would
    // show.
    const int savedPage = g_nPropertyPage;
    const std::string savedArea = g_strPlaceAreaCode;
    const std::string savedPrefix = g_strPrefixCode;
    g_nPropertyPage = kTermPage;
    g_strPlaceAreaCode = "03";
    g_strPrefixCode = "0";
    ASSERT_TRUE(doc.OnNewDocument());
    // Starts from an unmodified document, so that the modified flag at the end can only come from
    // the settings command.
    doc.SetModifiedFlag(false);
    const TermSettingsRecord before = ReadTermSettings(doc);
    SetModemSheetRunner([](QWidget* parent, LineValues& line) {
        return RunLineModemSheet(parent, line, KV_MODEM_DATA_FIXTURE);
    });
    // Receives the record as the sheet left it, copied even though Cancel makes the runner return
    // false. Without it the test could not tell edits that Cancel discarded from edits that never
    // reached the sheet's values.
    TermSettingsRecord shown;
    SetSheetRunner([&shown](CKvlDoc& d, TermSettingsRecord& r, int start, int* last) {
        const bool ok = RunTerminalSettingsSheet(d, r, start, last, true);
        shown = r;
        return ok;
    });
    // One page's change. The function gets the whole sheet and finds its control by id alone, so
    // an id used here must not occur on a second page; 156, which is on both the Text send and the
    // Log page, would not do.
    struct Edit {
        int page;
        std::function<void(QWidget*)> edit;
    };
    const auto text = [](QWidget* sheet, const char* id, const char* value) {
        auto* edit = sheet->findChild<QLineEdit*>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setText(QString::fromUtf8(value));
        emit edit->textEdited(edit->text());
    };
    // A click turns a check box over and selects a radio button, and QAbstractButton covers both.
    // The edit just has to differ from the setting before it, so the state it ends in does not
    // matter.
    const auto check = [](QWidget* sheet, const char* id) {
        auto* box = sheet->findChild<QAbstractButton*>(id);
        ASSERT_NE(box, nullptr) << id;
        box->click();
    };
    const auto number = [](QWidget* sheet, const char* id, int value) {
        auto* spin = sheet->findChild<QSpinBox*>(id);
        ASSERT_NE(spin, nullptr) << id;
        spin->setValue(value);
    };
    const auto choose = [](QWidget* sheet, const char* id, int index) {
        auto* combo = sheet->findChild<QComboBox*>(id);
        ASSERT_NE(combo, nullptr) << id;
        combo->setCurrentIndex(index);
    };
    // The Terminal page comes first because the sheet opens on it, and the Log page last because
    // Cancel is pressed there. Each value must be one its page accepts, since moving on runs the
    // page's checks: 40 rows lie within 5 to 160, a wait of 99 within 5 to 300, a delay of 500
    // within 0 to 2550.
    const Edit edits[] = {
        {kTermPage,
         [&](QWidget* s) {
             number(s, "502", 40);
             check(s, "105");
             choose(s, "491", KANJI_EUC);
         }},
        {kLinePage,
         [&](QWidget* s) {
             check(s, "583");
             text(s, "595", "2323");
         }},
        {kAddressPage,
         [&](QWidget* s) {
             text(s, "269", "host");
             text(s, "113", "127.0.0.1");
         }},
        {kLoginPage,
         [&](QWidget* s) {
             text(s, "219", "[login:]$I");
             text(s, "121", "me");
         }},
        {kConnectPage,
         [&](QWidget* s) {
             check(s, "116");
             number(s, "114", 99);
         }},
        {kDisconnectPage,
         [&](QWidget* s) {
             check(s, "391");
             text(s, "380", "^Dbye");
         }},
        {kTextSendPage,
         [&](QWidget* s) {
             check(s, "539");
             number(s, "371", 500);
         }},
        {kDownloadPage, [&](QWidget* s) { choose(s, "198", ProtocolToIndex(PROT_YMODEM)); }},
        {kUploadPage, [&](QWidget* s) { choose(s, "196", ProtocolToIndex(PROT_XMODEM_1K)); }},
        {kProtocolPage, [&](QWidget* s) { check(s, "568"); }},
        {kLogPage,
         [&](QWidget* s) {
             check(s, "154");
             text(s, "153", "x.log");
         }},
    };
    int visited = 0;
    // OnTermSettings does not return until the sheet is closed, so the user's part is queued
    // before the call and runs inside the sheet's own event loop.
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<TerminalSettingsSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->GetActiveIndex(), kTermPage);
        for (const Edit& e : edits) {
            // False here means that the page before refused to be left, so a bad value in the
            // table shows up at the page after it.
            EXPECT_TRUE(open->SetActivePage(e.page)) << e.page;
            e.edit(open);
            ++visited;
        }
        // Cancel is pressed on the Log page, the last one edited.
        QPushButton* cancel = open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
        EXPECT_EQ(cancel->text().toStdString(), "キャンセル");
        cancel->click();
    });
    // Blocks until the queued code presses Cancel. The runner is emptied right after, because it
    // refers to the local copy of the record.
    doc.OnTermSettings();
    SetSheetRunner({});
    EXPECT_EQ(visited, kPageCount);
    EXPECT_EQ(g_nPropertyPage, kLogPage);
    EXPECT_FALSE(doc.IsModified());
    // Still 24 rows, not the 40 typed on the Terminal page. These single checks name a setting
    // when they fail; the comparison of the whole record further down catches the rest.
    EXPECT_EQ(doc.Screen().ScreenRows(), 24);
    EXPECT_FALSE(doc.m_bLocalEcho);
    EXPECT_EQ(doc.m_nLogMode, 0);
    EXPECT_EQ(g_strPlaceAreaCode, "03");
    EXPECT_EQ(g_strPrefixCode, "0");
    EXPECT_TRUE(ReadTermSettings(doc) == before) << "a setting changed under Cancel";
    // Every page's edit had reached the sheet's values.
    EXPECT_FALSE(shown.line == before.line);
    EXPECT_FALSE(shown.term == before.term);
    EXPECT_FALSE(shown.address == before.address);
    EXPECT_FALSE(shown.login == before.login);
    EXPECT_FALSE(shown.connect == before.connect);
    EXPECT_FALSE(shown.disconnect == before.disconnect);
    EXPECT_FALSE(shown.textSend == before.textSend);
    EXPECT_FALSE(shown.download == before.download);
    EXPECT_FALSE(shown.upload == before.upload);
    EXPECT_FALSE(shown.protocol == before.protocol);
    EXPECT_FALSE(shown.log == before.log);
    g_nPropertyPage = savedPage;
    g_strPlaceAreaCode = savedArea;
    g_strPrefixCode = savedPrefix;
}

// The counterpart of the Cancel test: a value from a page already left and one from the page OK is
// pressed on both have to arrive in the document.
TEST_F(SheetTest, OkThroughTheCommandAppliesThePages) {
    const int savedPage = g_nPropertyPage;
    g_nPropertyPage = kLinePage;
    ASSERT_TRUE(doc.OnNewDocument());
    SetSheetRunner([](CKvlDoc& d, TermSettingsRecord& r, int start, int* last) {
        return RunTerminalSettingsSheet(d, r, start, last, true);
    });
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<TerminalSettingsSheet*>(QApplication::activeModalWidget());
        ASSERT_NE(open, nullptr);
        auto* service = open->findChild<QLineEdit*>("595");
        service->setText("2323");
        emit service->textEdited(service->text());
        // Leaves the Line page, so the service name has passed that page's checks before OK is
        // pressed on another page.
        ASSERT_TRUE(open->SetActivePage(kAddressPage));
        auto* host = open->findChild<QLineEdit*>("113");
        // No textEdited is sent for this field, yet its text has to arrive on OK. It goes to
        // access point 0, the entry the Address page starts on.
        host->setText("127.0.0.1");
        open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    doc.OnTermSettings();
    SetSheetRunner({});
    EXPECT_EQ(doc.m_strTelnetService, "2323");
    EXPECT_EQ(doc.m_astrApHost[0], "127.0.0.1");
    // The sheet was opened on the Line page, so the remembered page is the one OK was pressed on
    // and not the start page.
    EXPECT_EQ(g_nPropertyPage, kAddressPage);
    g_nPropertyPage = savedPage;
}

// ---- Line page ---------------------------------------------------------------------------------------------

TEST_F(SheetTest, LinePageFollowsTheKindAndAnOpenLine) {
    // The kind is set before the sheet is built, so these checks cover the state a page comes up
    // in; the click further down covers the change while it is open. Radio button 582 stands for a
    // serial line, 583 for telnet and 599 for telephony.
    record.line.nKind = CONN_COM;
    Open(kLinePage);
    EXPECT_TRUE(Control<QRadioButton>(0, 582)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(0, 599)->isEnabled());  // no telephony
    EXPECT_TRUE(Control<QComboBox>(0, 601)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(0, 602)->isEnabled());  // no modem sheet yet
    EXPECT_FALSE(Control<QLineEdit>(0, 595)->isEnabled());
    Control<QRadioButton>(0, 583)->click();
    // The record follows the click at once, without leaving the page.
    EXPECT_EQ(record.line.nKind, CONN_TELNET);
    EXPECT_FALSE(Control<QComboBox>(0, 601)->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(0, 445)->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(0, 595)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(0, 498)->isEnabled());  // no dial-up networking
    EXPECT_EQ(Control<QComboBox>(0, 498)->itemText(0).toStdString(), "制御しない");

    sheet.reset();
    record.line.nKind = CONN_TELNET;
    // The kind is already telnet, which by itself would enable the service field 595, as seen
    // above. That the field is disabled now is due to the open line alone, which also locks the
    // choice of the kind.
    record.line.bLineOpen = true;
    Open(kLinePage);
    for (int id : {599, 582, 583}) EXPECT_FALSE(Control<QRadioButton>(0, id)->isEnabled()) << id;
    EXPECT_FALSE(Control<QLineEdit>(0, 595)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(0, 601)->isEnabled());
}

TEST_F(SheetTest, LinePageKeepsTheUserOnATelephonyModemThatCannotDial) {
    record.line.nKind = CONN_TAPI;
    record.line.bTapiAvailable = true;
    // The second number is the device's permanent id. It differs from the row in the combo, so a
    // mix-up shows: row 1 is ModemB with the id 2.
    record.line.tapiDevices = {{"ModemA", 1}, {"ModemB", 2}};
    record.line.dwTapiPermanentId = 1;
    Open(kLinePage);
    EXPECT_TRUE(Control<QRadioButton>(0, 599)->isChecked());
    QComboBox* devices = Control<QComboBox>(0, 1001);
    EXPECT_TRUE(devices->isEnabled());
    devices->setCurrentIndex(1);
    // The host answers the check with 0 when the modem can be used; another value keeps the user
    // on the page, and 18282 gives the message for a modem in use. The id asked about must be 2,
    // the device just chosen, not the stored 1.
    host.tapiCheckAnswer = 18282;
    EXPECT_FALSE(Leave(kLinePage, kTermPage));
    EXPECT_EQ(host.tapiChecked, std::vector<uint32_t>{2});
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(Utf8(host.messages.back()), "TAPIの指定したモデムは他のアプリケーションで使用中です");
    host.tapiCheckAnswer = 0;
    EXPECT_TRUE(Leave(kLinePage, kTermPage));
    EXPECT_EQ(record.line.dwTapiPermanentId, 2u);

    // Neither another kind nor a call in progress asks the modem.
    sheet.reset();
    host.tapiChecked.clear();
    // A non-zero answer makes an unwanted check visible twice: the page would refuse to be left,
    // and the list of checked ids would not stay empty.
    host.tapiCheckAnswer = 18281;
    record.line.nKind = CONN_COM;
    Open(kLinePage);
    EXPECT_TRUE(Leave(kLinePage, kTermPage));
    sheet.reset();
    record.line.nKind = CONN_TAPI;
    record.line.bTapiCallInProgress = true;
    Open(kLinePage);
    EXPECT_TRUE(Leave(kLinePage, kTermPage));
    EXPECT_TRUE(host.tapiChecked.empty());
}

// The modem sheet as it comes up over the terminal's sheet: `act` does the user's part and presses a
// button; a window it does not expect is closed, so that the test fails rather than hangs.
void OnModemSheet(QWidget* terminalSheet, std::function<void(CMyPropertySheet*)> act) {
    // The timer is set before the click that opens the modem sheet, since that click does not
    // return until the sheet is closed. The function object is copied into the timer because this
    // function returns first; whatever it refers to in the test has to live until the click is
    // over.
    QTimer::singleShot(0, [terminalSheet, act] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* modem = qobject_cast<CMyPropertySheet*>(modal);
        // When no modem sheet came up, the terminal's sheet may still be the active modal window,
        // so it is told apart by its address. It is also spared the reject below: nothing is
        // waiting on it but the test.
        if (modem == nullptr || modem == terminalSheet) {
            ADD_FAILURE() << "no modem sheet";
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && modal != terminalSheet)
                dialog->reject();
            return;
        }
        act(modem);
    });
}

// Searches the whole modem sheet and not one page of it, so the ids given here have to be unique
// across its pages.
template <class W>
W* ModemControl(CMyPropertySheet* modem, int id) {
    W* w = modem->findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// The button needs both a runner and a serial line. The runner here is not called: its being set
// is enough to enable the button, and each click on a kind then switches it.
TEST_F(SheetTest, ModemButtonFollowsTheKindOnceThereIsAModemSheet) {
    SetModemSheetRunner([](QWidget*, LineValues&) { return false; });
    record.line.nKind = CONN_COM;
    Open(kLinePage);
    QPushButton* settings = Control<QPushButton>(0, 602);
    EXPECT_TRUE(settings->isEnabled());
    Control<QRadioButton>(0, 583)->click();
    EXPECT_FALSE(settings->isEnabled());
    Control<QRadioButton>(0, 582)->click();
    EXPECT_TRUE(settings->isEnabled());
    sheet.reset();
    // A telephony line leaves the button disabled although a runner is set.
    record.line.nKind = CONN_TAPI;
    Open(kLinePage);
    EXPECT_FALSE(Control<QPushButton>(0, 602)->isEnabled());
}

// Button 602 runs the program's modem sheet for the profile the combo shows; its OK saves that profile
// and brings the serial values and the location back into the Line page's values, its Cancel leaves
// both as they were.
TEST_F(SheetTest, ModemButtonRunsTheModemSheetAndOnlyItsOkBringsTheValuesBack) {
    SetModemSheetRunner([](QWidget* parent, LineValues& line) {
        return RunLineModemSheet(parent, line, KV_MODEM_DATA_FIXTURE);
    });
    record.line.nKind = CONN_COM;
    // These are positions in the modem sheet's combos and differ from the ones chosen later, so
    // each of the five shows whether it was carried in and brought back. For the speed that is 6
    // going in and 16 coming out.
    record.line.nSpeedIndex = 6;
    record.line.wDataBits = 1;
    record.line.nStopBitsIndex = 0;
    record.line.wParity = 0;
    record.line.wFlowControl = 1;
    record.line.strPlaceAreaCode = "03";
    record.line.strPrefixCode = "0";
    Open(kLinePage);
    // Row 2 makes the button work on profile 2. Profile 0 is looked at afterwards to show that the
    // save went to the chosen profile and left that one alone.
    Control<QComboBox>(0, 601)->setCurrentIndex(2);
    QPushButton* settings = Control<QPushButton>(0, 602);
    ASSERT_TRUE(settings->isEnabled());

    // What the sheet showed of the Line page's values, and the user's changes on every page.
    std::string title, areaShown, prefixShown;
    // Filled with -1, which none of the expected positions is, so the checks fail if the queued
    // code does not run.
    int shown[5] = {-1, -1, -1, -1, -1};
    // Reads first and writes after: the shown values have to be taken before the combos are
    // changed, or the test would see its own input. Speed and area are parameters so that the
    // second round can differ from what the first one saved.
    auto change = [&](CMyPropertySheet* modem, int port, int speed, const char* area) {
        title = modem->windowTitle().toStdString();
        // In the order speed, data bits, stop bits, parity, flow control, which is also the order
        // of the expected values 6, 1, 0, 0, 1 below.
        const int serialIds[5] = {109, 103, 104, 102, 107};
        for (int i = 0; i < 5; ++i) shown[i] = ModemControl<QComboBox>(modem, serialIds[i])->currentIndex();
        areaShown = ModemControl<QLineEdit>(modem, 603)->text().toStdString();
        prefixShown = ModemControl<QLineEdit>(modem, 604)->text().toStdString();
        ModemControl<QComboBox>(modem, 294)->setCurrentIndex(port);
        ModemControl<QComboBox>(modem, 109)->setCurrentIndex(speed);
        ModemControl<QComboBox>(modem, 103)->setCurrentIndex(0);
        ModemControl<QComboBox>(modem, 104)->setCurrentIndex(1);
        ModemControl<QComboBox>(modem, 102)->setCurrentIndex(2);
        ModemControl<QComboBox>(modem, 107)->setCurrentIndex(2);
        ModemControl<QLineEdit>(modem, 603)->setText(QString::fromUtf8(area));
        ModemControl<QLineEdit>(modem, 604)->setText(QStringLiteral("9"));
    };
    auto press = [](CMyPropertySheet* modem, QDialogButtonBox::StandardButton button) {
        modem->findChild<QDialogButtonBox*>()->button(button)->click();
    };

    OnModemSheet(sheet.get(), [&](CMyPropertySheet* modem) {
        change(modem, 3, 16, "06");
        press(modem, QDialogButtonBox::Ok);
    });
    // Returns after the modem sheet has closed. The values are therefore in the record already,
    // with the terminal's sheet still open and its own OK not pressed.
    settings->click();
    EXPECT_EQ(title, "モデムの直接制御の設定");
    EXPECT_EQ(std::vector<int>(shown, shown + 5), (std::vector<int>{6, 1, 0, 0, 1}));
    EXPECT_EQ(areaShown, "03");
    EXPECT_EQ(prefixShown, "0");
    EXPECT_EQ(record.line.nSpeedIndex, 16);
    EXPECT_EQ(record.line.wDataBits, 0);
    EXPECT_EQ(record.line.nStopBitsIndex, 1);
    EXPECT_EQ(record.line.wParity, 2);
    EXPECT_EQ(record.line.wFlowControl, 2);
    EXPECT_EQ(record.line.strPlaceAreaCode, "06");
    EXPECT_EQ(record.line.strPrefixCode, "9");
    EXPECT_EQ(record.line.nModemProfile, 2);
    EXPECT_EQ(LoadModemProfile(profile.App(), 2, DefaultModemProfile()).nPort, 3);  // profile C
    // Port 3 went to profile 2 only if profile 0 still has its default port 0.
    EXPECT_EQ(LoadModemProfile(profile.App(), 0, DefaultModemProfile()).nPort, 0);

    // Cancel is tried with values that differ from the ones just saved: port 5 against 3, speed 0
    // against 16, area code 011 against 06. The record must match this copy afterwards and the
    // saved profile must still have port 3.
    const LineValues before = record.line;
    OnModemSheet(sheet.get(), [&](CMyPropertySheet* modem) {
        change(modem, 5, 0, "011");
        press(modem, QDialogButtonBox::Cancel);
    });
    settings->click();
    EXPECT_EQ(shown[0], 16);  // the values OK brought back went in again
    EXPECT_EQ(areaShown, "06");
    EXPECT_EQ(record.line.nSpeedIndex, before.nSpeedIndex);
    EXPECT_EQ(record.line.wDataBits, before.wDataBits);
    EXPECT_EQ(record.line.nStopBitsIndex, before.nStopBitsIndex);
    EXPECT_EQ(record.line.wParity, before.wParity);
    EXPECT_EQ(record.line.wFlowControl, before.wFlowControl);
    EXPECT_EQ(record.line.strPlaceAreaCode, before.strPlaceAreaCode);
    EXPECT_EQ(record.line.strPrefixCode, before.strPrefixCode);
    EXPECT_EQ(LoadModemProfile(profile.App(), 2, DefaultModemProfile()).nPort, 3);
}

// The modem sheet's OK edits the Line page's values only: the terminal's sheet cancelled afterwards
// leaves the document's serial values and the location as they were, while the profile stays saved.
TEST_F(SheetTest, ModemSheetOkThenCancelOfTheTerminalSheetLeavesTheDocument) {
    ASSERT_TRUE(doc.OnNewDocument());
    // The Line page enables the modem button for a serial line, so a document set to another kind
    // could not open the modem sheet here.
    doc.Line().SetConnectionKind(CONN_COM);
    const uint16_t speed = doc.m_wSpeed;
    const uint16_t flow = doc.m_wFlowControl;
    const std::string savedArea = g_strPlaceAreaCode;
    const int savedPage = g_nPropertyPage;
    g_strPlaceAreaCode = "03";
    SetModemSheetRunner([](QWidget* parent, LineValues& line) {
        return RunLineModemSheet(parent, line, KV_MODEM_DATA_FIXTURE);
    });
    SetSheetRunner([](CKvlDoc& d, TermSettingsRecord& r, int start, int* last) {
        return RunTerminalSettingsSheet(d, r, start, last, true);
    });
    bool ran = false;
    // Two modal loops are nested here. This code runs in the loop of the terminal's sheet; its
    // click on button 602 enters the modem sheet's loop, where the code queued by OnModemSheet
    // runs.
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<TerminalSettingsSheet*>(QApplication::activeModalWidget());
        if (open == nullptr) {
            ADD_FAILURE() << "no settings sheet";
            return;
        }
        ASSERT_TRUE(open->SetActivePage(kLinePage));
        // Has to come before the click on button 602 below, which blocks until the modem sheet is
        // gone.
        OnModemSheet(open, [&](CMyPropertySheet* modem) {
            ran = true;
            ModemControl<QComboBox>(modem, 294)->setCurrentIndex(4);
            ModemControl<QComboBox>(modem, 109)->setCurrentIndex(0);
            ModemControl<QComboBox>(modem, 107)->setCurrentIndex(2);
            ModemControl<QLineEdit>(modem, 603)->setText(QStringLiteral("06"));
            modem->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            // Cancel is queued and not pressed here, because this code still runs inside the modem
            // sheet's loop, beneath the click on button 602. The timer belongs to the terminal's
            // sheet and is dropped if that sheet goes away first.
            QTimer::singleShot(0, open, [open] {
                open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            });
        });
        open->findChild<QPushButton*>(QStringLiteral("602"))->click();
    });
    doc.OnTermSettings();
    SetSheetRunner({});
    EXPECT_TRUE(ran);
    EXPECT_EQ(doc.m_wSpeed, speed);
    EXPECT_EQ(doc.m_wFlowControl, flow);
    EXPECT_EQ(g_strPlaceAreaCode, "03");
    // The combo was not touched, so the modem sheet worked on the document's own profile. Its port
    // is 4 although the terminal's sheet was cancelled: the profile is saved by the modem sheet's
    // OK and does not wait for the outer one.
    EXPECT_EQ(LoadModemProfile(profile.App(), doc.m_nModemProfile, DefaultModemProfile()).nPort, 4);
    g_strPlaceAreaCode = savedArea;
    g_nPropertyPage = savedPage;
}

// ---- Terminal page -------------------------------------------------------------------------------------------

TEST_F(SheetTest, TerminalPageSizeFollowsTheEmulationAndRefusesOutOfRange) {
    Open(kTermPage);
    QComboBox* emulation = Control<QComboBox>(1, 496);
    EXPECT_EQ(emulation->currentText().toStdString(), "VT-100(ANSI)互換");
    EXPECT_EQ(Control<QComboBox>(1, 491)->currentText().toStdString(), "自動/SJIS");
    // A label's mnemonic leads to its field.
    int labelled = 0;
    for (QLabel* label : Page(kTermPage).findChildren<QLabel*>()) {
        QWidget* field = nullptr;
        if (label->text() == QStringLiteral("行(&L)")) field = Control<QSpinBox>(1, 502);
        if (label->text() == QStringLiteral("漢字コード(&K):")) field = Control<QComboBox>(1, 491);
        if (field == nullptr) continue;
        EXPECT_EQ(label->buddy(), field);
        ++labelled;
    }
    // Without the count the loop would pass with no check at all if both captions were changed or
    // missing.
    EXPECT_EQ(labelled, 2);
    // The size fields are off for this emulation and come back with the next one, so the rule is
    // followed in both directions on an open page.
    emulation->setCurrentIndex(EMU_TTY);
    EXPECT_FALSE(Control<QSpinBox>(1, 502)->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>(1, 681)->isEnabled());
    emulation->setCurrentIndex(EMU_VT52);
    EXPECT_TRUE(Control<QSpinBox>(1, 502)->isEnabled());

    // Values one step outside the limits, 5 to 160 for the rows and 5 to 255 for the columns. Both
    // fields go back to good values before each case, so a single message is expected: in the
    // first case the columns stay at 80 and only the 161 rows are at fault.
    struct Case {
        int id;
        int value;
        const char* message;
    } const cases[] = {
        {502, 161, "5 から 160 までの整数を入力してください。"},
        {502, 4, "5 から 160 までの整数を入力してください。"},
        {681, 256, "5 から 255 までの整数を入力してください。"},
        {681, 4, "5 から 255 までの整数を入力してください。"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        TypeNumber(1, 502, 24);
        TypeNumber(1, 681, 80);
        TypeNumber(1, c.id, c.value);
        EXPECT_FALSE(Leave(kTermPage, kLogPage)) << c.id << '=' << c.value;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.id;
    }
    host.messages.clear();
    // The limits themselves are accepted: the largest number of rows together with the smallest
    // number of columns.
    TypeNumber(1, 502, 160);
    TypeNumber(1, 681, 5);
    EXPECT_TRUE(Leave(kTermPage, kLogPage));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(record.term.nRows, 160);
    EXPECT_EQ(record.term.nColumns, 5);
    // The spin's arrows stay inside the limits.
    QSpinBox* rows = Control<QSpinBox>(1, 502);
    // The page has been left, but its controls still exist and can be worked. Five steps up from
    // 160 stay at 160, although a typed 161 was taken as input above.
    rows->stepBy(5);
    EXPECT_EQ(rows->value(), 160);
}

// These boxes write to the record as they change; nothing here leaves the page or presses OK.
TEST_F(SheetTest, TerminalPageCheckBoxesEditTheRecord) {
    Open(kTermPage);
    Control<QCheckBox>(1, 340)->setChecked(true);
    Control<QCheckBox>(1, 686)->setChecked(true);
    Control<QCheckBox>(1, 510)->setChecked(false);
    EXPECT_TRUE(record.term.bCtrlKeySend);
    EXPECT_TRUE(record.term.bReverseScreen);
    EXPECT_FALSE(record.term.bCrLfGlitch);
}

// ---- Address and connect pages ---------------------------------------------------------------------------------

TEST_F(SheetTest, AddressPageRemembersItsEntryAndPreviewsTheDialString) {
    // Eight access points have the rows 0 to 7, so a remembered 8 has no row and the list starts
    // at 0. Leaving the page at the end stores the row then selected, 1.
    ASSERT_TRUE(profile.App().WriteProfileInt("Settings", "LastAP", 8));
    record.line.nKind = CONN_COM;
    record.line.strPlaceAreaCode = "06";
    record.line.strPrefixCode = "0";
    record.address.astrNumber[1] = "5555";
    Open(kAddressPage);
    QListWidget* list = Control<QListWidget>(2, 326);
    EXPECT_EQ(list->count(), 8);
    EXPECT_EQ(list->item(7)->text().toStdString(), "<8>");
    EXPECT_EQ(list->currentRow(), 0);
    // For a serial line the telnet host field and the telephony country combo are off, while the
    // field for dialling, 487, is on.
    EXPECT_FALSE(Control<QLineEdit>(2, 113)->isEnabled());
    EXPECT_TRUE(Control<QComboBox>(2, 487)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(2, 1001)->isEnabled());
    Type(2, 112, "1234");
    Type(2, 1006, "03");
    // Made up of the location's prefix 0, the area code 03 as 0 3, and the number 1234. It follows
    // the typing, before any other entry is selected.
    EXPECT_EQ(Control<QLabel>(2, 1011)->text().toStdString(), "0 0 3 1234");
    Type(2, 269, "Office");
    // Selecting another entry stores the fields into the one being left and loads the new one:
    // entry 0 gets Office and 1234, and the number field then shows the 5555 of entry 1.
    list->setCurrentRow(1);
    EXPECT_EQ(record.address.astrName[0], "Office");
    EXPECT_EQ(record.address.astrNumber[0], "1234");
    EXPECT_EQ(Control<QLineEdit>(2, 112)->text().toStdString(), "5555");
    EXPECT_TRUE(Leave(kAddressPage, kConnectPage));
    EXPECT_EQ(profile.App().GetProfileInt("Settings", "LastAP", -1), 1);
}

// The countries are put in with Japan second, so finding it selected for entry 0, which names no
// country, shows a real choice and not just the first row.
TEST_F(SheetTest, TelephonyAddressListsTheCountriesAndPreviewsTheTranslation) {
    record.line.nKind = CONN_TAPI;
    record.line.bTapiAvailable = true;
    // The record holds code page 932 text while Qt's widgets hold UTF-16, so what a widget shows
    // is taken through the code page on its way back to UTF-8.
    const std::string japan = platform::codepage::FromUtf8("日本 (81)");
    const std::string usa = platform::codepage::FromUtf8("アメリカ合衆国 (1)");
    record.line.tapiCountries = {usa, japan};
    record.address.astrCountry[1] = usa;
    Open(kAddressPage);
    QComboBox* country = Control<QComboBox>(2, 1001);
    EXPECT_TRUE(country->isEnabled());
    ASSERT_EQ(country->count(), 2);
    // Japan unless the access point names another country.
    EXPECT_EQ(Utf8(platform::codepage::FromUtf16(country->currentText().toStdU16String())), "日本 (81)");
    Type(2, 1006, "3");
    Type(2, 112, "1234");
    EXPECT_EQ(Utf8(platform::codepage::FromUtf16(Control<QLabel>(2, 1011)->text().toStdU16String())),
              "tel:日本 (81)|3|1234");
    Control<QListWidget>(2, 326)->setCurrentRow(1);
    EXPECT_EQ(Utf8(platform::codepage::FromUtf16(country->currentText().toStdU16String())), "アメリカ合衆国 (1)");
    // The user did not pick a country for entry 0. The one the combo showed by default becomes the
    // entry's own when another entry is selected.
    EXPECT_EQ(record.address.astrCountry[0], japan);
}

// No dial string is made for telnet: the preview repeats the host as typed, and an emptied host
// has to empty the preview too instead of leaving the old text there.
TEST_F(SheetTest, TelnetAddressPreviewIsTheHost) {
    record.line.nKind = CONN_TELNET;
    Open(kAddressPage);
    EXPECT_TRUE(Control<QLineEdit>(2, 113)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(2, 112)->isEnabled());
    Type(2, 113, "host.example");
    EXPECT_EQ(Control<QLabel>(2, 1011)->text().toStdString(), "host.example");
    Type(2, 113, "");
    EXPECT_EQ(Control<QLabel>(2, 1011)->text().toStdString(), "");
}

TEST_F(SheetTest, ConnectPageShowsTheNamesAsTheAddressPageHasThemAndMovesEntries) {
    // With each entry at its own position, a row in the list is the same as the access point's
    // index until the buttons move something.
    record.connect.anDialOrder = {0, 1, 2, 3, 4, 5, 6, 7};
    Open(kAddressPage);
    Control<QListWidget>(2, 326)->setCurrentRow(2);
    Type(2, 269, "Renamed");
    // The list on the Connect page has to show a name typed on another page of the same open
    // sheet, so it cannot depend on the names the document had. Index 2 is shown as <3>, counted
    // from 1.
    ASSERT_TRUE(Leave(kAddressPage, kConnectPage));
    QListWidget* order = Control<QListWidget>(4, 252);
    EXPECT_EQ(order->item(2)->text().toStdString(), "<3> Renamed");
    EXPECT_EQ(order->currentRow(), 0);
    Control<QPushButton>(4, 253)->click();  // first entry up: nothing
    EXPECT_EQ(record.connect.anDialOrder[0], 0);
    // Moving row 2 up swaps it with row 1, so 0, 1, 2 becomes 0, 2, 1. The selection goes along to
    // row 1, which lets the user press the button again for the same entry.
    order->setCurrentRow(2);
    Control<QPushButton>(4, 253)->click();
    EXPECT_EQ(record.connect.anDialOrder, (std::array<int, kAccessPointCount>{0, 2, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(order->currentRow(), 1);
    EXPECT_EQ(order->item(1)->text().toStdString(), "<3> Renamed");
    order->setCurrentRow(7);
    Control<QPushButton>(4, 254)->click();  // last entry down: nothing
    EXPECT_EQ(record.connect.anDialOrder[7], 7);

    Control<QCheckBox>(4, 116)->setChecked(false);
    EXPECT_FALSE(Control<QSpinBox>(4, 115)->isEnabled());
    // One step outside each limit of the two waits. Both fields get good values before each case,
    // 1 being the lower limit of field 117 itself, so the expected message belongs to the case.
    struct Case {
        int id;
        int value;
        const char* message;
    } const cases[] = {
        {117, 0, "1 から 180 までの整数を入力してください。"},
        {117, 181, "1 から 180 までの整数を入力してください。"},
        {114, 4, "5 から 300 までの整数を入力してください。"},
        {114, 301, "5 から 300 までの整数を入力してください。"},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        TypeNumber(4, 117, 1);
        TypeNumber(4, 114, 45);
        TypeNumber(4, c.id, c.value);
        EXPECT_FALSE(Leave(kConnectPage, kLinePage)) << c.id << '=' << c.value;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    }
    // The redial interval is open for input only with this box on. The last case above left 301 in
    // field 114, so that goes back to a good value, its upper limit 300, or the refusals below
    // would come from it.
    Control<QCheckBox>(4, 116)->setChecked(true);
    TypeNumber(4, 114, 300);
    for (int redial : {181, 0}) {
        TypeNumber(4, 115, redial);
        host.messages.clear();
        EXPECT_FALSE(Leave(kConnectPage, kLinePage)) << redial;
        EXPECT_EQ(Messages(), std::vector<std::string>{"1 から 180 までの整数を入力してください。"}) << redial;
    }
    TypeNumber(4, 115, 180);
    EXPECT_TRUE(Leave(kConnectPage, kLinePage));
    EXPECT_EQ(record.connect.nMaxWait, 300);
    EXPECT_EQ(record.connect.nRedialInterval, 180);
}

// ---- Text limits --------------------------------------------------------------------------------------------

// A text field takes no more than its limit: what is typed beyond it is refused.
TEST_F(SheetTest, TextFieldsStopAtTheirLimits) {
    struct Case {
        int page;
        int id;
        int limit;
    } const cases[] = {
        {kAddressPage, 269, 80}, {kAddressPage, 112, 80}, {kAddressPage, 113, 80},  {kLoginPage, 219, 255},
        {kLoginPage, 121, 40},   {kLoginPage, 122, 24},   {kLoginPage, 126, 191},   {kTextSendPage, 156, 4},
    };
    // The fields are reached without their pages being shown, since the controls of all the pages
    // in the table exist once the sheet is open.
    Open(kLinePage);
    for (const Case& c : cases) {
        QLineEdit* edit = Control<QLineEdit>(c.page, c.id);
        // One character more than fits: for field 156 with its limit of 4, five are put in and
        // four stay. The text is cut at the limit and not rejected as a whole.
        edit->setText(QString(c.limit + 1, QLatin1Char('x')));
        EXPECT_EQ(edit->text().size(), c.limit) << c.page << '/' << c.id;
    }
}

// ---- Login and disconnect pages --------------------------------------------------------------------------------

TEST_F(SheetTest, LoginPageSlotsProtectionAndMacro) {
    // A stored row of 4 is not taken and the list starts at 0. Leaving the page at the end stores
    // the row selected then, which is 1.
    ASSERT_TRUE(profile.App().WriteProfileInt("Settings", "LastAutoCommand", 4));
    record.login.astrCommand[1] = "[login:]$I";
    Open(kLoginPage);
    QListWidget* commandList = Control<QListWidget>(3, 326);
    EXPECT_EQ(commandList->item(0)->text().toStdString(), "ｺﾏﾝﾄﾞ A");
    EXPECT_EQ(commandList->currentRow(), 0);
    EXPECT_EQ(Control<QLineEdit>(3, 122)->echoMode(), QLineEdit::Password);
    // Protection stays off until there is a password, and the macro field until the macro box 428
    // is on.
    EXPECT_FALSE(Control<QCheckBox>(3, 670)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(3, 126)->isEnabled());
    Type(3, 219, "cmd A");
    // As with the access points, selecting another command stores the text of the one being left
    // and shows that of the new one.
    commandList->setCurrentRow(1);
    EXPECT_EQ(record.login.astrCommand[0], "cmd A");
    EXPECT_EQ(Control<QLineEdit>(3, 219)->text().toStdString(), "[login:]$I");

    // A macro that is not there keeps the user on the page.
    Control<QCheckBox>(3, 428)->setChecked(true);
    EXPECT_TRUE(Control<QPushButton>(3, 430)->isEnabled());
    Type(3, 126, (profile.Root() + "/none.mac").c_str());
    EXPECT_FALSE(Leave(kLoginPage, kLinePage));
    EXPECT_EQ(Messages(), std::vector<std::string>{"ファイルが見つかりません"});
    const std::string macro = profile.Root() + "/login.mac";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the page looks for it.
    std::ofstream(macro) << "end\n";
    auto* page = dynamic_cast<CLoginPage*>(&Page(kLoginPage));
    // Replaces the page's file box, so the click below brings up no modal window. The path it
    // returns goes straight into the record.
    page->m_browse = [&](QWidget*) { return macro; };
    Control<QPushButton>(3, 430)->click();
    EXPECT_EQ(record.login.strMacro, macro);
    EXPECT_TRUE(Leave(kLoginPage, kLinePage));
    EXPECT_EQ(profile.App().GetProfileInt("Settings", "LastAutoCommand", -1), 1);
}

// The program's folders, as the application object gives them: only the macro folder matters here.
class MacroFolderServices : public ProgramServices {
  public:
    // Makes itself the current services for as long as it lives, and its destructor leaves none
    // set. Use one at a time, in a scope that covers the use of the page, and let the profile
    // outlive it.
    MacroFolderServices(CProfileApp& app, std::string macroFolder)
        : m_app(app), m_macroFolder(std::move(macroFolder)) {
        ProgramServices::SetCurrent(this);
    }
    ~MacroFolderServices() override { ProgramServices::SetCurrent(nullptr); }
    CProfileApp& Profile() override { return m_app; }
    std::string MakeReceivePath(std::string_view) const override { return {}; }
    std::string MakeSendPath(std::string_view) const override { return {}; }
    // Joins the two strings as they are, so the folder has to be given with its slash at the end.
    std::string MakeMacroPath(std::string_view file) const override { return m_macroFolder + std::string(file); }
    bool UseOldStyleFileBoxes() const override { return false; }
    bool ShowTransferAnimation() const override { return false; }
    // Answers at once, so no message box can hold up a test that has these services set.
    MessageAnswer MessageBox(std::string_view, MessageButtons, MessageIcon) override { return MessageAnswer::kOk; }

  private:
    CProfileApp& m_app;
    std::string m_macroFolder;
};

// The browse button's own file box starts among the macros, wherever the working folder is; Cancel in
// it leaves the macro field as it was.
TEST_F(SheetTest, LoginMacroBrowseStartsInTheMacroFolder) {
    // A folder name outside ASCII also tests the conversions: the services give their paths in
    // code page 932, while the file system and the file box need the real name.
    const std::string folder = profile.Root() + "/マクロ";
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    MacroFolderServices services(profile.App(), platform::codepage::FromUtf8(folder) + "/");
    record.login.bRunMacro = true;
    record.login.strMacro = "keep.mac";
    Open(kLoginPage);
    std::string shown;
    std::string title;
    // The click on the browse button blocks in the file box, so the code that reads and dismisses
    // the box is queued before it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no file box";
            return;
        }
        shown = box->directory().absolutePath().toStdString();
        title = box->windowTitle().toStdString();
        box->reject();
    });
    Control<QPushButton>(3, 430)->click();
    EXPECT_EQ(shown, folder);
    EXPECT_EQ(title, "ファイルの参照");
    EXPECT_EQ(Control<QLineEdit>(3, 126)->text().toStdString(), "keep.mac");
}

TEST_F(SheetTest, ProtectingAnUnprotectedFileAsksForThePasswordEachTimeThePageIsLeft) {
    // Filled once for each question. The first is answered no and keeps the user on the page, the
    // second lets him go, and the third comes when he returns and leaves again, which makes three
    // entries.
    std::vector<std::string> asked;
    bool answer = false;
    SetConfirmPasswordRunner([&](QWidget*, const std::string& password) {
        asked.push_back(password);
        return answer;
    });
    Open(kLoginPage);
    Type(3, 122, "pw");
    QCheckBox* protect = Control<QCheckBox>(3, 670);
    ASSERT_TRUE(protect->isEnabled());
    protect->setChecked(true);
    EXPECT_FALSE(Leave(kLoginPage, kLinePage));
    answer = true;
    EXPECT_TRUE(sheet->SetActivePage(kLinePage));
    ASSERT_TRUE(sheet->SetActivePage(kLoginPage));
    EXPECT_TRUE(Leave(kLoginPage, kLinePage));  // unedited, but unprotected at the start: asked again
    EXPECT_EQ(asked, (std::vector<std::string>{"pw", "pw", "pw"}));
    EXPECT_EQ(record.login.strPassword, "pw");
}

// Here the file is protected from the start, so the existing password is not asked for again until
// it changes: no question on the first way out, one after the edit.
TEST_F(SheetTest, AProtectedFileAsksOnlyAfterThePasswordIsEdited) {
    int asked = 0;
    SetConfirmPasswordRunner([&](QWidget*, const std::string&) { return ++asked, true; });
    record.login.strPassword = "old";
    record.login.bProtectFile = true;
    Open(kLoginPage);
    EXPECT_TRUE(Leave(kLoginPage, kLinePage));
    EXPECT_EQ(asked, 0);
    ASSERT_TRUE(sheet->SetActivePage(kLoginPage));
    Type(3, 122, "new");
    EXPECT_TRUE(Leave(kLoginPage, kLinePage));
    EXPECT_EQ(asked, 1);
}

TEST_F(SheetTest, DisconnectStringInCaretNotation) {
    // The literal is split because a hexadecimal escape takes in all the hexadecimal digits that
    // follow, and the b of bye is one.
    record.disconnect.strBytes = "\x1b" "bye";
    Open(kDisconnectPage);
    EXPECT_TRUE(Control<QCheckBox>(5, 391)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(5, 380)->text().toStdString(), "^[bye");
    // A caret and a letter stand for the letter's code less 64: M is 77 and gives 13, J is 74 and
    // gives 10. The opening bracket above, 91, gives the 27 of the escape character in the same
    // way.
    Control<QLineEdit>(5, 380)->setText("^M^J");
    EXPECT_TRUE(Leave(kDisconnectPage, kLinePage));
    EXPECT_EQ(record.disconnect.strBytes, "\r\n");
    ASSERT_TRUE(sheet->SetActivePage(kDisconnectPage));
    // There is no separate setting for this box: turning it off stores an empty string, and a
    // string that is not empty brings the page up with the box on.
    Control<QCheckBox>(5, 391)->setChecked(false);
    EXPECT_FALSE(Control<QLineEdit>(5, 380)->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(5, 392)->isEnabled());
    EXPECT_TRUE(Leave(kDisconnectPage, kLinePage));
    EXPECT_EQ(record.disconnect.strBytes, "");
}

// ---- Text send page ----------------------------------------------------------------------------------------------

TEST_F(SheetTest, TextSendPageEnablesAndRefusals) {
    // Starts with the box 539 off, so that turning it on below is a change, which switches off the
    // fields for line breaks and tabs.
    record.textSend.bFollowText = false;
    Open(kTextSendPage);
    EXPECT_EQ(Control<QLineEdit>(6, 185)->text().toStdString(), "^J");
    Control<QCheckBox>(6, 539)->setChecked(true);
    for (int id : {177, 356, 357, 358}) EXPECT_FALSE(Control<QCheckBox>(6, id)->isEnabled()) << id;
    for (int id : {178, 191, 179}) EXPECT_FALSE(Control<QSpinBox>(6, id)->isEnabled()) << id;
    EXPECT_FALSE(Control<QLineEdit>(6, 156)->isEnabled());
    Control<QCheckBox>(6, 539)->setChecked(false);
    // With 539 off again, the width field depends on the line break box 177 alone, while field 156
    // is usable either way.
    Control<QCheckBox>(6, 177)->setChecked(false);
    EXPECT_FALSE(Control<QSpinBox>(6, 178)->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(6, 156)->isEnabled());
    Control<QCheckBox>(6, 184)->setChecked(false);
    EXPECT_FALSE(Control<QLineEdit>(6, 185)->isEnabled());
    Control<QCheckBox>(6, 184)->setChecked(true);

    // A name for the failure text, a function that makes one setting wrong, and the message
    // expected for it. The width cases turn line breaks on themselves, because the loop turns them
    // off and a width is not refused while they are off.
    struct Case {
        const char* name;
        std::function<void()> edit;
        const char* message;
    } const cases[] = {
        {"caret digit", [&] { Control<QLineEdit>(6, 185)->setText("^1"); },
         "自動改行を認識するための文字は、半角１文字かコントロール文字でなければなりません。"},
        {"width 15 with breaks",
         [&] {
             Control<QCheckBox>(6, 177)->setChecked(true);
             TypeNumber(6, 178, 15);
         },
         "自動改行の折り返し文字数は、16から256までの間でなければなりません。"},
        {"two letters", [&] { Control<QLineEdit>(6, 185)->setText("ab"); },
         "自動改行を認識するための文字は、半角１文字かコントロール文字でなければなりません。"},
        {"width 257 with breaks",
         [&] {
             Control<QCheckBox>(6, 177)->setChecked(true);
             TypeNumber(6, 178, 257);
         },
         "自動改行の折り返し文字数は、16から256までの間でなければなりません。"},
        {"quote width 15 with breaks",
         [&] {
             Control<QCheckBox>(6, 177)->setChecked(true);
             TypeNumber(6, 191, 15);
         },
         "自動改行の折り返し文字数は、16から256までの間でなければなりません。"},
        {"quote width 257 with breaks",
         [&] {
             Control<QCheckBox>(6, 177)->setChecked(true);
             TypeNumber(6, 191, 257);
         },
         "自動改行の折り返し文字数は、16から256までの間でなければなりません。"},
        {"tab count 17", [&] { TypeNumber(6, 179, 17); }, "TABの空白の数は、1 から 16 の間でなければなりません。"},
        {"tab count 0", [&] { TypeNumber(6, 179, 0); }, "TABの空白の数は、1 から 16 の間でなければなりません。"},
        {"char wait 2560", [&] { TypeNumber(6, 371, 2560); }, "文字間の待ち時間は、0msから2550msの間を指定してください"},
        {"char wait -10", [&] { TypeNumber(6, 371, -10); }, "文字間の待ち時間は、0msから2550msの間を指定してください"},
        {"line wait 2560", [&] { TypeNumber(6, 372, 2560); }, "行間の待ち時間は、0msから2550msの間を指定してください"},
        {"line wait -10", [&] { TypeNumber(6, 372, -10); }, "行間の待ち時間は、0msから2550msの間を指定してください"},
    };
    for (const Case& c : cases) {
        // Puts the fields that the cases change back to values the page accepts, so that one case
        // cannot cause the refusal of the next. The tab box 335 is turned on so that the tab count
        // is checked, and the messages are cleared after this and before the edit.
        Control<QLineEdit>(6, 185)->setText("^J");
        Control<QCheckBox>(6, 177)->setChecked(false);
        Control<QCheckBox>(6, 335)->setChecked(true);
        TypeNumber(6, 178, 70);
        TypeNumber(6, 191, 70);
        TypeNumber(6, 179, 8);
        TypeNumber(6, 371, 0);
        TypeNumber(6, 372, 0);
        host.messages.clear();
        c.edit();
        EXPECT_FALSE(Leave(kTextSendPage, kLinePage)) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
    }
    // A width of 15 is taken while lines are not broken; the wait character caret-a is 1.
    Control<QLineEdit>(6, 185)->setText("^a");
    Control<QCheckBox>(6, 177)->setChecked(false);
    TypeNumber(6, 178, 15);
    TypeNumber(6, 179, 8);
    TypeNumber(6, 371, 2550);
    TypeNumber(6, 372, 0);
    // With this box off the record gets a tab count of 0, although the spin box still holds 8. The
    // test after this one goes the other way, from a stored 0.
    Control<QCheckBox>(6, 335)->setChecked(false);
    host.messages.clear();
    EXPECT_TRUE(Leave(kTextSendPage, kLinePage));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(record.textSend.chWaitChar, 1);
    EXPECT_EQ(record.textSend.nLineWidth, 15);
    EXPECT_EQ(record.textSend.nCharDelayMs, 2550);
    EXPECT_EQ(record.textSend.nTabSpaces, 0);
    // The wait spins step by 10 inside their limits.
    QSpinBox* wait = Control<QSpinBox>(6, 372);
    wait->stepBy(1);
    EXPECT_EQ(wait->value(), 10);
}

TEST_F(SheetTest, ATabCountOfZeroShowsEight) {
    // The fixture made its record before this change, so the record has to be read again for the
    // sheet to see the 0.
    doc.m_nTabSpaces = 0;
    record = ReadTermSettings(doc);
    Open(kTextSendPage);
    EXPECT_FALSE(Control<QCheckBox>(6, 335)->isChecked());
    EXPECT_EQ(Control<QSpinBox>(6, 179)->value(), 8);
}

// ---- Download, upload and protocol pages -----------------------------------------------------------------------

TEST_F(SheetTest, TransferPagesShowTheWindowForQuickVanAndCheckItWhateverTheProtocol) {
    // Split for the same reason as the disconnect string: B00 is made of hexadecimal digits and
    // would become part of the escape.
    record.download.trigger.strBytes = "\x18" "B00";
    Open(kDownloadPage);
    QComboBox* protocol = Control<QComboBox>(7, 198);
    EXPECT_EQ(protocol->count(), 13);
    EXPECT_EQ(protocol->itemText(0).toStdString(), "未設定");
    EXPECT_EQ(protocol->itemText(11).toStdString(), "Quick-VAN");
    EXPECT_FALSE(Control<QSpinBox>(7, 334)->isVisible());
    protocol->setCurrentIndex(11);
    // Qt calls a widget visible only when its parents are shown too, so this check needs the
    // Download page to be the one on top.
    EXPECT_TRUE(Control<QSpinBox>(7, 334)->isVisible());
    EXPECT_TRUE(Control<QCheckBox>(7, 554)->isEnabled());
    protocol->setCurrentIndex(ProtocolToIndex(PROT_XMODEM_CRC));
    EXPECT_FALSE(Control<QSpinBox>(7, 334)->isVisible());
    EXPECT_FALSE(Control<QCheckBox>(7, 554)->isEnabled());
    protocol->setCurrentIndex(ProtocolToIndex(PROT_ZMODEM));
    EXPECT_TRUE(Control<QCheckBox>(7, 554)->isEnabled());
    // The trigger box has no value of its own to read: it is on because the trigger string is not
    // empty. In caret notation the byte 24 is X, whose code is 88, less 64.
    EXPECT_TRUE(Control<QCheckBox>(7, 447)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(7, 448)->text().toStdString(), "^XB00");
    // The protocol is ZMODEM at this point and the window field is hidden, yet its value is still
    // checked when the page is left. Both values lie one step outside 1 to 25.
    for (int window : {0, 26}) {
        host.messages.clear();
        TypeNumber(7, 334, window);
        EXPECT_FALSE(Leave(kDownloadPage, kUploadPage)) << window;
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"Quick-VAN 受信時ウィンドウ サイズは、1 から 25 までの間を指定してください"});
    }
    TypeNumber(7, 334, 25);
    Control<QCheckBox>(7, 447)->setChecked(false);
    EXPECT_FALSE(Control<QLineEdit>(7, 448)->isEnabled());
    ASSERT_TRUE(Leave(kDownloadPage, kUploadPage));
    // The field was not cleared; turning the trigger box off is what empties the stored string.
    EXPECT_EQ(record.download.trigger.strBytes, "");
    EXPECT_EQ(record.download.nProtocolIndex, ProtocolToIndex(PROT_ZMODEM));
    EXPECT_EQ(record.download.nWindow, 25);

    host.messages.clear();
    EXPECT_EQ(Control<QComboBox>(8, 196)->count(), 13);
    for (int window : {26, 0}) {
        host.messages.clear();
        TypeNumber(8, 332, window);
        EXPECT_FALSE(Leave(kUploadPage, kLinePage)) << window;
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"Quick-VAN 送信時ウィンドウ サイズは、1 から 25 までの間を指定してください"});
    }
    // The lower limit is accepted here, as the upper one, 25, was on the Download page.
    TypeNumber(8, 332, 1);
    Control<QCheckBox>(8, 449)->setChecked(true);
    Control<QLineEdit>(8, 450)->setText("^Xup");
    EXPECT_TRUE(Leave(kUploadPage, kProtocolPage));
    EXPECT_EQ(record.upload.trigger.strBytes, "\x18up");
    Control<QCheckBox>(9, 197)->setChecked(true);
    EXPECT_TRUE(record.protocol.bAutoProtocol);
}

// ---- Log page --------------------------------------------------------------------------------------------------

TEST_F(SheetTest, LogPageModesExampleAndFilters) {
    // The modes show different fields: none at first, the file name 153 for button 154, and the
    // prefix 156 with its example 158 for button 155. The page must be on top for these checks of
    // visibility.
    Open(kLogPage);
    EXPECT_TRUE(Control<QRadioButton>(10, 159)->isChecked());
    EXPECT_FALSE(Control<QLineEdit>(10, 153)->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(10, 156)->isVisible());
    Control<QRadioButton>(10, 154)->click();
    EXPECT_TRUE(Control<QLineEdit>(10, 153)->isVisible());
    EXPECT_FALSE(Control<QLabel>(10, 158)->isVisible());
    Control<QRadioButton>(10, 155)->click();
    EXPECT_FALSE(Control<QLineEdit>(10, 153)->isVisible());
    EXPECT_TRUE(Control<QLabel>(10, 158)->isVisible());
    Control<QLineEdit>(10, 156)->setText("KV.TXT");
    const QDate today = QDate::currentDate();
    EXPECT_EQ(Control<QLabel>(10, 158)->text().toStdString(),
              LogExampleName("KV.TXT", today.year(), today.month(), today.day()));
    EXPECT_EQ(record.log.nMode, 2);
    EXPECT_EQ(record.log.strPrefix, "KV.TXT");

    // This box trades one group of filters for another: turned on it enables 589 and disables 586,
    // 679 and 656, and turned off it does the reverse.
    Control<QCheckBox>(10, 518)->setChecked(true);
    EXPECT_TRUE(Control<QCheckBox>(10, 589)->isEnabled());
    for (int id : {586, 679, 656}) EXPECT_FALSE(Control<QCheckBox>(10, id)->isEnabled()) << id;
    Control<QCheckBox>(10, 518)->setChecked(false);
    EXPECT_FALSE(Control<QCheckBox>(10, 589)->isEnabled());
    for (int id : {586, 679, 656}) EXPECT_TRUE(Control<QCheckBox>(10, id)->isEnabled()) << id;
}

}  // namespace
