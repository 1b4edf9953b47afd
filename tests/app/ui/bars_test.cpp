// The function-key bar and the chat bar in the program: the bar's captions for no window and for a
// terminal, a key and a bar button reaching the terminal's line, the Shift button, and a line typed into
// the chat bar going out with CR while its history keeps it.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/chat_bar.h"
#include "app/ui/function_bar.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "editor/ui/com_view.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/program_run.h"
#include "tests/app/ui/scripted_terminal_host.h"
#include "tests/peers/pty_pair.h"

namespace {

constexpr int kPort = 6;

class BarsTest : public AppTestEnv {
  protected:
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during) {
        kvtest::RunAssembledProgram(Options(), saveAnswer, [&](QtAppUi& ui, CKvlApp& app) {
            CMainFrame* main = ui.MainFrame();
            main->resize(1200, 900);
            main->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
            // Terminals and texts are both made new: Ctrl+N here makes a terminal.
            kvtest::PickNewKind(*main, "ターミナル");
            during(*main, app);
        });
    }

    // A new terminal on the pseudo-terminal's COM port, on line.
    CKvlDoc* OnLineTerminal(CMainFrame& main) {
        QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        if (!frame || !frame->ActiveTermView()) return nullptr;
        CKvlDoc* doc = frame->ActiveTermView()->GetDocument();
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = kPort;
        if (!doc->ToggleOnline()) return nullptr;
        frame->ActiveTermView()->setFocus();
        return doc;
    }

    static std::vector<std::string> Captions(CMainFrame& main) {
        main.UpdateFunctionBar();
        std::vector<std::string> captions;
        for (int key = 0; key < 15; ++key)
            if (QPushButton* b = main.FunctionBar().KeyButton(key)) captions.push_back(b->text().toStdString());
        return captions;
    }

    MsgResult saveAnswer = MsgResult::No;
};

TEST_F(BarsTest, TheBarShowsTheSetOfTheActiveWindowAndAKeyReachesTheLine) {
    peers::PtyPair pty;
    WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
    Run([&](CMainFrame& main, CKvlApp&) {
        EXPECT_TRUE(main.FunctionBar().isVisible());
        EXPECT_EQ(Captions(main),
                  (std::vector<std::string>{"ヘルプ", "ファイル開く", "次を検索", "今日のログ", "接続", "枠の切替",
                                            "テキスト開く", "F8", "F9", "F10", "F11", "F12"}));
        EXPECT_FALSE(main.FunctionBar().KeyButton(7)->isEnabled());
        EXPECT_EQ(main.FunctionBar().KeyButton(12), nullptr) << "twelve keys by default";

        CKvlDoc* doc = OnLineTerminal(main);
        ASSERT_NE(doc, nullptr);
        // The new terminal has the main window's keys; its own F8 and Shift+F8 then differ.
        EXPECT_EQ(doc->m_awFuncCommand[4], 32770);
        doc->m_anFuncKind[7] = FKEY_STRING;
        doc->m_astrFuncString[7] = "plain\r";
        doc->m_astrFuncLabel[7] = "P";
        doc->m_anFuncKind[22] = FKEY_STRING;
        doc->m_astrFuncString[22] = "shifted\r";
        EXPECT_EQ(Captions(main)[7], "P");
        EXPECT_TRUE(main.FunctionBar().KeyButton(7)->isEnabled());

        std::string got;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
        EXPECT_TRUE(pty.ReadUntil(&got, "plain\r", 5000)) << got;
        got.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8, Qt::ShiftModifier);
        EXPECT_TRUE(pty.ReadUntil(&got, "shifted\r", 5000)) << got;

        // Shift is let go and the bar updates; then the Shift button and the F8 button: the Shift group
        // once.
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Shift);
        main.UpdateFunctionBar();
        got.clear();
        QTest::mouseClick(main.FunctionBar().ShiftButton(0), Qt::LeftButton);
        EXPECT_TRUE(main.FunctionKeys().m_bShiftToggled);
        EXPECT_TRUE(main.FunctionBar().ShiftButton(1)->isChecked());
        QTest::mouseClick(main.FunctionBar().KeyButton(7), Qt::LeftButton);
        EXPECT_TRUE(pty.ReadUntil(&got, "shifted\r", 5000)) << got;
        main.UpdateFunctionBar();
        EXPECT_FALSE(main.FunctionBar().ShiftButton(0)->isChecked());
        got.clear();
        QTest::mouseClick(main.FunctionBar().KeyButton(7), Qt::LeftButton);
        EXPECT_TRUE(pty.ReadUntil(&got, "plain\r", 5000)) << got;

        // F13 has no button on a bar of twelve, but its key acts.
        doc->m_anFuncKind[12] = FKEY_STRING;
        doc->m_astrFuncString[12] = "f13\r";
        got.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F13);
        EXPECT_TRUE(pty.ReadUntil(&got, "f13\r", 5000)) << got;
        doc->Line().ClosePort();
    });
}

TEST_F(BarsTest, AMacroKeyRunsItsMacroAndAnOffLineStringKeySaysItIsOffLine) {
    Run([&](CMainFrame& main, CKvlApp&) {
        QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        ASSERT_NE(frame, nullptr);
        CKvlDoc* doc = frame->ActiveTermView()->GetDocument();
        doc->m_anFuncKind[9] = FKEY_MACRO;
        doc->m_astrFuncString[9] = "dial.mac";
        std::string said;
        // The box of the run's end comes while the run's end is being told: look for it from inside
        // its own loop.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said = box->text().toStdString();
                box->accept();
            }
        });
        watch.start(20);
        main.OnFunctionKey(ID_FKEY_F1 + 9);
        // The key ran its macro on its terminal; the file is not there, and the end of the run says so.
        EXPECT_TRUE(main.IsMacroRunning() || !said.empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !said.empty() && !main.IsMacroRunning(); }, 10000));
        EXPECT_NE(said.find("の読み込み用オープンに失敗しました。"), std::string::npos) << said;
        EXPECT_NE(said.find("dial.mac"), std::string::npos) << said;
        watch.stop();

        doc->m_anFuncKind[10] = FKEY_STRING;
        doc->m_astrFuncString[10] = "x";
        main.OnFunctionKey(ID_FKEY_F1 + 10);
        EXPECT_EQ(main.StatusBar().PaneText(PANE_MESSAGE), platform::codepage::FromUtf8("オンラインではありません"));
    });
}

// A terminal closed under a running macro leaves the run without a terminal, never with a gone one.
TEST_F(BarsTest, ATerminalClosedUnderARunningMacroLeavesItWithoutATerminal) {
    const std::string loopFile = root_ + "/home/wait.mac";
    std::ofstream(loopFile) << "DO WHILE 1 = 1\r\nLOOP\r\n";
    Run([&](CMainFrame& main, CKvlApp&) {
        QTest::keyClick(&main, Qt::Key_N, Qt::ControlModifier);
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        ASSERT_NE(frame, nullptr);
        CKvlDoc* doc = frame->ActiveTermView()->GetDocument();
        ASSERT_TRUE(main.StartMacroOn(loopFile, false, doc));
        ASSERT_NE(main.MacroHost(), nullptr);
        EXPECT_TRUE(main.MacroHost()->IsMacroTerminal(doc));
        frame->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return main.MdiArea()->subWindowList().isEmpty(); }, 5000));
        EXPECT_TRUE(main.IsMacroRunning());
        EXPECT_EQ(main.MacroHost()->Context().pDoc.load(), nullptr);
        main.StopMacro();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main.IsMacroRunning(); }, 5000));
    });
}

TEST_F(BarsTest, ALineTypedInTheChatBarGoesOutWithCrAndStaysInTheList) {
    peers::PtyPair pty;
    WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
    Run([&](CMainFrame& main, CKvlApp&) {
        EXPECT_FALSE(main.ChatBar().isVisible());
        CKvlDoc* doc = OnLineTerminal(main);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(main.RouteCommand(ID_VIEW_CHAT));
        EXPECT_TRUE(main.ChatBar().isVisible());
        EXPECT_TRUE(main.m_bChatWanted);
        CChatEdit* edit = main.ChatBar().Edit();
        // The keys go where the keyboard is: the combo box, its edit line's focus proxy.
        QWidget* keys = QApplication::focusWidget();
        ASSERT_TRUE(keys == edit || keys == main.ChatBar().ComboBox());
        QTest::keyClicks(keys, "echo chat");
        QTest::keyClick(keys, Qt::Key_Return);
        std::string got;
        EXPECT_TRUE(pty.ReadUntil(&got, "echo chat\r", 5000)) << got;
        EXPECT_EQ(edit->text().toStdString(), "");
        ASSERT_EQ(main.ChatBar().ComboBox()->count(), 2);
        EXPECT_EQ(main.ChatBar().ComboBox()->itemText(1).toStdString(), "echo chat");

        // A function-key string ending in CR goes through the chat bar while it shows.
        doc->m_anFuncKind[8] = FKEY_STRING;
        doc->m_astrFuncString[8] = "via key\r";
        got.clear();
        QTest::keyClick(keys, Qt::Key_F9);
        EXPECT_TRUE(pty.ReadUntil(&got, "via key\r", 5000)) << got;
        EXPECT_EQ(main.ChatBar().ComboBox()->itemText(1).toStdString(), "via key");

        // Alt+1 hides it and gives the keyboard back to the terminal.
        QTest::keyClick(keys, Qt::Key_1, Qt::AltModifier);
        EXPECT_FALSE(main.ChatBar().isVisible());
        EXPECT_FALSE(main.m_bChatWanted);
        doc->Line().ClosePort();
    });
    // The list comes back at the next start.
    EXPECT_EQ(OnDisk("Chat", "History1")->data, "via key");
    EXPECT_EQ(OnDisk("Chat", "History2")->data, "echo chat");
}

TEST_F(BarsTest, ATextWindowsStringKeyTypesItsStringAtTheCaret) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        FunctionKeySet& text = main.m_funcKeys.m_aSets[FUNC_TEXT];
        text.anFuncKind[1] = FKEY_STRING;
        text.astrFuncString[1] = platform::codepage::FromUtf8("署名");
        kvtest::PickNewKind(main, "テキスト");
        ASSERT_TRUE(main.RouteCommand(57600));
        ASSERT_EQ(main.GetActiveViewKind(), DOCKIND_TEXT);
        auto* doc = app.Templates()[DOCKIND_TEXT]->GetDocuments().at(0);
        QTest::keyClick(&main, Qt::Key_F2);
        EXPECT_TRUE(doc->IsModified());
        auto* view = qobject_cast<CComView*>(main.GetActiveChildView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Doc().Text(), platform::codepage::FromUtf8("署名"));
        EXPECT_EQ(view->m_ptCaret, (ScreenPos{4, 0}));
        view->Doc().SetModifiedFlag(false);
    });
}

}  // namespace
