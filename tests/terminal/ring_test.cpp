// The back-scroll ring: lines added and dropped in place, the line hints of a chunk, clearing.
#include <string>

#include "resources/string_table.h"
#include "terminal_test_support.h"

namespace {

using kvtest::NewTerminal;
using kvtest::RecordingHost;
using kvtest::Sjis;

void Put(CKvlDoc& doc, std::string_view text) {
    for (char c : text) doc.Screen().PutRingByte(c);
}

std::string LineText(const CKvlDoc& doc, int line) {
    const char* text = doc.Screen().GetLineText(RingLine(line));
    return std::string(text, strnlen(text, kRingLineBytes));
}

class Ring : public ::testing::Test {
  protected:
    RecordingHost host;
    NewTerminal t;
    CKvlDoc& doc = *t.doc;
    std::vector<uint32_t>& hints = t.view.hints;
};

TEST_F(Ring, The7201stLineDropsLine0InPlace) {
    doc.Screen().BeginHintChunk();
    Put(doc, "line 0");
    for (int i = 1; i < kRingLineCount; ++i) {
        doc.Screen().NewRingLine();
        Put(doc, "line " + std::to_string(i));
    }
    EXPECT_EQ(doc.Screen().RingLastLine(), 7199);
    EXPECT_EQ(doc.Screen().RingTop(), 0);
    EXPECT_EQ(doc.Screen().LinesAdded(), 7199);
    EXPECT_EQ(doc.Screen().LinesDropped(), 0);
    doc.Screen().EndHintChunk();
    const char* slot1 = doc.Screen().GetLineText(RingLine(1));

    hints.clear();
    doc.Screen().BeginHintChunk();
    doc.Screen().NewRingLine();
    Put(doc, "line 7200");
    EXPECT_EQ(doc.Screen().RingTop(), 1);
    EXPECT_EQ(doc.Screen().RingLastLine(), 7199);
    EXPECT_EQ(LineText(doc, 0), "line 1");
    EXPECT_EQ(LineText(doc, 7198), "line 7199");
    EXPECT_EQ(LineText(doc, 7199), "line 7200");
    // No text moved: line 0 is the slot that held line 1.
    EXPECT_EQ(doc.Screen().GetLineText(RingLine(0)), slot1);
    doc.Screen().EndHintChunk();
    const std::vector<uint32_t> expected = {
        term_hint::LineCount(HINT_TERM_LINES_DROPPED, 1),
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 7199, 0),
        term_hint::Make(HINT_TERM_CHUNK_END),
    };
    EXPECT_EQ(hints, expected);
}

TEST_F(Ring, TheTopWrapsFrom7199To0) {
    // 7199 lines added, then 7199 dropped.
    for (int i = 0; i < 2 * kRingLineCount - 2; ++i) doc.Screen().AppendRingLine();
    EXPECT_EQ(doc.Screen().RingTop(), 7199);
    doc.Screen().AppendRingLine();
    EXPECT_EQ(doc.Screen().RingTop(), 0);
    EXPECT_EQ(doc.Screen().RingLastLine(), 7199);
}

TEST_F(Ring, TheConnectionLineMovesWithTheDroppedLinesAndStopsAtZero) {
    for (int i = 0; i < kRingLineCount - 1; ++i) doc.Screen().AppendRingLine();
    doc.Screen().SetConnectRingLine(2);
    doc.Screen().AppendRingLine();
    EXPECT_EQ(doc.Screen().ConnectRingLine(), 1);
    doc.Screen().AppendRingLine();
    doc.Screen().AppendRingLine();
    doc.Screen().AppendRingLine();
    EXPECT_EQ(doc.Screen().ConnectRingLine(), 0);
    doc.Screen().SetConnectRingLine(9000);
    EXPECT_EQ(doc.Screen().ConnectRingLine(), 7199);
}

TEST_F(Ring, ANewLineIsEmptyInBothRings) {
    // Fill every slot so that a reused slot would show its old text.
    for (int i = 0; i < kRingLineCount; ++i) {
        Put(doc, "old text");
        doc.Screen().PutRingWide(u'x');
        doc.Screen().NewRingLine();
    }
    EXPECT_EQ(LineText(doc, 7199), "");
    EXPECT_EQ(doc.Screen().GetLineWideText(RingLine(7199))[0], u'\0');
    EXPECT_EQ(doc.Screen().RingColumn(), 0);
    EXPECT_EQ(doc.Screen().RingWideColumn(), 0);
}

TEST_F(Ring, LinesHoldEightyBytes) {
    Put(doc, std::string(85, 'a'));
    EXPECT_EQ(doc.Screen().RingColumn(), 80);
    EXPECT_EQ(LineText(doc, 0), std::string(80, 'a'));
    for (int i = 0; i < 90; ++i) doc.Screen().PutRingWide(u'w');
    EXPECT_EQ(doc.Screen().RingWideColumn(), 80);
    doc.Screen().NewRingLine();
    EXPECT_EQ(LineText(doc, 0), std::string(80, 'a'));
    EXPECT_EQ(LineText(doc, 1), "");
}

TEST_F(Ring, LinesOutsideTheRingReadEmpty) {
    Put(doc, "only");
    for (int line : {-1, 1, 7199, 100000}) {
        EXPECT_EQ(doc.Screen().GetLineText(RingLine(line))[0], '\0') << line;
        EXPECT_EQ(doc.Screen().GetLineWideText(RingLine(line))[79], u'\0') << line;
    }
}

TEST_F(Ring, OneLineAChunkSendsTheTextNowHint) {
    doc.Screen().BeginHintChunk();
    Put(doc, "abc");
    doc.Screen().NewRingLine();
    Put(doc, "de");
    doc.Screen().EndHintChunk();
    const std::vector<uint32_t> expected = {
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 0),
        term_hint::LineCount(HINT_TERM_LINES_ADDED, 1),
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 1, 0),
        term_hint::Make(HINT_TERM_CHUNK_END),
    };
    EXPECT_EQ(hints, expected);
}

TEST_F(Ring, SeveralLinesAChunkSendTheDeferredTextHint) {
    doc.Screen().BeginHintChunk();
    Put(doc, "a");
    doc.Screen().NewRingLine();
    Put(doc, "b");
    doc.Screen().NewRingLine();
    Put(doc, "c");
    doc.Screen().NewRingLine();
    Put(doc, "d");
    doc.Screen().EndHintChunk();
    const std::vector<uint32_t> expected = {
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 0),
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 1, 0),
        term_hint::RingCell(HINT_TERM_LINE_TEXT, 2, 0),
        term_hint::LineCount(HINT_TERM_LINES_ADDED, 3),
        // The counts are cleared before the last line's hint.
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 3, 0),
        term_hint::Make(HINT_TERM_CHUNK_END),
    };
    EXPECT_EQ(hints, expected);
}

TEST_F(Ring, AChunkHintsOnlyTheTextItWrote) {
    Put(doc, "hello ");
    doc.Screen().BeginHintChunk();
    Put(doc, "world");
    doc.Screen().EndHintChunk();
    EXPECT_EQ(hints.front(), term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 6));
}

TEST_F(Ring, TextWrittenAgainAfterACarriageReturnIsHintedAgain) {
    doc.Screen().BeginHintChunk();
    Put(doc, "50%");
    doc.Screen().EndHintChunk();
    hints.clear();
    // A progress line overwritten in place: CR, then the new figures.
    doc.Screen().BeginHintChunk();
    doc.Screen().SetRingColumn(0);
    Put(doc, "75");
    doc.Screen().EndHintChunk();
    EXPECT_EQ(LineText(doc, 0), "75%");
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.front(), term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 0));
}

TEST_F(Ring, ALineEndedByCarriageReturnAndLineFeedIsHintedBeforeTheReturn) {
    doc.Screen().BeginHintChunk();
    Put(doc, "hello");
    doc.Screen().SetRingColumn(0);  // CR
    doc.Screen().NewRingLine();     // LF
    doc.Screen().EndHintChunk();
    const std::vector<uint32_t> expected = {
        term_hint::RingCell(HINT_TERM_LINE_TEXT_NOW, 0, 0),
        term_hint::LineCount(HINT_TERM_LINES_ADDED, 1),
        term_hint::Make(HINT_TERM_CHUNK_END),
    };
    EXPECT_EQ(hints, expected);
    EXPECT_EQ(LineText(doc, 0), "hello");
}

TEST_F(Ring, LineCountsBeyondAHintsFieldAreSentInParts) {
    for (int i = 0; i < kRingLineCount; ++i) doc.Screen().AppendRingLine();
    doc.Screen().BeginHintChunk();
    for (int i = 0; i < 70000; ++i) doc.Screen().AppendRingLine();
    hints.clear();
    doc.Screen().EndHintChunk();
    const std::vector<uint32_t> expected = {
        term_hint::LineCount(HINT_TERM_LINES_DROPPED, 0xFFFF),
        term_hint::LineCount(HINT_TERM_LINES_DROPPED, 70000 - 0xFFFF),
        term_hint::Make(HINT_TERM_CHUNK_END),
    };
    EXPECT_EQ(hints, expected);
}

TEST_F(Ring, NoLinesWhileTheKeypadModeIsKeptOutOfTheLog) {
    doc.m_bLogSkipAppKeypad = true;
    doc.Emulator().m_bAppKeypadMode = true;
    Put(doc, "x");
    doc.Screen().NewRingLine();
    doc.Screen().AppendRingLine();
    EXPECT_EQ(doc.Screen().RingLastLine(), 0);
    doc.Emulator().m_bAppKeypadMode = false;
    doc.Screen().NewRingLine();
    EXPECT_EQ(doc.Screen().RingLastLine(), 1);
}

TEST_F(Ring, ARestoredPositionIsLimitedToTheRing) {
    struct Case {
        int line, column, wide;
        int expectLine, expectColumn, expectWide;
    };
    const Case cases[] = {
        {12, 5, 3, 12, 5, 3},
        {7199, 80, 80, 7199, 80, 80},
        {9000, 200, -4, 7199, 80, 0},
        {-1, -1, 81, 0, 0, 80},
    };
    for (const Case& c : cases) {
        doc.Screen().RestoreRingPosition(c.line, c.column, c.wide);
        EXPECT_EQ(doc.Screen().RingTop(), 0);
        EXPECT_EQ(doc.Screen().RingLastLine(), c.expectLine) << c.line;
        EXPECT_EQ(doc.Screen().RingColumn(), c.expectColumn) << c.column;
        EXPECT_EQ(doc.Screen().RingWideColumn(), c.expectWide) << c.wide;
    }
    // Writing goes on where the file left the last line.
    doc.Screen().RestoreRingPosition(3, 2, 0);
    Put(doc, "z");
    EXPECT_EQ(doc.Screen().GetLineText(RingLine(3))[2], 'z');
}

TEST_F(Ring, ClearScreenLogEmptiesRingAndScreenAndRedraws) {
    Put(doc, "text");
    doc.Screen().NewRingLine();
    doc.Screen().SetConnectRingLine(1);
    doc.Screen().WriteCell('s');
    doc.Screen().NextLine(false);
    doc.Emulator().m_nEscState = 2;
    doc.Emulator().m_nBPlusStart = 1;
    doc.SetModifiedFlag(false);
    hints.clear();

    doc.ClearScreenLog();
    EXPECT_EQ(doc.Screen().RingLastLine(), 0);
    EXPECT_EQ(doc.Screen().RingTop(), 0);
    EXPECT_EQ(doc.Screen().RingColumn(), 0);
    EXPECT_EQ(doc.Screen().ConnectRingLine(), 0);
    EXPECT_EQ(LineText(doc, 0), "");
    EXPECT_EQ(doc.Screen().RowChars(Row(0))[0], ' ');
    EXPECT_FALSE(doc.Screen().WrapPending());
    EXPECT_EQ(doc.Emulator().m_nEscState, 0);
    EXPECT_EQ(doc.Emulator().m_nBPlusStart, 0);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(hints, std::vector<uint32_t>{term_hint::Make(HINT_TERM_REDRAW)});
}

TEST_F(Ring, TheClearCommandAsksWhileThePromptIsOn) {
    struct Case {
        bool prompt;
        bool yes;
        bool tick;
        bool cleared;
        bool promptAfter;
    };
    const Case cases[] = {
        {false, false, false, true, false},
        {true, true, false, true, true},
        {true, false, false, false, true},
        {true, true, true, true, false},
        // The box switches the prompt off whatever the answer.
        {true, false, true, false, false},
    };
    for (const Case& c : cases) {
        doc.Screen().SetRingColumn(0);
        Put(doc, "keep?");
        host.messages.clear();
        host.answerYes = c.yes;
        host.tickDontAskAgain = c.tick;
        bool prompt = c.prompt;
        doc.OnClearScreenLog(prompt);
        EXPECT_EQ(LineText(doc, 0).empty(), c.cleared) << c.prompt << c.yes << c.tick;
        EXPECT_EQ(prompt, c.promptAfter) << c.prompt << c.yes << c.tick;
        if (c.prompt) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0], Sjis("本当に、画面に表示されるログを消去してもよろしいですか?"));
        } else {
            EXPECT_TRUE(host.messages.empty());
        }
    }
}

}  // namespace
