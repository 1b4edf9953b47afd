#include <algorithm>

#include "app/core/check_folder.h"
#include "app/core/kvl_app.h"
#include "app/core/remote_command.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"
#include "tests/support/child_process.h"

namespace {

using platform::dde::Transaction;
using platform::dde::TransactionKind;

class StartupTest : public AppTestEnv {
  protected:
    // `args` leaves out the program name, which is put in front as argv[0]. The pointers are only
    // borrowed, so the strings have to live until InitInstance returns; a temporary inside the
    // call's own argument list does.
    bool Start(std::vector<const char*> args) {
        args.insert(args.begin(), "kovlin");
        return app_->InitInstance(static_cast<int>(args.size()), args.data());
    }
    std::string Docs() const { return root_ + "/home/Documents/Kovlin/"; }
    // The journal's lines from the first one that starts with `from` on, without the message lines.
    std::vector<std::string> LinesFrom(const std::string& from) const {
        const auto& all = ui_->journal.Lines();
        auto it =
            std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
        return std::vector<std::string>(it, all.end());
    }
    // Builds the expected line from the string table, so tests name a message by its number and
    // not by its wording.
    static std::string Msg(unsigned id, std::string_view arg = {}) {
        return "message " + FormatMessageText(resources::LoadString(id), arg);
    }
    Transaction Execute(const std::string& topic, const std::string& text) {
        Transaction t;
        t.kind = TransactionKind::kExecute;
        t.topic = topic;
        t.data = text;
        return t;
    }
    // Both ends are included: Idle(0, 2) makes three calls, with 0, 1 and 2.
    void Idle(int from, int to) {
        for (int c = from; c <= to; ++c) app_->OnIdle(c);
    }
};

TEST_F(StartupTest, TheStepsRunInTheirOrder) {
    MakeApp();
    ASSERT_TRUE(Start({}));
    const std::vector<std::string> expected = {
        "module InitMainFrameStatics",
        "module LoadRasLibrary",
        "module LoadMyViewSettings",
        "module LoadKvlViewGlobalSettings",
        "module LoadComViewSettings",
        "module LoadSharedContextMenu",
        "module LoadTextViewSettings",
        "module LoadLogViewSettings",
        "module LoadComLineSettings",
        "module LoadComDocSettings",
        "module LoadKvlDocGlobalSettings",
        "template 0",
        "template 1",
        "template 2",
        "template 3",
        "main window",
        "module LoadTapi",
        "show main window",
        "tool-bar kind",
    };
    EXPECT_EQ(ui_->journal.Lines(), expected);
    EXPECT_TRUE(app_->m_bInitialized);
    EXPECT_EQ(app_->m_strProgramDir, root_ + "/prog/");
    EXPECT_EQ(app_->m_strModemDataFile, root_ + "/prog/MODEMDAT.INI");
    EXPECT_EQ(app_->m_pTermTemplate->GetDocKind(), DOCKIND_TERMINAL);
    EXPECT_EQ(app_->m_pLogTemplate->GetDocKind(), DOCKIND_LOG);
    EXPECT_EQ(app_->m_cxVScroll, 17);
    EXPECT_EQ(app_->m_cxFrame, 6);
    EXPECT_FALSE(app_->m_bHasWaveDevice);  // the silent output
    EXPECT_EQ(g_nLayoutState, 0);
    EXPECT_TRUE(platform::fs::IsFolder(Docs() + "Kvl"));
    // Its service is up: the hand-over of other starts finds it.
    EXPECT_EQ(platform::dde::ListServers(kDdeService).size(), 1u);
    app_->ExitInstance();
    EXPECT_TRUE(platform::dde::ListServers(kDdeService).empty());
}

TEST_F(StartupTest, WithoutTheModemDatabaseTheStartEndsAndWritesNothingBack) {
    std::filesystem::remove(root_ + "/prog/MODEMDAT.INI");
    MakeApp();
    EXPECT_FALSE(Start({"host.kvl"}));
    EXPECT_EQ(ui_->journal.With("message "),
              std::vector<std::string>{Msg(18251, root_ + "/prog/MODEMDAT.INI")});
    EXPECT_TRUE(ui_->journal.With("template").empty());
    app_->ExitInstance();
    // ExitInstance runs after the failed start as well, yet none of the Save steps may follow and
    // no settings file may appear.
    EXPECT_TRUE(ui_->journal.With("module Save").empty());
    EXPECT_FALSE(std::filesystem::exists(root_ + "/config/kovlin/registry.reg"));
    // The instance it joined is left again: the next start is the first.
    platform::instance::Registration next;
    EXPECT_EQ(next.Join(), 0);
}

TEST_F(StartupTest, FifosInThePlaceOfTheFilesReadAtStartNeitherHoldItUpNorAreReplaced) {
    // Opening a FIFO to read waits for a writer: a start that did would hang for ever.
    const std::vector<std::string> fifos = {
        root_ + "/config/kovlin/registry.reg",
        root_ + "/machine/registry.reg",
        root_ + "/config/user-dirs.dirs",
        root_ + "/prog/MODEMDAT.INI",
    };
    std::filesystem::create_directories(root_ + "/config/kovlin");
    for (const std::string& f : fifos) {
        std::filesystem::remove(f);
        ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0) << f;
    }
    // Everything that might open a FIFO runs in a child process, with stderr captured there, and
    // the lambda's result is the verdict.
    kvtest::ChildEnd end = kvtest::RunInChild([&] {
        ::testing::internal::CaptureStderr();
        MakeApp();
        bool started = Start({});
        if (started) app_->ExitInstance();
        std::string err = ::testing::internal::GetCapturedStderr();
        return started &&
               err.find("settings not read: " + fifos[0] + " is not a regular file") != std::string::npos &&
               err.find("settings not read: " + fifos[1] + " is not a regular file") != std::string::npos;
    });
    EXPECT_EQ(end, kvtest::ChildEnd::kTrue);
    // Still a FIFO means that saving at exit did not put a regular file in its place.
    for (const std::string& f : fifos) EXPECT_TRUE(std::filesystem::is_fifo(f)) << f;
}

TEST_F(StartupTest, AClockAtOrBefore1970AsksAndOnlyOkGoesOn) {
    // At 0 and below the question appears and its answer decides. At 1 no question is asked, so
    // the queued Cancel is never taken and the start goes on.
    for (auto [time, answer, goesOn] : {std::tuple{int64_t{0}, MessageAnswer::kCancel, false},
                                        std::tuple{int64_t{-5}, MessageAnswer::kOk, true},
                                        std::tuple{int64_t{1}, MessageAnswer::kCancel, true}}) {
        auto o = Options();
        o.clock = [t = time] { return t; };
        MakeApp(o);
        ui_->answers = {answer};
        EXPECT_EQ(Start({}), goesOn) << time;
        // A count of 1 in the second round as well relies on MakeApp giving each round a new
        // journal.
        EXPECT_EQ(ui_->journal.With("message ").size(), time <= 0 ? 1u : 0u) << time;
        if (time <= 0) {
            EXPECT_EQ(ui_->journal.With("message ")[0], Msg(18265));
        }
        app_->ExitInstance();
    }
}

TEST_F(StartupTest, ATemplateOrMainWindowThatCannotBeMadeEndsTheStart) {
    MakeApp();
    ui_->failTemplates = true;
    EXPECT_FALSE(Start({}));
    EXPECT_EQ(ui_->journal.With("template").size(), 1u);
    app_->ExitInstance();
    MakeApp();
    ui_->failMainWindow = true;
    EXPECT_FALSE(Start({}));
    EXPECT_TRUE(ui_->journal.With("show").empty());
    app_->ExitInstance();
}

TEST_F(StartupTest, EmbeddingAndAutomationStartWithoutShowingAnything) {
    std::ofstream(root_ + "/home/x.kvl") << "";
    // A window saved from the last run, which an ordinary start would open again. The check for
    // "open" below thus covers both this entry and the name on the command line.
    WriteUser("Show", "File1", Text("1,0,0,10,10,0,0," + root_ + "/home/x.kvl"));
    for (const char* sw : {"/Embedding", "/Automation"}) {
        MakeApp();
        ASSERT_TRUE(Start({sw, "/r", "m.mac", (root_ + "/home/x.kvl").c_str()}));
        EXPECT_TRUE(ui_->journal.With("show").empty()) << sw;
        EXPECT_TRUE(ui_->journal.With("open").empty()) << sw;
        EXPECT_TRUE(app_->m_strStartupMacro.empty()) << sw;
        EXPECT_FALSE(app_->m_bUserCtrl);
        app_->ExitInstance();
    }
}

TEST_F(StartupTest, AMacroOnTheCommandLineStartsAtTheFirstIdleCountTwoInTheMacroFolder) {
    MakeApp();
    ASSERT_TRUE(Start({"/b", "login.mac"}));
    EXPECT_EQ(app_->m_strStartupMacro, Docs() + "Macro/login.mac");
    EXPECT_TRUE(app_->m_bExitAfterMacro);
    EXPECT_TRUE(ui_->journal.With("start macro").empty());
    Idle(0, 2);
    EXPECT_EQ(ui_->journal.With("start macro"),
              std::vector<std::string>{"start macro " + Docs() + "Macro/login.mac"});
    EXPECT_TRUE(app_->m_strStartupMacro.empty());
    // The second round reaches count 2 again; the cleared m_strStartupMacro is what keeps the
    // macro from starting twice.
    Idle(0, 2);
    EXPECT_EQ(ui_->journal.With("start macro").size(), 1u);
    app_->ExitInstance();
}

TEST_F(StartupTest, ADocumentNameOpensInTheFolderOfItsKind) {
    MakeApp();
    std::filesystem::create_directories(Docs() + "Kvl");
    std::ofstream(Docs() + "Kvl/host.kvl") << "";
    ASSERT_TRUE(Start({"host.kvl"}));
    EXPECT_EQ(ui_->journal.With("open"), std::vector<std::string>{"open " + Docs() + "Kvl/host.kvl"});
    EXPECT_EQ(ui_->Template(DOCKIND_TERMINAL).docs.size(), 1u);
    // Opened again: the open document comes to the front instead.
    EXPECT_EQ(app_->OpenDocumentFile("host.kvl"), ui_->Template(DOCKIND_TERMINAL).docs[0].get());
    // The bare name has to be resolved to the full path first, as the template compares whole
    // paths; otherwise "host.kvl" would not match the open document.
    EXPECT_EQ(ui_->journal.With("activate"), std::vector<std::string>{"activate host.kvl"});
    AppDocTemplate* t = nullptr;
    EXPECT_NE(app_->FindOpenDocument("host.kvl", &t), nullptr);
    EXPECT_EQ(t, app_->m_pTermTemplate);
    EXPECT_EQ(app_->FindOpenDocument("other.kvl", &t), nullptr);
    EXPECT_EQ(t, nullptr);
    app_->ExitInstance();
}

TEST_F(StartupTest, ALoadedLogRedrawsTheLogsOfItsPathWithLettersOfEitherCaseButKanaExactly) {
    MakeApp();
    ASSERT_TRUE(Start({}));
    // 0x83 0x41 and 0x83 0x61 are two katakana whose second bytes read as "A" and "a".
    StandInTemplate& logs = ui_->Template(DOCKIND_LOG);
    // Plain ASCII folding byte by byte would turn 0x41 into 0x61 and make c and d the same file.
    // Entry e has the searched name only as its beginning, and f has a matching path but belongs
    // to the text template; neither may be redrawn.
    logs.Add("a", "/l/Host.log");
    logs.Add("b", "/l/HOST.LOG");
    logs.Add("c", "/l/\x83\x41.log");
    logs.Add("d", "/l/\x83\x61.log");
    logs.Add("e", "/l/Host.log.1");
    ui_->Template(DOCKIND_TEXT).Add("f", "/l/host.log");
    struct Case {
        std::string path;
        std::vector<std::string> redrawn;
    };
    const Case cases[] = {
        {"/l/host.log", {"views a", "views b"}},
        {"/l/\x83\x41.LOG", {"views c"}},
        {"/l/\x83\x61.Log", {"views d"}},
        {"/l/host.lo", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ui_->journal.Clear();
        app_->RefreshLogViews(c.path);
        EXPECT_EQ(ui_->journal.With("views"), c.redrawn);
    }
    app_->ExitInstance();
}

TEST_F(StartupTest, TheWindowsOfTheLastRunComeBackFromTheLastToTheFirst) {
    // Each FileN value has seven numbers and then the path, which takes the rest of the text,
    // commas included. SplitN belongs to FileN.
    const std::string a = root_ + "/home/a.txt", b = root_ + "/home/b,with,commas.kvl";
    std::ofstream(a) << "";
    std::ofstream(b) << "";
    WriteUser("Show", "File1", Text("1,10,20,300,400,-1,-1," + a));
    WriteUser("Show", "Split1", Text("1,2,3,4,5,6,7,8,9,10,11,12,13"));
    WriteUser("Show", "File2", Text("3,0,0,100,100,5,6," + root_ + "/home/gone.kvl"));
    WriteUser("Show", "Split2", Text("9,9,9,9,9,9,9,9,9,9,9,9,9"));
    WriteUser("Show", "File3", Text("1,1,1,2,2,0,0," + b));
    WriteUser("Show", "File4", Text("1,1,1,2,2,0,0," + a));  // the same file again: a second window
    WriteUser("Show", "File6", Text("1,1,1,2,2,0,0," + b));  // after the gap: not read
    WriteUser("Tool", "ExternalTextEnable", Dword(1));
    MakeApp();
    ASSERT_TRUE(Start({}));
    // File4 opens a.txt and File3 opens `b`. File2 names a missing file and leaves no trace, not
    // even "open failed". File1 is a.txt again, already open, so it gets a second frame and then
    // the layout of Split1.
    EXPECT_EQ(LinesFrom("open"), (std::vector<std::string>{
                                     "open " + a,
                                     "open " + b,
                                     "new frame a.txt",
                                     "layout 1 2 3 4 5 6 7 8 9 10 11 12 13",
                                     "tool-bar kind",
                                 }));
    // File1 is handled last, so its placement is the one left here: 1, 10, 20, 300, 400, -1, -1
    // gives showCmd 1, right 300 and minX -1.
    EXPECT_EQ(g_RestorePlacement.showCmd, 1);
    EXPECT_EQ(g_RestorePlacement.right, 300);
    EXPECT_EQ(g_RestorePlacement.minX, -1);
    EXPECT_EQ(g_nLayoutState, 0);
    // The external program's setting is back once the windows are open.
    EXPECT_TRUE(app_->m_bToolEnable[TOOL_TEXT]);
    // The section is gone, missing files and all.
    EXPECT_FALSE(OnDisk("Show", "File1"));
    EXPECT_FALSE(OnDisk("Show", "File6"));
    app_->ExitInstance();
}

TEST_F(StartupTest, SwitchNOrNoAutoLoadKeepsTheLastRunsWindowsClosed) {
    const std::string a = root_ + "/home/a.txt";
    std::ofstream(a) << "";
    WriteUser("Show", "File1", Text("1,0,0,1,1,0,0," + a));
    MakeApp();
    ASSERT_TRUE(Start({"/n"}));
    EXPECT_TRUE(ui_->journal.With("open").empty());
    EXPECT_EQ(g_nLayoutState, -1);
    app_->ExitInstance();
    WriteUser("Prompt", "AutoLoad", Dword(0));
    MakeApp();
    ASSERT_TRUE(Start({}));
    EXPECT_TRUE(ui_->journal.With("open").empty());
    app_->ExitInstance();
}

TEST_F(StartupTest, AHostileNameHandedOverOpensAsItIs) {
    MakeApp();
    ASSERT_TRUE(Start({}));
    // Put between quotes unescaped, this name would end its command early and begin a second one
    // for b.kvl. FormatRemoteCommand and the parser have to carry it through as one argument.
    const std::string name = root_ + "/home/a\")][open(\"" + root_ + "/home/b.kvl";
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream(name) << "";
    auto reply = app_->OnDdeTransaction(Execute(kDdeTopicSystem, FormatRemoteCommand("open", name)));
    EXPECT_TRUE(reply.ack);
    EXPECT_TRUE(ui_->journal.With("open").empty());  // done from the loop, not inside the answer
    ui_->loop.ProcessPending();
    EXPECT_EQ(ui_->journal.With("open"), std::vector<std::string>{"open " + name});

    // Commands that are not whole, or not known on the topic, do nothing at all.
    for (auto [topic, text] :
         {std::pair{kDdeTopicSystem, "[open(\"/x\")][print(\"/y\")]"},
          std::pair{kDdeTopicSystem, "[open(\"/x\""}, std::pair{kDdeTopicSystem, "[macro(\"/m.mac\")]"},
          std::pair{kDdeTopicInstance, "[open(\"/x\")]"},
          std::pair{kDdeTopicSystem, "[open(\"/x\", \"/y\")]"}}) {
        // A valid part does not save the rest: in the first text "open" is known but "print" is
        // not, and /x stays closed. In the third and fourth each command is known, but on the
        // other topic.
        EXPECT_FALSE(app_->OnDdeTransaction(Execute(topic, text)).ack) << text;
    }
    // Since opening is deferred, the loop has to run once more before the unchanged count proves
    // anything.
    ui_->loop.ProcessPending();
    EXPECT_EQ(ui_->journal.With("open").size(), 1u);
    EXPECT_EQ(app_->PendingRemoteMacros(), 0u);
    app_->ExitInstance();
}

TEST_F(StartupTest, EveryHandedOverMacroRunsOrIsRefusedWithAMessage) {
    MakeApp();
    ui_->macrosKeepRunning = true;
    ASSERT_TRUE(Start({}));
    // Two second starts before this instance reaches idle count 100.
    EXPECT_TRUE(
        app_->OnDdeTransaction(Execute(kDdeTopicInstance, FormatRemoteCommand("macro", "one.mac"))).ack);
    EXPECT_TRUE(
        app_->OnDdeTransaction(Execute(kDdeTopicInstance, FormatRemoteCommand("macro", "/m/two.mac"))).ack);
    EXPECT_EQ(app_->PendingRemoteMacros(), 2u);
    // The queue is looked at when the count reaches 100, so 99 leaves both macros waiting.
    Idle(0, 99);
    EXPECT_TRUE(ui_->journal.With("start macro").empty());
    app_->OnIdle(100);
    EXPECT_EQ(ui_->journal.With("start macro"),
              std::vector<std::string>{"start macro " + Docs() + "Macro/one.mac"});
    // The next burst comes by itself, and finds the first macro still running.
    EXPECT_GT(ui_->loop.ProcessPending(), 0);
    // This burst takes the second macro; as one.mac is still marked as running, two.mac is refused
    // with a message and leaves the queue instead of waiting on.
    Idle(0, 100);
    EXPECT_EQ(ui_->journal.With("start macro").size(), 1u);
    EXPECT_EQ(ui_->journal.With("message "), std::vector<std::string>{Msg(18401, "/m/two.mac")});
    EXPECT_EQ(app_->PendingRemoteMacros(), 0u);

    // With no macro running the next one starts; the b flag of a second start is never set here.
    ui_->Main().macroRunning = false;
    app_->OnDdeTransaction(Execute(kDdeTopicInstance, FormatRemoteCommand("macro", "/m/three.mac")));
    Idle(0, 100);
    EXPECT_EQ(ui_->journal.With("start macro").back(), "start macro /m/three.mac");
    EXPECT_FALSE(app_->m_bExitAfterMacro);
    app_->ExitInstance();
}

TEST_F(StartupTest, MoreHandedOverMacrosThanCanWaitAreRefusedAtOnce) {
    MakeApp();
    ASSERT_TRUE(Start({}));
    // No idle call is made in this test, so nothing leaves the queue: the first
    // kMaxPendingRemoteMacros stay and the last two are refused.
    for (std::size_t i = 0; i < CKvlApp::kMaxPendingRemoteMacros + 2; ++i)
        app_->OnDdeTransaction(
            Execute(kDdeTopicInstance, FormatRemoteCommand("macro", "/m" + std::to_string(i))));
    EXPECT_EQ(app_->PendingRemoteMacros(), CKvlApp::kMaxPendingRemoteMacros);
    ui_->loop.ProcessPending();
    EXPECT_EQ(ui_->journal.With("message ").size(), 2u);
    app_->ExitInstance();
}

TEST_F(StartupTest, TheOpenDocumentQuestionIsAnsweredForShownInstancesOnly) {
    MakeApp();
    ASSERT_TRUE(Start({}));
    const std::string path = root_ + "/home/h.kvl";
    std::ofstream(path) << "";
    ASSERT_NE(app_->OpenDocumentFile(path), nullptr);
    Transaction ask;
    ask.kind = TransactionKind::kRequest;
    ask.topic = kDdeTopicInstance;
    ask.item = "FindOpenDocument";
    ask.data = path;
    EXPECT_EQ(app_->OnDdeTransaction(ask).data, "1");
    ask.data = root_ + "/home/other.kvl";
    EXPECT_EQ(app_->OnDdeTransaction(ask).data, "0");
    ask.data = "";
    EXPECT_EQ(app_->OnDdeTransaction(ask).data, "0");
    EXPECT_TRUE(app_->AskOtherInstances(path));
    EXPECT_FALSE(app_->AskOtherInstances(""));
    // Hiding the window changes the answer for a document that is still open.
    ui_->Main().visible = false;
    EXPECT_FALSE(app_->AskOtherInstances(path));
    app_->ExitInstance();
}

TEST_F(StartupTest, ShowTermIsWrittenBackOnlyWhenItChanged) {
    WriteUser("Window", "ShowTerm", Dword(3));
    MakeApp();
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(g_nShowTerm, 3);
    // Another instance writes it meanwhile; this one did not change it and leaves it.
    WriteUser("Window", "ShowTerm", Dword(5));
    // On disk 5, in memory 3 as loaded: writing at exit without comparing would put the 3 back
    // over the other instance's value.
    app_->ExitInstance();
    EXPECT_EQ(OnDisk("Window", "ShowTerm"), Dword(5));
    MakeApp();
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(g_nShowTerm, 5);
    g_nShowTerm = 2;
    app_->ExitInstance();
    EXPECT_EQ(OnDisk("Window", "ShowTerm"), Dword(2));
}

TEST(DialogKeyTest, OnlyAPlainCtrlPageKeyBecomesAPageCommand) {
    struct Case {
        DialogKey key;
        unsigned command;
    };
    // The first two rows are the Windows virtual keys for Page Up and Page Down with only the
    // second flag set. Each later row departs from them in one respect: another flag added, that
    // flag cleared, or the key 0x23 (End), and then 0 means no page command.
    const Case cases[] = {
        {{0x21, false, true, false, false}, 136}, {{0x22, false, true, false, false}, 135},
        {{0x22, true, true, false, false}, 0},    {{0x22, false, true, true, false}, 0},
        {{0x21, false, true, false, true}, 0},    {{0x21, false, false, false, false}, 0},
        {{0x23, false, true, false, false}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DialogPageCommandForKey(c.key), c.command) << c.key.virtualKey;
}

}  // namespace
