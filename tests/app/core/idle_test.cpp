#include <algorithm>

#include "app/core/check_folder.h"
#include "app/core/kvl_app.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"

namespace {

class IdleTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        // The /n switch turns off restoring the last terminals, so each test begins with just the
        // documents it adds.
        const char* argv[] = {"kovlin", "/n"};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        ui_->journal.Clear();
    }
    StandInTemplate& T(DocKind k) { return ui_->Template(k); }
    // Both ends are included, so Idle(0, 3) makes four calls.
    void Idle(int from, int to) {
        for (int c = from; c <= to; ++c) app_->OnIdle(c);
    }
    // The journal without the lines of the other subsystems' steps.
    std::vector<std::string> Events() const {
        // Drops lines that start with "module Load", which idle count 2 may add. Other module
        // lines, such as the TAPI shutdown, stay because their place in the order matters.
        std::vector<std::string> out;
        for (const auto& l : ui_->journal.Lines())
            if (l.rfind("module Load", 0) != 0) out.push_back(l);
        return out;
    }
    static std::string Msg(unsigned id) { return "message " + std::string(resources::LoadString(id)); }
};

TEST_F(IdleTest, CountTwoDoesItsDeferredWorkInOrderAndOnce) {
    T(DOCKIND_TERMINAL).Add("t1", "/t1.kvl");
    T(DOCKIND_TEXT).Add("x1", "/x1.txt");
    T(DOCKIND_MACRO).Add("m1", "/m1.mac");
    T(DOCKIND_LOG).Add("l1");  // no path: no new title
    // Everything is requested at once, so that the order of the steps within one idle call shows.
    app_->m_bRefreshFrame = app_->m_bRefreshViews = app_->m_bRefreshTitles = app_->m_bReformatText = true;
    app_->m_strStartupMacro = "/s.mac";
    app_->OnIdle(1);
    EXPECT_TRUE(ui_->journal.Lines().empty());
    app_->OnIdle(2);
    // Frame-wide steps come before the documents. Each document then gets its views line and, if
    // it has a path, its title, so l1 has no title line. The rewrap comes last and touches only
    // the text and the macro.
    EXPECT_EQ(ui_->journal.Lines(), (std::vector<std::string>{
                                        "refresh bars",
                                        "module LoadOptionalLibraries",
                                        "start macro /s.mac",
                                        "views t1",
                                        "title t1 recent",
                                        "views x1",
                                        "title x1 recent",
                                        "views m1",
                                        "title m1 recent",
                                        "views l1",
                                        "rewrap x1",
                                        "rewrap m1",
                                    }));
    ui_->journal.Clear();
    // The requests were used up by the first call, so a second one with the same count finds
    // nothing to do.
    app_->OnIdle(2);
    EXPECT_TRUE(ui_->journal.Lines().empty());
    EXPECT_TRUE(app_->m_bLibrariesLoaded);
}

TEST_F(IdleTest, TheCountsGoUpToOneHundredAndRestThere) {
    std::vector<int> counts;
    // The handler's return value tells the loop whether to go on counting: true asks for another
    // idle call, false lets it rest.
    ui_->loop.SetIdleHandler([&](int c) {
        counts.push_back(c);
        return app_->OnIdle(c);
    });
    while (ui_->loop.RunOnce(0)) {
    }
    // Counts 0 to 100 make 101 calls. OnIdle returns true up to 99 and false at 100, which ends
    // the run.
    ASSERT_EQ(counts.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(counts[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(app_->OnIdle(100));
    EXPECT_TRUE(app_->OnIdle(99));
    // Something happening starts the counts again.
    ui_->loop.Post([] {});
    counts.clear();
    while (ui_->loop.RunOnce(0)) {
    }
    EXPECT_EQ(counts.size(), 101u);
}

TEST_F(IdleTest, CountTwentySendsTheNulAfterATelnetCr) {
    StandInDocument& a = T(DOCKIND_TERMINAL).Add("a");
    StandInDocument& b = T(DOCKIND_TERMINAL).Add("b");
    // In Telnet a carriage return that isn't part of a line end must be followed by a NUL. The
    // flag says that one is still owed.
    a.telnetCrPending = true;
    Idle(0, 19);
    EXPECT_EQ(a.sent, "");
    app_->OnIdle(20);
    // Built by length, because a string made from the literal "\0" would end at the NUL and be
    // empty.
    EXPECT_EQ(a.sent, std::string(1, '\0'));
    EXPECT_FALSE(a.telnetCrPending);
    EXPECT_EQ(b.sent, "");
    // The flag was cleared with the first NUL, so the length stays 1.
    app_->OnIdle(20);
    EXPECT_EQ(a.sent.size(), 1u);
}

TEST_F(IdleTest, TheDeferredExitWaitsWhileATerminalIsConnected) {
    StandInDocument& t = T(DOCKIND_TERMINAL).Add("t");
    t.line.connected = true;
    app_->m_bExitRequested = true;
    // Goes well past count 3, where the exit would happen. The request has to survive, or the
    // program would never close after the line drops.
    Idle(0, 10);
    EXPECT_TRUE(ui_->journal.With("close request").empty());
    EXPECT_TRUE(app_->m_bExitRequested);
    // Nothing is requested again here: the flag kept from before is enough once the line is down.
    t.line.connected = false;
    Idle(0, 3);
    EXPECT_EQ(ui_->journal.With("close request").size(), 1u);
    EXPECT_FALSE(app_->m_bExitRequested);
    EXPECT_EQ(ui_->journal.With("main window closed").size(), 1u);
}

TEST_F(IdleTest, TheExitAsksEveryDocumentAndClosesNothingWhenOneRefuses) {
    T(DOCKIND_TERMINAL).Add("t1");
    T(DOCKIND_TEXT).Add("x1").refuseClose = true;
    T(DOCKIND_LOG).Add("l1");
    // Asking stops at the first refusal, so l1 is never asked and even t1, which agreed, stays
    // open.
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_EQ(Events(), (std::vector<std::string>{"prepare layouts", "ask t1", "ask x1"}));
    // The layout state goes back to 0 because the program carries on.
    EXPECT_EQ(g_nLayoutState, 0);
    EXPECT_EQ(app_->AllDocuments().size(), 3u);
    // The DDE server must stay listed after a refused exit, so that a later start can still find
    // this instance.
    EXPECT_EQ(platform::dde::ListServers(kDdeService).size(), 1u);

    ui_->journal.Clear();
    T(DOCKIND_TEXT).docs[0]->refuseClose = false;
    EXPECT_TRUE(app_->SaveAllModified());
    // Everybody is asked before anything is closed, and TAPI is shut down in between. Closing as
    // it asks would lose t1 if x1 then refused.
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "prepare layouts",
                            "ask t1",
                            "ask x1",
                            "ask l1",
                            "module TapiShutdown",
                            "module UnloadTapi",
                            "close t1",
                            "close x1",
                            "close l1",
                            "save bars",
                        }));
    EXPECT_EQ(g_nLayoutState, 1);
    EXPECT_TRUE(app_->AllDocuments().empty());
    // The end is certain: no later start hands its work to this instance any more.
    EXPECT_TRUE(platform::dde::ListServers(kDdeService).empty());
}

TEST_F(IdleTest, TheExitAsksToStopARunningMacroFirst) {
    T(DOCKIND_TERMINAL).Add("t1");
    ui_->Main().macroRunning = true;
    // Keeps the macro running after it was told to stop, so the waiting state in between can be
    // observed.
    ui_->Main().stopEndsMacro = false;
    // No: nothing happens, no exit is recorded.
    ui_->answers = {MessageAnswer::kNo};
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_EQ(Events(), std::vector<std::string>{Msg(18235)});
    EXPECT_FALSE(app_->m_bExitRequested);
    // Yes: the macro is stopped and the exit waits for it.
    ui_->journal.Clear();
    ui_->answers = {MessageAnswer::kYes};
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_EQ(Events(), (std::vector<std::string>{Msg(18235), "stop macro"}));
    EXPECT_TRUE(app_->m_bExitRequested);
    EXPECT_TRUE(app_->m_bMacroStopAsked);
    // Asked once: a further close does not ask again and still records the exit.
    ui_->journal.Clear();
    // Cleared by hand so that the check below proves the next call sets it anew.
    app_->m_bExitRequested = false;
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_TRUE(ui_->journal.Lines().empty());
    EXPECT_TRUE(app_->m_bExitRequested);
    // Once the macro has ended, idle count 3 closes the program.
    ui_->Main().macroRunning = false;
    // No further close is requested: the recorded exit alone brings the program to its end.
    Idle(0, 3);
    EXPECT_EQ(ui_->journal.With("main window closed").size(), 1u);
    EXPECT_EQ(ui_->journal.With("close t1").size(), 1u);
}

TEST_F(IdleTest, ABusyLineStopsTheExitSilently) {
    StandInDocument& t = T(DOCKIND_TERMINAL).Add("t1");
    // A pending RAS hang-up ends the attempt before any document is asked and without a message.
    t.line.rasHangUpPending = true;
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_TRUE(ui_->journal.With("ask").empty());
    EXPECT_TRUE(ui_->journal.With("message").empty());
    t.line.rasHangUpPending = false;
    // A connected terminal does not stop the close itself: it asks, as a terminal does.
    t.line.connected = true;
    // TAPI turns busy only after its shutdown, which comes after the asking. The document has
    // agreed by then but must still be open.
    modules_->tapiBusyAfterShutdown = true;
    ui_->journal.Clear();
    EXPECT_FALSE(app_->SaveAllModified());
    EXPECT_EQ(Events(), (std::vector<std::string>{"prepare layouts", "ask t1", "module TapiShutdown"}));
    EXPECT_EQ(app_->AllDocuments().size(), 1u);
}

TEST_F(IdleTest, TheLineChecksReadEveryTerminal) {
    StandInDocument& a = T(DOCKIND_TERMINAL).Add("a");
    T(DOCKIND_TEXT).Add("x");
    EXPECT_FALSE(app_->IsAnyLineBusy(false));
    EXPECT_TRUE(app_->AreAllLinesClosed());
    struct Case {
        TerminalLineState s;
        bool busyIgnoringConnected, busy, allClosed;
    };
    // The state's flags are filled by position. The first row is busy only when connections count,
    // which is what the argument switches off. The fifth is busy either way and yet counts as
    // closed, so the two checks aren't opposites and can't replace each other.
    const Case cases[] = {
        {{true, false, false, false, false, false}, false, true, true},
        {{false, true, false, false, false, false}, false, false, false},
        {{false, false, true, false, false, false}, false, false, false},
        {{false, false, false, true, false, false}, false, false, false},
        {{false, false, false, false, true, false}, true, true, true},
        {{false, false, false, false, false, true}, false, false, false},
    };
    for (const Case& c : cases) {
        a.line = c.s;
        EXPECT_EQ(app_->IsAnyLineBusy(true), c.busyIgnoringConnected);
        EXPECT_EQ(app_->IsAnyLineBusy(false), c.busy);
        EXPECT_EQ(app_->AreAllLinesClosed(), c.allClosed);
    }
    a.line = {};
    // With every terminal flag cleared, a busy TAPI alone makes the lines count as busy and not
    // closed.
    modules_->tapiBusy = true;
    EXPECT_TRUE(app_->IsAnyLineBusy(true));
    EXPECT_FALSE(app_->AreAllLinesClosed());
}

TEST_F(IdleTest, CloseAllAndSaveAll) {
    T(DOCKIND_TERMINAL).Add("t1").modified = true;
    T(DOCKIND_LOG).Add("l1").modified = true;
    T(DOCKIND_MACRO).Add("m1");
    EXPECT_TRUE(app_->CanSaveAll());
    app_->OnFileSaveAll();
    // Saving takes in m1 although it wasn't modified, and leaves out the log although it was.
    EXPECT_EQ(ui_->journal.With("save"), (std::vector<std::string>{"save t1", "save m1"}));
    EXPECT_TRUE(app_->CanSaveAll());  // the log is never saved
    T(DOCKIND_MACRO).docs[0]->refuseClose = true;
    // Unlike the exit, this closes as it goes: t1 is gone by the time m1 refuses, and the call
    // reports false.
    EXPECT_FALSE(app_->SaveAndCloseAll(1));
    EXPECT_EQ(ui_->journal.With("close"), std::vector<std::string>{"close t1"});
    ui_->journal.Clear();
    app_->OnCloseAll();
    EXPECT_EQ(ui_->journal.With("close").size(), 0u);
    // The macro still refuses, but mode 2 closes it all the same. The single ask line checked
    // below covers both calls since the journal was cleared.
    EXPECT_TRUE(app_->SaveAndCloseAll(2));
    EXPECT_TRUE(app_->AllDocuments().empty());
    EXPECT_TRUE(ui_->journal.With("ask").size() == 1u);
    EXPECT_FALSE(app_->CanSaveAll());
}

TEST_F(IdleTest, ExitInstanceSavesInItsOrderAndWritesTheSettings) {
    // Each of these three values should reach the disk only through ExitInstance, as the checks on
    // the stored settings show.
    app_->m_bPromptExit = false;
    app_->m_pRecentTermList->Add("/r.kvl");
    app_->m_pRecentFileList->Add("/f.txt");
    app_->ExitInstance();
    // The order is part of the contract: settings are saved before the libraries are freed at the
    // end.
    EXPECT_EQ(ui_->journal.With("module"), (std::vector<std::string>{
                                               "module SaveComLineSettings",
                                               "module SaveComDocSettings",
                                               "module SaveKvlDocGlobalSettings",
                                               "module SaveMyViewSettings",
                                               "module SaveLogViewSettings",
                                               "module SaveTextViewSettings",
                                               "module DestroySharedContextMenu",
                                               "module SaveKvlViewGlobalSettings",
                                               "module SaveComViewSettings",
                                               "module TermMainFrameStatics",
                                               "module FreeOptionalLibraries",
                                               "module FreeRasLibrary",
                                           }));
    EXPECT_EQ(OnDisk("Prompt", "Exit"), Dword(0));
    EXPECT_EQ(OnDisk("Recent Term List", "File1"), Text("/r.kvl"));
    EXPECT_EQ(OnDisk("Recent File List", "File1"), Text("/f.txt"));
    // A newcomer joining as number 0 shows that the exit has given up this instance's
    // registration.
    platform::instance::Registration next;
    EXPECT_EQ(next.Join(), 0);
    // Twice does no harm.
    app_->ExitInstance();
}

TEST_F(IdleTest, PumpingRunsTheIdleCountsOnTheFirstCallAndThenRarely) {
    app_->m_bRefreshFrame = true;
    app_->PumpMessages();
    EXPECT_EQ(ui_->journal.With("refresh bars").size(), 1u);
    app_->m_bRefreshFrame = true;
    // Makes 16383 calls, which with the first one are 16384. The idle work runs on call 1 and next
    // on call 16385, so pumping in a tight loop stays cheap.
    for (int i = 1; i < 16384; ++i) app_->PumpMessages();
    EXPECT_EQ(ui_->journal.With("refresh bars").size(), 1u);
    app_->PumpMessages();
    EXPECT_EQ(ui_->journal.With("refresh bars").size(), 2u);
}

TEST_F(IdleTest, WaitingPumpsUntilTheTimeHasPassed) {
    int ran = 0;
    // Posted before the wait, so it can run only if waiting really pumps the loop.
    ui_->loop.Post([&] { ++ran; });
    auto start = std::chrono::steady_clock::now();
    app_->WaitPumpingMessages(60);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ran, 1);
    // Whole milliseconds are counted, so the first may be partly gone already.
    EXPECT_GE(took, std::chrono::milliseconds(59));
    // The upper bound is generous so that a slow machine doesn't fail the test, while a wait that
    // hangs on too long still does.
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
