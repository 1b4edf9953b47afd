// The kanji code and emulation switches and the conversion of what the terminal sends into the line's
// code.
#include <ios>

#include "base/mbcs.h"
#include "emulator_script.h"
#include "terminal/emulator_link.h"
#include "terminal/kanji_convert.h"
#include "terminal/kvl_doc.h"

namespace {

using kvtest::EmulatorScript;
using kvtest::EmulatorTerm;
using kvtest::ScriptCase;

// Runs small scripts against a terminal to check how sent text is converted to the line's kanji
// code and what a switch of code or emulation does to the terminal's state. Two tables feed one
// parameterized test. The plain tests after them look at what is read directly from the document
// and its link: rejected values, redraw hints, the fixed font and failed writes. The last tests go
// through whole code ranges to compare the JIS arithmetic with the shared conversion.
class KanjiCodes : public ::testing::TestWithParam<ScriptCase> {};

// Each script gets a terminal of its own, so a kanji run or half character left open by one case
// cannot alter the bytes another expects.
TEST_P(KanjiCodes, Script) {
    EmulatorTerm term;
    EmulatorScript(term).Run(GetParam().script);
}

// A "sent" line covers only what went out since the previous one, which is how
// KanjiRunLastsBetweenCalls shows that the second character carries no new escape. The sample
// character is 0x88 0x9F in Shift JIS, 0x30 0x21 in JIS, and the same two bytes with their high
// bits set, 0xB0 0xA1, in EUC.
const ScriptCase kSend[] = {
    {"NewJis", R"(
kanji newjis
send "\x88\x9f" "a"
sent "\e$B\x30\x21\e(Ja"
)"},
    {"OldJis", R"(
kanji oldjis
send "\x88\x9f" "a"
sent "\e$@\x30\x21\e(Ha"
)"},
    {"NecJis", R"(
kanji necjis
send "\x88\x9f" "a"
sent "\eK\x30\x21\eHa"
)"},
    {"Euc", R"(
kanji euc
send "\x88\x9f" "a"
sent "\xb0\xa1" "a"
)"},
    {"EucHalfWidthKatakanaAfterSingleShift", R"(
kanji euc
send "\xb1"
sent "\x8e\xb1"
)"},
    {"ShiftJisAsciiAndUtf8AsTheyAre", R"(
send "\x88\x9f" "a"
sent "\x88\x9f" "a"
setkanji ascii
send "\xb1"
sent "\xb1"
setkanji utf8
send "\xe6\x97\xa5"
sent "\xe6\x97\xa5"
)"},
    {"KanjiRunLastsBetweenCalls", R"(
kanji newjis
send "\x88\x9f"
sent "\e$B\x30\x21"
send "\x88\x9f"
sent "\x30\x21"
send "a"
sent "\e(Ja"
)"},
    {"AutomaticCodeSendsTheWorkingCode", R"(
kanji autosjis
push "\e$B"
send "\x88\x9f" "a"
sent "\e$B\x30\x21\e(Ja"
)"},
    {"AutomaticEucStartsAsEuc", R"(
kanji autoeuc
send "\x88\x9f"
sent "\xb0\xa1"
)"},
    {"IbmExtensionGoesAsItsNecSelectedCode", R"(
kanji newjis
send "\xfb\xfc" "a"
sent "\e$B\x7c\x62\e(Ja"
)"},
    {"UserDefinedCharacterGoesAsGeta", R"(
kanji euc
send "\xf0\x40"
sent "\xa2\xae"
)"},
    {"TelnetCrOutsideBinaryModeIsFollowedByNul", R"(
set telnet on
send "\rx"
sent "\r\0x"
send "\r\n"
sent "\r\n"
)"},
    {"TelnetCrInBinaryMode", R"(
set telnet on
set telnetbinary on
send "\rx"
sent "\rx"
)"},
    {"SwitchingTheCodeEndsTheKanjiRun", R"(
kanji newjis
send "\x88\x9f"
sent "\e$B\x30\x21"
setkanji newjis
send "a"
sent "a"
)"},
};

// Setting the code that is already in force still resets the conversion: after "\e$B" the bytes
// "0!" would be one kanji, but following the switch they appear as two ASCII characters.
const ScriptCase kSwitch[] = {
    {"ShiftJisToUtf8BlanksTheScreenAndHomes", R"(
push "abc\e[3;3H"
setkanji utf8
row 0 ""
cursor 0 0
)"},
    {"EucToShiftJisKeepsTheScreen", R"(
kanji euc
push "abc"
setkanji sjis
row 0 "abc"
cursor 0 3
)"},
    {"SwitchingTheCodeDropsAWaitingLeadByte", R"(
push "\x88"
setkanji sjis
push "a"
row 0 "a"
)"},
    {"SwitchingTheCodeEndsJisKanji", R"(
kanji newjis
push "\e$B"
setkanji newjis
push "0!"
row 0 "0!"
)"},
    {"Vt100ToVt52KeepsTheScreen", R"(
push "abc"
setemulation vt52
row 0 "abc"
)"},
    {"TtyTurnsTheKeypadModeOff", R"(
push "\e="
setemulation tty
mode appkeypad no
)"},
};

INSTANTIATE_TEST_SUITE_P(Send, KanjiCodes, ::testing::ValuesIn(kSend), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Switch, KanjiCodes, ::testing::ValuesIn(kSwitch), kvtest::ScriptCaseName);

// SetKanjiCode's result is not looked at, so the unchanged m_nKanjiCode is the evidence. EUC is
// set first because a value equal to the starting one would not show a fallback to the default.
TEST(KanjiSwitch, UnknownCodeAndEmulationChangeNothing) {
    EmulatorTerm term;
    term.doc.SetKanjiCode(KANJI_EUC);
    term.doc.SetKanjiCode(9);
    term.doc.SetKanjiCode(-1);
    EXPECT_EQ(term.doc.m_nKanjiCode, KANJI_EUC);
    EXPECT_FALSE(term.doc.Emulator().SetEmulation(3));
    EXPECT_EQ(term.doc.m_nEmulation, EMU_VT100);
}

// The flag and the hints are cleared first, so that nothing left over from setting up the terminal
// can satisfy the checks.
TEST(KanjiSwitch, EmulationSwitchRedrawsAndMarksModified) {
    EmulatorTerm term;
    term.doc.SetModifiedFlag(false);
    term.view.hints.clear();
    EXPECT_TRUE(term.doc.Emulator().SetEmulation(EMU_VT52));
    EXPECT_TRUE(term.doc.IsModified());
    ASSERT_FALSE(term.view.hints.empty());
    EXPECT_EQ(term.view.hints.back(), term_hint::Make(HINT_TERM_REDRAW));
}

// The link's value starts at 0 and a switch to UTF-8 leaves it there, while EUC brings it to 1. It
// reaches 2 only after the TTY emulation is chosen, although the code is UTF-8 by then.
TEST(KanjiSwitch, FixedFontOutsideUtf8) {
    EmulatorTerm term;
    term.link.fixedFont = 0;
    term.doc.SetKanjiCode(KANJI_UTF8);
    EXPECT_EQ(term.link.fixedFont, 0);
    term.doc.SetKanjiCode(KANJI_EUC);
    EXPECT_EQ(term.link.fixedFont, 1);
    term.doc.SetKanjiCode(KANJI_UTF8);
    term.doc.Emulator().SetEmulation(EMU_TTY);
    EXPECT_EQ(term.link.fixedFont, 2);
}

// Unlike the step from VT100 to VT52 in the script table, leaving TTY discards the text and homes
// the cursor.
TEST(KanjiSwitch, FromTtyTheScreenIsCleared) {
    EmulatorTerm term;
    term.Push("abc");
    ASSERT_TRUE(term.doc.Emulator().SetEmulation(EMU_TTY));
    term.Push("def");
    ASSERT_TRUE(term.doc.Emulator().SetEmulation(EMU_VT100));
    EXPECT_EQ(term.RowUtf8(0), "");
    EXPECT_EQ(term.doc.Screen().CursorRow(), 0);
}

TEST(SendConverted, FailedWriteIsReported) {
    EmulatorTerm term;
    term.doc.SetKanjiCode(KANJI_NEW_JIS);
    term.link.failWrites = true;
    // The lead byte alone already reports the failure, because the escape is due before the
    // character's trail byte is known.
    EXPECT_FALSE(term.doc.Emulator().SendConvertedByte(0x88));
    // The kanji-in escape did not go out, so the terminal is not in kanji mode: the next character
    // sends it whole.
    term.link.failWrites = false;
    EXPECT_TRUE(term.doc.Emulator().SendConvertedByte(0x88));
    EXPECT_TRUE(term.doc.Emulator().SendConvertedByte(0x9F));
    // The escape and both JIS bytes appear once; the failed attempt left nothing behind.
    EXPECT_EQ(term.link.sent, std::string("\x1b$B\x30\x21"));
}

// A link that was never given a line writes nothing, so it must not say it did: the byte, an answer to
// the host and a JIS escape all fail, and the kanji run does not begin.
TEST(SendConverted, ALinkWithoutALineReportsFailure) {
    // Declared before the document, so it is destroyed after the document that points at it.
    EmulatorLink bare;
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    doc.Emulator().SetEmulatorLink(&bare);
    EXPECT_FALSE(bare.SendLineString(doc, "\x1b[0n", 4));
    EXPECT_FALSE(bare.SendLineByte(doc, 'A'));
    EXPECT_FALSE(doc.Emulator().SendConvertedByte('A'));
    doc.SetKanjiCode(KANJI_NEW_JIS);
    EXPECT_FALSE(doc.Emulator().SendConvertedByte(0x88));
    EXPECT_FALSE(doc.Emulator().SendConvertedByte(0x9F));
}

// JisToSjis agrees with the shared conversion on every JIS X 0208 code, in JIS and in EUC form, and gives
// two bytes for anything.
TEST(JisArithmetic, AgreesWithTheSharedConversion) {
    // Both loops run over 94 values, which makes 8836 codes.
    for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
        for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
            const uint16_t expected = JisToShiftJis(static_cast<uint8_t>(c1), static_cast<uint8_t>(c2));
            // JisToSjis takes and returns the first byte in the low half, while JisToShiftJis
            // returns the lead byte in the high half, so the expected value is swapped. For 0x30
            // 0x21 the input is 0x2130, the shared result 0x889F and the swapped one 0x9F88.
            const uint16_t swapped = static_cast<uint16_t>(expected >> 8 | (expected & 0xFF) << 8);
            ASSERT_EQ(JisToSjis(static_cast<uint16_t>(c1 | c2 << 8)), swapped) << c1 << " " << c2;
            // The EUC form has the high bit set in both bytes and must give the same result.
            ASSERT_EQ(JisToSjis(static_cast<uint16_t>((c1 | 0x80) | (c2 | 0x80) << 8)), swapped);
        }
    }
    EXPECT_EQ(JisToSjis(0x2130), 0x9F88);
}

TEST(JisArithmetic, SendSideRoundTripsEveryJisCode) {
    for (unsigned c1 = 0x21; c1 <= 0x7E; ++c1) {
        for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
            const uint16_t sjis = JisToShiftJis(static_cast<uint8_t>(c1), static_cast<uint8_t>(c2));
            // Here the first JIS byte is in the high half, the reverse of what JisToSjis takes.
            ASSERT_EQ(SjisToJisForLine(static_cast<uint8_t>(sjis >> 8), static_cast<uint8_t>(sjis & 0xFF)),
                      c1 << 8 | c2);
        }
    }
    // Every IBM extension goes out as a JIS code of the same character.
    int extensions = 0;
    for (unsigned lead = 0xFA; lead <= 0xFC; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char16_t u = platform::codepage::CharToUtf16(static_cast<uint16_t>(lead << 8 | trail));
            // Pairs without a character give 0 and are passed over; 0x7F is not a trail byte in
            // Shift JIS.
            if (u == 0 || trail == 0x7F) continue;
            ++extensions;
            const uint16_t jis = SjisToJisForLine(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
            const uint16_t back =
                JisToShiftJis(static_cast<uint8_t>(jis >> 8), static_cast<uint8_t>(jis & 0xFF));
            // The characters are compared in Unicode because the way back need not give the same
            // Shift JIS code. 0xFB 0xFC goes out as JIS 0x7C62, which comes back as 0xEEE0,
            // another code of the same character.
            ASSERT_EQ(platform::codepage::CharToUtf16(back), u) << std::hex << lead << trail;
        }
    }
    // The count keeps the loop from passing by skipping codes that should have been tested.
    EXPECT_EQ(extensions, 388);
    // Nothing else to stand for it: the geta mark.
    EXPECT_EQ(SjisToJisForLine(0xF0, 0x40), kJisGetaMark);
    // 0x20 cannot be a trail byte, so even an ordinary lead byte ends in the geta mark.
    EXPECT_EQ(SjisToJisForLine(0x88, 0x20), kJisGetaMark);
}

}  // namespace
