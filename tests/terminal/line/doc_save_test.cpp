// A terminal's file as the program sees it: whether it may close (what owns the line, the question
// before a connected terminal closes, the save question and the Save prompt), saving under its own or a
// chosen name (the suggested name, a read-only file, a store that fails half-way), the title rule and
// the modified flag.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/doc_command_ids.h"
#include "tests/support/child_process.h"
#include "tests/terminal/line/doc_command_support.h"

namespace kvtest {
namespace {

// A terminal whose store writes its first access point's name `copies` times (the terminal file's own
// writer is another's), or fails when told.
class StorableDoc : public CKvlDoc {
  public:
    // The failure is thrown before a single byte is written, so failStore stands for a store that
    // fails at its start. A failure in the middle of the output needs a large `copies` and a limit
    // on the file size instead.
    void Serialize(platform::ArchiveWriter& out) override {
        if (failStore) throw platform::ArchiveError("store failed", 0);
        for (int i = 0; i < copies; ++i) out.WriteString(m_astrApName[0]);
    }
    using CKvlDoc::Serialize;
    bool failStore = false;
    int copies = 1;
};

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so a test that needs to know a file is absent has to ask the file system.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The directory iterator gives entries in no fixed order, so the names are sorted before a test
// compares them with a list. Every entry counts, which is how a leftover temporary file would show
// up.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DocSaveTest : public DocCommandFixture {
  protected:
    std::unique_ptr<CKvlDoc> MakeDocument() override { return std::make_unique<StorableDoc>(); }
    // The base SetUp has to run first: the lines after it use the user_ folder and the doc it
    // provides. Some tests call TearDown and SetUp again in their body to get a new terminal
    // half-way through.
    void SetUp() override {
        DocCommandFixture::SetUp();
        folder = user_ + "files/";
        std::filesystem::create_directories(folder);
        doc->SetTitle("Terminal1");
        doc->m_astrApName[0] = "Office";
        doc->SetFrameTitleHandler([this] { ++titleUpdates; });
    }
    // The cast is unchecked and holds only because MakeDocument above creates a StorableDoc.
    StorableDoc& Doc() { return static_cast<StorableDoc&>(*doc); }
    // The bytes StorableDoc writes for `name`.
    static std::string Stored(const std::string& name) {
        // The expected bytes come from the same ArchiveWriter the store uses, so the tests don't
        // spell out the string format. They match a terminal whose `copies` is 1.
        platform::ArchiveWriter w;
        w.WriteString(name);
        return w.Bytes();
    }

    std::string folder;
    // SetUp doesn't zero this, so a test that expects an exact count sets it to 0 just before the
    // step it measures.
    int titleUpdates = 0;
};

// ---- May the terminal close? ----------------------------------------------------------------------------

TEST_F(DocSaveTest, WhatOwnsTheLineKeepsTheTerminalOpenWithoutAQuestion) {
    // The lambdas capture `this` and look up doc when they are called, so each row acts on the
    // terminal made by the SetUp in the loop, not on the one that existed when the table was
    // built.
    const std::vector<std::pair<const char*, std::function<void()>>> owners = {
        {"transfer", [this] { doc->Line().m_line.bTransfer = true; }},
        {"dial attempt or text send", [this] { doc->m_bBusy = true; }},
        {"modem initialisation", [this] { doc->m_bInitModemRunning = true; }},
        {"dial-up connection", [this] { connect.rasOpen = true; }},
    };
    for (const auto& [what, own] : owners) {
        TearDown();
        SetUp();
        // The dial-up row sets this flag on the fixture, so it is put back before each row to
        // leave one owner at a time.
        connect.rasOpen = false;
        MakeTelnet();
        // With a connected and modified terminal both questions would be due. That neither appears
        // shows that the owner of the line is checked before them.
        doc->SetModifiedFlag(true);
        own();
        EXPECT_FALSE(doc->SaveModified()) << what;
        EXPECT_TRUE(ui.messages.empty()) << what;
        EXPECT_TRUE(ui.saveQuestions.empty()) << what;
        EXPECT_TRUE(doc->IsLineOpen()) << what;
        EXPECT_FALSE(doc->Line().m_line.bCancel.load()) << what;
        EXPECT_TRUE(lines.Entries("hangup").empty()) << what;
    }
    connect.rasOpen = false;
}

TEST_F(DocSaveTest, AConnectedTerminalAsksAndHangsUpBeforeItCloses) {
    MakeTelnet();
    // The steps below share one connection: each needs the line still open, or there would be
    // nothing to ask about.
    lines.hangUpClosesPort = false;
    ui.answers = {MsgResult::No};
    EXPECT_FALSE(doc->SaveModified());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "通信回線が接続されたままのようです。切断してもよろしいですか?");
    EXPECT_EQ(ui.icons[0], MsgIcon::Exclamation);
    EXPECT_TRUE(lines.Entries("hangup").empty());

    // Yes, and the hang-up fails (the user cancelled the disconnecting window).
    lines.hangUpResult = false;
    ui.answers = {MsgResult::Yes};
    EXPECT_FALSE(doc->SaveModified());
    // The list holds one entry because the earlier No returned before any hang-up was tried.
    EXPECT_EQ(lines.Entries("hangup"), std::vector<std::string>{"hangup:1"}) << "finished at once";
    EXPECT_TRUE(doc->IsLineOpen());

    lines.hangUpResult = true;
    ui.answers = {MsgResult::Yes};
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(lines.Entries("hangup").size(), 2u);
    // SaveModified has run three times by now, but only the call that let the terminal close wrote
    // a history entry.
    EXPECT_EQ(lines.Entries("history"), std::vector<std::string>{"history:0"});
    EXPECT_TRUE(doc->Line().m_line.bCancel.load());
}

TEST_F(DocSaveTest, WithTheExitPromptOffAConnectedTerminalClosesWithoutAQuestion) {
    MakeTelnet();
    ui.promptExit = false;
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(ui.messages.empty());
    // With the prompt off SaveModified itself doesn't hang up, yet the history entry is still
    // written.
    EXPECT_TRUE(lines.Entries("hangup").empty());
    EXPECT_EQ(lines.Entries("history"), std::vector<std::string>{"history:0"});
}

TEST_F(DocSaveTest, AModifiedTerminalAsksAndCancelKeepsIt) {
    doc->SetModifiedFlag(true);
    ui.saveAnswer = MsgResult::Cancel;
    EXPECT_FALSE(doc->SaveModified());
    // This terminal has no path, so the question falls back on the title given in SetUp.
    EXPECT_EQ(ui.saveQuestions, std::vector<std::string>{"Terminal1 への変更を保存しますか?"});
    EXPECT_TRUE(lines.Entries("history").empty());

    ui.saveAnswer = MsgResult::No;
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(ui.suggestedNames.empty()) << "nothing is saved";
    // The entry comes from the No answer alone; after Cancel the list was still empty.
    EXPECT_EQ(lines.Entries("history"), std::vector<std::string>{"history:0"});
}

TEST_F(DocSaveTest, YesSavesANewTerminalUnderTheNameTheBoxGives) {
    doc->SetModifiedFlag(true);
    ui.saveAnswer = MsgResult::Yes;
    ui.chosenName = folder + "office.kvl";
    EXPECT_TRUE(doc->SaveModified());
    // The suggestion is the title cut to 8 bytes: "Terminal1" has 9, so the 1 is dropped and
    // ".kvl" is added.
    EXPECT_EQ(ui.suggestedNames, std::vector<std::string>{"Terminal.kvl"});
    EXPECT_EQ(ReadAll(folder + "office.kvl"), Stored("Office"));
    EXPECT_EQ(doc->GetPathName(), folder + "office.kvl");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(ui.waitCursors, 0) << "the wait cursor went again";

    // Cancel in the save box keeps the terminal open.
    TearDown();
    // The first half gave the terminal a path and cleared its modified flag, so the cancelled box
    // needs a new terminal without either.
    SetUp();
    doc->SetModifiedFlag(true);
    ui.saveAnswer = MsgResult::Yes;
    ui.chosenName.reset();
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocSaveTest, WithTheSavePromptOffATerminalWithAPathIsSavedWithoutAsking) {
    const std::string path = folder + "a.kvl";
    // The false keeps the path out of the recent list; it is still the terminal's path and the one
    // the save writes to.
    doc->SetPathName(path, false);
    doc->SetModifiedFlag(true);
    ui.promptSave = false;
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(ui.saveQuestions.empty());
    EXPECT_EQ(ReadAll(path), Stored("Office"));
    EXPECT_FALSE(doc->IsModified());

    // Without a path it still asks: there is no name to save it under.
    TearDown();
    SetUp();
    ui.promptSave = false;
    doc->SetModifiedFlag(true);
    ui.saveAnswer = MsgResult::No;
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(ui.saveQuestions.size(), 1u);
}

TEST_F(DocSaveTest, TheSaveQuestionNamesTheFileNotTheTitle) {
    const std::string path = folder + "host.kvl";
    doc->SetPathName(path, false);
    doc->SetModifiedFlag(true);
    ui.saveAnswer = MsgResult::Cancel;
    doc->SaveModified();
    EXPECT_EQ(ui.saveQuestions, std::vector<std::string>{"host.kvl への変更を保存しますか?"});
}

TEST_F(DocSaveTest, AFailedSaveKeepsTheTerminalOpenAndModified) {
    const std::string path = folder + "a.kvl";
    doc->SetPathName(path, false);
    doc->SetModifiedFlag(true);
    Doc().failStore = true;
    ui.saveAnswer = MsgResult::Yes;
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(ui.messages.size(), 1u);
    // The text of the exception thrown by the store has to reach the user inside the message.
    EXPECT_NE(ui.messages[0].find("store failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DocSaveTest, TheEmbeddingCloseAsksAsTheCloseDoes) {
    MakeTelnet();
    lines.hangUpClosesPort = false;
    ui.answers = {MsgResult::No};
    EXPECT_FALSE(doc->OnClose());
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(lines.Entries("hangup").empty());
    ui.answers = {MsgResult::Yes};
    EXPECT_TRUE(doc->OnClose());
    EXPECT_EQ(lines.Entries("hangup"), std::vector<std::string>{"hangup:1"});
    // Both closes so far asked, which makes two messages. The third must leave that count alone.
    ui.promptExit = false;
    EXPECT_TRUE(doc->OnClose());
    EXPECT_EQ(ui.messages.size(), 2u) << "no question with the prompt off";
}

// ---- Saving -----------------------------------------------------------------------------------------------

TEST(SuggestedFileName, TheTitleUpToAStopByteAndAtMostEightBytes) {
    // Lengths are counted in code page 932, where the kanji and full-width kana here take two
    // bytes each. "日本語ホスト" is 12 bytes and keeps four characters, exactly 8. In "a日本語ホ" three
    // characters end at byte 7 and a fourth would end at 9. A title with nothing before the stop
    // byte gives an empty name, without the extension.
    const std::pair<const char*, const char*> cases[] = {
        {"My Host #2", "My.kvl"},
        {"Terminal1", "Terminal.kvl"},
        {"abc%def", "abc.kvl"},
        {"a;b", "a.kvl"},
        {"x/y", "x.kvl"},
        {"ab\\cd", "ab.kvl"},
        {"#1", ""},
        {"", ""},
        {"日本語ホスト", "日本語ホ.kvl"},
        {"a日本語ホ", "a日本語.kvl"},  // the fourth character would end past 8 bytes
        {"表示", "表示.kvl"},          // 表 ends in the byte of '\': a trail byte, no stop
        {"ソフト 1", "ソフト.kvl"},    // so does ソ
        {"net#2", "net.kvl"},
        {"dir/file", "dir.kvl"},
        {"dir\\file", "dir.kvl"},
        {"abc", "abc.kvl"},
        {"ターミナル1", "ターミナ.kvl"},
        {"abcdefgタ", "abcdefg.kvl"},  // the character would end past 8 bytes: left out, not cut
    };
    for (const auto& [title, name] : cases)
        EXPECT_EQ(Utf8(CKvlDoc::SuggestedFileName(Cp932(title))), name) << title;
}

TEST_F(DocSaveTest, SavingANewTerminalSuggestsANameMadeFromItsTitle) {
    doc->SetTitle("My Host #2");
    ui.chosenName = folder + "mine.kvl";
    // An empty path makes DoSave ask for a name, and true makes the terminal take over the path it
    // was saved under. The title stops at its first space, hence "My.kvl".
    EXPECT_TRUE(doc->DoSave("", true));
    EXPECT_EQ(ui.suggestedNames, std::vector<std::string>{"My.kvl"});
    EXPECT_EQ(doc->GetPathName(), folder + "mine.kvl");
    EXPECT_EQ(doc->GetTitle(), "mine.kvl");
    EXPECT_EQ(ui.recent, std::vector<std::string>{folder + "mine.kvl"});
    EXPECT_GT(titleUpdates, 0);
}

TEST_F(DocSaveTest, SaveAsSuggestsThePathTheTerminalHas) {
    doc->SetPathName(folder + "old.kvl", false);
    ui.chosenName = folder + "new.kvl";
    EXPECT_TRUE(doc->DoSave("", true));
    // Once the terminal has a path, the whole path is suggested and the title plays no part.
    EXPECT_EQ(ui.suggestedNames, std::vector<std::string>{folder + "old.kvl"});
    EXPECT_EQ(doc->GetPathName(), folder + "new.kvl");
}

TEST_F(DocSaveTest, ACopyLeavesThePathAsItIs) {
    doc->SetPathName(folder + "a.kvl", false);
    // A path passed in is used without the save box, and false means the terminal doesn't adopt
    // it: neither its own path nor the recent list changes.
    EXPECT_TRUE(doc->DoSave(folder + "copy.kvl", false));
    EXPECT_EQ(ReadAll(folder + "copy.kvl"), Stored("Office"));
    EXPECT_EQ(doc->GetPathName(), folder + "a.kvl");
    EXPECT_TRUE(ui.recent.empty());
}

TEST_F(DocSaveTest, TheSaveCommandAsksForANewNameOverAReadOnlyFile) {
    const std::string path = folder + "locked.kvl";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is made read-only.
    std::ofstream(path) << "kept";
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    doc->SetPathName(path, false);
    doc->SetModifiedFlag(true);
    ui.chosenName.reset();
    // True says only that the command was handled. The box was cancelled here and nothing was
    // saved.
    EXPECT_TRUE(doc->OnCommand(ID_FILE_SAVE));
    EXPECT_EQ(ui.suggestedNames, std::vector<std::string>{path}) << "the save box came up";
    EXPECT_EQ(ReadAll(path), "kept");
    EXPECT_TRUE(doc->IsModified());

    // Choosing the read-only file again in the box does not write over it either.
    ui.chosenName = path;
    EXPECT_FALSE(doc->DoFileSave());
    EXPECT_EQ(ReadAll(path), "kept");
    EXPECT_EQ(ui.messages.size(), 1u);

    ui.chosenName = folder + "free.kvl";
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(doc->GetPathName(), folder + "free.kvl");
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocSaveTest, AStoreThatFailsHalfWayLeavesTheOldFileWhole) {
    const std::string path = folder + "big.kvl";
    std::ofstream(path) << "the old terminal file";
    doc->SetPathName(path, false);
    doc->SetModifiedFlag(true);
    // About a megabyte, where the file-size limit below stops the write at 64 KiB.
    doc->m_astrApName[0] = std::string(1000, 'x');
    // 1000 copies of 1000 characters make at least 1,000,000 bytes, well over the limit of 65,536,
    // so the write breaks off after part of the output.
    Doc().copies = 1000;
    const std::string dir = folder;
    // The limit and the signal setting apply to a whole process, so they are confined to a child.
    // Its changes to doc don't reach this process, so doc is checked inside the child and only the
    // files are checked afterwards.
    const ChildEnd end = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Going over this limit raises SIGXFSZ, which ends the process by default. As it is
        // ignored above, the write fails with an error instead and DoFileSave can return false.
        const rlimit limit{64 * 1024, 64 * 1024};
        // Returning false here fails the test, rather than letting it go on without a limit in
        // force.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        const bool saved = doc->DoFileSave();
        return !saved && doc->IsModified() && doc->GetPathName() == path;
    });
    EXPECT_EQ(end, ChildEnd::kTrue);
    EXPECT_EQ(ReadAll(path), "the old terminal file");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"big.kvl"}) << "no temporary file is left behind";
}

TEST_F(DocSaveTest, AFailedSaveAsKeepsTheFileItWasToReplace) {
    const std::string path = folder + "other.kvl";
    std::ofstream(path) << "another terminal";
    Doc().failStore = true;
    ui.chosenName = path;
    EXPECT_FALSE(doc->DoSave("", true));
    EXPECT_EQ(ReadAll(path), "another terminal") << "the file the box named is not deleted";
    // The terminal had no path before, and a save that failed must not give it the chosen one.
    EXPECT_TRUE(doc->GetPathName().empty());
}

// ---- Title and modified flag ----------------------------------------------------------------------------

TEST_F(DocSaveTest, TheTitleIsTheFileNameOrTheWholePathAndTheAccessPointWhileConnected) {
    const std::string path = folder + "Host.kvl";
    doc->SetPathName(path, true);
    EXPECT_EQ(doc->GetTitle(), "Host.kvl");
    EXPECT_EQ(ui.recent, std::vector<std::string>{path});

    ui.fullPathTitle = true;
    doc->SetPathName(path, false);
    EXPECT_EQ(doc->GetTitle(), path);
    EXPECT_EQ(ui.recent.size(), 1u) << "not asked for the recent list";

    ui.fullPathTitle = false;
    doc->m_astrApName[1] = Cp932("本社");
    doc->m_bConnected = true;
    // The index counts from 0 and the title from 1, so access point 1 is shown as <2>.
    doc->Line().m_nCurrentAP = 1;
    titleUpdates = 0;
    // The title is worked out when the path is set, so setting the same path again is what brings
    // in the new connection state.
    doc->SetPathName(path, false);
    EXPECT_EQ(Utf8(doc->GetTitle()), "Host.kvl+ <2> 本社");
    EXPECT_EQ(titleUpdates, 1);

    // Connected without an access point (a typed address): the file name alone.
    doc->Line().m_nCurrentAP = -1;
    doc->SetPathName(path, false);
    EXPECT_EQ(doc->GetTitle(), "Host.kvl");
}

TEST_F(DocSaveTest, OnlyAChangeOfTheModifiedFlagRenewsTheTitles) {
    titleUpdates = 0;
    doc->SetModifiedFlag(true);
    // Setting the value the flag already has must not call the title handler, so each pair of
    // calls adds one update: 1 after the first pair, 2 after the second.
    doc->SetModifiedFlag(true);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(titleUpdates, 1);
    doc->SetModifiedFlag(false);
    doc->SetModifiedFlag(false);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(titleUpdates, 2);
}

}  // namespace
}  // namespace kvtest
