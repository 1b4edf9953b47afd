// A host that sends what no terminal expects: a parameter of a megabyte, ten thousand parameters,
// strings and sequences that never end. The terminal keeps going, its answers stay sane, and none of it
// costs memory: nothing is allocated while the bytes are processed.
#include <string>

#include "allocation_hook.h"
#include "emulator_script.h"
#include "emulator_streams.h"

namespace {

using kvtest::EmulatorTerm;
using kvtest::HookedAllocationCount;

class HostileHost : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kvtest::AllocationHookInstalled()) GTEST_SKIP() << "no sanitizer malloc hook in this build";
        term.CountHintsOnly();
        // The first chunk builds the program-wide conversion tables.
        term.Push("warm up \x88\x9f\r\n");
    }
    // Pushes the bytes in the 4096-byte chunks a line delivers at most; the allocations it made.
    long PushCounted(std::string_view bytes) {
        char out[2 * 4096 + 1];
        HookedAllocationCount count;
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            const std::string_view chunk = bytes.substr(at, 4096);
            term.doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(chunk.data()),
                                          static_cast<int>(chunk.size()), false, false);
        }
        return count.Stop();
    }

    EmulatorTerm term;
};

TEST_F(HostileHost, MegabyteParameterSaturates) {
    const std::string bytes = "\x1b[" + std::string(1 << 20, '9') + "B";
    EXPECT_EQ(PushCounted(bytes), 0);
    EXPECT_EQ(term.doc.Screen().CursorRow(), 23);
    EXPECT_EQ(term.doc.Emulator().m_anEscParam[0], TermEmulator::kMaxEscParamValue);
    term.Push("\x1b[Hok");
    EXPECT_EQ(term.RowUtf8(0), "okrm up 亜");
}

TEST_F(HostileHost, TenThousandParametersKeepFour) {
    std::string bytes = "\x1b[";
    for (int i = 0; i < 10000; ++i) bytes += "1;";
    bytes += "31mx";
    EXPECT_EQ(PushCounted(bytes), 0);
    EXPECT_EQ(term.doc.Emulator().m_nEscParamCount, TermEmulator::kMaxEscParams);
    // The colour came too late to be kept; the first parameters made it bold.
    EXPECT_EQ(term.doc.Screen().RowAttrs(Row(1))[0], kBlankAttr);
    EXPECT_EQ(term.doc.Screen().RowFontClasses(Row(1))[0], FONT_BOLD);
}

TEST_F(HostileHost, EndlessDeviceControlString) {
    std::string bytes = "\x1bP";
    bytes += kvtest::AsciiLines(8 << 20);
    EXPECT_EQ(PushCounted(bytes), 0);
    // The string's text went to the ring, which drops its oldest lines; the screen saw only its line
    // ends, which act at once.
    EXPECT_EQ(term.doc.Screen().RingLastLine(), kRingLineCount - 1);
    for (int row = 0; row < term.doc.Screen().ScreenRows(); ++row) EXPECT_EQ(term.RowUtf8(row), "") << row;
    term.Push("\x1b\\ok");
    EXPECT_EQ(term.RowUtf8(term.doc.Screen().CursorRow()), "ok");
}

TEST_F(HostileHost, EndlessCsi) {
    std::string bytes = "\x1b[";
    for (int i = 0; i < (4 << 20); ++i) bytes += static_cast<char>("0123456789 ;?<=>$%&'\x80\xff"[i % 22]);
    EXPECT_EQ(PushCounted(bytes), 0);
    EXPECT_LE(term.doc.Emulator().m_nEscParamCount, TermEmulator::kMaxEscParams);
    term.Push("H\x1b[2;5Hok");
    EXPECT_EQ(term.RowUtf8(1), "    ok");
}

TEST_F(HostileHost, EndlessDesignationAndContinuationBytes) {
    EXPECT_EQ(PushCounted("\x1b$" + std::string(1 << 20, '(')), 0);
    term.doc.SetKanjiCode(KANJI_UTF8);
    term.Push("a");
    // The first two continuation bytes complete a character (U+3000); the rest, with no character
    // open, are C1 bytes, which are no characters on a UTF-8 line.
    EXPECT_EQ(PushCounted("\xe3" + std::string(1 << 20, '\x80') + "b"), 0);
    EXPECT_EQ(term.RowUtf8(0), "a\u3000b");
}

TEST_F(HostileHost, HugeCountsStayInsideTheScreen) {
    const char* const sequences[] = {
        "\x1b[65535A", "\x1b[65535B", "\x1b[65535C", "\x1b[65535D", "\x1b[65535;65535H", "\x1b[65535@",
        "\x1b[65535P", "\x1b[65535L", "\x1b[65535M", "\x1b[65535X", "\x1b[65535;65535r", "\x1b[0;65535r"};
    for (const char* s : sequences) {
        EXPECT_EQ(PushCounted(s), 0) << s;
        EXPECT_GE(term.doc.Screen().CursorRow(), 0);
        EXPECT_LT(term.doc.Screen().CursorRow(), term.doc.Screen().ScreenRows()) << s;
        EXPECT_LT(term.doc.Screen().CursorCol(), term.doc.Screen().ScreenColumns()) << s;
        EXPECT_LT(term.doc.Screen().ScrollTop(), term.doc.Screen().ScrollBottom()) << s;
        EXPECT_LE(term.doc.Screen().ScrollBottom(), term.doc.Screen().ScreenRows()) << s;
    }
}

}  // namespace
