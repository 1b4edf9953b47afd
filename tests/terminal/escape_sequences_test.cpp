// Escape sequences: VT100 / ANSI, VT52 and the JIS designations, their parameters and their limits,
// the answers to the host, and which of them end the ring line.
#include "emulator_script.h"

namespace {

using kvtest::EmulatorScript;
using kvtest::EmulatorTerm;
using kvtest::ScriptCase;

// Runs short scripts of host bytes through a terminal and compares the state or the answers they
// leave behind. Each table below holds ScriptCase entries, a name and a raw string, and TEST_P
// hands the string of one entry to EmulatorScript, which works on the EmulatorTerm made for that
// case. Within a script the state carries on from one push to the next, so the order of its lines
// matters. The checks count rows and columns from 0 while the sequences count from 1: "\e[5;10H"
// is expected at cursor 4 9. The last test calls SetTextAttribute directly, without a script.
class EscapeSequences : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(EscapeSequences, Script) {
    // Built for each case, so a script has to set up for itself the emulation, kanji code and
    // region it relies on.
    EmulatorTerm term;
    EmulatorScript(term).Run(GetParam().script);
}

// CursorMovesByCounts in numbers: row 10 is index 9, up 2 gives 7, down 3 gives 10, and then \e[A
// and \e[0A each count as one, which gives 8. In the save and restore cases the x printed
// afterwards shows that the colour comes back with the position, although \e[0m was sent in
// between.
const ScriptCase kCursor[] = {
    {"CupWithoutParametersHomes", R"(
push "abc\e[5;5H\e[H"
cursor 0 0
)"},
    {"CupZeroZeroHomes", R"(
push "\e[5;5H\e[0;0H"
cursor 0 0
)"},
    {"CupIsClampedToTheScreen", R"(
push "\e[30;100H"
cursor 23 79
)"},
    {"HvpMovesLikeCup", R"(
push "\e[3;4f"
cursor 2 3
)"},
    {"CursorMovesByCounts", R"(
push "\e[10;10H\e[2A"
cursor 7 9
push "\e[3B"
cursor 10 9
push "\e[5C"
cursor 10 14
push "\e[20D"
cursor 10 0
push "\e[A\e[0A"
cursor 8 0
)"},
    {"CursorUpIsLimitedByTheScreenNotTheRegion", R"(
push "\e[5;10r\e[7;1H\e[10A"
cursor 0 0
push "\e[30B"
cursor 23 0
)"},
    {"CursorRightStopsAtTheLastColumn", R"(
push "\e[200C"
cursor 0 79
)"},
    {"SaveAndRestoreWithEsc", R"(
push "\e[5;6H\e[31m\e7\e[1;1H\e[0m\e8x"
cursor 4 6
attr 4 5 1
)"},
    {"SaveAndRestoreWithCsi", R"(
push "\e[5;6H\e[32m\e[s\e[1;1H\e[0m\e[ux"
cursor 4 6
attr 4 5 2
)"},
    {"IndexAtTheRegionBottomScrolls", R"(
push "\e[24;1Hx\eD"
row 22 "x"
cursor 23 1
)"},
    {"NextLineGoesToColumnZero", R"(
push "ab\eEc"
row 1 "c"
)"},
    {"ReverseIndexAtTheTopScrollsDown", R"(
push "ab\eM"
row 0 ""
row 1 "ab"
)"},
    {"ReverseIndexInsideTheRegion", R"(
push "\e[5;10r\e[7;1H\eM"
cursor 5 0
)"},
    {"ReverseIndexAsEightBitControl", R"(
kanji euc
push "ab\x8d"
row 1 "ab"
)"},
    {"FontClassLastsUntilTheCursorMoves", R"(
push "\e#6x\e[2;1Hy"
font 0 0 5
font 1 0 0
push "\e#3"
fontnow 6
push "\e#4"
fontnow 7
push "\e#5"
fontnow 0
)"},
};

// Expected rows are written without their trailing blanks. The huge counts prove the limits: from
// column 77, \e[65535X blanks columns 77 to 79 only, so 77 letters stay and the next row is
// untouched. With region rows 1 to 3 and the cursor on row 2, inserting or deleting 65535 or more
// lines empties rows 2 and 3 and leaves the "e" on row 4.
const ScriptCase kErase[] = {
    {"EraseScreenLeavesTheCursorHome", R"(
push "abc\e[2;2Hx\e[2J"
row 0 ""
row 1 ""
cursor 0 0
)"},
    {"EraseBelowFromTheCursor", R"(
push "abc\e[2;1Hdef\e[1;2H\e[J"
row 0 "a"
row 1 ""
)"},
    {"EraseAboveIncludesTheCursor", R"(
push "abc\r\ndef\e[2;2H\e[1J"
row 0 ""
row 1 "  f"
)"},
    {"EraseLineLeftIncludesTheCursorCell", R"(
push "0123456789\e[1;6H\e[1K"
row 0 "      6789"
)"},
    {"EraseLineRight", R"(
push "0123456789\e[1;6H\e[K"
row 0 "01234"
)"},
    {"EraseLineWholeGoesToColumnZero", R"(
push "0123\e[2K"
row 0 ""
cursor 0 0
)"},
    {"EraseCharactersStopsAtTheLastColumn", R"(
push "0123456789\e[1;3H\e[3X"
row 0 "01   56789"
push "\e[2;1H" "b"*80 "\e[2;78H\e[65535X"
row 1 "b"*77
row 2 ""
)"},
    {"EraseGivesBlankAttributes", R"(
push "\e[44mab\e[1;1H\e[K"
attr 0 0 7
)"},
    {"InsertCells", R"(
push "abcdef\e[1;2H\e[2@"
row 0 "a  bcdef"
cursor 0 1
)"},
    {"InsertCellsPushOffTheRowEnd", R"(
push "a"*79 "b\e[1;2H\e[65535@"
row 0 "a"
)"},
    {"DeleteCells", R"(
push "abcdef\e[1;2H\e[2P"
row 0 "adef"
)"},
    {"DeleteCellsToTheRowEndBlanksTheRest", R"(
push "abcdef\e[1;2H\e[100P"
row 0 "a"
)"},
    {"InsertLinesInTheRegion", R"(
push "\e[1;1Ha\e[2;1Hb\e[3;1Hc\e[2;1H\e[L"
row 0 "a"
row 1 ""
row 2 "b"
row 3 "c"
)"},
    {"InsertLinesAreClampedToTheRegion", R"(
push "\e[2;4r\e[2;1Hb\e[3;1Hc\e[4;1Hd\e[5;1He\e[3;1H\e[65535L"
row 1 "b"
row 2 ""
row 3 ""
row 4 "e"
)"},
    {"InsertLinesOutsideTheRegionDoNothing", R"(
push "\e[2;4r\e[6;1Hx\e[6;1H\e[L"
row 5 "x"
)"},
    {"DeleteLines", R"(
push "\e[1;1Ha\e[2;1Hb\e[3;1Hc\e[1;1H\e[M"
row 0 "b"
row 1 "c"
row 2 ""
)"},
    {"DeleteLinesAreClampedToTheRegion", R"(
push "\e[2;4r\e[2;1Hb\e[3;1Hc\e[4;1Hd\e[5;1He\e[3;1H\e[99999999999M"
row 1 "b"
row 2 ""
row 3 ""
row 4 "e"
)"},
};

// The attribute byte holds the foreground in its low four bits and the background in its high
// four: 32;44 is 0x42, reverse makes it 0x24, and hidden copies the background down to give 0x44.
// Only four parameters of a rendition count, so a 31 in fifth place leaves the attribute at 7.
const ScriptCase kRendition[] = {
    {"ColourOffLeavesTheAttribute", R"(
set color off
push "\e[31mx"
attr 0 0 7
)"},
    {"ResetBoldRed", R"(
push "\e[0;1;31mx"
attr 0 0 1
font 0 0 1
)"},
    {"BlinkIsBoldAndDimIsUnderline", R"(
push "\e[5ma\e[0;4mb\e[0;2mc"
font 0 0 1
font 0 1 4
font 0 2 4
)"},
    {"ReverseExchangesTheColours", R"(
push "\e[32;44m\e[7mx"
attr 0 0 0x24
)"},
    {"HiddenTakesTheBackground", R"(
push "\e[32;44m\e[8mx"
attr 0 0 0x44
)"},
    {"EmptyRenditionResets", R"(
push "\e[1;31m\e[mx"
attr 0 0 7
font 0 0 0
)"},
    {"FifthParameterIsDropped", R"(
push "\e[0;0;0;0;31mx"
attr 0 0 7
)"},
    {"ColonParameterReadsItsLeadingNumber", R"(
push "\e[38:5:1mx"
attr 0 0 7
)"},
    {"TextAfterTheDigitsIsIgnored", R"(
push "\e[0%mx\e[34%mx"
attr 0 0 7
attr 0 1 4
)"},
};

// A region is checked as its first row and the row after its last, so \e[3;20r reads 2 20. The
// second ?47h must not overwrite the first save, or ?47l would bring back "def" and not "abc". A
// private sequence acts on its first parameter alone, whereas \e[4;20h sets both modes. Modes 2
// and 12 are inverted: setting them turns the keyboard or the local echo off.
const ScriptCase kRegionAndModes[] = {
    {"ScrollRegionHomesTheCursor", R"(
push "\e[5;5H\e[3;20r"
region 2 20
cursor 0 0
)"},
    {"ReversedRegionIsIgnoredButStillHomes", R"(
push "\e[5;5H\e[20;3r"
region 0 24
cursor 0 0
)"},
    {"RegionBottomZeroIsTheLastRow", R"(
push "\e[3;0r"
region 2 24
push "\e[r"
region 0 24
)"},
    {"RegionBeyondTheScreenIsLimited", R"(
push "\e[3;99r"
region 2 24
)"},
    {"AlternateScreenSavesOnce", R"(
push "abc\e[?47h\e[2Jdef\e[?47h\e[2Jghi\e[?47l"
row 0 "abc"
)"},
    {"AlternateScreenRestoreWithoutSaveDoesNothing", R"(
push "abc\e[?47l"
row 0 "abc"
)"},
    {"AlternateScreenKeepsTheCursor", R"(
push "\e[3;3H\e[?47h\e[5;5H\e[?47l"
cursor 4 4
)"},
    {"PrivateModes", R"(
push "\e[?1h"
mode appcursor yes
push "\e[?1x"
mode appcursor no
push "\e[?25l"
mode cursor no
push "\e[?5h"
mode reverse yes
push "\e[?7l"
mode autowrap no
push "\e[?8l"
mode autorepeat no
push "\e[?67h"
mode swapbsdel yes
push "\e[?3h"
columns 132
push "\e[?3l"
columns 80
)"},
    {"OnlyTheFirstPrivateParameterCounts", R"(
push "\e[?1h\e[?7;1l"
mode autowrap no
mode appcursor yes
)"},
    {"AnsiModes", R"(
push "\e[2h"
mode keyboard no
push "\e[2l"
mode keyboard yes
push "\e[4;20h"
mode insert yes
mode sendcrlf yes
push "\e[12h"
mode localecho no
push "\e[12l"
mode localecho yes
)"},
    {"KeypadModes", R"(
push "\e="
mode appkeypad yes
push "\e>"
mode appkeypad no
)"},
    {"ResetClearsTheScreenAndRendition", R"(
push "abc\e[31m\e[5;5H\ec"
row 0 ""
attrnow 7
cursor 0 0
)"},
    {"ResetEndsADeviceControlString", R"(
push "\ePabc\ecx"
row 0 "x"
)"},
    {"SoftResetRestoresTheModes", R"(
push "\e[?7l\e[5;10r\e[!p"
mode autowrap yes
region 0 24
)"},
    {"SoftResetOtherByteEndsTheSequence", R"(
push "\e[!xy"
row 0 "y"
)"},
};

// Each answer line covers only what the push before it produced, so an empty one proves silence.
// The position report counts from 1 again: cursor 4 9 answers 5;10.
const ScriptCase kAnswers[] = {
    {"CursorPositionReport", R"(
push "\e[5;10H\e[6n"
answer "\e[5;10R"
)"},
    {"StatusReport", R"(
push "\e[5n"
answer "\e[0n"
)"},
    {"DeviceAttributes", R"(
push "\e[c"
answer "\e[?1;2c"
push "\e[0c"
answer "\e[?1;2c"
push "\e[>c"
answer "\e[?1;2c"
push "\e[1c"
answer ""
)"},
    {"NoAnswerToOtherReports", R"(
push "\e[3n\e[?6n"
answer ""
)"},
};

// Malformed numbers must still give a usable count: 26 digits end at the last row, -3 moves by one
// as a missing parameter does, and " +3" is 3. In the control case the CR takes the cursor to
// column 0 at once, and the rest, ;10H, still completes the sequence. Byte 0x9b opens a sequence
// only under EUC; in Shift_JIS it is a lead byte, and with its partner it fills two columns.
const ScriptCase kParameters[] = {
    {"HugeParameterSaturates", R"(
push "\e[99999999999999999999999999B"
cursor 23 0
)"},
    {"NegativeParameterReadsAsDefault", R"(
push "\e[5;5H\e[-3A"
cursor 3 4
)"},
    {"LeadingBlanksAndSign", R"(
push "\e[ +3B"
cursor 3 0
)"},
    {"LeadingZeros", R"(
push "\e[00000000003;000004H"
cursor 2 3
)"},
    {"SequenceSplitByteByByte", R"(
pushsplit "\e[5;10H"
cursor 4 9
)"},
    {"ControlInsideTheSequenceActsAtOnce", R"(
push "abc\e[5\r;10H"
cursor 4 9
)"},
    {"EscStartsANewSequence", R"(
push "\e[5\e[3;3H"
cursor 2 2
)"},
    {"UnknownFinalIsIgnored", R"(
push "\e[5zab"
row 0 "ab"
)"},
    {"EightBitCsiOnEuc", R"(
kanji euc
push "\x9b" "5;5Hx"
row 4 "    x"
)"},
    {"EightBitCsiIsALeadByteInShiftJis", R"(
push "\x9b" "5"
cursor 0 2
)"},
};

// The ring keeps the received text as lines, apart from the screen rows, so the two can differ:
// the text of a device control string is missing from the row but present in the ring. Saving or
// addressing the cursor starts a new ring line, while erasing within a line does not.
const ScriptCase kRingLines[] = {
    {"SaveCursorEndsTheRingLine", R"(
push "ab\e7cd"
ring 0 "ab"
ring 1 "cd"
out "ab\r\ncd"
)"},
    {"CursorAddressEndsTheRingLine", R"(
push "ab\e[Hcd"
ring 0 "ab"
ring 1 "cd"
)"},
    {"EraseInLineKeepsTheRingLine", R"(
push "ab\e[Kcd"
ring 0 "abcd"
out "abcd"
)"},
    {"DeviceControlStringStaysOffTheScreen", R"(
push "a\ePxyz\e\\b"
row 0 "ab"
ring 0 "axyzb"
)"},
    {"EightBitDeviceControlStringOnEuc", R"(
kanji euc
push "a\x90xyz\x9c" "b"
row 0 "ab"
)"},
};

// ESC Y takes row and column as one byte each, with 32 added: "!+" is 33 and 43, so row 1, column
// 11. "%%" is 5 5, which \eA and \eC turn into 4 6. As there is no CSI here, ESC [ is swallowed
// and 2J is printed as text.
const ScriptCase kVt52[] = {
    {"CursorAddress", R"(
emulation vt52
push "\eY!+"
cursor 1 11
)"},
    {"CursorMoves", R"(
emulation vt52
push "\eY%%\eA\eC"
cursor 4 6
push "\eB\eD\eD"
cursor 5 4
)"},
    {"HomeAndErase", R"(
emulation vt52
push "abc\r\ndef\eY !\eJ"
row 0 "a"
row 1 ""
push "xyz\eH\eK"
row 0 ""
)"},
    {"ReverseLineFeedAtTheTopScrolls", R"(
emulation vt52
push "abc\eI"
row 0 ""
row 1 "abc"
)"},
    {"NoCsi", R"(
emulation vt52
push "\e[2J"
row 0 "2J"
)"},
    {"KanjiDesignationsStillWork", R"(
emulation vt52
kanji newjis
push "\e$B\x30\x21\e(Bx"
row 0 "亜x"
)"},
};

// These cases look at the ring. The escape and the byte after it vanish, and unlike in the VT
// table \e7 does not end the ring line, so "abc" stays in one piece.
const ScriptCase kTty[] = {
    {"CsiIsNotEntered", R"(
emulation tty
push "\e[2J"
ring 0 "2J"
)"},
    {"VtEscapesAreDropped", R"(
emulation tty
push "a\e7b\e=c"
ring 0 "abc"
)"},
};

// Bytes 0x30 0x21 are the JIS code of 亜, so that character shows that two-byte mode is on. In the
// first case 0x30 is still waiting for its second byte when \e(0 arrives; it has to be dropped, or
// it would pair with the q that is to be drawn as a line.
const ScriptCase kDesignations[] = {
    {"DecGraphicsDesignationDropsAWaitingLeadByte", R"(
kanji newjis
push "\e$B\x30\e(0q"
rowbytes 0 "-"
)"},
    {"OtherSetsSkipTheirFinal", R"(
push "\e)0a\e*Bb\e.Ac"
row 0 "abc"
)"},
    {"KanjiDesignationPlusSkipsOneMore", R"(
kanji newjis
push "\e$+Bx"
row 0 "x"
)"},
    {"KanjiDesignationParenthesisStays", R"(
kanji newjis
push "\e$(B\x30\x21"
row 0 "亜"
)"},
    {"KanjiDesignationWithAnotherFinalIsText", R"(
kanji newjis
push "\e$x"
row 0 "x"
)"},
    {"NecKanjiInOnlyWithAConversion", R"(
push "\eK\x30\x21"
row 0 "0!"
)"},
    {"NecKanjiInAndOut", R"(
kanji necjis
push "\eK\x30\x21\eHab"
row 0 "亜ab"
)"},
    {"KanjiOutByEveryFinal", R"(
kanji newjis
push "\e$B\x30\x21\e(Ja\e$B\x30\x21\e(Hb\e$B\x30\x21\e(Ic"
row 0 "亜a亜b亜c"
)"},
};

// A table runs only if it is instantiated here. The case name becomes part of the test name, so
// within a table names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cursor, EscapeSequences, ::testing::ValuesIn(kCursor), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Erase, EscapeSequences, ::testing::ValuesIn(kErase), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Rendition, EscapeSequences, ::testing::ValuesIn(kRendition), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(RegionAndModes, EscapeSequences, ::testing::ValuesIn(kRegionAndModes),
                         kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Answers, EscapeSequences, ::testing::ValuesIn(kAnswers), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Parameters, EscapeSequences, ::testing::ValuesIn(kParameters),
                         kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(RingLines, EscapeSequences, ::testing::ValuesIn(kRingLines), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Vt52, EscapeSequences, ::testing::ValuesIn(kVt52), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Tty, EscapeSequences, ::testing::ValuesIn(kTty), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Designations, EscapeSequences, ::testing::ValuesIn(kDesignations),
                         kvtest::ScriptCaseName);

// The macro's COLOR goes through the same renditions, then the colours it names.
TEST(TextAttribute, ModeThenColours) {
    EmulatorTerm term;
    CKvlDoc& doc = term.doc;
    // Foreground 2 goes into the low half and background 5 into the high half, giving 0x52.
    doc.Emulator().SetTextAttribute(0, 2, 5);
    EXPECT_EQ(doc.Screen().m_chAttr, 0x52);
    // Nothing is reset between the calls: mode 7 exchanges 0x52 to 0x25, and the two 8s leave the
    // colours as they are.
    doc.Emulator().SetTextAttribute(7, 8, 8);
    EXPECT_EQ(doc.Screen().m_chAttr, 0x25);
    // The 9 keeps foreground 5 and only the background changes, from 2 to 3, so 0x25 becomes 0x35.
    doc.Emulator().SetTextAttribute(1, 9, 3);
    EXPECT_EQ(doc.Screen().m_chAttr, 0x35);
    EXPECT_EQ(doc.Screen().m_chFontClass, FONT_BOLD);
}

}  // namespace
