// The optional libraries as the application object loads them at its first idle moment (the real
// archiver, and ones it must refuse), and the extraction of archives through the archiver: where they
// go, the dialog, the messages, and the programs started around it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/kvl_app.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"
#include "tests/archivers/lzh_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::codepage::FromUtf8;

std::string FolderOf(const char* file) {
    return fs::path(file).parent_path().string() + "/";
}

std::string Text(unsigned id) {
    return std::string(resources::LoadString(id));
}

class LibrariesTest : public AppTestEnv {
  protected:
    // A started application object whose libraries lie in `folder` (the real archiver's by default).
    CKvlApp& Start(std::string folder = FolderOf(KV_UNLHA_LIBRARY)) {
        CKvlApp::Options o = Options();
        o.libraryFolder = std::move(folder);
        MakeApp(std::move(o));
        const char* argv[] = {"kovlin", "/n"};
        EXPECT_TRUE(app_->InitInstance(2, argv));
        app_->m_strExtractDir = {root_ + "/extract/", root_ + "/extract/"};
        app_->m_strReceiveDir = {root_ + "/down/", root_ + "/down/"};
        fs::create_directories(root_ + "/down");
        ui_->journal.Clear();
        return *app_;
    }
    std::vector<std::string> Lines(std::string_view prefix) const { return ui_->journal.With(prefix); }
    std::string Archive(const std::string& name, const std::vector<kvtest::LzhMember>& members) {
        const std::string path = root_ + "/down/" + name;
        std::ofstream(path, std::ios::binary) << kvtest::MakeLzh(members);
        return path;
    }
    // A program named `name` early in PATH that records its arguments, one a line, in `name`.args.
    std::string FakeProgram(const std::string& name) {
        const std::string bin = root_ + "/bin/";
        fs::create_directories(bin);
        std::ofstream(bin + name) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << bin
                                  << name << ".part\" && mv \"" << bin << name << ".part\" \"" << bin << name
                                  << ".args\"\n";
        ::chmod((bin + name).c_str(), 0755);
        ::setenv("PATH", (bin + ":" + savedPath_).c_str(), 1);
        return bin + name + ".args";
    }
    static std::string WaitForFile(const std::string& path) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(path);
            if (in) {
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        AppTestEnv::TearDown();
    }

    const std::string savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
};

TEST_F(LibrariesTest, TheArchiverBesideTheProgramIsLoadedOnceAtIdleCountTwo) {
    CKvlApp& app = Start();
    EXPECT_FALSE(app.CanExtractArchive());
    app.OnIdle(0);
    app.OnIdle(1);
    EXPECT_FALSE(app.m_bLibrariesLoaded);
    app.OnIdle(2);
    EXPECT_TRUE(app.m_bLibrariesLoaded);
    EXPECT_TRUE(app.m_bUnlhaLoaded);
    EXPECT_TRUE(app.CanExtractArchive());
    EXPECT_FALSE(app.m_bIshLoaded);
    EXPECT_FALSE(app.m_bRasLoaded);  // dial-up networking is not there yet
    // Missing libraries are listed only while Prompt LhaDllNotFound is on, which it is not at first.
    EXPECT_TRUE(Lines("dll").empty());
    app.ExitInstance();
    EXPECT_FALSE(app.CanExtractArchive());
}

TEST_F(LibrariesTest, TheLoadSwitchesKeepTheArchiversOutAndNothingIsListedMissing) {
    WriteUser("Load", "unlha", Dword(0));
    WriteUser("Load", "ish", Dword(0));
    WriteUser("Prompt", "LhaDllNotFound", Dword(1));
    CKvlApp& app = Start();
    app.OnIdle(2);
    EXPECT_FALSE(app.m_bUnlhaLoaded);
    EXPECT_FALSE(app.CanExtractArchive());
    EXPECT_TRUE(Lines("dll").empty());
    // The Tools command does nothing while the archiver is not there.
    ui_->archiveFile = root_ + "/down/x.lzh";
    app.OnToolsExtractArchive();
    EXPECT_TRUE(Lines("archive box").empty());
}

TEST_F(LibrariesTest, MissingLibrariesAreListedOncePerStartUntilTheBoxSaysNoMore) {
    struct Case {
        const char* what;
        std::string folder;
        uint32_t loadUnlha;
        std::string listed;
    };
    const Case cases[] = {
        {"both missing", root_ + "/nothing/", 1, "dll not found [UNLHA32.DLL  ISH32.DLL]"},
        {"the archiver there: only ISH is missing", FolderOf(KV_UNLHA_LIBRARY), 1, "dll not found [ISH32.DLL]"},
        {"the archiver switched off", root_ + "/nothing/", 0, "dll not found [ISH32.DLL]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUser("Prompt", "LhaDllNotFound", Dword(1));
        WriteUser("Load", "unlha", Dword(c.loadUnlha));
        CKvlApp& app = Start(c.folder);
        app.OnIdle(2);
        app.OnIdle(2);
        EXPECT_EQ(Lines("dll"), std::vector<std::string>{c.listed});
        EXPECT_TRUE(app.m_bPromptLhaDllNotFound);
        app.ExitInstance();
        EXPECT_EQ(OnDisk("Prompt", "LhaDllNotFound"), Dword(1));
    }
    // The box ticked: not shown again, at this start or the next.
    Start(root_ + "/nothing/");
    ui_->dllNotFoundDontShowAgain = true;
    app_->OnIdle(2);
    EXPECT_EQ(Lines("dll").size(), 1u);
    app_->ExitInstance();
    EXPECT_EQ(OnDisk("Prompt", "LhaDllNotFound"), Dword(0));
    Start(root_ + "/nothing/").OnIdle(2);
    EXPECT_TRUE(Lines("dll").empty());
}

TEST_F(LibrariesTest, AnArchiverTooOldOrWithoutItsVersionIsReportedAndNotUsed) {
    struct Case {
        const char* library;
        std::string shown;
    };
    const Case cases[] = {
        {KV_FAKE_UNLHA_OLD, "dll version UNLHA32.DLL 0.37 0.38"},
        {KV_FAKE_UNLHA_NOVERSION, "dll version UNLHA32.DLL " + FromUtf8("不明") + " 0.38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        WriteUser("Load", "ish", Dword(0));
        CKvlApp& app = Start(FolderOf(c.library));
        app.OnIdle(2);
        EXPECT_EQ(Lines("dll"), std::vector<std::string>{c.shown});
        EXPECT_FALSE(app.m_bUnlhaLoaded);
        EXPECT_FALSE(app.CanExtractArchive());
    }
    EXPECT_EQ(FormatLibraryVersion(100), "1.00");
    EXPECT_EQ(FormatLibraryVersion(1234), "12.34");
}

TEST_F(LibrariesTest, AnArchiveIsExtractedIntoTheExtractFolderUnderItsNameUpToTheFirstDot) {
    CKvlApp& app = Start();
    app.OnIdle(2);
    ASSERT_TRUE(app.m_bUnlhaLoaded);
    const std::string archive = Archive("a.b.lzh", {{.name = "in.txt", .folder = "sub\xff", .data = "data"}});
    bool openFolder = false;
    EXPECT_TRUE(app.ExtractArchive(archive, EXTRACT_SILENT, false, false, false, openFolder));
    const std::string dest = root_ + "/extract/a/";
    std::ifstream in(dest + "sub/in.txt");
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, "data");
    EXPECT_TRUE(fs::exists(archive));  // never deleted here
    EXPECT_EQ(Lines("status"),
              (std::vector<std::string>{"status " + FromUtf8("解凍中: ") + "a.b.lzh => " + dest + " sound -1",
                                        "status " + Text(16848) + " sound 16"}));
    EXPECT_TRUE(Lines("message").empty());
    // RunExtraction with deleting: the archive goes once it was extracted.
    EXPECT_TRUE(app.RunExtraction(archive, "a.b.lzh", root_ + "/again/", true, ARCHIVE_LZH));
    EXPECT_TRUE(fs::exists(root_ + "/again/sub/in.txt"));
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(LibrariesTest, ADamagedArchiveIsReportedAndNothingExtracted) {
    CKvlApp& app = Start();
    app.OnIdle(2);
    const std::string archive = Archive("bad.lzh", {{.name = "x.txt", .data = "xxxx", .badCrc = true}});
    bool openFolder = false;
    // The kind was found, so the extraction counts as done, whatever came of it.
    EXPECT_TRUE(app.ExtractArchive(archive, EXTRACT_SILENT, false, false, false, openFolder));
    EXPECT_EQ(Lines("message"), std::vector<std::string>{"message " + FromUtf8("書庫ファイルが壊れています")});
    EXPECT_FALSE(fs::exists(root_ + "/extract/bad/x.txt"));
    // Without the check, the archiver itself finds the damage: the error message then.
    app.WriteProfileInt("Settings", "CheckArchive", 0);
    ui_->journal.Clear();
    EXPECT_FALSE(app.RunExtraction(archive, "bad.lzh", root_ + "/extract/bad/", false, ARCHIVE_LZH));
    EXPECT_EQ(Lines("message"), std::vector<std::string>{"message " + Text(18239)});
    EXPECT_FALSE(fs::exists(root_ + "/extract/bad/x.txt"));
}

TEST_F(LibrariesTest, AQuoteInTheArchiveNameCannotChangeWhereItIsExtracted) {
    CKvlApp& app = Start();
    app.OnIdle(2);
    // Unquoted, this name would end the archive's argument and make "/.../elsewhere/" the destination.
    const std::string archive = Archive("q\" \"elsewhere\" \"x.lzh", {{.name = "f.txt", .data = "f"}});
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_TRUE(app.RunExtraction(archive, "x", root_ + "/right/", false, ARCHIVE_LZH));
    EXPECT_TRUE(fs::exists(root_ + "/right/f.txt"));
    EXPECT_FALSE(fs::exists("elsewhere"));
    EXPECT_FALSE(fs::exists(root_ + "/down/elsewhere"));
}

TEST_F(LibrariesTest, TheDialogChoosesTheFolderTheToolAndTheFolderWindow) {
    CKvlApp& app = Start();
    app.OnIdle(2);
    const std::string archive = Archive("pkg.lzh", {{.name = "f.txt", .data = "f"}});
    const std::string opened = FakeProgram("xdg-open");
    const std::string scanned = FakeProgram("scan");
    app.m_strToolCommand[TOOL_ANTIVIRUS] = "scan --dir %FILE";
    app.m_bToolEnable[TOOL_ANTIVIRUS] = true;

    // Cancel: nothing.
    ui_->extractAnswers.push_back({.result = 2});
    bool openFolder = true;
    EXPECT_FALSE(app.ExtractArchive(archive, EXTRACT_ASK, false, true, false, openFolder));
    ASSERT_TRUE(ui_->extractShown);
    EXPECT_EQ(ui_->extractShown->name, "pkg.lzh");
    EXPECT_FALSE(ui_->extractShown->selectedText);
    EXPECT_EQ(ui_->extractShown->folder, root_ + "/extract/pkg/");
    EXPECT_TRUE(ui_->extractShown->toolAvailable);
    EXPECT_TRUE(ui_->extractShown->tool);
    EXPECT_TRUE(ui_->extractShown->openFolder);
    EXPECT_FALSE(fs::exists(root_ + "/extract/pkg"));

    // OK with the tool, into another folder, the folder window off: the tool gets the folder as one
    // argument; no window.
    const std::string chosen = root_ + "/my choice";
    ui_->extractAnswers.push_back({.result = 1, .folder = chosen, .tool = true, .openFolder = false});
    EXPECT_TRUE(app.ExtractArchive(archive, EXTRACT_ASK, false, true, false, openFolder));
    EXPECT_FALSE(openFolder);
    EXPECT_TRUE(fs::exists(chosen + "/f.txt"));
    EXPECT_EQ(WaitForFile(scanned), "--dir\n" + chosen + "/\n");
    EXPECT_FALSE(fs::exists(opened));

    // OK without the tool, the folder window on: the folder opens, the tool stays.
    fs::remove(scanned);
    ui_->extractAnswers.push_back({.result = 283, .tool = false, .openFolder = true});
    EXPECT_TRUE(app.ExtractArchive(archive, EXTRACT_ASK, false, true, false, openFolder));
    EXPECT_TRUE(openFolder);
    EXPECT_FALSE(app.m_bToolEnable[TOOL_ANTIVIRUS]);
    EXPECT_EQ(WaitForFile(opened), root_ + "/extract/pkg/\n");
    EXPECT_FALSE(fs::exists(scanned));

    // Selected text: the dialog shows its own label instead of the temporary file's name.
    ui_->extractAnswers.push_back({.result = 2});
    EXPECT_FALSE(app.ExtractArchive(archive, EXTRACT_ASK, true, true, false, openFolder));
    EXPECT_TRUE(ui_->extractShown->selectedText);

    // Without an anti-virus command its box cannot be ticked and is off.
    app.m_strToolCommand[TOOL_ANTIVIRUS].clear();
    app.m_bToolEnable[TOOL_ANTIVIRUS] = true;
    ui_->extractAnswers.push_back({.result = 2});
    app.ExtractArchive(archive, EXTRACT_ASK, false, true, false, openFolder);
    EXPECT_FALSE(ui_->extractShown->toolAvailable);
    EXPECT_FALSE(ui_->extractShown->tool);
}

TEST_F(LibrariesTest, AfterADownloadTheFolderOpensNeverTheDownloadedFile) {
    CKvlApp& app = Start();
    app.OnIdle(2);
    const std::string opened = FakeProgram("xdg-open");
    const std::string file = root_ + "/down/readme.txt";
    std::ofstream(file) << "not an archive";
    bool openFolder = true;
    // The received-archive action "nothing", as a terminal hands a download on.
    EXPECT_FALSE(app.ExtractArchive(file, EXTRACT_NONE, false, false, false, openFolder));
    EXPECT_EQ(WaitForFile(opened), root_ + "/down/\n");
    // A file that is no archive with extraction wanted: the same, without a message (report off).
    fs::remove(opened);
    EXPECT_FALSE(app.ExtractArchive(file, EXTRACT_SILENT, false, false, false, openFolder));
    EXPECT_EQ(WaitForFile(opened), root_ + "/down/\n");
    EXPECT_TRUE(Lines("message").empty());
    // Reported when asked to (the Tools command and dropped files), and nothing opened.
    fs::remove(opened);
    EXPECT_FALSE(app.ExtractArchive(file, EXTRACT_ASK, false, true, false, openFolder));
    EXPECT_EQ(Lines("message"), std::vector<std::string>{"message " + Text(18257)});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(opened));
}

TEST_F(LibrariesTest, TheToolsCommandStartsInTheDownloadFolderAndKeepsTheFilterChoice) {
    WriteUser("Settings", "OpenArcIndex", Dword(2));
    CKvlApp& app = Start();
    app.OnIdle(2);
    const std::string archive = Archive("t.lzh", {{.name = "t.txt", .data = "t"}});
    ui_->archiveFile = archive;
    ui_->archiveFilter = 3;
    ui_->extractAnswers.push_back({.result = 283, .openFolder = false});
    app.OnToolsExtractArchive();
    EXPECT_EQ(Lines("archive box"), std::vector<std::string>{"archive box " + root_ + "/down filter 2"});
    EXPECT_EQ(Lines("extract dialog"),
              std::vector<std::string>{"extract dialog t.lzh -> " + root_ + "/extract/t/"});
    EXPECT_TRUE(fs::exists(root_ + "/extract/t/t.txt"));
    EXPECT_FALSE(app.m_bExtractOpenFolder);  // the dialog's choice is kept
    EXPECT_EQ(app.GetProfileInt("Settings", "OpenArcIndex", 0), 3);
}

TEST_F(LibrariesTest, TheAdministrationToolLiesBesideTheProgram) {
    CKvlApp& app = Start();
    const std::string path = app.BuildAdminToolPath();
    EXPECT_EQ(path, platform::fs::ProgramFolder().path + "kvadmin");
}

}  // namespace
