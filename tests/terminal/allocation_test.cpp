// The planes and the rings are allocated once per document, and no primitive allocates: the emulator
// calls them for every received byte. The program counts its allocations, and can make them fail,
// through the test-support allocation counter.

#include "terminal/global_settings.h"
#include "tests/support/allocation_counter.h"
#include "terminal_test_support.h"

namespace {

using kvtest::CountAllocations;
using kvtest::FailAllocations;
using kvtest::RecordingHost;

// A view that keeps its hints without allocating.
class CountingView : public platform::View {
  public:
    void OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject*) override {
        ++count;
        last = static_cast<uint32_t>(hint);
    }
    long count = 0;
    uint32_t last = 0;
};

// Runs every primitive the emulator, the views and the macro thread use.
void RunEveryPrimitive(CKvlDoc& doc) {
    doc.Screen().BeginHintChunk();
    for (int i = 0; i < 3000; ++i) {
        doc.Screen().WriteCell(static_cast<char>('a' + i % 26));
        doc.Screen().PutRingByte('x');
        if (doc.Screen().RingColumn() > 79) doc.Screen().NewRingLine();
        if (doc.Screen().CursorCol() >= doc.Screen().ScreenColumns()) doc.Screen().NextLine(true);
    }
    doc.Screen().SetCursorPos(Row(23), Col(79));
    doc.Screen().NextLine(false);
    doc.Screen().NextLine(true);
    doc.Screen().SetScrollRegion(Row(3), Row(20));
    doc.Screen().ScrollUp(Row(3), 4);
    doc.Screen().ScrollDown(Row(5), 2);
    doc.Screen().EraseCells(CellIndex(Row(4), Col(10)), 500);
    doc.Screen().MarkRowTailDirty();
    doc.Screen().FlushRowHint();
    doc.Screen().SaveAlternateScreen();
    doc.Screen().RestoreAlternateScreen();
    doc.Screen().SetColumns(132);
    doc.Screen().SetColumns(80);
    for (int i = 0; i < 8000; ++i) doc.Screen().AppendRingLine();  // past the full ring: lines dropped
    doc.Screen().SetRingColumn(3);
    doc.Screen().PutRingWide(u'あ');
    doc.Screen().SetRingWideColumn(0);
    doc.SendHint(term_hint::RingCell(HINT_TERM_ERASE_CHAR, doc.Screen().RingLastLine(), 2));
    doc.Screen().EndHintChunk();

    char text[300];
    doc.Screen().GetScreenText(Row(2), Col(0), 255, text, sizeof text);
    (void)doc.Screen().GetByteTypeAt(Col(5), Row(2));
    (void)doc.Screen().GetCharClass(Col(5), Row(2));
    (void)doc.Screen().GetByteTypeAt(Col(5), RingLine(7000));
    (void)doc.Screen().GetCharClass(Col(5), RingLine(7000));
    (void)doc.Screen().GetLineText(RingLine(7199));
    (void)doc.Screen().GetLineWideText(RingLine(0));
    (void)GetCachedCharColumns(u'漢');
    char16_t cells[8];
    FillWideCells(u' ', 8, cells);

    // UTF-8 cells, and the switches between the two kinds.
    doc.SetKanjiCode(KANJI_UTF8);
    doc.Screen().BeginHintChunk();
    for (int i = 0; i < 500; ++i) {
        doc.Screen().WriteWideCell(u'ア');
        if (doc.Screen().CursorCol() >= doc.Screen().ScreenColumns()) doc.Screen().NextLine(true);
    }
    doc.Screen().ScrollUp(Row(3), 1);
    doc.Screen().EndHintChunk();
    doc.Screen().GetScreenText(Row(0), Col(0), 100, text, sizeof text);
    doc.SetKanjiCode(KANJI_SJIS);

    doc.Emulator().ResetModes();
    doc.Emulator().AllocScreenPlanes();
    doc.Screen().ClearRing();
    doc.ClearScreenLog();
}

TEST(Allocation, NoPrimitiveAllocates) {
    g_nTermTab = 8;
    RecordingHost host;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    CountingView view;
    doc.AddView(&view);
    (void)GetCachedCharColumns(u'a');  // the program-wide width cache is built once, at its first use

    CountAllocations counter;
    RunEveryPrimitive(doc);
    const long allocations = counter.Stop();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(view.count, 100);
    EXPECT_EQ(view.last, term_hint::Make(HINT_TERM_REDRAW));
}

TEST(Allocation, PlanesAndRingsAreAllocatedOncePerDocument) {
    g_nTermTab = 8;
    RecordingHost host;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    const char* chars = doc.Screen().RowChars(Row(0));
    const char16_t* wide = doc.Screen().RowWide(Row(0));
    const uint8_t* attrs = doc.Screen().RowAttrs(Row(0));
    const char* ring = doc.Screen().GetLineText(RingLine(0));
    const char16_t* wideRing = doc.Screen().GetLineWideText(RingLine(0));

    CountAllocations counter;
    EXPECT_TRUE(doc.AllocBuffers());
    EXPECT_TRUE(doc.Emulator().AllocScreenPlanes());
    doc.DeleteContents();
    doc.ClearScreenLog();
    doc.Screen().SetColumns(255);
    EXPECT_EQ(counter.Stop(), 0);

    EXPECT_EQ(doc.Screen().RowChars(Row(0)), chars);
    EXPECT_EQ(doc.Screen().RowWide(Row(0)), wide);
    EXPECT_EQ(doc.Screen().RowAttrs(Row(0)), attrs);
    EXPECT_EQ(doc.Screen().GetLineText(RingLine(0)), ring);
    EXPECT_EQ(doc.Screen().GetLineWideText(RingLine(0)), wideRing);
}

TEST(Allocation, PlanesThatCannotBeHadMakeTheTerminalTty) {
    RecordingHost host;
    CKvlDoc doc;
    {
        // Every plane (40,800 and 81,600 bytes), not the rings.
        FailAllocations fail(kPlaneCells, kPlaneCells * sizeof(char16_t));
        ASSERT_TRUE(doc.OnNewDocument());
    }
    EXPECT_EQ(doc.m_nEmulation, EMU_TTY);
    EXPECT_FALSE(doc.Screen().HasScreenPlanes());
    EXPECT_EQ(host.outOfMemory, 0);  // no message at this point
    // The ring still works, and the primitives of the screen do nothing.
    doc.Screen().PutRingByte('t');
    doc.Screen().WriteCell('x');
    doc.Screen().ScrollUp(Row(0), 1);
    char out[4];
    EXPECT_EQ(doc.Screen().GetScreenText(Row(0), Col(0), 1, out, sizeof out), 1);
    EXPECT_STREQ(out, "t");

    // Once memory is there again, the planes still missing are allocated.
    EXPECT_TRUE(doc.Emulator().AllocScreenPlanes());
    EXPECT_TRUE(doc.Screen().HasScreenPlanes());
}

TEST(Allocation, APartialPlaneAllocationKeepsWhatItGot) {
    RecordingHost host;
    CKvlDoc doc;
    {
        // Only the wide planes (81,600 bytes) fail: the narrow ones before them are kept.
        FailAllocations fail(kPlaneCells * sizeof(char16_t), kPlaneCells * sizeof(char16_t));
        ASSERT_TRUE(doc.OnNewDocument());
    }
    EXPECT_FALSE(doc.Screen().HasScreenPlanes());
    EXPECT_EQ(doc.Screen().RowChars(Row(0)), nullptr);  // not offered until every plane is there
    CountAllocations counter;
    EXPECT_TRUE(doc.Emulator().AllocScreenPlanes());
    // The wide plane and the five planes after it; the character, attribute and font planes were kept.
    EXPECT_EQ(counter.Stop(), 5);
}

TEST(Allocation, RingsThatCannotBeHadFailTheNewTerminalWithAMessage) {
    RecordingHost host;
    CKvlDoc doc;
    FailAllocations fail(kRingBytes, kRingBytes * sizeof(char16_t));
    EXPECT_FALSE(doc.OnNewDocument());
    EXPECT_EQ(host.outOfMemory, 1);
}

TEST(Allocation, ClearingWithoutPlanesSaysSo) {
    RecordingHost host;
    CKvlDoc doc;
    {
        FailAllocations fail(kPlaneCells, kPlaneCells * sizeof(char16_t));
        ASSERT_TRUE(doc.OnNewDocument());
        doc.m_nEmulation = EMU_VT100;
        doc.ClearScreenLog();
    }
    EXPECT_EQ(host.outOfMemory, 1);
}

}  // namespace
