// What a macro reads of its bound terminal through the program's host, checked against values worked
// out by hand: the back-scroll lines GETLOGLINE gives, CSRLIN and POS of a TTY terminal (the end of the
// back-scroll text) and of a screen one (the cursor), and DIAL of an access point that does not exist.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/routing/program_line_host.h"
#include "app/routing/program_macro_host.h"
#include "platform/codepage.h"
#include "platform/event_loop_headless.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "tests/support/temp_folder.h"

namespace kvtest {
namespace {

std::string Utf8(std::string_view cp932) { return platform::codepage::ToUtf8(cp932); }

class ValuesWindow : public MacroHostWindow {
  public:
    ValuesWindow(platform::EventLoop& loop, std::string folder) : loop_(loop), folder_(std::move(folder)) {}
    CKvlDoc* ActiveTerminal() override { return nullptr; }
    std::string CompleteMacroPath(std::string_view name) override { return folder_ + std::string(name); }
    void ShowMacroStatus(std::string_view text, int) override { status = Utf8(text); }
    void ShowMacroError(std::string_view) override {}
    void OpenMacroAt(const std::string&, int) override {}
    void MacroStateChanged(bool running, int, const std::string&) override {
        if (!running) loop_.Quit(0);
    }
    void ExitAfterMacro() override {}
    std::string status;

  private:
    platform::EventLoop& loop_;
    std::string folder_;
};

// What the macro prints lands here instead of on the terminal, so that the ring keeps what the test put.
class CollectingLineHost : public ProgramLineHost {
  public:
    using ProgramLineHost::ProgramLineHost;
    void ShowText(CKvlDoc&, const char* text, int count, bool) override {
        shown += std::string(text, static_cast<std::size_t>(count));
    }
    std::string shown;
};

struct Fixture {
    TempFolder folder{"macro_values"};
    platform::HeadlessEventLoop loop;
    CollectingLineHost lines{loop};
    ValuesWindow window{loop, folder.Path()};
    ProgramMacroHost host{loop, window};
    Fixture() { lines.SetMacroHost(&host); }
    ~Fixture() { lines.SetMacroHost(nullptr); }

    // Runs the macro on the terminal; what it printed, with CR as "|".
    std::string Run(CKvlDoc& doc, const std::string& macro) {
        WriteFileBytes(folder / "v.mac", macro);
        lines.shown.clear();
        EXPECT_TRUE(host.StartMacro("v.mac", false, &doc));
        loop.Run();
        std::string out = lines.shown;
        for (char& c : out)
            if (c == '\r') c = '|';
        return out;
    }
};

// The ring's lines, as the receive path leaves them: each line after the first starts a new ring line.
void FillRing(CKvlDoc& doc, const std::vector<std::string>& ringLines) {
    TermScreen& screen = doc.Screen();
    for (std::size_t i = 0; i < ringLines.size(); ++i) {
        if (i > 0) screen.NewRingLine();
        for (char c : ringLines[i]) screen.PutRingByte(c);
    }
}

}  // namespace

TEST(ProgramMacroTerminalValues, LogLinesAndTheTtyPositionAreTheEndOfTheBackScrollText) {
    const std::string full(80, 'F');
    struct Case {
        const char* what;
        std::vector<std::string> ring;
        const char* macro;
        std::string printed;
    } cases[] = {
        {"one line being written", {"login: gu"},
         "PRINT CSRLIN; POS; \"<\"; GETLOGLINE(0); \">\"\r\n", " 1 10<login: gu>|"},
        {"three lines",
         {"first", "second line", "abcd"},
         "PRINT CSRLIN; POS\r\nPRINT GETLOGLINE(0); \"/\"; GETLOGLINE(1); \"/\"; GETLOGLINE(2); \"/\"; GETLOGLINE(3); \"/\"\r\n",
         " 3 5|abcd/second line/first//|"},
        {"an empty last line after a line end",
         {"prompt>", ""},
         "PRINT CSRLIN; POS; \"<\"; GETLOGLINE(0); \"|\"; GETLOGLINE(1); \">\"\r\n", " 2 1<|prompt>>|"},
        {"a full line is 80 bytes, no more", {full, "x"},
         "PRINT LEN(GETLOGLINE(1)); LEFT$(GETLOGLINE(1), 3); POS\r\n", " 80FFF 2|"},
        {"a line below the last gives nothing", {"only"},
         "PRINT \"<\"; GETLOGLINE(-1); \">\"; \"<\"; GETLOGLINE(1); \">\"\r\n", "<><>|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        CKvlDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        doc.m_nEmulation = EMU_TTY;
        FillRing(doc, c.ring);
        EXPECT_EQ(f.Run(doc, c.macro), c.printed);
        EXPECT_EQ(f.window.status, Utf8(resources::LoadString(16853)));
    }
}

TEST(ProgramMacroTerminalValues, AFullRingCountsItsLastLineAsTheNewest) {
    Fixture f;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.m_nEmulation = EMU_TTY;
    std::vector<std::string> ring;
    // 7203 lines through a ring of 7200: lines 0 to 2 are gone, line 3 is the oldest left.
    for (int i = 0; i < kRingLineCount + 3; ++i) ring.push_back("line " + std::to_string(i));
    FillRing(doc, ring);
    EXPECT_EQ(f.Run(doc, "PRINT CSRLIN; POS\r\nPRINT GETLOGLINE(0); \"/\"; GETLOGLINE(7199); \"/\"; GETLOGLINE(7200); \"/\"\r\n"),
              " 7200 10|line 7202/line 3//|");
}

TEST(ProgramMacroTerminalValues, AScreenTerminalTellsItsCursorNotTheRing) {
    Fixture f;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(doc.IsScreenEmulation());
    FillRing(doc, {"ring 0", "ring 1 is long"});
    doc.Emulator().LocateCursor(Row(4), Col(16));
    EXPECT_EQ(f.Run(doc, "PRINT CSRLIN; POS\r\nLOCATE 2, 3\r\nPRINT CSRLIN; POS; GETLOGLINE(1)\r\n"),
              " 5 17| 2 3ring 0|");
    // In TTY, LOCATE moves nothing: the position stays the end of the back-scroll text.
    CKvlDoc tty;
    ASSERT_TRUE(tty.OnNewDocument());
    tty.m_nEmulation = EMU_TTY;
    FillRing(tty, {"abc"});
    EXPECT_EQ(f.Run(tty, "LOCATE 10, 10\r\nPRINT CSRLIN; POS\r\n"), " 1 4|");
}

TEST(ProgramMacroTerminalValues, DialOfAnAccessPointThatDoesNotExistFailsAtOnce) {
    Fixture f;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.m_astrApHost[0] = "host.example";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.Run(doc, "DIAL 9\r\nPRINT \"not reached\"\r\n"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(f.window.status, Utf8(f.folder / "v.mac" + "(1): " + std::string(resources::LoadString(17930))));
    EXPECT_FALSE(doc.m_bBusy);
}

}  // namespace kvtest
