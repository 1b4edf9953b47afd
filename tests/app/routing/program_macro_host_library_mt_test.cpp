// What the program's macro host answers for the macro library: folders and document requests through
// the window, the boxes (whose windows are not built) as boxes closed without a choice, and sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/routing/program_macro_host.h"
#include "macro/macro_library.h"
#include "platform/event_loop_headless.h"
#include "tests/support/temp_folder.h"

namespace kvtest {
namespace {

// Runs short macro programs on a real macro host and compares what they print to a file with
// expected text. A stub window answers the host's folder, document and sound requests and records
// them as strings, while the headless loop turns until the window hears that the run has ended.
// Each test builds its own run, so no recorded text carries over.
class LibraryWindow : public MacroHostWindow {
  public:
    explicit LibraryWindow(platform::EventLoop& loop) : loop_(loop) {}
    CKvlDoc* ActiveTerminal() override { return nullptr; }
    std::string CompleteMacroPath(std::string_view name) override { return std::string(name); }
    void ShowMacroStatus(std::string_view text, int) override { status = std::string(text); }
    void ShowMacroError(std::string_view) override {}
    void OpenMacroAt(const std::string&, int) override {}
    void MacroStateChanged(bool running, int, const std::string&) override {
        // Ends the loop once the run is over; without it Go would never return from loop.Run().
        if (!running) loop_.Quit(0);
    }
    void ExitAfterMacro() override {}
    std::string MacroFolder(int request) override {
        if (request == macro::MRQ_GET_KVLPATH) return "/kvl/";
        if (request == macro::MRQ_GET_APPPATH) return "/app/";
        // Any other folder request gets 300 characters, more than the host's buffer takes.
        return std::string(300, 'x');
    }
    int MacroDocumentRequest(int code, std::string_view path, int kind) override {
        documents += std::to_string(code) + ":" + std::string(path) + ":" + std::to_string(kind) + " ";
        // A nonzero answer fails the statement, so FILENEW 2 stops the run while FILENEW 1 passes.
        return code == macro::MRQ_FILE_NEW && kind == 2 ? 17929 : 0;
    }
    int PlayMacroSound(int event) override {
        sounds += std::to_string(event) + " ";
        return 0;
    }
    void MacroBeep(int type) override { sounds += "beep" + std::to_string(type) + " "; }

    std::string status, documents, sounds;

  private:
    platform::EventLoop& loop_;
};

// The window keeps a reference to the loop, so the loop is declared before it and outlives it.
struct LibraryRun {
    TempFolder folder{"macro_lib_host"};
    platform::HeadlessEventLoop loop;
    LibraryWindow window{loop};
    ProgramMacroHost host{loop, window};
    std::string Go(const std::string& program) {
        WriteFileBytes(folder / "run.mac", "OPEN \"" + folder.Path() + "out.txt\" FOR OUTPUT AS #1\r\n" + program);
        EXPECT_TRUE(host.StartMacro(folder / "run.mac", false, nullptr));
        loop.Run();
        return ReadFileBytes(folder / "out.txt");
    }
};

TEST(ProgramMacroHostLibraryTest, BoxesAreAnsweredAsClosedWithoutAChoice) {
    LibraryRun run;
    std::string out = run.Go(
        "PRINT #1, MSGBOX(\"a\", 4); MSGBOX(\"b\"); MSGBOX(\"c\", 1 + 65536, \"t\", 5); MSGBOX(\"d\", 2)\r\n"
        "MSGBOX \"e\"\r\n"
        "PRINT #1, INPUTBOX(\"p\", \"t\", \"default\", 3) & \"|\"\r\n"
        "LISTBOXCREATE\r\nLISTBOXADD \"x\", \"y\"\r\nLISTBOXBUTTON 3, \"z\"\r\nLISTBOXSELECT = 2\r\n"
        "PRINT #1, LISTBOXSELECT; LISTBOXDO(\"t\"); LISTBOXGETTEXT & \"|\"\r\n"
        "LISTBOXCREATE\r\nPRINT #1, LISTBOXSELECT\r\n");
    // INPUTBOX gives an empty string, not its default. LISTBOXDO returns the selection of 2 set
    // earlier but no text, and a new LISTBOXCREATE puts the selection back to 1.
    EXPECT_EQ(out, " 7 1 2 3\r\n|\r\n 2 2|\r\n 1\r\n");
    EXPECT_TRUE(run.host.Context().hDoneEvent.IsSet());
}

TEST(ProgramMacroHostLibraryTest, FoldersDocumentsAndSounds) {
    LibraryRun run;
    std::string out = run.Go(
        "PRINT #1, KVLPATH; \",\"; APPPATH\r\n"
        "FILEOPEN \"/abs/doc.txt\"\r\nFILESAVE \"/abs/doc.txt\"\r\nFILECLOSE \"/abs/doc.txt\"\r\n"
        "FILENEW 1\r\nFILESAVEALL\r\nPLAY 5\r\nBEEP 16\r\nPLAY \"/nonexistent/x.wav\"\r\n"
        "CLOSE\r\nFILENEW 2\r\n");
    // The window's folders end in a slash, which the macro does not see.
    EXPECT_EQ(out, "/kvl,/app\r\n");
    EXPECT_EQ(run.window.documents, "33:/abs/doc.txt:0 31:/abs/doc.txt:0 32:/abs/doc.txt:0 34::1 119::0 34::2 ");
    // PLAY with a path never reaches PlayMacroSound, and the missing file does not stop the run.
    EXPECT_EQ(run.window.sounds, "5 beep16 ");
    // A kind the program cannot make fails the run where it stands.
    EXPECT_NE(run.window.status.find("(12): "), std::string::npos);
}

TEST(ProgramMacroHostLibraryTest, AFolderTooLongForTheBufferFailsTheRun) {
    LibraryRun run;
    std::string out = run.Go("PRINT #1, TEXTPATH\r\n");
    EXPECT_EQ(out, "");
    EXPECT_NE(run.window.status.find("(2): "), std::string::npos);
}

}  // namespace
}  // namespace kvtest
