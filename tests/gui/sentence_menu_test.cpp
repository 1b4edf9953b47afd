// The Sentence menu: entries cut to one short line with mnemonics, at most twenty, and the sentences
// kept in section Sentence.
#include "gui/sentence_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <string>
#include <vector>

#include "app/ui/main_frame.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "tests/app/core/app_test_env.h"

namespace {

// The cut is counted in CP932 bytes, where a kanji takes two; the three it takes in UTF-8 would
// move the forty-byte limit.
std::string Cp932(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

TEST(SentenceMenuTextTest, OneLineCutAtFortyBytesNeverInsideACharacter) {
    struct Case {
        std::string text;
        int index;
        bool context;
        std::string entry;
    };
    // Forty bytes is the longest text left whole. With one byte more, the first forty stay and the
    // dots come on top, 43 bytes in all.
    const std::string forty(40, 'a');
    // Indexes 0 to 8 get the digits 1 to 9, 9 gets 0, and 10 to 19 get A to J; a context entry has
    // no prefix. CR and LF become a space each, so "\r\n" leaves two. After 38 single bytes 漢
    // fills bytes 39 and 40 and stays whole.
    const Case cases[] = {
        {"ls -l\r\ncd /", 0, false, "&1 ls -l  cd /"},
        {"x\ny\rz", 8, false, "&9 x y z"},
        {"quit", 9, false, "&0 quit"},
        {"a", 10, false, "&A a"},
        {"j", 19, false, "&J j"},
        {"plain", 3, true, "plain"},
        {forty, 0, true, forty},
        {forty + "b", 0, true, forty + "..."},
        // 39 single bytes and a double-byte character whose lead byte is byte 40.
        {std::string(39, 'a') + Cp932("漢字"), 0, true, std::string(39, 'a') + "..."},
        {std::string(38, 'a') + Cp932("漢字"), 0, true, std::string(38, 'a') + Cp932("漢") + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(SentenceMenuText(c.text, c.index, c.context), c.entry) << c.text;
}

TEST(SentenceMenuTest, TwentyFiveSentencesShowTwentyWithTheirMnemonics) {
    std::vector<std::string> sentences;
    for (int i = 0; i < 25; ++i) sentences.push_back("s" + std::to_string(i));
    QMenu menu;
    // An entry the menu already holds: the sentences must go in ahead of it and leave it last.
    QAction* edit = menu.addAction(QStringLiteral("edit"));
    int sent = -1;
    FillSentenceMenu(menu, sentences, false, [&](int i) { sent = i; });
    FillSentenceMenu(menu, sentences, false, [&](int i) { sent = i; });  // opened again: no doubles
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 21);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&1 s0"));
    EXPECT_EQ(actions[9]->text(), QStringLiteral("&0 s9"));
    EXPECT_EQ(actions[10]->text(), QStringLiteral("&A s10"));
    EXPECT_EQ(actions[19]->text(), QStringLiteral("&J s19"));
    EXPECT_EQ(actions[20], edit);
    // The callback gets the index in the list, not the mnemonic: "&C s12" sends 12.
    actions[12]->trigger();
    EXPECT_EQ(sent, 12);

    // An empty list replaces the twenty entries with one disabled placeholder. The menu is asked
    // again because the copy in actions still lists the former entries.
    FillSentenceMenu(menu, {}, false, {});
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("(なし)"));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

class SentenceStoreTest : public AppTestEnv {};

TEST_F(SentenceStoreTest, TheSectionIsWrittenAgainWholeAtEachSave) {
    CKvlApp& app = MakeApp();
    EXPECT_TRUE(LoadSentences(app).empty());
    const std::vector<std::string> three = {Cp932("こんにちは"), "ls\r\npwd", "exit"};
    SaveSentences(app, three);
    EXPECT_EQ(LoadSentences(MakeApp()), three);
    SaveSentences(*app_, {"one"});
    EXPECT_EQ(LoadSentences(MakeApp()), std::vector<std::string>{"one"});
    EXPECT_FALSE(OnDisk("Sentence", "Sentence1"));  // nothing of the longer list is left
}

TEST_F(SentenceStoreTest, TheMainWindowKeepsItsSentencesAcrossRuns) {
    WriteUser("Sentence", "Max", Dword(2));
    WriteUser("Sentence", "Sentence0", Text("a"));
    WriteUser("Sentence", "Sentence1", Text("b\r\nc"));
    CKvlApp& app = MakeApp();
    QtEventLoop loop;
    {
        // The frame loads the sentences when built and has saved them once destroyed, so the block
        // must close before the disk is read.
        CMainFrame frame(app, loop);
        EXPECT_EQ(frame.m_arrSentences, (std::vector<std::string>{"a", "b\r\nc"}));
        frame.m_arrSentences.push_back("d");
    }
    std::optional<platform::RegValue> max = OnDisk("Sentence", "Max");
    ASSERT_TRUE(max);
    // Max is the count, not the highest index: three sentences give 3 in four little-endian bytes,
    // and the last is Sentence2.
    EXPECT_EQ(max->data, std::string("\x03\0\0\0", 4));
    EXPECT_EQ(OnDisk("Sentence", "Sentence2")->data, "d");
}

}  // namespace
