// The question before a terminal file's active content first runs: asked once per file as it stands,
// remembered in the user's settings, asked again when the file's active parts or its path change; and
// the two places where such content starts today (the login macro, the tool on received files).
#include "terminal/active_content.h"

#include "terminal/auto_login.h"
#include "terminal/term_transfer.h"
#include "terminal_test_support.h"

namespace {

using kvtest::RecordingHost;
using kvtest::Sjis;
using kvtest::TempProfile;

// Answers the question as told and counts how often it was asked.
class QuestionHost : public RecordingHost {
  public:
    // The call still goes through RecordingHost, so the text can be checked later, but the result
    // comes from `answer`. Boxes other than yes/no ones get the same answer without being counted.
    MsgResult MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon) override {
        RecordingHost::MessageBox(text, buttons, icon);
        if (buttons == MsgButtons::YesNo) ++asked;
        return answer;
    }
    MsgResult answer = MsgResult::No;
    // Runs on through a whole test and is never reset, so expected values are totals so far, not
    // questions per step.
    int asked = 0;
};

// Each test starts with a terminal that has a path and a login macro, so its first check has
// something to ask about. The members are built anew for every test.
class ActiveContent : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetPathName("/home/user/bbs.kvl");
        doc.m_bRunLoginMacro = true;
        doc.m_strLoginMacro = "login.mac";
    }
    // Declared ahead of the document, the profile and the host are still there when the document
    // is destroyed.
    TempProfile profile;
    QuestionHost host;
    CKvlDoc doc;
};

TEST_F(ActiveContent, ATerminalNeverSavedRunsWhatItHoldsWithoutAsking) {
    // Holds the same macro as the fixture's document; what it lacks is a path, since SetPathName
    // is never called on it. The host would answer No, so a question would also turn the result to
    // false.
    CKvlDoc fresh;
    ASSERT_TRUE(fresh.OnNewDocument());
    fresh.m_bRunLoginMacro = true;
    fresh.m_strLoginMacro = "login.mac";
    EXPECT_TRUE(MayRunActiveContent(fresh));
    EXPECT_EQ(host.asked, 0);
}

// The steps share one document and build on each other, so their order matters. Where no question
// is expected, the host is mostly set to the opposite of the remembered answer: the second step
// would be told No, yet stays allowed with the count still at 1.
TEST_F(ActiveContent, TheAnswerForAFileIsRememberedUntilItsActivePartsChange) {
    struct Step {
        const char* what;
        std::function<void(CKvlDoc&)> change;
        MsgResult answer;
        bool allowed;
        int asked;
    };
    const Step steps[] = {
        {"first run: asked", [](CKvlDoc&) {}, MsgResult::Yes, true, 1},
        {"the same file: remembered", [](CKvlDoc&) {}, MsgResult::No, true, 1},
        {"another login macro", [](CKvlDoc& d) { d.m_strLoginMacro = "other.mac"; }, MsgResult::No, false, 2},
        {"refused: remembered", [](CKvlDoc&) {}, MsgResult::Yes, false, 2},
        {"a macro key",
         [](CKvlDoc& d) {
             d.m_anFuncKind[16] = FKEY_MACRO;
             d.m_astrFuncString[16] = "key.mac";
         },
         MsgResult::Yes, true, 3},
        {"the key's macro changed", [](CKvlDoc& d) { d.m_astrFuncString[16] = "evil.mac"; }, MsgResult::Yes,
         true, 4},
        {"the key moved",
         [](CKvlDoc& d) {
             // The macro name stays the same and only its key changes from 16 to 17, yet the count
             // goes from 4 to 5: the place of a macro is part of what was agreed to.
             d.m_anFuncKind[16] = FKEY_NONE;
             d.m_anFuncKind[17] = FKEY_MACRO;
             d.m_astrFuncString[17] = "evil.mac";
         },
         MsgResult::Yes, true, 5},
        {"a string key changes nothing",
         [](CKvlDoc& d) {
             // The host would say No here, so a needless question would show twice, in the count
             // and in the result.
             d.m_anFuncKind[3] = FKEY_STRING;
             d.m_astrFuncString[3] = "text";
         },
         MsgResult::No, true, 5},
        {"a key of the program's own commands changes nothing",
         [](CKvlDoc& d) {
             // The next step changes only this key's number. As 32770 it leaves the count at 5, as
             // 57665 it brings the count to 6.
             d.m_anFuncKind[4] = FKEY_COMMAND;
             d.m_awFuncCommand[4] = 32770;
         },
         MsgResult::No, true, 5},
        {"a command key that ends the program", [](CKvlDoc& d) { d.m_awFuncCommand[4] = 57665; }, MsgResult::Yes,
         true, 6},
        {"the tool after extraction", [](CKvlDoc& d) { d.m_nArchiveAction = 3; }, MsgResult::Yes, true, 7},
        {"the tool on other files", [](CKvlDoc& d) { d.m_bExternalTool = true; }, MsgResult::Yes, true, 8},
        {"the login macro switched off", [](CKvlDoc& d) { d.m_bRunLoginMacro = false; }, MsgResult::Yes, true,
         9},
        {"another path", [](CKvlDoc& d) { d.SetPathName("/home/user/copy.kvl"); }, MsgResult::No, false, 10},
        {"back at the first path", [](CKvlDoc& d) { d.SetPathName("/home/user/bbs.kvl"); }, MsgResult::No,
         true, 10},
    };
    // The last two steps show that answers are kept per path: copy.kvl is refused at question 10,
    // then bbs.kvl runs on the Yes given at question 9, although the host would now say No.
    for (const Step& s : steps) {
        s.change(doc);
        host.answer = s.answer;
        EXPECT_EQ(MayRunActiveContent(doc), s.allowed) << s.what;
        EXPECT_EQ(host.asked, s.asked) << s.what;
    }
}

TEST_F(ActiveContent, TheQuestionNamesTheFileAndWhatItMayRun) {
    host.answer = MsgResult::No;
    EXPECT_FALSE(MayRunActiveContent(doc));
    // Fatal on purpose, since the lines below index the first message.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("/home/user/bbs.kvl"), std::string::npos);
    // find compares bytes, so the Japanese pieces go through Sjis to match the encoding of the
    // message.
    EXPECT_NE(host.messages[0].find(Sjis("ログイン後のマクロ")), std::string::npos);
    EXPECT_NE(host.messages[0].find(Sjis("実行を許可しますか?")), std::string::npos);
}

// Cancel differs from No here: a No is stored and settles later runs, while a Cancel blocks only
// this run. The second question, counted as 2, shows that nothing was stored.
TEST_F(ActiveContent, AQuestionClosedWithoutAnAnswerRunsNothingAndIsAskedAgain) {
    host.answer = MsgResult::Cancel;
    EXPECT_FALSE(MayRunActiveContent(doc));
    host.answer = MsgResult::Yes;
    EXPECT_TRUE(MayRunActiveContent(doc));
    EXPECT_EQ(host.asked, 2);
}

TEST_F(ActiveContent, TheAnswerLivesInTheUsersSettingsUnderDigestsOnly) {
    host.answer = MsgResult::Yes;
    ASSERT_TRUE(MayRunActiveContent(doc));
    // A second terminal of the same file, as after the next start, is not asked again.
    CKvlDoc again;
    // A separate document with the same path and macro: the first one's answer can reach it only
    // through something outside both, not through a member of `doc`.
    ASSERT_TRUE(again.OnNewDocument());
    again.SetPathName("/home/user/bbs.kvl");
    again.m_bRunLoginMacro = true;
    again.m_strLoginMacro = "login.mac";
    EXPECT_TRUE(MayRunActiveContent(again));
    EXPECT_EQ(host.asked, 1);
    // Neither the path nor the macro's name is written as it stands.
    const std::string digest = ActiveContentDigest(doc);
    EXPECT_EQ(digest.size(), 64u);
    // Reads the user's store directly to list the value names; the loop then fetches each value
    // through the profile call, so both ways must lead to the same place.
    const auto value = profile.App().UserHive().OpenKey("Software\\Brasko\\Kovlin\\ActiveContent");
    std::string names;
    for (const std::string& name : value.ValueNames()) {
        names += name;
        EXPECT_EQ(name.find("bbs"), std::string::npos);
        // The value ties the verdict to the digest of the active parts it was given for, so a
        // later change to them no longer matches.
        EXPECT_EQ(profile.App().GetProfileString("ActiveContent", name, ""), "allow " + digest);
    }
    // The names are joined, so 64 characters in all means one entry; two of that length would give
    // 128. This also catches an empty key, for which the loop would check nothing.
    EXPECT_EQ(names.size(), 64u);
}

// ---- Where the runs start ---------------------------------------------------------------------------

class MacroStarts : public AutoLoginHost {
  public:
    // Registers itself for as long as it lives. The destructor sets the host to null rather than
    // to an earlier one, so two of these must not overlap.
    MacroStarts() { SetAutoLoginHost(this); }
    ~MacroStarts() override { SetAutoLoginHost(nullptr); }
    bool StartLoginMacro(CKvlDoc&, std::string_view path) override {
        // Copied into a string, as the view need not outlive the call.
        started.emplace_back(path);
        return true;
    }
    std::vector<std::string> started;
};

TEST_F(ActiveContent, TheLoginMacroOfAFileStartsOnlyOnceTheFileIsAllowed) {
    MacroStarts macros;
    doc.m_bConnected = true;
    doc.m_aModem.bCdAlwaysOn = true;
    host.answer = MsgResult::No;
    doc.Line().OnAutoLoginFinished();
    EXPECT_TRUE(macros.started.empty());
    EXPECT_EQ(host.asked, 1);
    // The refusal was stored for the old macro, so a new name is needed for the question to come
    // again. With the old name the Yes below would never be asked for.
    doc.m_strLoginMacro = "trusted.mac";
    host.answer = MsgResult::Yes;
    doc.Line().OnAutoLoginFinished();
    doc.Line().OnAutoLoginFinished();
    // Two finished logins give two starts but only one more question: the Yes covers the second
    // run as well.
    EXPECT_EQ(macros.started, (std::vector<std::string>{"trusted.mac", "trusted.mac"}));
    EXPECT_EQ(host.asked, 2);
    // Nothing to run, nothing asked.
    doc.m_bRunLoginMacro = false;
    doc.Line().OnAutoLoginFinished();
    EXPECT_EQ(host.asked, 2);
}

// Records what each received file is handed to the extraction with, and the tool switch it sees.
class Extractions : public TransferWindows {
  public:
    Extractions() { SetTransferWindows(this); }
    ~Extractions() override { SetTransferWindows(nullptr); }
    void ExtractArchive(CKvlDoc& doc, const std::string& path, int action) override {
        // The switch is read at the moment of the call, because a refusal lowers it only while the
        // files are extracted. An entry looks like "a.lzh|3|tool", or "a.lzh|2" without the tool.
        seen.push_back(path + "|" + std::to_string(action) + (doc.m_bExternalTool ? "|tool" : ""));
    }
    std::vector<std::string> seen;
};

// Puts the line in the state of a finished download and reports the end directly, with no transfer
// run. The file list is filled on each call, so it can be called repeatedly. The action goes into
// the line's own field, leaving the document's m_nArchiveAction alone.
void FinishDownload(CKvlDoc& doc, int archiveAction) {
    doc.m_bConnected = true;
    doc.Line().m_line.bTelnet = false;
    doc.Line().m_line.nDirection = XFER_RECEIVE;
    doc.Line().m_line.nArchiveAction = archiveAction;
    doc.Line().m_lstReceivedFiles = {"a.lzh", "b.txt"};
    doc.Line().OnTransferFinished(0);
}

TEST_F(ActiveContent, TheToolOnReceivedFilesRunsOnlyOnceTheFileIsAllowed) {
    Extractions windows;
    // With the login macro off, the tool is the one thing left to ask about.
    doc.m_bRunLoginMacro = false;
    doc.m_bExternalTool = true;
    // After a refusal, action 3 reaches the extraction as 2, while 1 stays 1.
    const struct {
        int action;
        MsgResult answer;
        std::vector<std::string> seen;
    } cases[] = {
        // Refused: extracted all the same, without the tool, and the switch comes back afterwards.
        {3, MsgResult::No, {"a.lzh|2", "b.txt|2"}},
        {1, MsgResult::No, {"a.lzh|1", "b.txt|1"}},
    };
    for (const auto& c : cases) {
        windows.seen.clear();
        host.answer = c.answer;
        FinishDownload(doc, c.action);
        EXPECT_EQ(windows.seen, c.seen);
        EXPECT_TRUE(doc.m_bExternalTool);
    }
    EXPECT_EQ(host.asked, 1);  // the refusal is remembered

    // Allowed, under another path: the tool runs as set.
    doc.SetPathName("/home/user/trusted.kvl");
    // The new path has no stored answer, so the earlier refusal does not apply and this Yes is
    // really asked for.
    host.answer = MsgResult::Yes;
    windows.seen.clear();
    FinishDownload(doc, 3);
    EXPECT_EQ(windows.seen, (std::vector<std::string>{"a.lzh|3|tool", "b.txt|3|tool"}));

    // No tool set: nothing to ask about.
    doc.m_bExternalTool = false;
    doc.SetPathName("/home/user/plain.kvl");
    windows.seen.clear();
    FinishDownload(doc, 2);
    EXPECT_EQ(windows.seen, (std::vector<std::string>{"a.lzh|2", "b.txt|2"}));
    // One question for bbs.kvl and one for trusted.kvl; plain.kvl added none.
    EXPECT_EQ(host.asked, 2);
}

}  // namespace
