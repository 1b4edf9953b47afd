// Received data: the code conversion of every kanji code, control characters, the right margin, the
// ring, the text handed back, the log, the printer copy, and the automatic ZMODEM start.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "emulator_script.h"

namespace {

using kvtest::EmulatorScript;
using kvtest::EmulatorTerm;
using kvtest::ScriptCase;

// Feeds bytes to the emulator the way a host would and checks what each consumer gets: screen,
// scroll-back ring, handed-back text, log, printer and the answers sent to the host. Most cases
// are short scripts that push chunks, change settings and compare state, run by one parameterised
// test over five tables. The B Plus tests need a host reply on a real descriptor and use a socket
// pair instead, and the last tests call ProcessReceivedBytes directly to check its buffer limits.
// Chunk borders matter throughout, because partial characters and sequences must survive from one
// push to the next.
class ReceivedData : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ReceivedData, Script) {
    // Each script gets its own terminal, so settings and half-received characters cannot leak into
    // the next case.
    EmulatorTerm term;
    EmulatorScript(term).Run(GetParam().script);
}

// Whatever the host's code, the ring and the handed-back text get Shift JIS: EUC b0 a1 and JIS 30
// 21 both come out as 88 9f. A lone lead byte is held back, so after a and 88 only a is shown
// until 9f arrives. An out check covers just the text since the previous one. On a UTF-8 terminal
// the cursor check counts cells, one for each wide character, while the cursor report counts
// display columns: two wide characters leave the cursor at cell 2 but report column 5. Characters
// without a Shift JIS form reach the ring as a question mark.
const ScriptCase kCodeConversion[] = {
    {"PlainTextGoesToScreenRingAndOutput", R"(
push "hello"
row 0 "hello"
cursor 0 5
ring 0 "hello"
out "hello"
)"},
    {"ShiftJisCharacterSplitOverTwoChunksIsShownOnce", R"(
push "a\x88"
row 0 "a"
out "a"
push "\x9f"
row 0 "a亜"
ring 0 "a亜"
out "\x88\x9f"
cursor 0 3
)"},
    {"JisKanjiInOnAutomaticShiftJis", R"(
kanji autosjis
push "\e$B\x30\x21\e(Bx"
row 0 "亜x"
out "\x88\x9fx"
)"},
    {"OldJisAndNecJisKanjiIn", R"(
kanji autosjis
push "\e$@\x30\x21\e(J\eK\x30\x22\eHx"
row 0 "亜唖x"
)"},
    {"JisDesignationIsTextWithoutConversion", R"(
kanji sjis
push "\e$B0!"
row 0 "B0!"
)"},
    {"EucSingleShiftGivesHalfWidthKatakana", R"(
kanji euc
push "\x8e\xb1"
rowbytes 0 "\xb1"
out "\xb1"
)"},
    {"EucPairBecomesShiftJis", R"(
kanji euc
push "\xb0\xa1\xa4\xa2"
row 0 "亜あ"
ringbytes 0 "\x88\x9f\x82\xa0"
)"},
    {"AutomaticEucFollowsTheCodeItSees", R"(
kanji autoeuc
working 4
push "\e$B\x30\x21\e(B"
working 1
push "\xb0\xa1"
working 4
row 0 "亜亜"
)"},
    {"AutomaticShiftJisLeadByteSetsWorkingCode", R"(
kanji autosjis
push "\e$B"
working 1
push "\e(B\x88\x9f"
working 0
)"},
    {"LocalTextIsShiftJisAndLeavesTheWorkingCode", R"(
kanji autoeuc
local "\x88\x9f"
row 0 "亜"
working 4
localconv "\xb0\xa1"
row 0 "亜亜"
)"},
    {"EnglishOnlyClearsBitSeven", R"(
kanji ascii
push "\xc1\xe2"
row 0 "Ab"
)"},
    {"ShiftOutGivesHalfWidthKatakanaOnJis", R"(
kanji newjis
set siso on
push "\x0e\x31\x32\x0f\x31"
rowbytes 0 "\xb1\xb2\x31"
)"},
    {"ShiftOutDrawsDecGraphicsOnEnglishOnly", R"(
kanji ascii
set siso on
push "\x0eqx\x0fq"
rowbytes 0 "-|q"
)"},
    {"ShiftOutDoesNothingOnShiftJis", R"(
kanji sjis
set siso on
push "\x0e\x31"
row 0 "1"
)"},
    {"DecGraphicsOnShiftJis", R"(
push "\e(0qxl\e(Bq"
rowbytes 0 "-|*q"
)"},
    {"DelIsDropped", R"(
push "a\x7f" "b"
row 0 "ab"
out "ab"
)"},
    {"LeadByteThenControlPairsWithTheNextPrintable", R"(
push "\x88\r\x9f"
row 0 "亜"
)"},
    {"IgnoreLeadBeforeControlDropsIt", R"(
set ignorelead on
push "\x88\ra"
row 0 "a"
)"},
    {"Utf8CharacterBeyondTheBasicPlaneTakesTwoCells", R"(
kanji utf8
push "\xf0\x9f\x98\x80x"
row 0 "😀x"
cursor 0 3
ringbytes 0 "?x"
out "?x"
)"},
    {"Utf8CharacterGoesToWidePlaneAndCodePage932ToRing", R"(
kanji utf8
push "日本"
row 0 "日本"
cursor 0 2
ring 0 "日本"
out "\x93\xfa\x96\x7b"
)"},
    {"Utf8CharacterSplitByteByByte", R"(
kanji utf8
pushsplit "日本a"
row 0 "日本a"
)"},
    {"Utf8WithoutUnicodeCharacterProducesNothing", R"(
kanji utf8
push "a\xc0\xaf" "b\xed\xa0\x80" "c\xf8\x88\x80\x80\x80" "d\xf4\x90\x80\x80" "e"
row 0 "abcde"
)"},
    {"Utf8CharacterSplitAcrossChunksInARun", R"(
kanji utf8
push "ab\xe6\x97"
push "\xa5c"
row 0 "ab日c"
ring 0 "ab日c"
out "ab\x93\xfac"
)"},
    // A cursor address is a display column, found by counting the widths of the row's cells; rows that
    // moved, were cleared or came back from the alternate screen must still count their wide cells.
    {"Utf8WideRowCountsItsWidthsAfterScrollingUp", R"(
kanji utf8
push "\e[24;1H日本\r\n\e[23;5Hx"
row 22 "日本x"
cursor 22 3
)"},
    {"Utf8WideRowCountsItsWidthsAfterScrollingDown", R"(
kanji utf8
push "日本\eM\e[2;5Hx"
row 1 "日本x"
)"},
    {"Utf8RowClearedByAnEraseCountsItsNewWideCells", R"(
kanji utf8
push "日本\e[2J\e[1;1Hab\e[1;5Hx"
row 0 "ab  x"
push "\e[2;1H日\e[2;3Hy"
row 1 "日y"
)"},
    {"Utf8WideRowCountsItsWidthsAfterTheAlternateScreen", R"(
kanji utf8
push "日本\e[?47h\e[2Jab\e[?47l\e[1;5Hx"
row 0 "日本x"
)"},
    {"Utf8CachedCharacterAfterACodeSwitch", R"(
kanji utf8
push "§{\e(0{\e(B{\r\n"
ring 0 "§{π{"
setkanji sjis
sjis "§"
setkanji utf8
push "§あ\e[6n"
row 0 "§あ"
ring 1 "§§あ"
answer "\e[1;5R"
)"},
    {"Utf8NonContinuationRestartsTheCharacter", R"(
kanji utf8
push "\xe3\x81" "A\xbf" "B"
row 0 "AB"
)"},
    {"Utf8C1ControlsActOutsideACharacter", R"(
kanji utf8
push "ab\x9b" "1;6Hx\x85y"
row 0 "ab   xy"
)"},
    {"Utf8DecGraphics", R"(
kanji utf8
push "\e(0qx\e(Bq"
row 0 "═║q"
)"},
    {"Utf8WideCharacterOverNarrowKeepsLaterColumns", R"(
kanji utf8
push "abcd\rあ"
row 0 "あcd"
push "\rx"
row 0 "x cd"
)"},
    {"Utf8WideCharacterInTheLastColumnWraps", R"(
kanji utf8
push "a"*79 "あ"
row 0 "a"*79
row 1 "あ"
)"},
    {"Utf8CursorReportGivesTheDisplayColumn", R"(
kanji utf8
push "あい\e[6n"
answer "\e[1;5R"
)"},
    {"Utf8TwoColumnCharacterTakesTwoBackSpaces", R"(
kanji utf8
push "xあ\b"
cursor 0 2
push "\b"
cursor 0 1
push "\b"
cursor 0 0
)"},
    {"Utf8BackSpaceRemovesTheWideRingCell", R"(
kanji utf8
set widebs on
push "aあ\bb"
ring 0 "ab"
)"},
    {"TelnetCommandsAreFilteredAndDoubledIacIsOutputOnly", R"(
set telnet on
push "a\xff\xff" "b\xff\xfb\x01" "c"
row 0 "abc"
ring 0 "abc"
out "a\xff" "bc"
)"},
    {"TtyTextGoesToTheRingOnly", R"(
emulation tty
push "ab\ncd"
ring 0 "ab"
ring 1 "cd"
)"},
};

// Screen and ring treat controls differently. A line feed keeps the screen column, so cd after ab
// starts at column 2, but in the ring it starts a new line at column 0. After 75 characters no tab
// stop is left, so the screen cursor stays and x lands in column 75, while the ring fills its line
// and puts x on the next. Controls also act in the middle of a sequence: with the cursor at 3, the
// back space inside the cursor-left sequence moves it to 2, and the finished sequence then moves
// it two more, to 0.
const ScriptCase kControls[] = {
    {"BellShowsStatus", R"(
push "\a"
bells 1
)"},
    {"TabMovesToNextStopAndBlanksTheRing", R"(
push "a\tb"
row 0 "a       b"
cursor 0 9
ring 0 "a       b"
out "a\tb"
)"},
    {"TabWithoutStopAfterItStays", R"(
push "a"*75 "\tx"
cursor 0 76
rowbytes 0 "a"*75 "x"
)"},
    {"TabThatFillsTheRingLineLosesNoText", R"(
push "a"*75 "\tx"
ringbytes 0 "a"*75
ringbytes 1 "x"
)"},
    {"TabWidthFromTheSetting", R"(
tab 4
push "a\tb"
row 0 "a   b"
)"},
    {"LineFeedKeepsTheColumnAndBreaksTheRing", R"(
push "ab\ncd"
row 0 "ab"
row 1 "  cd"
ring 0 "ab"
ring 1 "cd"
out "ab\ncd"
)"},
    {"LineFeedAtRegionBottomScrolls", R"(
push "top\e[24;1Hbottom\n"
row 0 ""
row 22 "bottom"
cursor 23 6
)"},
    {"VerticalTabIsALineFeed", R"(
push "a\x0b" "b"
row 1 " b"
)"},
    {"DeleteReceivedLineFeed", R"(
set deletelf on
push "ab\r\ncd"
row 0 "cd"
row 1 ""
out "ab\rcd"
)"},
    {"ReceiveCrAsCrLf", R"(
set crlf on
push "ab\rcd"
row 1 "cd"
ring 1 "cd"
out "ab\r\ncd"
)"},
    {"LocalCrAlwaysEndsTheLine", R"(
local "ab\rcd"
row 1 "cd"
)"},
    {"CrReturnsRingAndCursor", R"(
push "abc\rx"
row 0 "xbc"
ring 0 "xbc"
ringcol 1
)"},
    {"LoneCrLeftOutWhenLogDropsIt", R"(
set logdeletecr on
push "ab\rcd\n"
out "abcd\r\n"
)"},
    {"FormFeedClearsTheScreen", R"(
push "abc\e[5;5Hd\fx"
row 0 "x"
row 4 ""
cursor 0 1
ring 0 "abc"
ringlast "x"
out "abc\r\nd\r\nx"
)"},
    {"BackSpaceMovesLeftAndBlanksTheRing", R"(
push "abc\b"
cursor 0 2
row 0 "abc"
ring 0 "ab"
ringcol 2
out "abc\b"
)"},
    {"BackSpaceAtColumnZeroStays", R"(
push "\b"
cursor 0 0
ringcol 0
)"},
    {"BackSpaceOnceOverDoubleByteCharacter", R"(
set widebs on
sjis "aあ"
push "\b"
cursor 0 1
ring 0 "a"
ringcol 1
)"},
    {"BackSpaceWithoutWideSettingMovesOneColumn", R"(
sjis "aあ"
push "\b"
cursor 0 2
ringcol 2
)"},
    {"OtherControlsAreIgnored", R"(
push "a\x01\x02\x03\x04\x06\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1c\x1d\x1e\x1f" "b"
row 0 "ab"
out "ab"
)"},
    {"ControlsActInsideASequence", R"(
push "abc\e[\b2D"
cursor 0 0
)"},
};

// With the glitch on, the 80th character leaves the cursor in column 79 with a wrap pending; CR LF
// then goes to row 1, not row 2, and a further character starts row 1. With it off, the wrap
// happens at once. A double-byte character needs two columns: in column 79 it wraps, or without
// automatic wrap steps back. After 77 letters and one such character, the next cannot start at 78,
// the middle of its neighbour, so it goes back to 77 and replaces it whole. Forty wide characters
// fill a UTF-8 row and leave the cursor in cell 39.
const ScriptCase kMargins[] = {
    {"GlitchLeavesTheCursorOnTheLastColumn", R"(
push "a"*80
cursor 0 79
pending yes
)"},
    {"GlitchThenCrLfGoesToTheNextRowWithoutAnEmptyLine", R"(
push "a"*80 "\r\n"
cursor 1 0
pending no
)"},
    {"GlitchThenCharacterStartsTheNextRow", R"(
push "a"*80 "x"
row 1 "x"
cursor 1 1
)"},
    {"GlitchOffWrapsAtOnce", R"(
set glitch off
push "a"*80
cursor 1 0
pending no
)"},
    {"GlitchOffAtTheBottomRightScrolls", R"(
set glitch off
push "first\e[24;1H" "b"*80
row 0 ""
row 22 "b"*80
cursor 23 0
)"},
    {"AutoWrapOffOverwritesTheLastColumn", R"(
set autowrap off
push "a"*80 "xyz"
rowbytes 0 "a"*79 "z"
cursor 0 79
)"},
    {"AutoWrapOffPerByte", R"(
set autowrap off
pushsplit "a"*80 "xyz"
rowbytes 0 "a"*79 "z"
)"},
    {"DoubleByteInTheLastColumnWraps", R"(
push "a"*79
sjis "あ"
rowbytes 0 "a"*79
row 1 "あ"
cursor 1 2
)"},
    {"DoubleByteInTheLastColumnWithoutAutoWrapStepsBack", R"(
set autowrap off
push "a"*79
sjis "あ"
rowbytes 0 "a"*78 "\x82\xa0"
cursor 0 79
)"},
    {"DoubleByteStepsBackOverAWholeCharacter", R"(
set autowrap off
push "a"*77
sjis "いあ"
rowbytes 0 "a"*77 "\x82\xa0"
)"},
    {"RingLineBreaksAfterEightyBytes", R"(
push "a"*85
ringbytes 0 "a"*80
ringbytes 1 "a"*5
)"},
    {"DoubleByteNeverSplitsAcrossRingLines", R"(
push "a"*79
sjis "あ"
ringbytes 0 "a"*79
ring 1 "あ"
)"},
    // A run of text is written whole where it can be: each kanji code's run must stop, wrap and step
    // back exactly where the characters one by one would.
    {"SjisRunEndsExactlyAtTheMargin", R"(
push "a"*60
sjis "あ"*10
cursor 0 79
pending yes
sjis "い"
row 0 "a"*60 "あ"*10
row 1 "い"
ringbytes 0 "a"*60 "\x82\xa0"*10
ring 1 "い"
)"},
    {"SjisRunAcrossAWrapLeavesTheLastColumn", R"(
push "a"*77
sjis "あいう"
rowbytes 0 "a"*77 "\x82\xa0"
row 1 "いう"
cursor 1 4
ringbytes 0 "a"*77 "\x82\xa0"
ring 1 "いう"
out "a"*77 "\x82\xa0\x82\xa2\x82\xa4"
)"},
    {"SjisRunWithoutAutoWrapStepsBackAtTheLastColumn", R"(
set autowrap off
push "a"*76
sjis "あいうえ"
rowbytes 0 "a"*76 "\x82\xa0\x82\xa6"
cursor 0 79
)"},
    {"SjisCharacterSplitAcrossChunksInARun", R"(
push "\x82\xa0\x82"
push "\xa2x\x82\x21"
rowbytes 0 "\x82\xa0\x82\xa2x\x82\x21"
out "\x82\xa0\x82\xa2x\x82\x21"
)"},
    {"AsciiCodeRunEndsExactlyAtTheMargin", R"(
kanji ascii
push "a"*80
cursor 0 79
pending yes
push "x"
rowbytes 0 "a"*80
row 1 "x"
ringbytes 0 "a"*80
ringbytes 1 "x"
)"},
    {"AsciiCodeRunAcrossAWrap", R"(
kanji ascii
set glitch off
push "b"*85 "\xe3"
rowbytes 0 "b"*80
rowbytes 1 "bbbbbc"
cursor 1 6
)"},
    {"AsciiCodeRunWithoutAutoWrapKeepsTheLastCharacter", R"(
kanji ascii
set autowrap off
push "a"*78 "xyz"
rowbytes 0 "a"*78 "xz"
cursor 0 79
)"},
    {"Utf8RunEndsExactlyAtTheMargin", R"(
kanji utf8
push "a"*80
cursor 0 79
pending yes
push "x"
row 0 "a"*80
row 1 "x"
ring 0 "a"*80
ring 1 "x"
)"},
    {"Utf8WideRunEndsExactlyAtTheMargin", R"(
kanji utf8
push "あ"*40
cursor 0 39
pending yes
push "い"
row 0 "あ"*40
row 1 "い"
ring 0 "あ"*40
ring 1 "い"
)"},
    {"Utf8RunAcrossAWrap", R"(
kanji utf8
set glitch off
push "a"*78 "あいう" "b"*79 "cd"
row 0 "a"*78 "あ"
row 1 "いう" "b"*76
row 2 "bbbcd"
cursor 2 5
ring 0 "a"*78 "あ"
ring 1 "いう" "b"*76
)"},
    {"Utf8WideCharacterInTheLastColumnWithoutAutoWrapStepsBack", R"(
kanji utf8
set autowrap off
push "a"*79 "あ"
row 0 "a"*78 "あ"
cursor 0 78
push "xyz"
row 0 "a"*78 "xz"
)"},
    {"Utf8RunWithoutAutoWrapKeepsTheLastCharacter", R"(
kanji utf8
set autowrap off
push "a"*78 "xyz"
row 0 "a"*78 "xz"
cursor 0 79
)"},
    {"Utf8WideRunOverABlankRow", R"(
kanji utf8
push "\e[5;1Hあいう"
row 4 "あいう"
cursor 4 3
push "\e[6n"
answer "\e[5;7R"
push "\rx"
row 4 "x いう"
)"},
    {"Utf8CursorMovesOverWideCellsCountDisplayColumns", R"(
kanji utf8
push "あいう\e[1;2H\e[3Cx\e[6n"
row 0 "あx う"
cursor 0 2
answer "\e[1;4R"
push "\e[2D\e[6n"
cursor 0 0
answer "\e[1;1R"
push "\e[B\e[2Cz"
row 1 "  z"
cursor 1 3
push "\e[A"
cursor 0 2
push "\e[C"
cursor 0 3
push "y"
row 0 "あx y"
)"},
    {"Utf8CursorMovesOverWideCellsInOneChunk", R"(
kanji utf8
push "あいう\e[1;2H\e[3Cx\e[2D\e[B\e[2Cz\e[A\e[Cy\e[6n"
row 0 "あx y"
row 1 "  z"
answer "\e[1;6R"
)"},
    {"Utf8RunOverWideCellsKeepsLaterColumns", R"(
kanji utf8
push "あいう\rab"
row 0 "abいう"
cursor 0 2
push "\rあいうえお\e[1;3H" "xyz"
row 0 "あxyz えお"
)"},
    {"Utf8WideRunOverNarrowTextKeepsLaterColumns", R"(
kanji utf8
push "abcdefgh\rあい"
row 0 "あいefgh"
)"},
    {"RunsOverwriteInInsertMode", R"(
push "abcdef\r\e[4hXY"
rowbytes 0 "XYcdef"
mode insert yes
)"},
    {"AsciiCodeRunsOverwriteInInsertMode", R"(
kanji ascii
push "abcdef\r\e[4hXY"
rowbytes 0 "XYcdef"
)"},
    {"Utf8RunsOverwriteInInsertMode", R"(
kanji utf8
push "abcあいf\r\e[4hXYZ"
row 0 "XYZあいf"
)"},
};

// Unlike the out check, the log check compares everything logged so far, so a back space can
// shorten it: ab becomes a, even when the b came in an earlier chunk. Without the wide back space
// setting, the first of two back spaces leaves a double-byte character whole in the log and the
// second removes all of it; half a character never remains. Printer control holds across chunks
// and takes the text away from the screen, but only when both the setting and the printer are on.
// Local text never switches it, though the sequence itself is still swallowed.
const ScriptCase kLogAndPrinter[] = {
    {"LogGetsTheConvertedText", R"(
kanji euc
set logging on
push "a\xb0\xa1\r\n"
log "a\x88\x9f\r\n"
)"},
    {"LogFormFeedIsLoggedAsItself", R"(
set logging on
push "ab\fcd"
log "ab\fcd"
)"},
    {"LogFaithfulWritesRawBytesWithoutNul", R"(
set logging on
set logfaithful on
set logdeletenul on
push "a\0b\e[1m"
log "ab\e[1m"
)"},
    {"LogBackSpaceTakesBackTheCharacter", R"(
set logging on
set logdeletebs on
push "abc\bd"
log "abd"
out "abc\bd"
)"},
    {"LogBackSpaceTakesBackAWrittenCharacter", R"(
set logging on
set logdeletebs on
push "ab"
log "ab"
push "\b"
log "a"
)"},
    {"LogBackSpaceTakesBackAWholeDoubleByteCharacter", R"(
set logging on
set logdeletebs on
set widebs on
sjis "aあ"
push "\b"
log "a"
)"},
    {"LogTwoBackSpacesTakeBackOneDoubleByteCharacter", R"(
set logging on
set logdeletebs on
sjis "aあ"
push "\b"
log "a\x82\xa0"
push "\b"
log "a"
)"},
    {"LogKeepsBackSpaceWithoutTheSetting", R"(
set logging on
push "ab\b"
log "ab\b"
)"},
    {"LogSkipsTextInApplicationKeypadMode", R"(
set logging on
set logskipkeypad on
push "\e=abc\e>de"
row 0 "abcde"
ring 0 "de"
log "de"
)"},
    {"PrinterControllerPrintsAndHidesTheText", R"(
set printer on
push "ab\e[5icd\e[4ief"
printed "cd"
row 0 "abef"
)"},
    {"PrinterControllerAcrossChunks", R"(
set printer on
push "\e[5icd"
push "ef\e[4igh"
printed "cdef"
row 0 "gh"
)"},
    {"PrinterControllerOffWithoutPrinter", R"(
set printercontrol off
set printer on
push "ab\e[5icd\e[4ief"
printed ""
row 0 "abcdef"
)"},
    {"PrinterControllerStartsAndStopsTheLog", R"(
set logprintercontrol on
push "ab\e[5icd\e[4ief"
log "cd"
)"},
    {"LocalTextNeverSwitchesThePrinter", R"(
set printer on
local "ab\e[5icd"
printed ""
row 0 "abcd"
)"},
};

// The downloads check is a running total, so it stays at 1 when more zeros follow the tenth. Nine
// zeros are not enough, and a wrong header letter or a foreign character among the zeros prevents
// the start. The watch for the start has to see bytes that the emulator would swallow as part of
// an open string, sequence or double-byte character, or a host could not start again after a
// cancelled transfer. For B Plus, an ENQ counts only as the last byte of a chunk, and not while a
// transfer owns the line.
const ScriptCase kAutomaticStart[] = {
    {"ZmodemStartsAtTheTenthZero", R"(
set zmodem on
push "**\x18" "B" "0"*9
downloads 0
push "0"
downloads 1
push "0000"
downloads 1
)"},
    {"ZmodemStartsOnAUtf8Terminal", R"(
kanji utf8
set zmodem on
push "rz\r**\x18" "B00000000000000\r\x8a\x11"
downloads 1
)"},
    {"ZmodemStartInSingleBytes", R"(
set zmodem on
pushsplit "**\x18" "B00000000000000"
downloads 1
)"},
    {"ZmodemStartNeedsItsHeaderLetter", R"(
set zmodem on
push "**\x18" "D00000000000000"
downloads 0
)"},
    {"ZmodemStartBrokenByAnotherCharacter", R"(
set zmodem on
push "**\x18" "B00000x00000000"
downloads 0
)"},
    {"ZmodemStartNeedsAutomaticStart", R"(
set zmodem on
set autoprotocol off
push "**\x18" "B00000000000000"
downloads 0
)"},
    // What a cancelled transfer leaves behind may hold the emulator inside a device-control string,
    // an escape or a double-byte character; the host's next start must still be seen.
    {"ZmodemStartInsideAnOpenDeviceControlString", R"(
set zmodem on
push "\eP1;2|garbage"
push "**\x18" "B00000000000000"
downloads 1
)"},
    {"ZmodemStartAfterAStrayEscape", R"(
set zmodem on
push "junk\e"
push "rz\r**\x18" "B00000000000000"
downloads 1
)"},
    {"ZmodemStartAfterAnOpenControlSequence", R"(
set zmodem on
push "\e[12;"
push "rz\r**\x18" "B00000000000000"
downloads 1
)"},
    {"ZmodemStartAfterALoneLeadByte", R"(
set zmodem on
push "\x81"
push "rz\r**\x18" "B00000000000000"
downloads 1
)"},
    {"BPlusEnqInsideAChunkNeverAnswers", R"(
set bplus on
push "\x05x"
answer ""
)"},
    {"BPlusEnqAtTheEndOfAChunkAnswers", R"(
set bplus on
push "x\x05"
answer "\x10++\x10" "0"
downloads 0
)"},
    {"BPlusNotWhileATransferOwnsTheLine", R"(
set bplus on
set transfer on
push "\x05"
answer ""
)"},
    {"BPlusNotForLocalText", R"(
set bplus on
local "\x05"
answer ""
)"},
};

// The prefixes must differ because all five tables feed the same test; in return, a case name has
// to be unique only within its own table.
INSTANTIATE_TEST_SUITE_P(CodeConversion, ReceivedData, ::testing::ValuesIn(kCodeConversion),
                         kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Controls, ReceivedData, ::testing::ValuesIn(kControls), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(Margins, ReceivedData, ::testing::ValuesIn(kMargins), kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(LogAndPrinter, ReceivedData, ::testing::ValuesIn(kLogAndPrinter),
                         kvtest::ScriptCaseName);
INSTANTIATE_TEST_SUITE_P(AutomaticStart, ReceivedData, ::testing::ValuesIn(kAutomaticStart),
                         kvtest::ScriptCaseName);

// The B Plus answer reads the host's reply straight from the line.
class BPlusStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // One end becomes the line's socket and the other plays the host. The pair buffers data,
        // so a test can write the host's reply before pushing the ENQ, and no second thread is
        // needed.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        term.doc.Line().m_line.bTelnet = true;
        term.doc.Line().m_line.sock = fds_[0];
        term.doc.m_bAutoProtocol = true;
        // Both directions are set to B Plus, so neither setting can hold the automatic start back.
        term.doc.m_nDownloadProtocol = term.doc.m_nUploadProtocol = PROT_BPLUS;
    }
    void TearDown() override {
        // The terminal is destroyed after TearDown, so its line must let go of the descriptor
        // before it is closed here.
        term.doc.Line().m_line.sock = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void HostSays(std::string_view bytes) {
        // A short write would leave the emulator waiting for or misreading the reply, so the full
        // length is checked.
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    EmulatorTerm term;
    // If the pair cannot be created, TearDown still runs, and closing -1 merely fails.
    int fds_[2] = {-1, -1};
};

TEST_F(BPlusStart, DleBStartsTheDownloadAndEndsTheChunk) {
    // The literal is split because B is a hex digit and would otherwise become part of the escape
    // before it.
    HostSays(
        "\x10"
        "B");
    term.Push("\x05");
    EXPECT_EQ(term.link.answers, std::string("\x10++\x10"
                                             "0"));
    EXPECT_EQ(term.link.downloads, 1);
    // The state stays at 3 once the download has started, and the next ENQ must then go
    // unanswered; the other replies bring it back to 0.
    EXPECT_EQ(term.doc.Emulator().m_nBPlusStart, 3);
    // Started, it answers no further ENQ.
    term.link.answers.clear();
    term.Push("\x05");
    EXPECT_EQ(term.link.answers, "");
}

TEST_F(BPlusStart, EscISendsTheIdentificationAndReturnsToIdle) {
    HostSays("\x1bI");
    term.Push("\x05");
    // The identification follows the ENQ answer directly, and the host's two bytes start no
    // download.
    EXPECT_EQ(term.link.answers, std::string("\x10++\x10"
                                             "0#KOVLIN:1.51:W31,CA,PB,+1446\r"));
    EXPECT_EQ(term.link.downloads, 0);
    EXPECT_EQ(term.doc.Emulator().m_nBPlusStart, 0);
}

TEST_F(BPlusStart, AnythingElseReturnsToIdle) {
    // The reply is neither DLE nor ESC, so the exchange ends after this byte.
    HostSays("x");
    term.Push("\x05");
    EXPECT_EQ(term.link.downloads, 0);
    EXPECT_EQ(term.doc.Emulator().m_nBPlusStart, 0);
}

TEST_F(BPlusStart, ClosedLineEndsTheAnswerAtOnce) {
    ::close(fds_[1]);
    // With its peer closed, the line's socket reads end of file at once instead of waiting. The
    // slot gets a new descriptor so that TearDown does not close the same number twice, which
    // could hit an unrelated file.
    fds_[1] = ::open("/dev/null", O_RDONLY);
    term.Push("\x05");
    EXPECT_EQ(term.link.downloads, 0);
    EXPECT_EQ(term.doc.Emulator().m_nBPlusStart, 0);
}

// The text handed back never goes past its buffer, and ends with a NUL when there is room.
TEST(ReceivedOutput, NeverOverrunsAndSplitsNoCharacter) {
    EmulatorTerm term;
    // One byte more than the size passed on; the Z in it shows any write past the limit.
    char out[6];
    std::memset(out, 'Z', sizeof out);
    const std::string text = kvtest::Sjis("abあいう");
    const int n = term.doc.ProcessReceivedBytes(out, 5, reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<int>(text.size()), false, false);
    // The text is 8 bytes long. After ab and the first double-byte character 4 of the 5 bytes are
    // used, and the next character needs two, so it is left out whole and the free byte takes the
    // NUL.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(out, 4), kvtest::Sjis("abあ"));
    EXPECT_EQ(out[4], '\0');
    EXPECT_EQ(out[5], 'Z');
    // The screen got everything.
    EXPECT_EQ(term.RowUtf8(0), "abあいう");
}

TEST(ReceivedOutput, ExactlyFullHasNoNul) {
    EmulatorTerm term;
    char out[3] = {'Z', 'Z', 'Z'};
    const int n =
        term.doc.ProcessReceivedBytes(out, 2, reinterpret_cast<const uint8_t*>("abc"), 3, false, false);
    // Two of the three bytes fill the buffer, leaving no room for a terminator, so a caller has to
    // go by the returned length.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[2], 'Z');
}

TEST(ReceivedOutput, EveryChunkMarksTheDocumentModified) {
    EmulatorTerm term;
    term.doc.SetModifiedFlag(false);
    // Even an empty chunk sets the flag, which was cleared just before so that an earlier change
    // cannot satisfy the check.
    term.Push("");
    EXPECT_TRUE(term.doc.IsModified());
}

}  // namespace
