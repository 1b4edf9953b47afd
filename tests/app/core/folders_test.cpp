/*
 * Checks which folder set the program uses, how it completes file names from that set, and how one
 * folder text is accepted, created or refused. Settings go to disk before the app is built;
 * SetupFolders then leaves the chosen set in m_nDirSet, and the path builders read that element of
 * each folder pair. The folder check tests call CheckFolder directly, with scripted answers and
 * space queries, and read the messages it showed from the journal.
 */
#include <sys/stat.h>

#include <cstring>

#include "app/core/check_folder.h"
#include "app/core/kvl_app.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Covers the whole set-up through the app object, whereas FolderCheckTest below calls the check
// for one folder at a time.
class FoldersTest : public AppTestEnv {
  protected:
    // Ends in a slash because the tests append subfolder names directly.
    std::string Docs() const { return root_ + "/home/Documents/Kovlin/"; }
};

TEST_F(FoldersTest, ThePerUserSetLiesUnderTheDocumentsFolderAndIsCreated) {
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    // The value is an index into every folder pair: 0 takes the per-user path, 1 the machine-wide
    // one.
    EXPECT_EQ(app.m_nDirSet, 0);
    const std::pair<const FolderPair*, const char*> expected[] = {
        {&app.m_strTermDir, "Kvl/"},     {&app.m_strTextDir, "Text/"},       {&app.m_strSendDir, "Up/"},
        {&app.m_strReceiveDir, "Down/"}, {&app.m_strExtractDir, "Extract/"}, {&app.m_strLogDir, "Log/"},
        {&app.m_strMacroDir, "Macro/"},
    };
    for (auto [pair, name] : expected) {
        EXPECT_EQ((*pair)[0], Docs() + name);
        EXPECT_TRUE(platform::fs::IsFolder((*pair)[0])) << (*pair)[0];
        // The machine-wide set has its defaults under the common documents, untouched.
        EXPECT_EQ((*pair)[1], root_ + "/common/Kovlin/" + std::string(name, std::strlen(name) - 1));
    }
    // Only the set in use is created, so a per-user start must leave no trace under the common
    // documents.
    EXPECT_FALSE(platform::fs::Exists(root_ + "/common/Kovlin"));
    EXPECT_TRUE(ui_->journal.With("message").empty());

    EXPECT_EQ(app.MakeReceivePath("f.bin"), Docs() + "Down/f.bin");
    EXPECT_EQ(app.MakeSendPath("f.bin"), Docs() + "Up/f.bin");
    EXPECT_EQ(app.MakeTextPath("f.txt"), Docs() + "Text/f.txt");
    EXPECT_EQ(app.MakeLogPath("0101.LOG"), Docs() + "Log/0101.LOG");
    EXPECT_EQ(app.MakeMacroPath("m.mac"), Docs() + "Macro/m.mac");
    // An absolute path passes through; only a bare name gets the folder in front.
    EXPECT_EQ(app.MakeMacroPath("/elsewhere/m.mac"), "/elsewhere/m.mac");
}

TEST_F(FoldersTest, TheDocumentsFolderOfTheUserDirsFileIsTheBase) {
    std::filesystem::create_directories(root_ + "/config");
    // Has to exist before SetupFolders runs. $HOME resolves to the test's own home folder, so the
    // result stays below root_.
    std::ofstream(root_ + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    EXPECT_EQ(app.m_strTermDir[0], root_ + "/home/Dokumente/Kovlin/Kvl/");
}

TEST_F(FoldersTest, TheMachineWideSetIsUsedOnlyWhenBothSettingsSayUseIt) {
    struct Case {
        std::optional<uint32_t> user, machine;
        int expected;
    };
    // An absent value falls back to a different default on each side. With nothing stored, the
    // user side gives 1 and the machine side 0, so the result is 0; a machine value of 1 alone is
    // enough to switch.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0},
        {std::nullopt, 1, 1},  // per user the default is 1
        {0, 1, 0},
        {1, std::nullopt, 0},  // machine-wide the default is 0
        {1, 1, 1},
    };
    for (const Case& c : cases) {
        // Each row saves settings at its end. Without removing both trees, that saved value would
        // be read by the next row, and its "absent" case would no longer be absent.
        std::filesystem::remove_all(root_ + "/config");
        std::filesystem::remove_all(root_ + "/machine");
        std::filesystem::create_directories(root_ + "/machine");
        if (c.user) WriteUser("Settings", "UseLocalMachineDir", Dword(*c.user));
        if (c.machine) WriteMachine("Settings", "UseLocalMachineDir", Dword(*c.machine));
        CKvlApp& app = MakeApp();
        app.SetupFolders();
        // In the failure label, 99 stands for a setting that was not written.
        EXPECT_EQ(app.m_nDirSet, c.expected) << c.user.value_or(99) << " " << c.machine.value_or(99);
        // Written back as the set in use: per user set but absent machine-wide gives 0 at exit.
        app.SaveAppSettings();
        EXPECT_EQ(OnDisk("Settings", "UseLocalMachineDir"), Dword(static_cast<uint32_t>(c.expected)));
    }
}

TEST_F(FoldersTest, TheMachineWideSetComesFromTheMachineSettingsAndPathsUseIt) {
    const std::string shared = root_ + "/common/shared";
    // No user value is needed here, since the per-user default already agrees to the machine-wide
    // set.
    WriteMachine("Settings", "UseLocalMachineDir", Dword(1));
    WriteMachine("Directory", "Receive", Text(shared + "/down"));
    WriteUser("Directory", "Receive", Text(root_ + "/home/mine"));
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    ASSERT_EQ(app.m_nDirSet, 1);
    // The added slash shows that this element went through the folder check; the per-user one
    // below keeps its text without a slash.
    EXPECT_EQ(app.m_strReceiveDir[1], shared + "/down/");
    EXPECT_EQ(app.m_strReceiveDir[0], root_ + "/home/mine");  // not the set in use: not checked
    EXPECT_EQ(app.MakeReceivePath("x"), shared + "/down/x");
    EXPECT_TRUE(platform::fs::IsFolder(shared + "/down"));
    // The machine-wide set is never written by the program.
    app.SaveAppSettings();
    // Saving writes back the per-user text unchanged, even though the other set was in use.
    EXPECT_EQ(OnDisk("Directory", "Receive"), Text(root_ + "/home/mine"));
}

TEST_F(FoldersTest, DocumentNamesAreCompletedByTheTextAfterTheirFirstDot) {
    CKvlApp& app = MakeApp();
    app.SetupFolders();
    struct Case {
        const char* name;
        std::string expected;
    };
    // The kind is matched without regard to case, and the name keeps its own spelling. A name with
    // a slash or backslash in it already says where it lies and is left alone.
    const Case cases[] = {
        {"host.kvl", Docs() + "Kvl/host.kvl"},
        {"HOST.KVL", Docs() + "Kvl/HOST.KVL"},
        {"m.Mac", Docs() + "Macro/m.Mac"},
        {"0101.LOG", Docs() + "Log/0101.LOG"},
        {"notes.txt", Docs() + "Text/notes.txt"},
        {"my.host.kvl", "my.host.kvl"},  // ".host.kvl" is no document kind
        {"host", "host"},
        {"data.bin", "data.bin"},
        {"sub/host.kvl", "sub/host.kvl"},
        {"/abs/host.kvl", "/abs/host.kvl"},
        {"dir\\host.kvl", "dir\\host.kvl"},
    };
    for (const Case& c : cases) EXPECT_EQ(app.ResolveDocumentPath(c.name), c.expected) << c.name;
    app.m_strTermDir[0].clear();  // an empty folder leaves the name alone
    EXPECT_EQ(app.ResolveDocumentPath("host.kvl"), "host.kvl");
}

// ---- the folder check -----------------------------------------------------------------------------------

class FolderCheckTest : public AppTestEnv {
  protected:
    bool Check(std::string& folder, int mode, uint32_t limit = 0, VolumeSpaceQuery q = nullptr) {
        // On a first call without an app, the comma expression builds one before ui_ is
        // dereferenced, because the reference passed on needs an existing object.
        return CheckFolder(folder, mode, limit, ui_ ? *ui_ : (MakeApp(), *ui_), q);
    }
    std::vector<std::string> Messages() const { return ui_->journal.With("message "); }
    // Builds the journal line expected for a message: the string with this id, with the argument
    // filled in.
    static std::string Msg(unsigned id, std::string_view arg = {}) {
        return "message " + FormatMessageText(resources::LoadString(id), arg);
    }
};

TEST_F(FolderCheckTest, TextsThatNameNoUsableFolderAreRefusedWithTheirMessage) {
    MakeApp();
    std::filesystem::create_directories(root_ + "/home/file");
    std::ofstream(root_ + "/home/plain") << "x";
    struct Case {
        std::string text;
        unsigned message;
    };
    // None of these can be cured by creating a folder, so every mode refuses them, even the one
    // that creates without asking.
    const Case cases[] = {
        {"", 18214},
        {"relative/folder", 18212},  // not named from the root
        {"C:\\", 18212},             // a drive root means nothing here
        {"/" + std::string(260, 'a'), 18212},
        {root_ + "/home/plain", 18212},  // exists, but no folder
        {"%KV_NO_SUCH_VARIABLE%/x", 18212},
    };
    for (const Case& c : cases) {
        for (int mode : {FOLDER_CHECK_CREATE, FOLDER_CHECK_ASK, FOLDER_CHECK_QUIET}) {
            ui_->journal.Clear();
            std::string folder = c.text;
            EXPECT_FALSE(Check(folder, mode)) << c.text << " mode " << mode;
            // A refused text must come back unchanged, with no slash appended.
            EXPECT_EQ(folder, c.text);
            if (mode == FOLDER_CHECK_QUIET) {
                EXPECT_TRUE(Messages().empty()) << c.text;
            } else {
                ASSERT_EQ(Messages().size(), 1u) << c.text;
                // The message for an empty text has no folder to name, so it is compared without
                // an argument; the other one quotes the text as it was given.
                std::string expected = c.message == 18214
                                           ? "message " + std::string(resources::LoadString(18214))
                                           : Msg(c.message, c.text);
                EXPECT_EQ(Messages()[0], expected);
            }
        }
    }
}

TEST_F(FolderCheckTest, AFolderThatExistsGetsItsSlashAndTheRootStandsAsItIs) {
    MakeApp();
    // The root already ends in its slash and must not become "//".
    std::string root = "/";
    EXPECT_TRUE(Check(root, FOLDER_CHECK_QUIET));
    EXPECT_EQ(root, "/");
    std::string home = root_ + "/home";
    EXPECT_TRUE(Check(home, FOLDER_CHECK_QUIET));
    EXPECT_EQ(home, root_ + "/home/");
    // Checking an accepted folder again must not add a second slash, since the stored text goes
    // through the check at later starts too.
    EXPECT_TRUE(Check(home, FOLDER_CHECK_QUIET));
    EXPECT_EQ(home, root_ + "/home/");
    // Stored as written, the variable kept, with the slash appended.
    ::setenv("KV_TEST_BASE", root_.c_str(), 1);
    std::string viaVariable = "%KV_TEST_BASE%/home";
    EXPECT_TRUE(Check(viaVariable, FOLDER_CHECK_QUIET));
    EXPECT_EQ(viaVariable, "%KV_TEST_BASE%/home/");
    ::unsetenv("KV_TEST_BASE");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FolderCheckTest, AMissingFolderIsCreatedAskedForOrLeftByMode) {
    MakeApp();
    // The parent is missing as well. Quiet mode neither creates nor reports, it just returns
    // false.
    std::string quiet = root_ + "/new/quiet";
    EXPECT_FALSE(Check(quiet, FOLDER_CHECK_QUIET));
    EXPECT_FALSE(platform::fs::Exists(quiet));

    // Four levels are missing here, new, a, b and c, and a single call makes them all.
    std::string silent = root_ + "/new/a/b/c";
    EXPECT_TRUE(Check(silent, FOLDER_CHECK_CREATE));
    EXPECT_TRUE(platform::fs::IsFolder(root_ + "/new/a/b/c"));
    EXPECT_EQ(silent, root_ + "/new/a/b/c/");
    EXPECT_TRUE(Messages().empty());

    std::string refused = root_ + "/new/no";
    // The scripted answer is set before the call because the check asks while it runs.
    ui_->answers = {MessageAnswer::kNo};
    EXPECT_FALSE(Check(refused, FOLDER_CHECK_ASK));
    EXPECT_FALSE(platform::fs::Exists(refused));
    ASSERT_EQ(Messages().size(), 1u);  // the question, and no second message
    EXPECT_EQ(Messages()[0], Msg(18213, refused));

    ui_->journal.Clear();
    // A slash at the end of the input must neither hinder the creation nor be doubled.
    std::string accepted = root_ + "/new/yes/deep/";
    ui_->answers = {MessageAnswer::kYes};
    EXPECT_TRUE(Check(accepted, FOLDER_CHECK_ASK));
    EXPECT_TRUE(platform::fs::IsFolder(accepted));
    EXPECT_EQ(accepted, root_ + "/new/yes/deep/");
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(FolderCheckTest, AFolderThatCannotBeMadeIsReported) {
    MakeApp();
    // A plain file standing where a parent folder is needed makes the creation fail whatever
    // rights the test runs with.
    std::ofstream(root_ + "/blocker") << "x";
    std::string below = root_ + "/blocker/sub";
    EXPECT_FALSE(Check(below, FOLDER_CHECK_CREATE));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], Msg(18212, below));
}

// Stands in for the disk query, so the result doesn't depend on the real disk. The fields are
// whether the space is known, the free bytes and the mount point.
VolumeSpace FiveThousandBytes(std::string_view) {
    return {true, 5000, "/mnt/logs/"};
}
VolumeSpace Plenty(std::string_view) {
    // 5 shifted left by 32 is 21474836480 bytes, or 20 GiB. Its low 32 bits are zero, so a count
    // cut to 32 bits would look like a full disk.
    return {true, uint64_t{5} << 32, "/"};
}
// An empty result is a query without an answer, which must not be taken for zero bytes free.
VolumeSpace Unknown(std::string_view) {
    return {};
}

TEST_F(FolderCheckTest, LowSpaceWarnsInKilobytesAndStillAccepts) {
    MakeApp();
    std::string log = root_ + "/home";
    // 5000 bytes are below the limit of 8192, so a warning appears, yet the folder is still
    // accepted.
    EXPECT_TRUE(Check(log, FOLDER_CHECK_ASK, 8192, FiveThousandBytes));
    ASSERT_EQ(Messages().size(), 1u);
    // 5000 / 1024 is 4.88, shown as 4 because the fraction is dropped. The message names the mount
    // point and not the folder.
    EXPECT_EQ(Messages()[0], "message " + FormatMessageText(resources::LoadString(18296), "/mnt/logs/", "4"));
    // No warning: quiet mode reports nothing; no limit; space above the limit (or above 4 GiB); no
    // answer.
    ui_->journal.Clear();
    EXPECT_TRUE(Check(log, FOLDER_CHECK_QUIET, 8192, FiveThousandBytes));
    EXPECT_TRUE(Check(log, FOLDER_CHECK_ASK, 0, FiveThousandBytes));
    EXPECT_TRUE(Check(log, FOLDER_CHECK_ASK, 4000, FiveThousandBytes));
    EXPECT_TRUE(Check(log, FOLDER_CHECK_ASK, 0xFFFFFFFF, Plenty));
    EXPECT_TRUE(Check(log, FOLDER_CHECK_ASK, 8192, Unknown));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FolderCheckTest, TheRealSpaceQueryNamesTheMountPointOfAFolderStillToBeMade) {
    // None of the three levels exists, so the query has to find its answer from the nearest folder
    // above that does.
    VolumeSpace space = QueryVolumeSpace(root_ + "/not/yet/there");
    ASSERT_TRUE(space.known);
    EXPECT_GT(space.availableBytes, 0u);
    ASSERT_FALSE(space.mountPoint.empty());
    EXPECT_EQ(space.mountPoint.back(), '/');
    // The mount point must be a leading part of the path. The slash is added to root_ so that a
    // mount point equal to root_ itself, which ends in a slash, would match too.
    EXPECT_EQ((root_ + "/").compare(0, space.mountPoint.size(), space.mountPoint), 0) << space.mountPoint;
}

TEST_F(FoldersTest, TheSetUpChecksTheLogFolderTwiceWithTheSpaceLimit) {
    // A log folder that cannot be made: reported in mode 0, then asked for in mode 1.
    std::ofstream(root_ + "/blocker") << "x";
    WriteUser("Directory", "Log", Text(root_ + "/blocker/log"));
    CKvlApp& app = MakeApp();
    // Used in order: OK for the failure report, Yes to the question, and OK for the report that
    // creation failed again.
    ui_->answers = {MessageAnswer::kOk, MessageAnswer::kYes, MessageAnswer::kOk};
    app.SetupFolders();
    auto messages = ui_->journal.With("message ");
    ASSERT_EQ(messages.size(), 3u);
    std::string log = root_ + "/blocker/log";
    EXPECT_EQ(messages[0], "message " + FormatMessageText(resources::LoadString(18212), log));
    EXPECT_EQ(messages[1], "message " + FormatMessageText(resources::LoadString(18213), log));
    EXPECT_EQ(messages[2], "message " + FormatMessageText(resources::LoadString(18212), log));
    // A log folder that fails doesn't keep the macro folder from being made.
    EXPECT_TRUE(platform::fs::IsFolder(app.m_strMacroDir[0]));
}

}  // namespace
