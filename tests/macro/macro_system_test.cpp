/*
 * Runs short macro programs against a host that records what it is sent, then compares the result
 * code, the printed text and the log of requests. RunSystem joins context, host and interpreter
 * and takes a program through load, label scan and execution, stopping at the first step that
 * returns nonzero. A message or list box counts as closed at once, because the host sets the
 * context's done event itself; the answer is fetched by a separate request afterwards. Tests of
 * profile files and the registry create a Settings object first, which points the process at a
 * temporary folder until it is destroyed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/macro_registry.h"
#include "base/profile.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_library.h"
#include "tests/macro/macro_run_fixture.h"
#include "tests/support/temp_folder.h"

using namespace macro;

namespace {

// Keeps every request it is sent, answers the boxes as a box closed at once with `button`, and the
// list box's getters from what it was told.
class SystemHost : public CapturingMacroHost {
  public:
    explicit SystemHost(MacroContext* ctx) : ctx_(ctx) {}
    // An entry is logged before the request is answered and ends with a blank, so expected logs
    // end with a blank too. The list box selection is handed back in the numbering it came in.
    int OnMacroRequest(int code, intptr_t argument) override {
        log += std::to_string(code) + ":" + std::to_string(argument) + " ";
        if (code == MRQ_LISTBOX_SELECT) selected = static_cast<int>(argument);
        if (code == MRQ_LISTBOX_GETSELECT) return selected;
        if (code == MRQ_MSGBOX_RESULT || code == MRQ_LISTBOX_RESULT) return button;
        return 0;
    }
    int OnMacroRequestString(int code, std::string_view text) override {
        if (code != MRQ_PRINT) log += std::to_string(code) + ":" + std::string(text) + " ";
        return CapturingMacroHost::OnMacroRequestString(code, text);
    }
    int OnMacroRequestRecord(int code, MacroRequestRecord& r) override {
        // The record is logged before an answer overwrites text[0], so an input box shows its
        // prompt here, as in 105:{0,0,0,p,Kovlin,}, and not the typed answer.
        log += std::to_string(code) + ":{" + std::to_string(r.number[0]) + "," + std::to_string(r.number[1]) + "," +
               std::to_string(r.number[2]) + "," + r.text[0] + "," + r.text[1] + "," + r.text[2] + "} ";
        if (code == MRQ_MSGBOX_SHOW || code == MRQ_LISTBOX_SHOW) {
            // An event still set from an earlier box would end the wait for this one at once, so
            // that state is noted before Set() hides it.
            if (ctx_->hDoneEvent.IsSet()) shown_while_done_set = true;
            ctx_->hDoneEvent.Set();
        }
        if (code == MRQ_INPUTBOX) r.text[0] = answer;
        if (code == MRQ_LISTBOX_GETTEXT) r.text[0] = "item";
        return 0;
    }
    void MessageBeep(int type) override { log += "beep:" + std::to_string(type) + " "; }
    int PlayEventSound(int event) override {
        log += "event:" + std::to_string(event) + " ";
        return 0;
    }
    void PlaySoundFile(std::string_view path) override { log += "wave:" + std::string(path) + " "; }

    MacroContext* ctx_;
    std::string log;
    int selected = 0;
    int button = 6;
    std::string answer = "typed";
    bool shown_while_done_set = false;
};

struct Outcome {
    int result;
    std::string printed;
    std::string log;
};

// A folder is applied by putting a CHDIR line before the program, so relative file names resolve
// there.
Outcome RunSystem(std::string_view program, const std::string& folder = {}) {
    MacroContext ctx;
    SystemHost host(&ctx);
    ctx.host = &host;
    ctx.step_limit = 100000;
    CMacroInterpreter interp(&ctx);
    std::string text = folder.empty() ? std::string(program) : "CHDIR \"" + folder + "\"\n" + std::string(program);
    int counter = 0;
    int r = interp.LoadMacroText("t.mac", text, counter);
    if (r == 0) r = interp.ScanLabels();
    if (r == 0) r = interp.ExecuteProgram();
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns an Outcome.
    EXPECT_FALSE(host.shown_while_done_set) << "a box was shown while hDoneEvent was set";
    return {r, host.printed, host.log};
}

// The process's settings folder and application object, private to one test.
class Settings {
  public:
    // The variable is redirected before CProfileApp is built, and the folders are made one level
    // at a time because mkdir creates no parents.
    Settings() {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        if (had_) saved_ = old;
        setenv("XDG_CONFIG_HOME", (dir_.Path() + "config").c_str(), 1);
        mkdir((dir_.Path() + "config").c_str(), 0700);
        mkdir((dir_.Path() + "config/kovlin").c_str(), 0700);
        app_ = std::make_unique<CProfileApp>(dir_.Path() + "user/", dir_.Path() + "machine/");
        CProfileApp::SetCurrent(app_.get());
    }
    ~Settings() {
        // SetCurrent was given a plain pointer to what app_ owns, so it is cleared before the
        // object is freed.
        CProfileApp::SetCurrent(nullptr);
        app_.reset();
        if (had_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    const kvtest::TempFolder& Dir() const { return dir_; }
    CProfileApp& App() { return *app_; }

  private:
    kvtest::TempFolder dir_{"macrosys"};
    std::unique_ptr<CProfileApp> app_;
    bool had_ = false;
    std::string saved_;
};

}  // namespace

TEST(MacroSystem, MessageBoxesGoThroughTheProgramAndWaitForTheirEnd) {
    // The second box passes 4 + 65536 = 65540 and the log shows 4, so the bits above the low 16 do
    // not reach the host. A title left out becomes Kovlin.
    Outcome out = RunSystem("MSGBOX \"hi\"\n"
                      "PRINT MSGBOX(\"a\", 4 + 65536, \"t\", 10)\n"
                      "PRINT INPUTBOX(\"p\"); INPUTBOX(\"p\", \"T\", \"d\", 5)\n");
    ASSERT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, " 6\ntypedtyped\n");
    EXPECT_EQ(out.log,
              "102:{0,0,0,hi,Kovlin,} 103:0 "
              "102:{4,10,1,a,t,} 103:0 "
              "105:{0,0,0,p,Kovlin,} 105:{5,0,0,p,T,d} ");
}

TEST(MacroSystem, BoxArgumentsOutOfRange) {
    // The cases stand close to the limits: a fourth MSGBOX argument of 2147483646 is accepted,
    // while 2147483647 and -1 are refused. A list box selection counts from 1, so 0 is refused as
    // well as 1025.
    struct Case {
        const char* program;
        int result;
    } cases[] = {
        {"MSGBOX \"a\", 0, \"t\", -1\n", IDS_ARG_OUT_OF_RANGE},
        {"MSGBOX \"a\", 0, \"t\", 2147483647\n", IDS_ARG_OUT_OF_RANGE},
        {"MSGBOX \"a\", 0, \"t\", 2147483646\n", MR_END},
        {"MSGBOX 1\n", IDS_TYPE_MISMATCH},
        {"X = INPUTBOX(\"p\", \"t\", \"d\", -1)\n", IDS_ARG_OUT_OF_RANGE},
        {"LISTBOXBUTTON 9, \"x\"\n", IDS_ARG_OUT_OF_RANGE},
        {"LISTBOXBUTTON 0, \"x\"\n", IDS_ARG_OUT_OF_RANGE},
        {"LISTBOXSELECT = 0\n", IDS_ARG_OUT_OF_RANGE},
        {"LISTBOXSELECT = 1025\n", IDS_ARG_OUT_OF_RANGE},
        {"LISTBOXADD \"a\", 1\n", IDS_TYPE_MISMATCH},
        // A text longer than the program's buffer is refused, not cut.
        {"MSGBOX STRING(256, \"x\")\n", IDS_ARG_OUT_OF_RANGE},
    };
    for (const Case& c : cases) EXPECT_EQ(RunSystem(c.program).result, c.result) << c.program;
}

TEST(MacroSystem, ListBoxRequestsInOrder) {
    // The macro counts buttons and items from 1 and the requests from 0: LISTBOXBUTTON 3 sends 2,
    // LISTBOXSELECT = 2 sends 1, and the 1 read back prints as 2. One LISTBOXADD with two texts
    // sends two requests.
    Outcome out = RunSystem("LISTBOXCREATE\n"
                      "LISTBOXADD \"one\", \"two\"\n"
                      "LISTBOXBUTTON 3, \"Other\"\n"
                      "LISTBOXSELECT = 2\n"
                      "PRINT LISTBOXSELECT; LISTBOXDO(\"title\"); LISTBOXGETTEXT\n");
    ASSERT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, " 2 6item\n");
    EXPECT_EQ(out.log,
              "94:0 95:one 95:two 96:{2,0,0,Other,,} 97:1 98:0 99:{0,0,0,title,Kovlin,} 100:0 "
              "101:{0,0,0,,,} ");
}

TEST(MacroSystem, ABoxTheProgramCannotShowEndsTheRunInsteadOfWaiting) {
    // The capturing host serves no record request: the run fails at once.
    MacroRunOutcome out = RunMacroText("X = MSGBOX(\"a\")\n");
    EXPECT_EQ(out.result, IDS_MACRO_FAILED);
}

TEST(MacroSystem, CancelledBoxAnswers) {
    // Pairs of box type and expected answer. The extra bits do not change the answer: 0x44 gives 7
    // as 4 does, and 0x10001 gives 2 as 1 does.
    const int want[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 2}, {4, 7}, {5, 2}, {0x40 | 4, 7}, {0x10000 | 1, 2}};
    for (const auto& w : want) EXPECT_EQ(MacroCancelledBoxAnswer(w[0]), w[1]) << w[0];
}

TEST(MacroSystem, ProfileFiles) {
    Settings settings;
    const std::string folder = settings.Dir().Path();
    ASSERT_EQ(mkdir((folder + "sub").c_str(), 0700), 0);
    Outcome out = RunSystem("PRINT GETPROFILEINT(\"s\", \"k\", 7); GETPROFILEINT(\"s\", \"k\"); "
                      "GETPROFILESTRING(\"s\", \"k\", \"dflt\"); \"|\"; GETPROFILESTRING(\"s\", \"k\"); \"|\"; INIFILE; \"|\"\n"
                      "WRITEPROFILESTRING \"s\", \"k\", \"-123456789012345678\"\n"
                      "WRITEPROFILEINT \"s\", \"n\", -42\n"
                      "PRINT GETPROFILEINT(\"s\", \"k\", 7); GETPROFILEINT(\"s\", \"n\")\n"
                      "INIFILE = \"sub/own.ini\"\n"
                      "WRITEPROFILESTRING \"a\", \"b\", STRING(255, \"v\") & \"w\"\n"
                      "PRINT LEN(GETPROFILESTRING(\"a\", \"b\")); INIFILE\n",
                      folder);
    EXPECT_EQ(out.result, MR_END);
    // Without a default a missing number reads as 0 and a missing string as empty. An integer read
    // takes the first 15 characters of the value, so -123456789012345678 comes back as
    // -12345678901234.
    EXPECT_EQ(out.printed, " 7 0dflt|||\n-12345678901234-42\n 255sub/own.ini\n");
    // A bare name is the settings folder's; a name with a folder is in the run's folder.
    EXPECT_EQ(kvtest::ReadFileBytes(folder + "config/kovlin/WIN.INI"), "[s]\r\nk=-123456789012345678\r\nn=-42\r\n");
    // The file holds all 256 characters although LEN gave 255: the cut is made on reading, not on
    // writing.
    EXPECT_NE(kvtest::ReadFileBytes(folder + "sub/own.ini").find("b=" + std::string(255, 'v') + "w"), std::string::npos);
}

TEST(MacroSystem, AProfileWriteThatFailsIsTold) {
    Settings settings;
    Outcome out = RunSystem("INIFILE = \"nofolder/x.ini\"\nWRITEPROFILESTRING \"s\", \"k\", \"v\"\n", settings.Dir().Path());
    EXPECT_EQ(out.result, IDS_MACRO_FAILED);
    // The line feed would put [x] on a line of its own, where it reads as a new section, so the
    // write is refused.
    out = RunSystem("WRITEPROFILESTRING \"s\", \"k\", \"a\" & CHR(10) & \"[x]\"\n", settings.Dir().Path());
    EXPECT_EQ(out.result, IDS_MACRO_FAILED);
}

TEST(MacroSystem, TheRegistryOverTheStore) {
    Settings settings;
    // Root -2147483647 is the user's hive. Integers are kept as 32 unsigned bits: -1 reads back as
    // 4294967295, and 65536 * 65536 * 3 + 5 = 12884901893 keeps its low part, 5. A string value
    // read as an integer gives the default.
    Outcome out = RunSystem("R = -2147483647\nK$ = \"Software\\Test\"\n"
                            "SETREGKEYSTR R, K$, \"name\", \"value\"\n"
                            "SETREGKEYINT R, K$, \"n\", -1\n"
                            "SETREGKEYINT R, K$, \"five\", 65536 * 65536 * 3 + 5\n"
                            "PRINT GETREGKEYSTR(R, K$, \"name\"); \"|\"; GETREGKEYSTR(R, K$, \"gone\", \"d\"); \"|\";\n"
                            "PRINT GETREGKEYINT(R, K$, \"n\"); GETREGKEYINT(R, K$, \"five\", 7); "
                            "GETREGKEYINT(R, K$, \"name\", 5); GETREGKEYINT(R, K$, \"gone\", -9); GETREGKEYINT(R, K$, \"gone\")\n");
    EXPECT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, "value|d| 4294967295 5 5-9 0\n");
    platform::RegKey key = settings.App().UserHive().OpenKey("Software\\Test");
    ASSERT_TRUE(key);
    EXPECT_EQ(key.QueryValue("name"), platform::RegValue::String("value"));

    struct Case {
        const char* program;
        int result;
    } cases[] = {
        // The machine-wide store is only read; a root that is none of the two is refused.
        {"SETREGKEYSTR -2147483646, \"Software\\Test\", \"x\", \"y\"\n", IDS_REGISTRY_WRITE_FAILED},
        {"SETREGKEYINT -2147483646, \"Software\\Test\", \"x\", 1\n", IDS_REGISTRY_WRITE_FAILED},
        {"SETREGKEYSTR 0, \"Software\\Test\", \"x\", \"y\"\n", IDS_REGISTRY_WRITE_FAILED},
        {"SETREGKEYSTR -2147483647, \"Software\\Test\", \"x\"\n", IDS_SYNTAX_ERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(RunSystem(c.program).result, c.result) << c.program;
    EXPECT_FALSE(settings.App().MachineHive().OpenKey("Software\\Test"));
}

TEST(MacroSystem, ShellRunsAnArgumentVectorNeverAShell) {
    kvtest::TempFolder dir("macroshell");
    // Through a shell the ";" would end the first command and start a second that makes "second".
    Outcome out = RunSystem("PRINT SHELL(\"touch first;touch second\") > 31\n"
                      "X = SHELL(\"touch ^\"with blank^\" $(touch third)\", 1)\n",
                      dir.Path());
    ASSERT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, "-1\n");
    struct stat st{};
    // The started programs run on after SHELL returns, so their files are polled for, up to 500
    // times 10 ms or five seconds, and the loop ends early once both names are there.
    for (int i = 0; i < 500 && (stat((dir / "first;touch").c_str(), &st) != 0 ||
                                stat((dir / "third)").c_str(), &st) != 0);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stat((dir / "first;touch").c_str(), &st), 0);
    EXPECT_EQ(stat((dir / "second").c_str(), &st), 0);  // the argument after it, as a file name
    EXPECT_EQ(stat((dir / "with blank").c_str(), &st), 0);
    EXPECT_EQ(stat((dir / "$(touch").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "first").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "third").c_str(), &st), 0);

    EXPECT_EQ(RunSystem("X = SHELL(\"kv-no-such-program-here\")\n").result, IDS_CANNOT_START_APP);
    // A command of blanks yields no words, so there is nothing to start.
    EXPECT_EQ(RunSystem("X = SHELL(\"  \")\n").result, IDS_CANNOT_START_APP);
}

TEST(MacroSystem, SoundsNamesAndVersion) {
    // PLAY chooses by type: a number goes out as an event and a string as a wave file, whose
    // relative name is completed with the current folder. BEEP without an argument sends 0.
    Outcome out = RunSystem("BEEP\nBEEP 48\nPLAY 3\nPLAY \"ding.wav\"\nPRINT APPNAME; APPVERSION; APPNAME()\n", "/tmp/");
    ASSERT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, "Kovlin 95 4000Kovlin 95\n");
    EXPECT_EQ(out.log, "beep:0 beep:48 event:3 wave:/tmp/ding.wav ");
    EXPECT_EQ(RunSystem("PLAY 23\n").result, IDS_ARG_OUT_OF_RANGE);
    EXPECT_EQ(RunSystem("PLAY -1\n").result, IDS_ARG_OUT_OF_RANGE);
    EXPECT_EQ(RunSystem("PLAY NOW\n").result, IDS_TYPE_MISMATCH);
    EXPECT_EQ(RunSystem("BEEP \"x\"\n").result, IDS_TYPE_MISMATCH);
}

TEST(MacroSystem, CommandWords) {
    // Quotes group text without ending a word, so x"y z"w is the one word xy zw, and an empty pair
    // makes an empty word where blanks make none. In the last case the byte 0x5C is a backslash in
    // ASCII but here the second half of a two-byte character, and must pass through unchanged.
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a;b|c", {"a;b|c"}},
        {"  ", {}},
        {"\x81\x40 \x83\x5C", {"\x81\x40", "\x83\x5C"}},
    };
    for (const Case& c : cases) EXPECT_EQ(MacroCommandWords(c.line), c.words) << c.line;
}
