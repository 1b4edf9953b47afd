// Received bytes never allocate: the emulator runs for every byte of every line, so its hot path is
// kept free of the heap in every emulation and code, and so is the output conversion.
#include <string>

#include "allocation_hook.h"
#include "emulator_script.h"
#include "emulator_streams.h"

namespace {

using kvtest::EmulatorTerm;
using kvtest::HookedAllocationCount;

struct Stream {
    const char* name;
    int emulation;
    int kanji;
    std::string bytes;
};

std::vector<Stream> Streams() {
    const std::string utf8 = kvtest::JapaneseUtf8(64 << 10);
    const std::string sjis = kvtest::JapaneseShiftJis(64 << 10);
    std::vector<Stream> streams = {
        {"AsciiLines", EMU_VT100, KANJI_SJIS, kvtest::AsciiLines(256 << 10)},
        {"EscapeHeavy", EMU_VT100, KANJI_SJIS, kvtest::EscapeHeavy(256 << 10)},
        {"ShiftJis", EMU_VT100, KANJI_SJIS, sjis},
        {"Utf8", EMU_VT100, KANJI_UTF8, utf8},
        {"AutomaticShiftJis", EMU_VT100, KANJI_AUTO_SJIS, sjis},
        {"Vt52", EMU_VT52, KANJI_SJIS, kvtest::EscapeHeavy(64 << 10)},
        {"Tty", EMU_TTY, KANJI_SJIS, kvtest::AsciiLines(64 << 10)},
        {"EnglishOnly", EMU_VT100, KANJI_ASCII, kvtest::EscapeHeavy(64 << 10)},
    };
    // EUC and the JIS codes, from what the terminal itself sends in them.
    for (int code : {KANJI_EUC, KANJI_AUTO_EUC, KANJI_NEW_JIS, KANJI_OLD_JIS, KANJI_NEC_JIS}) {
        EmulatorTerm sender;
        sender.doc.Line().m_line.bTelnet = false;
        sender.doc.SetKanjiCode(code);
        for (char b : sjis) sender.doc.Emulator().SendConvertedByte(static_cast<uint8_t>(b));
        streams.push_back({"Converted", EMU_VT100, code, sender.link.sent});
    }
    return streams;
}

TEST(EmulatorAllocation, ReceivingAllocatesNothing) {
    if (!kvtest::AllocationHookInstalled()) GTEST_SKIP() << "no sanitizer malloc hook in this build";
    for (const Stream& s : Streams()) {
        EmulatorTerm term;
        term.CountHintsOnly();
        term.doc.SetKanjiCode(s.kanji);
        ASSERT_TRUE(term.doc.Emulator().SetEmulation(s.emulation));
        term.link.logging = true;
        term.doc.m_bLogDeleteBs = true;
        // The first chunk builds the program-wide tables (code page 932, character widths).
        term.Push("warm \x88\x9f\xe3\x81\x82\r\n");
        term.link.log.reserve(2 * s.bytes.size() + 4096);
        char out[2 * 4096 + 1];
        HookedAllocationCount count;
        for (std::size_t at = 0; at < s.bytes.size(); at += 4096) {
            const std::string_view chunk = std::string_view(s.bytes).substr(at, 4096);
            term.doc.ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(chunk.data()),
                                          static_cast<int>(chunk.size()), false, false);
        }
        EXPECT_EQ(count.Stop(), 0) << s.name << " in kanji code " << s.kanji;
    }
}

TEST(EmulatorAllocation, SendingAllocatesNothing) {
    if (!kvtest::AllocationHookInstalled()) GTEST_SKIP() << "no sanitizer malloc hook in this build";
    const std::string sjis = kvtest::JapaneseShiftJis(16 << 10) + "\xfb\xfc\xf0\x40";
    for (int code = KANJI_SJIS; code <= KANJI_UTF8; ++code) {
        EmulatorTerm term;
        term.CountHintsOnly();
        term.doc.SetKanjiCode(code);
        // Builds the table of JIS twins once.
        term.doc.Emulator().SendConvertedByte(0xFB);
        term.doc.Emulator().SendConvertedByte(0xFC);
        term.link.sent.reserve(4 * sjis.size());
        HookedAllocationCount count;
        for (char b : sjis) term.doc.Emulator().SendConvertedByte(static_cast<uint8_t>(b));
        EXPECT_EQ(count.Stop(), 0) << "kanji code " << code;
    }
}

}  // namespace
