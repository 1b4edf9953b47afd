// The customise sheet in the program: opened from the menu in its full form, its changes reaching the
// open terminal after OK and nothing after Cancel; its pages' rules on their controls; the phrase editor
// and the font width dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/app_command_target.h"
#include "app/ui/customize_sheet.h"
#include "app/ui/function_bar.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_tool_bar.h"
#include "app/ui/status_bar.h"
#include "app/ui/qt_app_ui.h"
#include "app/ui/sentence_dlg.h"
#include "gui/message_dialogs.h"
#include "gui/my_view.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "platform/sound.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/term_draw.h"
#include "terminal/ui/term_frame.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/scripted_terminal_host.h"

using namespace customize;

namespace {

// The slot of a command in the tool bars' table.
int CommandSlot(unsigned command) {
    for (int slot = 0; slot < kToolSlotCount; ++slot)
        if (kToolSlots[static_cast<std::size_t>(slot)].command == command) return slot;
    // -1 means no button carries the command. Otherwise the slot doubles as the row of the button
    // list on the tool bar page, so a caller must rule out -1 before asking the list for an item.
    return -1;
}

// Finds a control through its object name, which is the control's id in decimal. The search goes
// down through all descendants and ids repeat between pages (326 is a list on the colour, tool
// bar, status and word pages), so pass the page rather than the sheet for anything that belongs to
// a page.
template <typename T>
T* Child(QWidget& parent, int id) {
    T* w = parent.findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// The services' answers, put back after each test.
class ServicesGuard {
  public:
    // The whole set is copied before the first answer is replaced, so the destructor can put
    // everything back. The answers capture this guard: it has to outlive each sheet or page that
    // may still call them.
    ServicesGuard() : saved_(GetCustomizeServices()) {
        GetCustomizeServices().message = [this](unsigned id) { messages.push_back(id); };
        GetCustomizeServices().hasWaveDevice = [this] { return wave; };
        GetCustomizeServices().play = [this](const std::string& path) { played.push_back(path); };
        GetCustomizeServices().chooseFile = [this](QWidget*, unsigned, const std::string&) { return chosenFile; };
        // Returning true counts as a colour chosen, so a click on the colour button ends with
        // chosenColor without a dialog.
        GetCustomizeServices().chooseColor = [this](QWidget*, uint32_t& c) {
            c = chosenColor;
            return true;
        };
    }
    // The runner is cleared too, although the tests set it themselves: their runners capture
    // locals by reference, and those are gone once the test body ends.
    ~ServicesGuard() {
        GetCustomizeServices() = saved_;
        SetCustomizeSheetRunner({});
    }
    // What the code under test asked for is collected here; the three values further down are what
    // it gets as answers. The answers read them at each call, so a test may change them after the
    // guard is made.
    std::vector<unsigned> messages;
    std::vector<std::string> played;
    bool wave = true;
    std::string chosenFile;
    uint32_t chosenColor = 0x123456;

  private:
    CustomizeServices saved_;
};

class CustomizeSheetTest : public AppTestEnv {
  protected:
    // The view settings and the key sequences are globals that OK writes to, so they are copied
    // here to keep one test's changes out of the next. The empty a.kvl is enough for a terminal
    // document to be opened from it.
    void SetUp() override {
        AppTestEnv::SetUp();
        savedView_ = TermSettings();
        savedKeys_ = g_aszKeySequence;
        std::ofstream(root_ + "/home/a.kvl").flush();
    }
    void TearDown() override {
        TermSettings() = savedView_;
        g_aszKeySequence = savedKeys_;
        AppTestEnv::TearDown();
    }

    // Assembles the program on the stack and runs it until its main window closes. The test body
    // is called from a timer inside the program's own event loop, so app.Run returns only after
    // the body is done and everything the body captured is still alive.
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during) {
        QtEventLoop loop;
        ProgramLineHost lines(loop);
        QtAppUi ui(loop, &lines);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpDocumentTemplates(ui);
        MsgResult no = MsgResult::No;
        kvtest::ScriptedProgramTerminalHost terminalHost(app, ui, lines, no);
        ProgramWindowHooks hooks(app, ui);
        // Once the main window is there and shown: a question of its making may come first.
        QTimer started;
        // Polls every 10 ms, because the window is made inside app.Run and nothing here is told
        // when it appears.
        QObject::connect(&started, &QTimer::timeout, [&] {
            CMainFrame* main = ui.MainFrame();
            if (!main || !main->isVisible()) return;
            // Stopped before the body runs: the body waits in nested event loops, and a further
            // tick there would start it a second time.
            started.stop();
            main->resize(1000, 800);
            main->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
            during(*main, app);
            // A failed ASSERT in the body leaves only the body, so the close still comes and
            // app.Run can return. The window is asked for again because the body may have closed
            // it.
            if (ui.MainFrame()) ui.MainFrame()->close();
        });
        started.start(10);
        if (beforeRun) beforeRun();
        const char* argv[] = {"kovlin", "/n"};
        app.Run(2, argv);
    }

    // Runs before the start, once the application object is there.
    std::function<void()> beforeRun;

    // Null both when no window is open and when the active one is not a terminal, since
    // qobject_cast passes a null pointer through.
    static CKvlDoc* ActiveTerminal(CMainFrame& main) {
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        return frame ? frame->GetTermDocument() : nullptr;
    }

    TermViewSettings savedView_;
    KeySequenceTable savedKeys_;
};

// The terminal's own F1 set to a string, the terminal colours' text changed, then OK or Cancel.
void EditColourAndKey(CustomizeSheet& sheet) {
    auto* colours = sheet.findChild<CColorPage*>();
    ASSERT_NE(colours, nullptr);
    Child<QListWidget>(*colours, 326)->setCurrentRow(COLOR_TERM_SCREEN);
    // The click asks the chooseColor service, so a ServicesGuard must be in place; with its
    // default answer the colour becomes 0x123456.
    Child<QPushButton>(*colours, 140)->click();
    auto* keys = sheet.findChild<CFunctionKeyPage*>();
    ASSERT_NE(keys, nullptr);
    // The function key page stays the active one when this helper ends. The tests rely on that
    // when they check which page is remembered at closing.
    ASSERT_TRUE(sheet.SetActivePage(sheet.GetPageIndex(keys)));
    EXPECT_EQ(Child<QListWidget>(*keys, 580)->currentRow(), kTerminalKeySet) << "the terminal's own keys first";
    Child<QListWidget>(*keys, 215)->setCurrentRow(0);
    Child<QCheckBox>(*keys, 217)->setChecked(false);
    Child<QRadioButton>(*keys, 218)->click();
    // Caret notation as a user types it: ^[ stands for the one byte ESC, so these four characters
    // are to be stored as the three bytes 1B 5B 41.
    Child<QLineEdit>(*keys, 221)->setText(QStringLiteral("^[[A"));
    Child<QLineEdit>(*keys, 223)->setText(QStringLiteral("Up"));
}

// Follows the whole path: the menu command builds the sheet, the runner set below stands in for
// showing it modally, and its return value tells the command whether to apply the edits. All of it
// happens before RouteCommand returns, so the checks can follow directly.
TEST_F(CustomizeSheetTest, FromTheMenuOkPutsAColourAndTheTerminalsKeyIntoEffect) {
    ServicesGuard services;
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CKvlDoc* doc = ActiveTerminal(main);
        ASSERT_NE(doc, nullptr);
        // Cleared first, so that the modified flag seen after OK can only come from the sheet.
        doc->SetModifiedFlag(false);
        // Deliberately not the page on which the edits end: the sheet has to open on this one and
        // remember the other.
        main.m_nCustomizePage = kSoundPage;
        int pages = 0;
        QString opened;
        SetCustomizeSheetRunner([&](CustomizeSheet& sheet) {
            sheet.show();
            // Page count and caption are read before the edits, because the edits change the
            // active page.
            pages = sheet.GetPageCount();
            opened = sheet.GetActivePage()->Caption();
            EditColourAndKey(sheet);
            Child<QPushButton>(sheet, 1)->click();
            return sheet.result();
        });
        ASSERT_TRUE(main.RouteCommand(ID_CUSTOMIZE));
        EXPECT_EQ(pages, 12);
        EXPECT_EQ(opened, QStringLiteral("サウンド"));
        EXPECT_EQ(TermSettings().colors.palette[7], 0x123456u);
        EXPECT_EQ(doc->m_anFuncKind[0], FKEY_STRING);
        // The typed ^[[A has arrived as ESC, [ and A, ready to be sent to the line.
        EXPECT_EQ(doc->m_astrFuncString[0], "\x1b[A");
        EXPECT_EQ(doc->m_astrFuncLabel[0], "Up");
        EXPECT_TRUE(doc->IsModified()) << "the terminal's keys changed";
        EXPECT_EQ(main.m_nCustomizePage, kFunctionKeyPage) << "the page active at closing";
        EXPECT_TRUE(app.m_bRefreshViews);
        // The bar shows the new caption at once.
        EXPECT_EQ(main.FunctionBar().KeyButton(0)->text(), QStringLiteral("Up"));
    });
}

// Makes the very edits of the test before, so the two differ only in how the sheet is left. The
// pages work on a record, and without OK nothing of that record is carried over to the settings or
// the terminal.
TEST_F(CustomizeSheetTest, CancelChangesNothingButTheStartPage) {
    ServicesGuard services;
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CKvlDoc* doc = ActiveTerminal(main);
        doc->SetModifiedFlag(false);
        const std::string key = doc->m_astrFuncString[0];
        const uint32_t colour = TermSettings().colors.palette[7];
        SetCustomizeSheetRunner([&](CustomizeSheet& sheet) {
            sheet.show();
            EditColourAndKey(sheet);
            sheet.reject();
            // The runner's value is what the command goes by; it has to match the reject above.
            return static_cast<int>(QDialog::Rejected);
        });
        ASSERT_TRUE(main.RouteCommand(ID_CUSTOMIZE));
        EXPECT_EQ(TermSettings().colors.palette[7], colour);
        EXPECT_EQ(doc->m_astrFuncString[0], key);
        EXPECT_FALSE(doc->IsModified());
        // The page is remembered on Cancel as well, as it is a matter of where the user was and
        // not a setting being edited.
        EXPECT_EQ(main.m_nCustomizePage, kFunctionKeyPage);
    });
}

// The terminal's keys in the sheet belong to the terminal that was active when it opened. If
// another is active at OK they are applied to neither, while the program-wide colours go through
// as usual.
TEST_F(CustomizeSheetTest, KeysShownForOneTerminalNeverReachAnotherThatBecameActiveMeanwhile) {
    ServicesGuard services;
    std::ofstream(root_ + "/home/b.kvl").flush();
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        CKvlDoc* first = ActiveTerminal(main);
        const std::string firstKey = first->m_astrFuncString[0];
        CKvlDoc* second = nullptr;
        SetCustomizeSheetRunner([&](CustomizeSheet& sheet) {
            sheet.show();
            EditColourAndKey(sheet);
            // As a document handed over by a second start while the sheet is open.
            app.OpenDocumentFile(root_ + "/home/b.kvl");
            // Taken while the sheet is still open, so it is the terminal that OK finds active.
            second = ActiveTerminal(main);
            Child<QPushButton>(sheet, 1)->click();
            return sheet.result();
        });
        ASSERT_TRUE(main.RouteCommand(ID_CUSTOMIZE));
        ASSERT_NE(second, nullptr);
        // Without two different documents the comparisons below would prove nothing.
        ASSERT_NE(second, first);
        EXPECT_NE(second->m_astrFuncString[0], "\x1b[A");
        EXPECT_EQ(first->m_astrFuncString[0], firstKey) << "no longer the active one: left as it was";
        EXPECT_EQ(TermSettings().colors.palette[7], 0x123456u) << "the program-wide values still apply";
    });
}

TEST_F(CustomizeSheetTest, TheBarIsMadeAgainOnlyForANewGroupingAndHiddenWithoutIt) {
    ServicesGuard services;
    Run([&](CMainFrame& main, CKvlApp&) {
        // The pointer serves as the bar's identity: the same button after a change means the bar
        // was not rebuilt. It is compared only before the grouping changes, as a rebuild may
        // delete the button.
        QPushButton* f1 = main.FunctionBar().KeyButton(0);
        ASSERT_NE(f1, nullptr);
        auto run = [&](const std::function<void(CFunctionKeyPage&)>& edit) {
            SetCustomizeSheetRunner([&](CustomizeSheet& sheet) {
                sheet.show();
                auto* keys = sheet.findChild<CFunctionKeyPage*>();
                sheet.SetActivePage(sheet.GetPageIndex(keys));
                edit(*keys);
                Child<QPushButton>(sheet, 1)->click();
                return sheet.result();
            });
            main.RouteCommand(ID_CUSTOMIZE);
        };
        run([](CFunctionKeyPage& keys) { Child<QCheckBox>(keys, 327)->setChecked(false); });
        // isHidden asks for the bar's own state, whatever its parent windows are doing.
        EXPECT_TRUE(main.FunctionBar().isHidden());
        EXPECT_EQ(main.FunctionBar().KeyButton(0), f1) << "the same buttons";
        run([](CFunctionKeyPage& keys) {
            Child<QCheckBox>(keys, 327)->setChecked(true);
            Child<QComboBox>(keys, 376)->setCurrentIndex(1);
        });
        EXPECT_FALSE(main.FunctionBar().isHidden());
        EXPECT_TRUE(main.m_bFunctionGroup5);
        // Keys count from 0, so 14 is F15. A bar of twelve ends at index 11; three groups of five
        // reach 14.
        EXPECT_NE(main.FunctionBar().KeyButton(14), nullptr) << "fifteen keys in groups of five";
    });
}

// Tells two kinds of change apart: the panes follow as soon as OK is handled, while the tool bar
// only gets a request, m_bRefreshFrame, that the idle step carries out. An OK without edits must
// not even raise the request.
TEST_F(CustomizeSheetTest, TheBarsButtonsAndTheStatusPanesFollowOkAndAnUntouchedSheetRebuildsNothing) {
    ServicesGuard services;
    Run([&](CMainFrame& main, CKvlApp& app) {
        CMainToolBar& standard = *main.ToolBar(BAR_STANDARD);
        ASSERT_NE(standard.ActionOf(57601), nullptr) << "open is on the standard bar";
        ASSERT_TRUE(main.StatusBar().IsPaneShown(PANE_CLOCK));
        auto ok = [&](const std::function<void(CustomizeSheet&)>& edit) {
            SetCustomizeSheetRunner([&](CustomizeSheet& sheet) {
                sheet.show();
                edit(sheet);
                Child<QPushButton>(sheet, 1)->click();
                return sheet.result();
            });
            main.RouteCommand(ID_CUSTOMIZE);
        };
        // Lowered first, as the program's start may have raised it.
        app.m_bRefreshFrame = false;
        ok([](CustomizeSheet&) {});
        EXPECT_FALSE(app.m_bRefreshFrame) << "nothing changed";
        ok([](CustomizeSheet& sheet) {
            auto* bars = sheet.findChild<CToolbarPage*>();
            // The button list belongs to the bar chosen here, so the bar has to be picked before
            // any button is deselected.
            Child<QListWidget>(*bars, 598)->setCurrentRow(BAR_STANDARD);
            const int slot = CommandSlot(57601);
            ASSERT_GE(slot, 0);
            Child<QListWidget>(*bars, 326)->item(slot)->setSelected(false);
            auto* status = sheet.findChild<CStatusPage*>();
            ASSERT_TRUE(sheet.SetActivePage(sheet.GetPageIndex(status)));
            // The status page numbers the panes after the message pane from 0.
            Child<QListWidget>(*status, 326)->item(PANE_CLOCK - 1)->setSelected(false);
        });
        EXPECT_TRUE(app.m_bRefreshFrame);
        EXPECT_FALSE(main.StatusBar().IsPaneShown(PANE_CLOCK));
        EXPECT_NE(standard.ActionOf(57601), nullptr) << "the bar is rebuilt at the next idle moment, not at once";
        // The idle step is called by hand, so the check does not depend on when the event loop
        // next runs dry.
        app.OnIdle(2);
        EXPECT_EQ(standard.ActionOf(57601), nullptr);
        EXPECT_NE(standard.ActionOf(57600), nullptr) << "the other buttons stay";
    });
}

// The step is brought into 0 to 10 twice: before it is offered, so -3 is shown as 0, and after it
// is chosen, so an answer of 12 is stored as 10.
TEST_F(CustomizeSheetTest, TheWidthCommandKeepsTheStepWithinZeroToTenAndThePhraseEditorOpensOnce) {
    // The fixture does not save this global, so the test keeps it and puts it back after the run.
    const int saved = g_nPropFontWidth;
    Run([&](CMainFrame& main, CKvlApp& app) {
        // A value that neither the stored step nor its limits could give, so a chooser that was
        // never called is noticed.
        int offered = 99;
        main.AppCommands().chooseFontWidth = [&](int& width) {
            offered = width;
            width = 12;
            return true;
        };
        g_nPropFontWidth = -3;
        app.m_bRefreshViews = false;
        ASSERT_TRUE(main.RouteCommand(ID_PROP_FONT_WIDTH));
        EXPECT_EQ(offered, 0) << "a step outside the range is offered as its nearest end";
        EXPECT_EQ(g_nPropFontWidth, 10);
        EXPECT_TRUE(app.m_bRefreshViews);

        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        ASSERT_TRUE(main.RouteCommand(ID_EDIT_PHRASES));
        CSentenceDlg* dlg = main.SentenceDlg();
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->isVisible());
        ASSERT_TRUE(main.RouteCommand(ID_EDIT_PHRASES));
        EXPECT_EQ(main.SentenceDlg(), dlg) << "one editor, brought to the front";
        Child<QPushButton>(*dlg, 369)->click();
        // The added phrase is still empty, and it counts all the same: the size below is 1.
        dlg->Commit();
        EXPECT_EQ(main.m_arrSentences.size(), 1u) << "the editor works on the main window's phrases";
        // An index that exists, so the refusal is about the line and not about the phrase.
        EXPECT_FALSE(main.OnSendSentence(0)) << "the terminal is not on line";
        dlg->close();
        // Waited for with a running event loop, since the main window's pointer need not be
        // cleared by the time close returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return main.SentenceDlg() == nullptr; }, 2000));
    });
    g_nPropFontWidth = saved;
}

// A sound output that says the computer has one.
class DeviceOutput final : public platform::sound::Output {
  public:
    // Lets the missing-sound question come up on a machine without sound hardware too; playing
    // does nothing, so the test stays silent.
    bool HasDevice() const override { return true; }
    void PlayAsync(std::string_view) override {}
};

// Order matters here: output, settings and runner are all in place before the start, because the
// question already comes while the main window is being made.
TEST_F(CustomizeSheetTest, AMissingSoundTheUserWantsToSetOpensTheSheetOnTheSoundPage) {
    ServicesGuard services;
    DeviceOutput device;
    platform::sound::SetCurrentOutput(&device);
    WriteUser("Prompt", "WaveNotFound", Dword(1));
    // No file is made at this path, which is what brings the question up. WaveNotFound is set so
    // that the program asks about it.
    WriteUser("Sounds", "Connect", Text(root_ + "/gone.wav"));
    QString opened;
    int sheets = 0;
    SetCustomizeSheetRunner([&](CustomizeSheet& sheet) {
        ++sheets;
        sheet.show();
        opened = sheet.GetActivePage()->Caption();
        sheet.reject();
        return static_cast<int>(QDialog::Rejected);
    });
    // The question comes while the main window is made: its Yes asks for the sheet.
    QTimer answer;
    // The question runs a modal loop of its own, and this timer keeps ticking inside it. The timer
    // in Run cannot answer, as it waits for a main window that is visible.
    bool asked = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Recognised by class name, so that another modal window is left alone and the timer
        // simply tries again.
        if (!modal || !modal->inherits("CSoundNotFoundDlg")) return;
        asked = true;
        if (auto* yes = modal->findChild<QPushButton*>(QString::number(IDYES))) yes->click();
    });
    // Starting it in the test body would be too late: the body runs only once the main window is
    // shown, and the question has to be answered before that.
    beforeRun = [&] { answer.start(20); };
    Run([&](CMainFrame& main, CKvlApp&) {
        // Yes only asks for the sheet; the wait gives the event loop time to open it if that has
        // not happened yet.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheets == 1; }, 5000));
        EXPECT_EQ(main.m_nCustomizePage, kSoundPage);
    });
    // The output is a local of this test, so the global pointer to it has to go before the test
    // returns.
    platform::sound::SetCurrentOutput(nullptr);
    EXPECT_TRUE(asked);
    // Checked again after the program has ended: no second sheet may have followed the one waited
    // for.
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(opened, QStringLiteral("サウンド"));
}

// ---- Pages on a record of their own ---------------------------------------------------------------

class CustomizePagesTest : public AppTestEnv {
  protected:
    // These pages are built directly, without a main window; the application object is all they
    // get from the program.
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
    }
    // The pages write into this record, and the tests read the results from it. As a fixture
    // member it outlives the pages, which are locals of each test.
    CustomizeRecord record;
    ServicesGuard services;
};

// The find box rule is enforced when the user turns to another bar: one message, the selection
// taken back, and the row returned to the bar at fault. Exactly one message is expected, even
// though returning to that row is itself a change of row.
TEST_F(CustomizePagesTest, OnlyTheStandardBarTakesTheFindBoxAndABarWithoutButtonsIsNotShown) {
    record.toolBars.shown = {true, true, true, true, true, true, true};
    // The text bar starts with slot 1 alone, so deselecting that slot later leaves it empty.
    record.toolBars.buttons[BAR_TEXT] = {1};
    CToolbarPage page(record);
    auto* bars = Child<QListWidget>(page, 598);
    auto* buttons = Child<QListWidget>(page, 326);
    bars->setCurrentRow(BAR_TEXT);
    buttons->item(kFindBoxSlot)->setSelected(true);
    bars->setCurrentRow(BAR_MACRO);
    EXPECT_EQ(services.messages, std::vector<unsigned>{kIdsFindBoxOnlyOnStandard});
    EXPECT_EQ(bars->currentRow(), BAR_TEXT) << "the bar is not left";
    EXPECT_FALSE(buttons->item(kFindBoxSlot)->isSelected());
    buttons->item(1)->setSelected(false);
    // Storing the page is where an empty bar loses its shown mark, although nobody touched the
    // mark itself.
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_TRUE(record.toolBars.buttons[BAR_TEXT].empty());
    EXPECT_FALSE(record.toolBars.shown[BAR_TEXT]);
}

TEST_F(CustomizePagesTest, WithoutATerminalTheKeysHaveFourSetsAndAnUnknownCommandIsStoredAsNone) {
    record.keys.sets[FUNC_TEXT].anFuncKind[0] = FKEY_COMMAND;
    // Not a command the page's list offers, so no entry is selected (index -1). On leaving the
    // page that becomes command 0, while the kind stays FKEY_COMMAND.
    record.keys.sets[FUNC_TEXT].awFuncCommand[0] = 12345;
    CFunctionKeyPage page(record);
    EXPECT_EQ(Child<QListWidget>(page, 580)->count(), 4);
    EXPECT_TRUE(Child<QPushButton>(page, 250)->isHidden());
    Child<QListWidget>(page, 580)->setCurrentRow(FUNC_TEXT);
    Child<QListWidget>(page, 215)->setCurrentRow(0);
    EXPECT_EQ(Child<QComboBox>(page, 222)->currentIndex(), -1);
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(record.keys.sets[FUNC_TEXT].awFuncCommand[0], 0);
    EXPECT_EQ(record.keys.sets[FUNC_TEXT].anFuncKind[0], FKEY_COMMAND);
}

TEST_F(CustomizePagesTest, ACursorKeyTypedInCaretNotationIsStoredAsItsBytes) {
    CCursorKeyPage page(record);
    Child<QComboBox>(page, 580)->setCurrentIndex(KEYTABLE_VT100);
    Child<QListWidget>(page, 215)->setCurrentRow(KEY_UP);
    Child<QLineEdit>(page, 218)->setText(QStringLiteral("^[[A"));
    // Moving to another key is what stores the text just typed: it goes to KEY_UP, the row being
    // left, and not to the row now chosen.
    Child<QListWidget>(page, 215)->setCurrentRow(KEY_DOWN);
    EXPECT_STREQ(record.cursorKeys[KEYTABLE_VT100][KEY_UP].data(), "\x1b[A");
    // The way back: the stored ESC byte must appear as ^[ again, or editing a key twice would
    // change it.
    Child<QListWidget>(page, 215)->setCurrentRow(KEY_UP);
    EXPECT_EQ(Child<QLineEdit>(page, 218)->text(), QStringLiteral("^[[A"));
}

// The edit is put into the list when another word is chosen, when editing finishes and when the
// page is left. Each of these ways has to cope with an edit that is empty, too long or simply
// changed.
TEST_F(CustomizePagesTest, AWordEditedEmptyLeavesTheListAndAnOverlongOneIsRefused) {
    record.kinsoku.words = {"(^^)", "orz", "m(__)m"};
    CKinsokuPage page(record);
    auto* list = Child<QListWidget>(page, 326);
    auto* edit = Child<QLineEdit>(page, 255);
    ASSERT_EQ(list->count(), 3);
    // Choosing another word first puts the edit into the word it showed.
    edit->setText(QStringLiteral("(^o^)"));
    // setText alone does not signal editingFinished, so it is the change of row that stores the
    // word here.
    list->setCurrentRow(1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("(^o^)"));
    EXPECT_EQ(edit->text(), QStringLiteral("orz"));
    // An emptied word goes when another is chosen, and the one chosen is shown.
    edit->setText(QString());
    // Row 2 is chosen while three words are listed. The emptied word at row 1 then goes, so the
    // chosen one moves up to row 1, and both selection and edit have to follow it.
    list->setCurrentRow(2);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("m(__)m"));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("m(__)m"));
    list->setCurrentRow(0);
    edit->setText(QString());
    // Emitted by hand, as the edit has no keyboard focus to lose in this test. Here the word goes
    // without another being chosen, and two words become one.
    emit edit->editingFinished();
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("m(__)m"));
    // The edit counts characters: ten double-byte ones are twenty bytes, more than a slot holds.
    edit->setText(QStringLiteral("あいうえおかきくけこ"));
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(services.messages, std::vector<unsigned>{kIdsWordTooLong});
    // The refusal left the page usable: with a word that fits, the same call now succeeds and
    // stores the list.
    edit->setText(QStringLiteral("m(__)m"));
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(record.kinsoku.words, std::vector<std::string>{"m(__)m"});
}

TEST_F(CustomizePagesTest, AToolBrowsedForAnActionGetsTheFilePlaceAndAddingStopsAtSixteen) {
    services.chosenFile = "/usr/bin/viewer";
    CToolPage page(record);
    Child<QPushButton>(page, 430)->click();
    // A tool for an action is started on a file, so the browsed path gets %FILE after it; the user
    // tools added below keep the bare path.
    EXPECT_EQ(Child<QLineEdit>(page, 219)->text(), QStringLiteral("/usr/bin/viewer %FILE"));
    auto* add = Child<QPushButton>(page, 369);
    // Each click adds one tool from the same chosen file. The last one reaches the limit, and the
    // button goes disabled so that no further tool can be added.
    for (int i = 0; i < kMaxUserTools; ++i) add->click();
    EXPECT_EQ(record.tools.userTools.size(), 16u);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(record.tools.userTools[0].m_strMenu, "viewer");
    EXPECT_EQ(record.tools.userTools[0].m_strCommand, "/usr/bin/viewer") << "no file place for a user tool";
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(record.tools.commands[TOOL_TEXT], "/usr/bin/viewer %FILE");
}

TEST_F(CustomizePagesTest, ASoundWhoseFileWentShowsNoneAndTestPlaysTheChosenFile) {
    const std::string folder = root_ + "/sounds/";
    // On disk as Ring.WAV, in the record as ring.wav: the page has to find it without regard to
    // case.
    std::ofstream(folder + "Ring.WAV").flush();
    record.sounds.files[SOUND_CONNECT] = folder + "gone.wav";
    record.sounds.files[SOUND_DISCONNECT] = folder + "ring.wav";
    {
        // The block ends this page before the second one is built on the record it leaves behind.
        CSoundPage page(record);
        auto* files = Child<QComboBox>(page, 618);
        EXPECT_EQ(files->currentText(), QStringLiteral("<なし>"));
        EXPECT_FALSE(Child<QPushButton>(page, 344)->isEnabled());
        Child<QListWidget>(page, 346)->setCurrentRow(SOUND_DISCONNECT);
        EXPECT_EQ(files->currentText(), QStringLiteral("Ring.WAV")) << "the letter case on disk";
        Child<QPushButton>(page, 344)->click();
        EXPECT_EQ(services.played, std::vector<std::string>{folder + "Ring.WAV"});
        // Leaving the page stores what it showed: the missing file becomes an empty entry, and the
        // other takes the spelling found on disk.
        EXPECT_TRUE(page.OnKillActive());
    }
    EXPECT_EQ(record.sounds.files[SOUND_CONNECT], "");
    EXPECT_EQ(record.sounds.files[SOUND_DISCONNECT], folder + "Ring.WAV");
    // Changed before the second page is built, so that page starts out with no sound device.
    services.wave = false;
    CSoundPage silent(record);
    EXPECT_FALSE(Child<QCheckBox>(silent, 349)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(silent, 344)->isEnabled());
}

// kSoundPage names a page and not a position: in the short form, with two pages fewer than the
// full twelve, the sound page sits at index 3.
TEST_F(CustomizePagesTest, TheShortSheetHasTenPagesAndOpensOnTheStoredOne) {
    record.fullForm = false;
    CustomizeSheet sheet(record, kSoundPage, true);
    sheet.show();
    EXPECT_EQ(sheet.GetPageCount(), 10);
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    EXPECT_EQ(sheet.GetActivePage()->Caption(), QStringLiteral("サウンド"));
    EXPECT_EQ(sheet.findChild<CToolbarPage*>(), nullptr);
}

// ---- The phrase editor and the width dialog --------------------------------------------------------

TEST_F(CustomizePagesTest, PhrasesAreListedOnOneLineAndAnEmptiedEditKeepsTheOldText) {
    std::vector<std::string> phrases = {"first\r\nsecond", "other"};
    CSentenceDlg dlg(phrases);
    auto* list = Child<QListWidget>(dlg, 326);
    auto* edit = Child<QPlainTextEdit>(dlg, 255);
    // Carriage return and line feed each become a space, hence two between the words. The edit
    // shows the same break as a single newline.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("first  second"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("first\nsecond"));
    edit->setPlainText(QString());
    // Choosing another phrase would store the edit, but an empty edit is passed over and the old
    // text keeps its CR LF.
    list->setCurrentRow(1);
    EXPECT_EQ(phrases[0], "first\r\nsecond");
    // Send takes what is stored, not the edit.
    int sent = -1;
    dlg.m_send = [&](int i) { sent = i; };
    edit->setPlainText(QStringLiteral("changed"));
    // Sending passes on just the index, and the pending edit is not stored first: phrase 1 is
    // still "other" until Commit.
    Child<QPushButton>(dlg, 646)->click();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(phrases[1], "other");
    dlg.Commit();
    EXPECT_EQ(phrases[1], "changed");
}

// An empty edit keeps a phrase's old text, and for a phrase just added that old text is itself
// empty, so Commit leaves it so.
TEST_F(CustomizePagesTest, WithOnePhraseUpAndDownAreDisabledAndAnAddedOneStaysEmpty) {
    std::vector<std::string> phrases = {"only"};
    CSentenceDlg dlg(phrases);
    EXPECT_FALSE(Child<QPushButton>(dlg, 253)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dlg, 254)->isEnabled());
    Child<QPushButton>(dlg, 369)->click();
    dlg.Commit();
    EXPECT_EQ(phrases, (std::vector<std::string>{"only", ""}));
    // The added phrase makes two, so there is something to change places with.
    EXPECT_TRUE(Child<QPushButton>(dlg, 253)->isEnabled());
    Child<QPushButton>(dlg, 368)->click();
    Child<QPushButton>(dlg, 368)->click();
    // The dialog works directly on the caller's vector, so both removals show here without a
    // Commit. With no phrase left the edit has nothing to write to and is disabled.
    EXPECT_TRUE(phrases.empty());
    EXPECT_FALSE(Child<QPlainTextEdit>(dlg, 255)->isEnabled());
}

TEST_F(CustomizePagesTest, TheFontWidthIsKeptWithinZeroToTen) {
    // Above the range: 15 starts the slider at its end, 10.
    CPropFontWidth wide(15);
    EXPECT_EQ(wide.TrackBar()->value(), 10);
    EXPECT_EQ(wide.TrackBar()->maximum(), 10);
    CPropFontWidth dialog(4);
    dialog.TrackBar()->setValue(7);
    // The slider's value is read from m_nWidth only after accept, as a caller would do.
    dialog.accept();
    EXPECT_EQ(dialog.m_nWidth, 7);
}

}  // namespace
