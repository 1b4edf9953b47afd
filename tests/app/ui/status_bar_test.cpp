// The main window's status bar: which panes it shows, each pane's text and enabled state for the
// active terminal, the RD and SD lamps, and the one-second timer's time panes, clock and carrier advice
// in virtual time.
#include "app/ui/status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/child_frame.h"
#include "app/ui/main_frame.h"
#include "gui/message_dialogs.h"
#include "gui/my_view.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "terminal/status_lamps.h"
#include "tests/app/core/app_test_env.h"

namespace {

std::string Cp932(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// A terminal window's document as the main window sees it.
class TerminalWindowDoc : public AppDocument, public TerminalDocumentSource {
  public:
    TerminalWindowDoc() { term.OnNewDocument(); }
    DocKind GetDocKind() const override { return DOCKIND_TERMINAL; }
    std::string GetPathName() const override { return {}; }
    void SetPathName(std::string_view, bool) override {}
    bool IsModified() const override { return false; }
    bool SaveModified() override { return true; }
    void OnCloseDocument() override {}
    void UpdateAllViews() override {}
    void OnFileSave() override {}
    CKvlDoc* GetTerminalDocument() override { return &term; }

    CKvlDoc term;
};

class TextWindowDoc : public TerminalWindowDoc {
  public:
    CKvlDoc* GetTerminalDocument() override { return nullptr; }
};

// An editor view: its caret as it reports it.
class CaretView : public QWidget, public StatusBarClient {
  public:
    void GetStatusCaret(long* r, int* c) const override {
        *r = row;
        *c = column;
    }
    long row = 0;
    int column = 0;
};

class LoggingLink : public EmulatorLink {
  public:
    bool IsLogging(CKvlDoc&) override { return logging; }
    bool logging = false;
};

// A printer that takes the host's printer-controller text.
class PrinterLink : public EmulatorLink {
  public:
    bool BeginPrintCopy(CKvlDoc&) override { return true; }
    void AppendPrintText(CKvlDoc&, const char* bytes, int count) override {
        printed.append(bytes, static_cast<std::size_t>(count));
    }
    void EndPrintCopy(CKvlDoc&) override { ++ends; }
    std::string printed;
    int ends = 0;
};

// Received bytes as the receive side hands them over.
void Receive(CKvlDoc& doc, const char* bytes) {
    char out[256];
    doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(bytes),
                             static_cast<int>(std::strlen(bytes)), false, false);
}

class StatusBarTest : public AppTestEnv {
  protected:
    void SetUp() override { AppTestEnv::SetUp(); }
    void TearDown() override {
        frame.reset();
        loop.reset();
        docs.clear();
        AppTestEnv::TearDown();
    }

    // The main window on a virtual clock, with the panes the StatusBar section names.
    void MakeFrame() {
        if (!app_) MakeApp();
        loop = std::make_unique<QtEventLoop>();
        frame = std::make_unique<CMainFrame>(*app_, *loop);
        StatusBarClock clock;
        clock.tickMs = [this] { return tick; };
        clock.now = [this] { return now; };
        clock.toLocal = [](int64_t seconds) {
            std::tm t{};
            const std::time_t s = static_cast<std::time_t>(seconds);
            gmtime_r(&s, &t);
            return t;
        };
        frame->StatusBar().SetClock(clock);
    }
    void ShowPanes(std::initializer_list<const char*> names) {
        for (const char* name : names) WriteUser("StatusBar", name, Dword(1));
    }
    // A document window made current; its view is an editor view when caretView is set.
    template <typename Doc = TerminalWindowDoc>
    Doc& OpenWindow(CaretView** caretView = nullptr) {
        auto doc = std::make_unique<Doc>();
        Doc& ref = *doc;
        docs.push_back(std::move(doc));
        auto* child = new CMyChildFrame(&ref, [caretView]() -> QWidget* {
            if (caretView == nullptr) return new QWidget;
            *caretView = new CaretView;
            return *caretView;
        });
        frame->MdiArea()->addSubWindow(child);
        child->show();
        frame->MdiArea()->setActiveSubWindow(child);
        return ref;
    }
    CMainStatusBar& Bar() { return frame->StatusBar(); }
    std::string Text(int pane) { return Bar().PaneText(pane); }
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            tick += 1000;
            ++now;
            frame->OnTimer(CMainFrame::IDT_MAINFRAME_TICK);
        }
    }

    uint32_t tick = 5000;
    int64_t now = 1797659040;  // 2026-12-19 05:44:00 UTC, a Saturday
    std::vector<std::unique_ptr<TerminalWindowDoc>> docs;
    std::unique_ptr<QtEventLoop> loop;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(StatusBarTest, ShownPanesComeFromSectionStatusBarAndGoBackAtTheEnd) {
    MakeFrame();
    EXPECT_EQ(Bar().m_anVisiblePanes, (std::vector<int>{PANE_MESSAGE, PANE_LINE, PANE_COL, PANE_MODEM,
                                                        PANE_LOG, PANE_CONNECTTIME, PANE_CLOCK}));
    EXPECT_EQ(Bar().PaneIndex(PANE_CLOCK), 6);
    EXPECT_EQ(Bar().PaneIndex(PANE_RD), -1);
    EXPECT_EQ(g_nReceiveLampPane.load(), -1);
    EXPECT_EQ(g_nSendLampPane.load(), -1);
    EXPECT_EQ(Text(PANE_CLOCK), "2009.00.00(Mon) 00:00 AM");  // the template until the first tick
    frame.reset();

    ShowPanes({"RD", "SD", "TotalTime"});
    WriteUser("StatusBar", "Line", Dword(0));
    WriteUser("StatusBar", "Clock", Dword(0));
    MakeApp();
    MakeFrame();
    EXPECT_EQ(Bar().m_anVisiblePanes, (std::vector<int>{PANE_MESSAGE, PANE_COL, PANE_MODEM, PANE_RD, PANE_SD,
                                                        PANE_LOG, PANE_CONNECTTIME, PANE_TOTALTIME}));
    EXPECT_EQ(g_nReceiveLampPane.load(), 3);
    EXPECT_EQ(g_nSendLampPane.load(), 4);
    EXPECT_FALSE(Bar().PaneLabel(PANE_LINE)->isVisibleTo(&Bar()));
    EXPECT_TRUE(Bar().PaneLabel(PANE_RD)->isVisibleTo(&Bar()));
    // The customise sheet's list, applied: the order is the list's.
    Bar().m_anVisiblePanes = {PANE_MESSAGE, PANE_CLOCK, PANE_SD};
    frame->ApplyStatusPanes();
    EXPECT_EQ(Bar().PaneIndex(PANE_CLOCK), 1);
    EXPECT_EQ(g_nSendLampPane.load(), 2);
    EXPECT_EQ(g_nReceiveLampPane.load(), -1);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    EXPECT_LT(Bar().PaneLabel(PANE_CLOCK)->x(), Bar().PaneLabel(PANE_SD)->x());
    frame->OnDestroy();

    const char* const names[] = {"Message", "Line",  "Col", "Modem", "CD",          "RD",        "SD",
                                 "Log",     "Macro", "AC",  "AK",    "ConnectTime", "TotalTime", "Clock"};
    for (int pane = 0; pane < kStatusPaneCount; ++pane) {
        std::optional<platform::RegValue> v = OnDisk("StatusBar", names[pane]);
        ASSERT_TRUE(v) << names[pane];
        const bool shown = pane == PANE_MESSAGE || pane == PANE_CLOCK || pane == PANE_SD;
        EXPECT_EQ(*v, Dword(shown ? 1 : 0)) << names[pane];
    }
}

TEST_F(StatusBarTest, LampsLightOnceAndGoDarkAtTheNextIdleUpdate) {
    MakeFrame();
    // Hidden lamps: the line's threads see nothing worth posting, and lighting touches nothing.
    frame->OnIdleUpdate(0);
    EXPECT_FALSE(ReceiveLampWantsLighting());
    frame->LightReceiveLamp();
    EXPECT_EQ(Text(PANE_RD), "RD");  // the template, never written while hidden
    EXPECT_FALSE(g_bReceiveLampLit.load());
    frame.reset();

    ShowPanes({"RD", "SD"});
    MakeApp();
    MakeFrame();
    EXPECT_EQ(Text(PANE_RD), "RD");  // lit at start ...
    frame->OnIdleUpdate(0);
    EXPECT_EQ(Text(PANE_RD), "");  // ... so that the first idle update clears it
    EXPECT_EQ(Text(PANE_SD), "");
    EXPECT_TRUE(ReceiveLampWantsLighting());
    EXPECT_TRUE(SendLampWantsLighting());
    frame->LightReceiveLamp();
    EXPECT_EQ(Text(PANE_RD), "RD");
    EXPECT_EQ(Text(PANE_SD), "");
    EXPECT_FALSE(ReceiveLampWantsLighting());
    frame->LightSendLamp();
    EXPECT_EQ(Text(PANE_SD), "SD");
    frame->OnIdleUpdate(1);  // only the idle update of count 0 updates the panes
    EXPECT_EQ(Text(PANE_RD), "RD");
    frame->OnIdleUpdate(0);
    EXPECT_EQ(Text(PANE_RD), "");
    EXPECT_EQ(Text(PANE_SD), "");
    EXPECT_TRUE(Bar().IsPaneEnabled(PANE_RD));
}

TEST_F(StatusBarTest, IdlePanesFollowTheActiveTerminal) {
    ShowPanes({"CD", "Macro", "AC", "AK"});
    MakeFrame();
    frame->OnIdleUpdate(0);
    // No window: the terminal's panes and the caret are greyed.
    for (int pane : {PANE_LINE, PANE_COL, PANE_MODEM, PANE_CD, PANE_LOG, PANE_AC, PANE_AK, PANE_MACRO})
        EXPECT_FALSE(Bar().IsPaneEnabled(pane)) << pane;
    EXPECT_TRUE(Bar().IsPaneEnabled(PANE_CONNECTTIME));

    TerminalWindowDoc& w = OpenWindow();
    LoggingLink link;
    w.term.Emulator().SetEmulatorLink(&link);
    struct Case {
        bool telnet, tapi;
        int profile;
        bool carrier, logging, appCursor, appKeypad;
        const char* modem;
    };
    const Case cases[] = {
        {false, false, 0, false, false, false, false, "[A]"},
        {false, false, 2, true, false, false, false, "[C]"},
        {false, true, 2, false, true, false, false, "[U]"},
        {true, true, 3, false, false, true, false, "[T]"},
        {false, false, 3, true, true, true, true, "[D]"},
    };
    for (const Case& c : cases) {
        w.term.Line().m_line.bTelnet = c.telnet;
        w.term.Line().m_line.bUseTapi = c.tapi;
        w.term.m_nModemProfile = c.profile;
        w.term.Line().m_bCarrier = c.carrier;
        link.logging = c.logging;
        w.term.Emulator().m_bAppCursorMode = c.appCursor;
        w.term.Emulator().m_bAppKeypadMode = c.appKeypad;
        frame->OnIdleUpdate(0);
        EXPECT_EQ(Text(PANE_MODEM), c.modem);
        EXPECT_TRUE(Bar().IsPaneEnabled(PANE_MODEM));
        EXPECT_EQ(Bar().IsPaneEnabled(PANE_CD), c.carrier) << c.modem;
        EXPECT_EQ(Bar().IsPaneEnabled(PANE_LOG), c.logging) << c.modem;
        EXPECT_EQ(Bar().IsPaneEnabled(PANE_AC), c.appCursor) << c.modem;
        EXPECT_EQ(Bar().IsPaneEnabled(PANE_AK), c.appKeypad) << c.modem;
    }
    w.term.Emulator().SetEmulatorLink(nullptr);

    // The caret: the screen cursor in VT100, the text's current line in TTY.
    w.term.Screen().SetCursorPos(Row{4}, Col{9});
    frame->OnIdleUpdate(0);
    EXPECT_EQ(Text(PANE_LINE), "000005");
    EXPECT_EQ(Text(PANE_COL), "010");
    EXPECT_TRUE(Bar().IsPaneEnabled(PANE_LINE));
    ASSERT_TRUE(w.term.Emulator().SetEmulation(EMU_TTY));
    for (int i = 0; i < 11; ++i) w.term.Screen().AppendRingLine();
    for (char ch : std::string("abc")) w.term.Screen().PutRingByte(ch);
    frame->OnIdleUpdate(0);
    EXPECT_EQ(Text(PANE_LINE), "000012");
    EXPECT_EQ(Text(PANE_COL), "004");

    // An editor window: its own caret; no terminal, so the terminal's panes grey again.
    CaretView* view = nullptr;
    OpenWindow<TextWindowDoc>(&view);
    ASSERT_NE(view, nullptr);
    view->row = 1233;
    view->column = 7;
    frame->SetMacroTitle(true, MDS_RUN, "a.mac");
    frame->OnIdleUpdate(0);
    EXPECT_EQ(Text(PANE_LINE), "001234");
    EXPECT_EQ(Text(PANE_COL), "008");
    EXPECT_FALSE(Bar().IsPaneEnabled(PANE_MODEM));
    EXPECT_EQ(Text(PANE_MODEM), "[D]");  // a greyed pane keeps its text
    EXPECT_TRUE(Bar().IsPaneEnabled(PANE_MACRO));
    frame->SetLinePane(99);
    EXPECT_EQ(Text(PANE_LINE), "000100");
}

TEST_F(StatusBarTest, TimerCountsConnectionAndTotalTimeInVirtualTime) {
    ShowPanes({"TotalTime"});
    MakeFrame();
    TerminalWindowDoc& w = OpenWindow();
    w.term.m_nTotalConnectSeconds = 59 * 60 + 30;
    w.term.m_bConnected = true;
    w.term.Line().m_dwConnectTick = 0xFFFFFFFFu - 1500;  // the counter wraps during the connection
    tick = w.term.Line().m_dwConnectTick;
    Tick();
    EXPECT_EQ(w.term.Line().m_nConnectSeconds, 1);
    EXPECT_EQ(Text(PANE_CONNECTTIME), "00:00:01");
    EXPECT_EQ(Text(PANE_TOTALTIME), "0000:59");
    Tick(29);
    EXPECT_EQ(Text(PANE_CONNECTTIME), "00:00:30");
    EXPECT_EQ(Text(PANE_TOTALTIME), "0001:00");
    EXPECT_EQ(Bar().m_nTotalTimeMinute, 60u);
    tick += 3600 * 1000;
    Tick();
    EXPECT_EQ(Text(PANE_CONNECTTIME), "01:00:31");
    EXPECT_EQ(Text(PANE_TOTALTIME), "0002:00");

    // Disconnected: the panes keep their last texts, the seconds no longer count.
    w.term.m_bConnected = false;
    Tick(5);
    EXPECT_EQ(w.term.Line().m_nConnectSeconds, 3631);
    EXPECT_EQ(Text(PANE_CONNECTTIME), "01:00:31");
    // Forced, the total pane is written although its minute did not change.
    w.term.m_nTotalConnectSeconds = 7200;
    frame->UpdateTotalTimePane(false);
    EXPECT_EQ(Text(PANE_TOTALTIME), "0002:00");
    w.term.m_nTotalConnectSeconds = 7259;
    frame->UpdateTotalTimePane(true);
    EXPECT_EQ(Text(PANE_TOTALTIME), "0002:00");
    w.term.m_nTotalConnectSeconds = 7260;
    frame->UpdateTotalTimePane(false);
    EXPECT_EQ(Text(PANE_TOTALTIME), "0002:01");
    frame->UpdateConnectTimePane();
    EXPECT_EQ(Text(PANE_CONNECTTIME), "01:00:31");
}

TEST_F(StatusBarTest, ClockIsRedrawnOnlyWhenItsMinuteChanges) {
    MakeFrame();
    frame->OnTimer(3);  // another timer does nothing
    EXPECT_EQ(Text(PANE_CLOCK), "2009.00.00(Mon) 00:00 AM");
    Tick();
    EXPECT_EQ(Text(PANE_CLOCK), "2026.12.19(Sat) 05:44 AM");
    EXPECT_EQ(Bar().m_nClockMinute, 44);
    // The same minute an hour later is not redrawn unless forced.
    now += 3600;
    Tick();
    EXPECT_EQ(Text(PANE_CLOCK), "2026.12.19(Sat) 05:44 AM");
    frame->UpdateClockPane(true);
    EXPECT_EQ(Text(PANE_CLOCK), "2026.12.19(Sat) 06:44 AM");
    now += 7 * 3600 + 16 * 60;
    Tick();
    EXPECT_EQ(Text(PANE_CLOCK), "2026.12.19(Sat) 02:00 PM");
}

TEST_F(StatusBarTest, StatusTextsAndTheLastLogout) {
    MakeFrame();
    frame->ShowStatusText(Cp932("接続しました"), -1);
    EXPECT_EQ(Text(PANE_MESSAGE), Cp932("接続しました"));
    // A communication error's text is dropped while its reporting is off.
    frame->ShowStatusText("CE 4", 15);
    EXPECT_EQ(Text(PANE_MESSAGE), Cp932("接続しました"));
    app_->m_bPromptCommError = true;
    frame->ShowStatusMessage(17537, -1);
    EXPECT_EQ(Text(PANE_MESSAGE), Cp932("通信読み込みエラー (CE %1) が発生しました"));

    TerminalWindowDoc& w = OpenWindow();
    frame->OnShowLastLogout();
    EXPECT_EQ(Text(PANE_MESSAGE), "");         // no logout yet
    w.term.m_timeLastDisconnect = 1797592500;  // 2026-12-18 11:15 UTC
    frame->OnShowLastLogout();
    EXPECT_EQ(Text(PANE_MESSAGE), Cp932("前回ログアウト : 2026.12.18(Fri) 11:15 AM"));
    w.term.m_bConnected = true;
    frame->OnShowLastLogout();
    EXPECT_EQ(Text(PANE_MESSAGE), "");
}

// Answers every carrier advice that comes up, ticking its box when asked to.
class AdviceAnswerer {
  public:
    explicit AdviceAnswerer(bool tickBox) : tickBox_(tickBox) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<CNoticeDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            texts.push_back(dialog->findChild<QLabel*>(QStringLiteral("438"))->text().toStdString());
            if (tickBox_) dialog->findChild<QCheckBox*>(QStringLiteral("465"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
        timer_.start();
    }
    std::vector<std::string> texts;

  private:
    bool tickBox_;
    QTimer timer_;
};

TEST_F(StatusBarTest, CarrierAdviceComesOnceFiveTicksAfterArmingForTheActiveTerminalOnly) {
    MakeFrame();
    AdviceAnswerer answer(false);
    TerminalWindowDoc& w = OpenWindow();
    // The modem connected; the carrier comes after 3 s: no advice.
    w.term.Line().m_nCarrierOnCheck = 1;
    Tick(3);
    w.term.m_bConnected = true;
    w.term.Line().m_dwConnectTick = tick;
    Tick(10);
    EXPECT_TRUE(answer.texts.empty());
    EXPECT_EQ(w.term.Line().m_nCarrierOnCheck, 0);

    // A hang-up and the carrier stays: advice on the fifth tick, once.
    w.term.Line().m_nCarrierOffCheck = 1;
    Tick(4);
    EXPECT_TRUE(answer.texts.empty());
    Tick();
    ASSERT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(answer.texts[0],
              "CD信号が検出できません。接続に問題がない場合は、[オプション] - [設定] - [ライン] - "
              "[設定] - [モデム] の「CD信号を無視する」をチェックしてください。");
    Tick(10);
    EXPECT_EQ(answer.texts.size(), 1u);

    // Another terminal's window: the first one's counter no longer advances.
    w.term.m_bConnected = false;
    w.term.Line().m_nCarrierOnCheck = 1;
    Tick(2);
    EXPECT_EQ(w.term.Line().m_nCarrierOnCheck, 3);
    TerminalWindowDoc& other = OpenWindow();
    Tick(10);
    EXPECT_EQ(w.term.Line().m_nCarrierOnCheck, 3);
    EXPECT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(other.term.Line().m_nCarrierOnCheck, 0);
}

TEST_F(StatusBarTest, TickingTheAdviceBoxSwitchesThePromptOff) {
    MakeFrame();
    TerminalWindowDoc& w = OpenWindow();
    {
        AdviceAnswerer answer(true);
        w.term.Line().m_nCarrierOnCheck = 1;
        Tick(5);
        EXPECT_EQ(answer.texts.size(), 1u);
    }
    EXPECT_FALSE(app_->m_bPromptCDNotDetected);
    AdviceAnswerer answer(false);
    w.term.Line().m_nCarrierOnCheck = 1;
    Tick(5);
    EXPECT_TRUE(answer.texts.empty());
    EXPECT_EQ(w.term.Line().m_nCarrierOnCheck, 0);  // the counter is disarmed all the same
}

TEST_F(StatusBarTest, ACancelledPrintJobEndsThePrinterCopyOfEveryTerminalOnTheNextTick) {
    MakeFrame();
    PrinterLink firstPrinter, secondPrinter;
    TerminalWindowDoc& first = OpenWindow();
    TerminalWindowDoc& second = OpenWindow();
    TerminalWindowDoc& idle = OpenWindow();
    first.term.Emulator().SetEmulatorLink(&firstPrinter);
    second.term.Emulator().SetEmulatorLink(&secondPrinter);
    Receive(first.term, "ab\x1b[5icd");
    Receive(second.term, "\x1b[5ixy");
    ASSERT_TRUE(first.term.Emulator().m_bPrinting);
    ASSERT_TRUE(second.term.Emulator().m_bPrinting);

    // No cancel: the copies go on, whatever the tick.
    g_bPrintUserAbort = false;
    Tick(3);
    EXPECT_TRUE(first.term.Emulator().m_bPrinting);
    EXPECT_EQ(firstPrinter.ends, 0);

    // A cancel ends both copies once (the inactive terminal's too); the idle terminal has none.
    g_bPrintUserAbort = true;
    Tick();
    EXPECT_FALSE(first.term.Emulator().m_bPrinting);
    EXPECT_FALSE(second.term.Emulator().m_bPrinting);
    EXPECT_FALSE(idle.term.Emulator().m_bPrinting);
    EXPECT_EQ(firstPrinter.ends, 1);
    EXPECT_EQ(secondPrinter.ends, 1);
    Tick(2);
    EXPECT_EQ(firstPrinter.ends, 1);

    // What the host sends next is the terminal's again, not the printer's.
    Receive(first.term, "ef");
    EXPECT_EQ(firstPrinter.printed, "cd");
    g_bPrintUserAbort = false;
    first.term.Emulator().SetEmulatorLink(nullptr);
    second.term.Emulator().SetEmulatorLink(nullptr);
}

}  // namespace
