// The editor document's files: open and save round trips, the empty text, failed saves, reload and
// the settings of the document class.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/com_doc.h"
#include "editor/editor_ids.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// A document whose questions are answered by the test.
class AnsweringDoc : public CComDoc {
  public:
    // The reply to both questions, until the test changes it.
    bool answer = true;
    // What the removal question reports for its "do not ask again" choice.
    bool tick = false;
    // Counts both kinds of question, so a test can also prove that none was put.
    int asked = 0;

  protected:
    bool ConfirmRemoveEmpty(bool& dontAsk) override {
        ++asked;
        dontAsk = tick;
        return answer;
    }
    bool ConfirmReload() override {
        ++asked;
        return answer;
    }
};

// Keeps the hints of its updates in order of arrival, so a test sees how many there were as well
// as which.
class HintCounter : public platform::View {
  public:
    void OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject*) override { hints.push_back(hint); }
    std::vector<std::intptr_t> hints;
};

class DocFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The editor settings are globals that tests change, so the ones used here are set afresh
        // before the document is made.
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 70;
        g_nTabSpace = 8;
        g_bSaveTabToSpace = false;
        g_bPromptRemoveEmpty = true;
        doc.OnNewDocument();
    }
    // Copies the text line by line without line ends. A text that finishes with CR LF gives an
    // empty last entry.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int32_t n = 0; n < doc.LineCount(); ++n) lines.push_back(doc.Line(n).Text());
        return lines;
    }

    // Declared before the document, so the folder outlives it when the fixture is destroyed.
    kvtest::TempFolder folder{"editor_file"};
    AnsweringDoc doc;
};

TEST_F(DocFileTest, OpenAndSaveRoundTrips) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
        std::string saved;
    };
    // Saving puts CR LF between lines and nothing after the last one. Only the kind of line end
    // changes: "a\nb" comes back as "a\r\nb", while bytes outside CP932 survive.
    const std::vector<Case> cases = {
        {"CR LF, ending with one", "a\r\nb\r\n", {"a", "b", ""}, "a\r\nb\r\n"},
        {"lone LF", "a\nb", {"a", "b"}, "a\r\nb"},
        {"lone CR", "a\rb", {"a", "b"}, "a\r\nb"},
        // The shared reader ends the text at a final lone CR without an empty line after it.
        {"lone CR at the end", "a\r", {"a"}, "a"},
        {"CRs before an LF are one line end", "a\r\r\nb", {"a", "b"}, "a\r\nb"},
        {"0x1A is an ordinary byte", "x\x1Ay\r\n\x1A", {"x\x1Ay", "\x1A"}, "x\x1Ay\r\n\x1A"},
        {"NUL becomes a space", std::string("a\0b", 3), {"a b"}, "a b"},
        {"bytes that are no CP932 stay as they are", "\x81\r\n\xFD\xFE\xFF\x80\xA0\x82", {"\x81", "\xFD\xFE\xFF\x80\xA0\x82"},
         "\x81\r\n\xFD\xFE\xFF\x80\xA0\x82"},
        {"a line end only", "\r\n", {"", ""}, "\r\n"},
        {"a long line", std::string(3000000, 'q') + "\r\nz", {std::string(3000000, 'q'), "z"}, std::string(3000000, 'q') + "\r\nz"},
    };
    // One document serves all cases, so each open also has to replace the text of the case before.
    for (const Case& c : cases) {
        const std::string path = folder / "round.txt";
        kvtest::WriteFileBytes(path, c.file);
        ASSERT_TRUE(doc.OnOpenDocument(path)) << c.name;
        EXPECT_FALSE(doc.IsModified()) << c.name;
        EXPECT_EQ(doc.GetPathName(), path);
        EXPECT_EQ(Lines(), c.lines) << c.name;
        const std::string out = folder / "out.txt";
        // The open has just left the document unmodified; without this, the check after the save
        // would pass even if saving did not clear the flag.
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(doc.OnSaveDocument(out)) << c.name;
        EXPECT_EQ(kvtest::ReadFileBytes(out), c.saved) << c.name;
        EXPECT_FALSE(doc.IsModified());
    }
}

TEST_F(DocFileTest, TabsBecomeSpacesOnlyInTheFile) {
    // At a tab width of 8, "a" is followed by seven spaces. In the second line the 5000 letters
    // start at column 8 and end at 5008, a multiple of 8, so the last tab becomes eight spaces.
    doc.InsertText({0, 0}, "a\tb\r\n\t" + std::string(5000, 'x') + "\tend");
    g_bSaveTabToSpace = true;
    const std::string path = folder / "tabs.txt";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // A long line keeps its tail: nothing is cut at the shared helper's 4001 bytes.
    EXPECT_EQ(kvtest::ReadFileBytes(path), "a       b\r\n        " + std::string(5000, 'x') + "        end");
    // The expansion touches only what is written; the document keeps its tab.
    EXPECT_EQ(doc.Line(0).Text(), "a\tb");
}

TEST_F(DocFileTest, AnEmptyTextDeletesItsFile) {
    const std::string path = folder / "empty.txt";
    // A new empty document writes nothing.
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(doc.asked, 0);

    kvtest::WriteFileBytes(path, "old");
    // Set by hand so that both outcomes show: a refused removal has to keep the flag, a confirmed
    // one has to clear it.
    doc.SetModifiedFlag(true);
    doc.answer = false;
    // A "no" makes the save itself fail, so a caller can tell that the file was not brought up to
    // date.
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_EQ(kvtest::ReadFileBytes(path), "old");
    EXPECT_TRUE(doc.IsModified());

    doc.answer = true;
    // The tick is carried into g_bPromptRemoveEmpty by the confirmed save, which is what silences
    // the question in the last part.
    doc.tick = true;
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(g_bPromptRemoveEmpty);

    // With the question off, at once.
    kvtest::WriteFileBytes(path, "old");
    const int asked = doc.asked;
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(doc.asked, asked);
}

TEST_F(DocFileTest, AFailedSaveLeavesTheOldFileWhole) {
    const std::string path = folder / "keep.txt";
    kvtest::WriteFileBytes(path, "the old text");
    // Far more than the 4096 bytes allowed below, so the save cannot succeed.
    doc.InsertText({0, 0}, std::string(200000, 'n'));
    // A file size limit makes every write past it fail, even for root.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the save can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    // Only the soft limit is lowered, since a process without privileges may raise that again up
    // to the hard limit.
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool saved = doc.OnSaveDocument(path);
    // The limit covers the whole process, so it is lifted before the checks, whose own output may
    // go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(doc.LastMessageId(), editor_ids::kSaveFailed);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "the old text");
    EXPECT_TRUE(doc.IsModified());
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
    // The one entry is keep.txt itself.
    EXPECT_EQ(entries, 1);
}

TEST_F(DocFileTest, AFailedOpenLeavesOneEmptyModifiedLine) {
    doc.InsertText({0, 0}, "some\r\ntext");
    EXPECT_FALSE(doc.OnOpenDocument(folder / "missing.txt"));
    EXPECT_EQ(doc.LastMessageId(), editor_ids::kOpenFailed);
    EXPECT_EQ(Lines(), std::vector<std::string>{""});
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(doc.CanUndo());
}

TEST_F(DocFileTest, Reload) {
    const std::string path = folder / "reload.txt";
    kvtest::WriteFileBytes(path, "one\r\ntwo");
    ASSERT_TRUE(doc.OnOpenDocument(path));
    HintCounter view;
    doc.AddView(&view);
    // Makes the text modified and gives it an undo step, the two things a refused reload must
    // preserve.
    doc.TypeChar({0, 0}, 'x');
    kvtest::WriteFileBytes(path, "three");
    // Answered No: everything stays.
    doc.answer = false;
    EXPECT_FALSE(doc.OnFileReload());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"xone", "two"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.CanUndo());
    doc.answer = true;
    // Drops the hints of earlier edits, so the list then holds just what the reload sends.
    view.hints.clear();
    EXPECT_TRUE(doc.OnFileReload());
    EXPECT_EQ(Lines(), std::vector<std::string>{"three"});
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.CanUndo());
    // Compared as a whole list: the reload must send this hint once and no other.
    EXPECT_EQ(view.hints, std::vector<std::intptr_t>{HINT_EDIT_REWRAPPED});
    // Not modified: no question.
    const int asked = doc.asked;
    EXPECT_TRUE(doc.OnFileReload());
    EXPECT_EQ(doc.asked, asked);
    // The view is a local that is destroyed before the fixture's document, so it has to be
    // detached first.
    doc.RemoveView(&view);
}

// The program's boxes, as the terminal documents' host gives them.
class RecordingHost : public TerminalHost {
  public:
    // Answers yes and ticks the box. The pointer is written without a test, so the caller has to
    // pass a valid one.
    bool Confirm(std::string_view text, bool* dontAskAgain) override {
        questions.emplace_back(text);
        *dontAskAgain = true;
        return true;
    }
    // Answers No, which for a reload means keeping the modified text.
    MsgResult MessageBox(std::string_view text, MsgButtons, MsgIcon) override {
        messages.emplace_back(text);
        return MsgResult::No;
    }
    // Makes the title the full path, which the test compares with GetTitle.
    bool UseFullPathTitle() override { return true; }
    std::vector<std::string> questions, messages;
};

TEST_F(DocFileTest, TheHostAsksAndTells) {
    RecordingHost host;
    // The host is reached through a global pointer, here to a local object, so it is set back to
    // null before the test ends.
    SetTerminalHost(&host);
    // A plain CComDoc, because AnsweringDoc overrides the questions and they would not reach the
    // host.
    CComDoc plain;
    plain.OnNewDocument();
    const std::string path = folder / "asked.txt";
    kvtest::WriteFileBytes(path, "old");
    EXPECT_TRUE(plain.OnSaveDocument(path));
    EXPECT_EQ(host.questions, std::vector<std::string>{std::string(resources::LoadString(editor_ids::kEmptyRemovesFile))});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(g_bPromptRemoveEmpty);
    // A reload of a modified text asks; the host's No keeps it.
    kvtest::WriteFileBytes(path, "file");
    ASSERT_TRUE(plain.OnOpenDocument(path));
    EXPECT_EQ(plain.GetTitle(), path);
    // The typed character makes the text modified; an unmodified one would be reloaded without a
    // question.
    plain.TypeChar({0, 0}, 'x');
    EXPECT_FALSE(plain.OnFileReload());
    EXPECT_EQ(plain.Line(0).Text(), "xfile");
    EXPECT_EQ(host.messages, std::vector<std::string>{std::string(resources::LoadString(editor_ids::kReloadDiscards))});
    SetTerminalHost(nullptr);
}

class EditorSettingsTest : public kvtest::ProfileAppFixture {};

// Goes both ways: values are put into the profile and loaded into the globals, then the globals
// are changed, saved and read back from the profile.
TEST_F(EditorSettingsTest, SettingsAreReadClampedAndWrittenBack) {
    CProfileApp& app = *app_;
    // 5 and 999 lie outside the margin range and come back as its two ends, while the tab width of
    // 4 is taken as it is.
    app.WriteProfileInt("Text", "MarginNormal", 5);
    app.WriteProfileInt("Text", "MarginQuote", 999);
    app.WriteProfileInt("Text", "TabSpace", 4);
    app.WriteProfileInt("Text", "WordWrap", 0);
    // Six characters, of which the first four are kept: "|>>>".
    app.WriteProfileString("Text", "Prefix", "|>>>>>");
    app.WriteProfileInt("Text", "SaveTabToSpace", 1);
    app.WriteProfileInt("Prompt", "RemoveEmpty", 0);
    CComLine::LoadSettings();
    CComDoc::LoadSettings();
    EXPECT_EQ(g_nMarginNormal, kMarginMin);
    EXPECT_EQ(g_nMarginQuote, kMarginMax);
    EXPECT_EQ(g_nTabSpace, 4);
    EXPECT_FALSE(g_bWordWrap);
    // FaceWrap and OpenNewFile were not written to the profile, so these two checks show their
    // defaults.
    EXPECT_TRUE(g_bFaceWrap);
    EXPECT_EQ(g_strQuotePrefix, "|>>>");
    EXPECT_TRUE(g_bSaveTabToSpace);
    EXPECT_TRUE(g_bPromptOpenNewFile);
    EXPECT_FALSE(g_bPromptRemoveEmpty);

    g_nMarginNormal = 40;
    g_bKinsokuWrap = false;
    g_bPromptOpenNewFile = false;
    CComLine::SaveSettings();
    CComDoc::SaveSettings();
    // The fallback in each of these reads differs from the expected value, so a key that was not
    // saved cannot pass.
    EXPECT_EQ(app.GetProfileInt("Text", "MarginNormal", 0), 40);
    EXPECT_EQ(app.GetProfileInt("Text", "KinsokuWrap", 1), 0);
    EXPECT_EQ(app.GetProfileInt("Prompt", "OpenNewFile", 1), 0);
    EXPECT_EQ(app.GetProfileString("Text", "Prefix", ""), "|>>>");
    // Back to the defaults for the tests after this one.
    g_nMarginNormal = 70;
    g_nMarginQuote = 78;
    g_nTabSpace = 8;
    g_bWordWrap = g_bKinsokuWrap = true;
    g_strQuotePrefix = ">";
    g_bSaveTabToSpace = false;
    g_bPromptOpenNewFile = g_bPromptRemoveEmpty = true;
}

}  // namespace
