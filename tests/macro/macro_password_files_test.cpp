// A run that may not use the password reads no terminal file that holds one: not through a channel, not
// by copying or appending it, not as a profile. The files are real ones of the terminal's own writer
// (and of the older format); ordinary files, terminal files without a password and runs of a program
// started with /AllowPassword are not held back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "macro/macro_interpreter.h"
#include "macro/macro_library.h"
#include "platform/fs.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_file.h"
#include "tests/macro/macro_run_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/terminal_file_fixtures.h"
#include "tools/macrorun/macrorun_host.h"

using namespace macro;

namespace {

class PasswordHost : public CapturingMacroHost {
  public:
    bool PasswordAllowed() override { return allowed; }
    bool FileHoldsPassword(platform::File& file) override {
        ++checks;
        if (checks == swap_at && swap) swap();
        return TerminalFileHoldsPassword(file);
    }
    bool allowed = false;
    int checks = 0;
    // Run as the check with this number begins: what another process could do to a path meanwhile.
    int swap_at = 0;
    std::function<void()> swap;
};

std::string TerminalFile(const std::string& password) {
    auto doc = std::make_unique<CKvlDoc>();
    EXPECT_TRUE(doc->OnNewDocument());
    doc->m_strPassword = password;
    doc->m_strUserId = "someone";
    doc->SeedPasswordFiller();
    platform::ArchiveWriter out;
    doc->Serialize(out);
    return out.Bytes();
}

class MacroPasswordFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        term = TerminalFile("secret");
        kvtest::OldFile old;
        oldTerm = old.Bytes();
        Reset();
    }

    // Every case starts from the same files.
    void Reset() {
        for (const char* name : {"copy.bin", "notes.txt"}) platform::fs::RemoveFile(dir / name);
        kvtest::WriteFileBytes(dir / "term.kvl", term);
        kvtest::WriteFileBytes(dir / "old.kvl", oldTerm);
        kvtest::WriteFileBytes(dir / "open.kvl", TerminalFile(""));
        kvtest::WriteFileBytes(dir / "plain.txt", kPlain);
        std::filesystem::remove(dir / "link.kvl");
        std::filesystem::create_symlink("term.kvl", dir / "link.kvl");
    }

    MacroRunOutcome Run(const std::string& program, bool allowed) {
        PasswordHost host;
        host.allowed = allowed;
        return Run(program, host);
    }

    MacroRunOutcome Run(const std::string& program, PasswordHost& host) {
        MacroContext ctx;
        ctx.host = &host;
        ctx.step_limit = 100000;
        CMacroInterpreter interp(&ctx);
        const std::string text = "CHDIR \"" + dir.Path() + "\"\n" + program;
        int counter = 0;
        MacroRunOutcome out;
        out.result = interp.LoadMacroText("test.mac", text, counter);
        if (out.result == 0) out.result = interp.ScanLabels();
        if (out.result == 0) out.result = interp.ExecuteProgram();
        out.printed = host.printed;
        return out;
    }

    static constexpr const char* kPlain = "plain text\r\n";
    kvtest::TempFolder dir{"macropw"};
    std::string term;
    std::string oldTerm;
};

}  // namespace

TEST_F(MacroPasswordFiles, EveryWayOfReadingATerminalFilesPasswordIsRefused) {
    struct Case {
        const char* program;
        int allowed_result;  // with /AllowPassword
        const char* kept;    // where the terminal file is afterwards
    } cases[] = {
        {"OPEN \"term.kvl\" FOR INPUT AS #1\nLINE INPUT #1, A$\n", MR_END, "term.kvl"},
        {"OPEN \"term.kvl\" FOR INPUT AS #1\nINPUT #1, A$\n", MR_END, "term.kvl"},
        {"OPEN \"term.kvl\" FOR INPUT ACCESS READ AS #1\nA$ = INPUTB(255, #1)\n", MR_END, "term.kvl"},
        {"N = OPEN(\"term.kvl\" FOR INPUT)\nA$ = INPUT(8, N)\n", MR_END, "term.kvl"},
        {"N = OPEN(\"term.kvl\" FOR APPEND ACCESS READ WRITE)\n", MR_END, "term.kvl"},
        {"OPEN \"term.kvl\" FOR APPEND AS #2\nSEEK #2, 1\nA$ = INPUTB(8, 2)\n", MR_END, "term.kvl"},
        // A channel that only writes could spoil the header and make the rest readable.
        {"OPEN \"term.kvl\" FOR INPUT ACCESS WRITE AS #3\n", MR_END, "term.kvl"},
        {"OPEN \"term.kvl\" FOR APPEND ACCESS WRITE AS #3\n", MR_END, "term.kvl"},
        {"FILECOPY \"term.kvl\", \"copy.bin\"\n", MR_END, "term.kvl"},
        {"FILEAPPEND \"term.kvl\", \"plain.txt\"\n", MR_END, "term.kvl"},
        {"FILEAPPEND \"plain.txt\", \"term.kvl\"\n", MR_END, "term.kvl"},
        // A link is the file it leads to.
        {"FILEAPPEND \"plain.txt\", \"link.kvl\"\n", MR_END, "term.kvl"},
        {"OPEN \"link.kvl\" FOR APPEND ACCESS WRITE AS #3\n", MR_END, "term.kvl"},
        // The refusal comes before anything else the statement would have failed on.
        {"FILEAPPEND \"term.kvl\", \"missing.txt\"\n", IDS_MACRO_FAILED, "term.kvl"},
        {"OPEN \"term.kvl\" FOR INPUT AS #1\nOPEN \"plain.txt\" FOR INPUT AS #1\n", IDS_FILE_ALREADY_OPEN,
         "term.kvl"},
        {"INIFILE = \"./term.kvl\"\nA$ = GETPROFILESTRING(\"s\", \"k\")\n", MR_END, "term.kvl"},
        {"INIFILE = \"./term.kvl\"\nA = GETPROFILEINT(\"s\", \"k\", 3)\n", MR_END, "term.kvl"},
        {"INIFILE = \"./term.kvl\"\nWRITEPROFILESTRING \"s\", \"k\", \"v\"\n", MR_END, "term.kvl"},
        // What the file holds counts, not its name.
        {"FILERENAME \"term.kvl\", \"notes.txt\"\nOPEN \"notes.txt\" FOR INPUT AS #1\n", MR_END, "notes.txt"},
        {"OPEN \"old.kvl\" FOR INPUT AS #1\nLINE INPUT #1, A$\n", MR_END, "old.kvl"},
        {"FILECOPY \"old.kvl\", \"copy.bin\"\n", MR_END, "old.kvl"},
    };
    for (const Case& c : cases) {
        Reset();
        const MacroRunOutcome refused = Run(c.program, false);
        EXPECT_EQ(refused.result, IDS_PASSWORD_FORBIDDEN) << c.program;
        // Nothing of the file went anywhere, and the file itself is as it was.
        EXPECT_FALSE(platform::fs::Exists(dir / "copy.bin")) << c.program;
        EXPECT_EQ(kvtest::ReadFileBytes(dir / "plain.txt"), kPlain) << c.program;
        const std::string kept = kvtest::ReadFileBytes(dir / c.kept);
        EXPECT_EQ(kept, std::string(c.kept) == "old.kvl" ? oldTerm : term) << c.program;

        Reset();
        EXPECT_EQ(Run(c.program, true).result, c.allowed_result) << c.program << " with the password allowed";
    }
}

TEST_F(MacroPasswordFiles, TheRefusalIsTheOneOfThePasswordProperty) {
    const MacroRunOutcome out = Run("OPEN \"term.kvl\" FOR INPUT AS #1\n", false);
    ASSERT_EQ(out.result, IDS_PASSWORD_FORBIDDEN);
    EXPECT_NE(MacroFinishedText(out.result, "test.mac", 1).find("Password"), std::string::npos);
}

TEST_F(MacroPasswordFiles, OrdinaryFilesAndTerminalFilesWithoutAPasswordAreRead) {
    struct Case {
        const char* program;
        const char* printed;
    } cases[] = {
        {"OPEN \"plain.txt\" FOR INPUT AS #1\nLINE INPUT #1, A$\nPRINT A$\n", "plain text\n"},
        {"N = OPEN(\"plain.txt\" FOR APPEND)\nSEEK #N, 1\nPRINT INPUTB(5, N)\n", "plain\n"},
        {"FILECOPY \"plain.txt\", \"copy.bin\"\nPRINT FILELEN(\"copy.bin\")\n", " 12\n"},
        {"FILEAPPEND \"plain.txt\", \"open.kvl\"\nPRINT \"ok\"\n", "ok\n"},
        {"OPEN \"open.kvl\" FOR INPUT AS #1\nPRINT LEN(INPUTB(8, 1))\n", " 8\n"},
        {"INIFILE = \"./plain.txt\"\nPRINT GETPROFILESTRING(\"s\", \"k\", \"none\")\n", "none\n"},
        // OUTPUT empties the file before anything could be read from it.
        {"OPEN \"term.kvl\" FOR OUTPUT AS #1\nCLOSE #1\nPRINT FILELEN(\"term.kvl\")\n", " 0\n"},
        // What may be listed or measured gives nothing of the password away.
        {"PRINT FILELEN(\"term.kvl\") > 0; GETATTR(\"term.kvl\")\n", "-1 32\n"},
    };
    for (const Case& c : cases) {
        Reset();
        const MacroRunOutcome out = Run(c.program, false);
        EXPECT_EQ(out.result, MR_END) << c.program;
        EXPECT_EQ(out.printed, c.printed) << c.program;
    }
}

TEST_F(MacroPasswordFiles, TheAllowedRunReadsTheFileAsItIs) {
    const MacroRunOutcome out = Run("OPEN \"term.kvl\" FOR INPUT AS #1\nPRINT LOF(1); ASC(INPUTB(1, 1)); INPUTB(1, 1) = CHR$(&HFF)\n", true);
    ASSERT_EQ(out.result, MR_END);
    EXPECT_EQ(out.printed, " " + std::to_string(term.size()) + " 48-1\n");
}

TEST_F(MacroPasswordFiles, MacrorunHoldsTheFilesBackItself) {
    kvtest::WriteFileBytes(dir / "read.mac", "OPEN \"" + dir.Path() + "term.kvl\" FOR INPUT AS #1\nPRINT \"read\"\n");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    MacroContext context;
    EXPECT_EQ(RunMacroFile(dir / "read.mac", out, err, context), IDS_PASSWORD_FORBIDDEN);
    EXPECT_EQ(std::ftell(out), 0);
    std::fclose(out);
    std::fclose(err);
}

TEST_F(MacroPasswordFiles, TheFileAppendedToIsTheFileChecked) {
    // The target is an ordinary file when it is checked; a link to the terminal file takes its place
    // at once. The bytes go to the file that was checked, and the terminal file stays as it was.
    PasswordHost host;
    host.swap_at = 2;  // the source's check, then the target's
    host.swap = [this] {
        std::filesystem::remove(dir / "notes.txt");
        std::filesystem::create_symlink("term.kvl", dir / "notes.txt");
    };
    kvtest::WriteFileBytes(dir / "notes.txt", "notes\r\n");
    const MacroRunOutcome out = Run("FILEAPPEND \"plain.txt\", \"notes.txt\"\n", host);
    EXPECT_EQ(out.result, MR_END);
    EXPECT_EQ(host.checks, 2);
    EXPECT_TRUE(kvtest::ReadFileBytes(dir / "term.kvl") == term) << "the terminal file was appended to";

    // The other way round: the link is what is opened, and an ordinary file put in its place before
    // the check does not let the append through.
    Reset();
    PasswordHost other;
    other.swap_at = 2;
    other.swap = [this] {
        std::filesystem::remove(dir / "link.kvl");
        kvtest::WriteFileBytes(dir / "link.kvl", "notes\r\n");
    };
    EXPECT_EQ(Run("FILEAPPEND \"plain.txt\", \"link.kvl\"\n", other).result, IDS_PASSWORD_FORBIDDEN);
    EXPECT_TRUE(kvtest::ReadFileBytes(dir / "term.kvl") == term) << "the terminal file was appended to";
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "link.kvl"), "notes\r\n");
}
