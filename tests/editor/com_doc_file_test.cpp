// The editor document's files: open and save round trips, the empty text, failed saves, reload and
// the settings of the document class.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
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
    bool answer = true;
    bool tick = false;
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

class HintCounter : public platform::View {
  public:
    void OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject*) override { hints.push_back(hint); }
    std::vector<std::intptr_t> hints;
};

class DocFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 70;
        g_nTabSpace = 8;
        g_bSaveTabToSpace = false;
        g_bPromptRemoveEmpty = true;
        doc.OnNewDocument();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (int32_t n = 0; n < doc.LineCount(); ++n) lines.push_back(doc.Line(n).Text());
        return lines;
    }

    kvtest::TempFolder folder{"editor_file"};
    AnsweringDoc doc;
};

TEST_F(DocFileTest, OpenAndSaveRoundTrips) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
    };
    // The reader takes the file in blocks of a million bytes: a CR LF and a lone CR where one ends.
    const std::string block(999999, 'k');
    const std::vector<Case> cases = {
        {"an empty file", "", {""}},
        {"CR LF, ending with one", "a\r\nb\r\n", {"a", "b", ""}},
        {"LF", "a\nb\n", {"a", "b", ""}},
        {"lone CR", "a\rb\r", {"a", "b", ""}},
        {"none at the end", "a\r\nb", {"a", "b"}},
        {"mixed in one file", "a\nb\r\nc\rd\n\r\r\ne", {"a", "b", "c", "d", "", "", "e"}},
        {"a CR before a CR LF is a line end of its own", "a\r\r\nb", {"a", "", "b"}},
        {"a line end only", "\n", {"", ""}},
        {"0x1A is an ordinary byte", "x\x1Ay\r\n\x1A", {"x\x1Ay", "\x1A"}},
        {"NUL bytes are kept", std::string("a\0b\n\0", 5), {std::string("a\0b", 3), std::string(1, '\0')}},
        {"bytes that are no CP932 stay as they are", "\x81\r\n\xFD\xFE\xFF\x80\xA0\x82\n\x81", {"\x81", "\xFD\xFE\xFF\x80\xA0\x82", "\x81"}},
        {"CR LF across a block end", block + "\r\nz\n", {block, "z", ""}},
        {"lone CR at a block end", block + "\rz", {block, "z"}},
        {"lone CR at the end of a block and the file", block + "\r", {block, ""}},
        {"a long line", std::string(3000000, 'q') + "\nz", {std::string(3000000, 'q'), "z"}},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "round.txt";
        kvtest::WriteFileBytes(path, c.file);
        ASSERT_TRUE(doc.OnOpenDocument(path)) << c.name;
        EXPECT_FALSE(doc.IsModified()) << c.name;
        EXPECT_EQ(doc.GetPathName(), path);
        EXPECT_EQ(Lines(), c.lines) << c.name;
        if (c.file.empty()) continue;  // an empty text is saved by deleting its file
        const std::string out = folder / "out.txt";
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(doc.OnSaveDocument(out)) << c.name;
        EXPECT_EQ(kvtest::ReadFileBytes(out), c.file) << c.name;
        EXPECT_FALSE(doc.IsModified());
    }
}

// Edits next to each kind of line end keep the ends around them; undo brings back the file as it was
// and redo the edited one, byte for byte.
TEST_F(DocFileTest, EditsKeepTheLineEndsAroundThem) {
    // Positions are {offset, line}.
    struct Case {
        const char* name;
        std::string file;
        std::function<void(CComDoc&)> edit;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {"Enter inside an LF line", "ab\ncd", [](CComDoc& d) { d.TypeChar({1, 0}, '\n'); }, "a\nb\ncd"},
        {"Enter inside a CR line", "ab\rcd", [](CComDoc& d) { d.TypeChar({1, 0}, '\n'); }, "a\rb\rcd"},
        {"Enter at the end of the last line takes the line end before it", "a\nb",
         [](CComDoc& d) { d.TypeChar({1, 1}, '\n'); }, "a\nb\n"},
        {"Enter in the last line of a mixed file", "a\r\nb\rcd", [](CComDoc& d) { d.TypeChar({1, 2}, '\n'); },
         "a\r\nb\rc\rd"},
        {"Enter in a text without a line end makes CR LF", "ab", [](CComDoc& d) { d.TypeChar({1, 0}, '\n'); },
         "a\r\nb"},
        {"Backspace at a line start keeps the later line's end", "a\r\nb\nc\rd",
         [](CComDoc& d) { d.Backspace({0, 2}); }, "a\r\nbc\rd"},
        {"Backspace joining the last line", "a\rb", [](CComDoc& d) { d.Backspace({0, 1}); }, "ab"},
        {"Delete at a line end keeps the later line's end", "a\r\nb\nc", [](CComDoc& d) { d.DeleteChar({1, 0}); },
         "ab\nc"},
        {"a deleted range across lines", "ab\r\ncd\nef\rg", [](CComDoc& d) { d.DeleteText({1, 0}, {1, 2}); },
         "af\rg"},
        {"a deleted range to the end", "ab\r\ncd\ne", [](CComDoc& d) { d.DeleteText({1, 0}, {1, 2}); }, "a"},
        {"inserted lines take the line's end", "ab\nc", [](CComDoc& d) { d.InsertText({1, 0}, "x\r\ny\r\nz"); },
         "ax\ny\nzb\nc"},
        {"inserted lines in the last line", "a\rbc", [](CComDoc& d) { d.InsertText({1, 1}, "x\r\ny"); }, "a\rbx\ryc"},
        {"a character typed next to a NUL", std::string("a\0b\r\n", 5), [](CComDoc& d) { d.TypeChar({1, 0}, 'x'); },
         std::string("ax\0b\r\n", 6)},
        // The moved text's line end is made anew where it is put in, like the line end there.
        {"a text moved across a line end", "ab\ncd\re", [](CComDoc& d) { d.MoveText({1, 2}, {0, 0}, {1, 1}); },
         "d\reab\rc"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "edit.txt";
        const std::string out = folder / "out.txt";
        kvtest::WriteFileBytes(path, c.file);
        ASSERT_TRUE(doc.OnOpenDocument(path)) << c.name;
        c.edit(doc);
        ASSERT_TRUE(doc.OnSaveDocument(out)) << c.name;
        EXPECT_EQ(kvtest::ReadFileBytes(out), c.saved) << c.name;
        while (doc.CanUndo()) doc.Replay(false, {0, 0});
        ASSERT_TRUE(doc.OnSaveDocument(out)) << c.name;
        EXPECT_EQ(kvtest::ReadFileBytes(out), c.file) << c.name << ", undone";
        while (doc.CanRedo()) doc.Replay(true, {0, 0});
        ASSERT_TRUE(doc.OnSaveDocument(out)) << c.name;
        EXPECT_EQ(kvtest::ReadFileBytes(out), c.saved) << c.name << ", redone";
    }
}

// The empty lines a macro document puts in for its header keep every line but the last ended.
TEST_F(DocFileTest, AnEmptyLineTakesTheLineEndsAroundIt) {
    struct Case {
        std::string file;
        int32_t before;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {"a\rb", 0, "\ra\rb"},
        {"a\nb\r\nc", 1, "a\n\r\nb\r\nc"},
        {"a\nb", 1, "a\n\nb"},
        {"a\nb", 2, "a\nb\n"},
        {"ab", 1, "ab\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "lines.txt";
        kvtest::WriteFileBytes(path, c.file);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        ASSERT_TRUE(doc.InsertEmptyLine(c.before));
        ASSERT_TRUE(doc.OnSaveDocument(path));
        EXPECT_EQ(kvtest::ReadFileBytes(path), c.saved) << c.file << " before " << c.before;
    }
}

TEST_F(DocFileTest, TabsBecomeSpacesOnlyInTheFile) {
    doc.InsertText({0, 0}, "a\tb\r\n\t" + std::string(5000, 'x') + "\tend");
    g_bSaveTabToSpace = true;
    const std::string path = folder / "tabs.txt";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // A long line keeps its tail: nothing is cut at the shared helper's 4001 bytes.
    EXPECT_EQ(kvtest::ReadFileBytes(path), "a       b\r\n        " + std::string(5000, 'x') + "        end");
    EXPECT_EQ(doc.Line(0).Text(), "a\tb");
}

TEST_F(DocFileTest, AnEmptyTextDeletesItsFile) {
    const std::string path = folder / "empty.txt";
    // A new empty document writes nothing.
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(doc.asked, 0);

    kvtest::WriteFileBytes(path, "old");
    doc.SetModifiedFlag(true);
    doc.answer = false;
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_EQ(kvtest::ReadFileBytes(path), "old");
    EXPECT_TRUE(doc.IsModified());

    doc.answer = true;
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
    doc.InsertText({0, 0}, std::string(200000, 'n'));
    // A file size limit makes every write past it fail, even for root.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool saved = doc.OnSaveDocument(path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(doc.LastMessageId(), editor_ids::kSaveFailed);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "the old text");
    EXPECT_TRUE(doc.IsModified());
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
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
    doc.TypeChar({0, 0}, 'x');
    kvtest::WriteFileBytes(path, "three");
    // Answered No: everything stays.
    doc.answer = false;
    EXPECT_FALSE(doc.OnFileReload());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"xone", "two"}));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.CanUndo());
    doc.answer = true;
    view.hints.clear();
    EXPECT_TRUE(doc.OnFileReload());
    EXPECT_EQ(Lines(), std::vector<std::string>{"three"});
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_EQ(view.hints, std::vector<std::intptr_t>{HINT_EDIT_REWRAPPED});
    // Not modified: no question.
    const int asked = doc.asked;
    EXPECT_TRUE(doc.OnFileReload());
    EXPECT_EQ(doc.asked, asked);
    doc.RemoveView(&view);
}

// The program's boxes, as the terminal documents' host gives them.
class RecordingHost : public TerminalHost {
  public:
    bool Confirm(std::string_view text, bool* dontAskAgain) override {
        questions.emplace_back(text);
        *dontAskAgain = true;
        return true;
    }
    MsgResult MessageBox(std::string_view text, MsgButtons, MsgIcon) override {
        messages.emplace_back(text);
        return MsgResult::No;
    }
    bool UseFullPathTitle() override { return true; }
    std::vector<std::string> questions, messages;
};

TEST_F(DocFileTest, TheHostAsksAndTells) {
    RecordingHost host;
    SetTerminalHost(&host);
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
    plain.TypeChar({0, 0}, 'x');
    EXPECT_FALSE(plain.OnFileReload());
    EXPECT_EQ(plain.Line(0).Text(), "xfile");
    EXPECT_EQ(host.messages, std::vector<std::string>{std::string(resources::LoadString(editor_ids::kReloadDiscards))});
    SetTerminalHost(nullptr);
}

class EditorSettingsTest : public kvtest::ProfileAppFixture {};

TEST_F(EditorSettingsTest, SettingsAreReadClampedAndWrittenBack) {
    CProfileApp& app = *app_;
    app.WriteProfileInt("Text", "MarginNormal", 5);
    app.WriteProfileInt("Text", "MarginQuote", 999);
    app.WriteProfileInt("Text", "TabSpace", 4);
    app.WriteProfileInt("Text", "WordWrap", 0);
    app.WriteProfileString("Text", "Prefix", "|>>>>>");
    app.WriteProfileInt("Text", "SaveTabToSpace", 1);
    app.WriteProfileInt("Prompt", "RemoveEmpty", 0);
    CComLine::LoadSettings();
    CComDoc::LoadSettings();
    EXPECT_EQ(g_nMarginNormal, kMarginMin);
    EXPECT_EQ(g_nMarginQuote, kMarginMax);
    EXPECT_EQ(g_nTabSpace, 4);
    EXPECT_FALSE(g_bWordWrap);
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
