// A terminal's emulator: every received byte goes through it (telnet commands filtered by the line's
// machine, code conversion, control characters, VT100 / VT52 / ANSI escape sequences) to the screen it
// works on, the log and the text handed back to the caller; it answers the host, starts downloads the
// host begins, runs the printer copy, and converts what the terminal sends to the line's code.
//
// Sources: receive.cpp (the per-byte pipeline, control characters, automatic starts, printer copy),
// receive_text.cpp (characters to the screen and the ring), receive_chunk.h, escape.cpp, cells.cpp,
// host_answers.cpp, kanji_convert.cpp (the send side, the emulation switch, code-conversion reset),
// screen_size.cpp, received_log.h.
//
// The emulator belongs to one document and works on that document's screen. The settings it follows
// (emulation, kanji code, CR/LF glitch, log options, ...) are the document's; what it asks of the rest of
// the terminal goes through terminal/emulator_link.h. Everything runs on the user-interface thread;
// ProcessReceivedBytes takes the document lock. Nothing here allocates after construction.
#pragma once

#include <array>
#include <cstdint>

#include "base/kanji_codes.h"
#include "terminal/received_log.h"
#include "terminal/screen_types.h"

class CKvlDoc;
class EmulatorLink;
class TermScreen;

class TermEmulator {
  public:
    // The emulator of `doc` over `screen`; both must outlive it.
    TermEmulator(CKvlDoc& doc, TermScreen& screen) : m_doc(doc), m_screen(screen) {}
    TermEmulator(const TermEmulator&) = delete;
    TermEmulator& operator=(const TermEmulator&) = delete;

    // Every received chunk and every locally shown text (`local`: echo, macro output, chat; the kanji
    // code applies to it only with `convert`) goes through here: telnet commands, code conversion,
    // control characters and escape sequences, the screen planes, the ring and the log. Writes the
    // converted code page 932 text to `out` (never more than `outSize` bytes, NUL-terminated when there
    // is room) and returns its length.
    int ProcessReceivedBytes(char* out, int outSize, const uint8_t* in, int count, bool local, bool convert);
    // Shows text on the terminal as if received, without sending it to the line.
    void ShowText(const char* text, int count, bool convert);
    // One byte straight from the line for the B Plus answer; 0 after a time-out, a closed line or an
    // error.
    char ReadLineByte();
    // Switches the emulation (EMU_TTY, EMU_VT100, EMU_VT52); false when the screen planes cannot be had
    // or the value is none of them.
    bool SetEmulation(int emulation);
    // Sends one byte of code page 932 text in the line's character code; false when a write failed.
    bool SendConvertedByte(uint8_t b);
    // The cursor to a row and column as the host names them: on UTF-8 screens the column is a display
    // column and is mapped to its cell first.
    void LocateCursor(Row row, Col col);
    // The macro's COLOR: a rendition mode, then a foreground and a background colour 0 to 7 (larger
    // values leave them).
    void SetTextAttribute(int mode, int foreground, int background);
    // `n` blank cells at the cursor, the rest of the row shifted right; and `n` cells deleted at the
    // cursor, blanks entering at the right. n is limited to the row.
    void InsertCells(int n);
    void DeleteCells(int n);
    // The display column of the cursor (the cell's column outside UTF-8 screens).
    int CursorDisplayColumn();
    // A new screen size (rows 5 to 160, columns 5 to 255), as the settings give it: the region becomes
    // the whole screen and the cursor stays inside it.
    void SetScreenSize(int rows, int columns);
    // The link in use (the default one until a link is set; null sets the default again). The link
    // must outlive its use.
    void SetEmulatorLink(EmulatorLink* link);
    EmulatorLink& GetEmulatorLink() const;
    // Prints what the printer copy collected and ends it: the host's end of the copy, or a print job
    // the user cancelled.
    void EndPrintCopy();

    // The screen's planes (TermScreen::AllocScreenPlanes), then the saved cursor home and the live modes
    // reset. False when a plane cannot be had. Sends no hint: the caller redraws.
    bool AllocScreenPlanes();
    // Live modes from their stored settings, cursor visible, keyboard unlocked, insert off, region the
    // whole screen, the alternate screen forgotten, the code-conversion state reset.
    void ResetModes();
    // The conversion side of a new kanji code (CKvlDoc::SetKanjiCode sets the code): nothing
    // half-received or half-sent is kept, and the automatic codes start from the code they are named
    // after.
    void SetKanjiCode(int code);

    // At most this many parameters of a sequence are kept; later ones are dropped.
    static constexpr int kMaxEscParams = 4;
    // A parameter saturates here instead of overflowing: no screen is this large, and it is what other
    // terminals accept as the largest parameter.
    static constexpr int kMaxEscParamValue = 65535;

    // Escape machine (escape.cpp): a device-control string is open; the parameters of the sequence
    // being collected, the one being read (its digits so far, how far it was read, its sign); the row
    // byte of a VT52 cursor address.
    bool m_bInDcs = false;
    std::array<int, kMaxEscParams> m_anEscParam{};
    int m_nEscParamCount = 0;
    int m_nEscParamValue = 0;
    uint8_t m_nEscParamScan = 0;
    bool m_bEscParamNegative = false;
    int m_nVt52Row = 0;
    // Received code: a JIS kanji-in escape is in force; DEC special graphics (ESC ( 0); the first byte
    // of a double-byte character waiting for its second (0 none); an EUC single shift 2 was dropped.
    bool m_bJisKanji = false;
    bool m_bDecGraphics = false;
    uint8_t m_chLeadByte = 0;
    bool m_bAfterSs2 = false;
    // The UTF-8 character being collected.
    int m_nUtf8Count = 0;
    int m_nUtf8Length = 0;
    std::array<uint8_t, 6> m_abUtf8{};
    // Automatic ZMODEM start: how far the start of a ZMODEM header has been seen.
    int m_nZmodemDetect = 0;
    // The printer copy runs; where it starts and ends in the current chunk (-1 none).
    bool m_bPrinting = false;
    int m_nPrintStart = -1;
    int m_nPrintEnd = -1;
    // Send side (kanji_convert.cpp): inside a kanji run; a Shift-JIS first byte waiting; a CR went out
    // on a telnet line outside binary mode and its NUL is still due.
    bool m_bSendKanji = false;
    uint8_t m_chSendLead = 0;
    bool m_bTelnetCrPending = false;

    // The saved cursor and its attribute and font class.
    int m_nSavedCol = 0;
    int m_nSavedRow = 0;
    uint8_t m_chSavedAttr = kBlankAttr;
    uint8_t m_chSavedFontClass = kBlankFontClass;
    // The code in use on the received side (0 Shift-JIS ... 4 EUC).
    int m_nKanjiWorking = KANJI_SJIS;
    // SO received (received side), and SO sent (send side).
    bool m_bShiftIn = false;
    bool m_bShiftOut = false;
    // Escape state (0 text) and automatic B Plus start (0 idle).
    int m_nEscState = 0;
    int m_nBPlusStart = 0;
    // UTF-8 screens: the first of two back-spaces over a two-column character was received.
    bool m_bWideBsHalf = false;

    // Live modes (escape sequences change them; ResetModes restores them from the settings).
    bool m_bAppCursorMode = false;
    bool m_bAppKeypadMode = false;
    bool m_bAutoWrap = true;
    bool m_bAutoRepeat = true;
    bool m_bReverseScreen = false;
    bool m_bCursorVisible = true;
    bool m_bKeyboardUnlocked = true;
    bool m_bInsertMode = false;

  private:
    struct ReceiveChunk;
    void ReceiveByte(ReceiveChunk& c, uint8_t b);
    int ReceiveTextRun(ReceiveChunk& c);
    // Whole Shift-JIS characters in a row, each as the per-byte path would put it.
    int ReceiveSjisRun(ReceiveChunk& c);
    // The text runs of a UTF-8 line: its ASCII stretches whole, its other characters one by one, both
    // without the per-byte collection.
    struct BlankTail;
    int ReceiveUtf8Run(ReceiveChunk& c);
    // Inside ReceiveUtf8Run, its one caller: the run's state stays in registers between the two.
    [[gnu::always_inline]] inline void PutUtf8Ascii(ReceiveChunk& c, const char* text, int n, bool onScreen,
                                                    bool fastCells, BlankTail& tail);
    // The ways of a run that breaks a ring line, and of one that wraps, overwrites wider cells or needs
    // its display columns counted.
    void PutUtf8AsciiRing(const char* text, int n);
    void PutUtf8AsciiCells(ReceiveChunk& c, const char* text, int n, BlankTail& tail);
    // Both ways' last step, once a run's characters stand in `n` one-column cells from `cell`, the first
    // at `col` and display column `column` of `row`: their attributes, the cursor after them and its
    // display column. `screen` is the caller's: read again here, it costs the fast path registers.
    [[gnu::always_inline]] inline void StoreAsciiCells(TermScreen& screen, int cell, int row, int col, int column,
                                                       int n, BlankTail& tail);
    bool PutWideCellFast(char16_t unit, int width, BlankTail& tail);
    void CollectUtf8(ReceiveChunk& c, uint8_t b);
    void PutSingleByte(ReceiveChunk& c, uint8_t b);
    void PutDoubleByte(ReceiveChunk& c, uint8_t lead, uint8_t trail);
    void PutWideChar(ReceiveChunk& c, const char16_t* units, int count);
    // PutWideChar's halves: the ring, the caller and the log get the code page 932 form; the cells at
    // the cursor get the units, `width` display columns in all.
    void PutWideRing(ReceiveChunk& c, const char16_t* units, int count, uint16_t code);
    void PutWideCells(ReceiveChunk& c, const char16_t* units, int count, int width);
    void PutZmodemDetect(ReceiveChunk& c, uint8_t b);
    void ApplyRightMargin();
    void ReceiveControl(ReceiveChunk& c, uint8_t b);
    // A byte below 0x20 that neither a telnet command nor a shift took: the pending wrap and the text
    // state's character in progress see it first. `betweenCharacters`: in the text state, with no
    // lead byte waiting; the receive loop's shortcut knows it, and its constant leaves no test behind.
    [[gnu::always_inline]] inline void ReceiveControlByte(ReceiveChunk& c, uint8_t b, bool betweenCharacters);
    void ReceiveBackSpace(ReceiveChunk& c);
    void ReceiveLineFeed();
    void AnswerBPlusStart(ReceiveChunk& c);
    void EmitByte(ReceiveChunk& c, char b);
    void EmitPair(ReceiveChunk& c, char lead, char trail);
    void EndRingLine(ReceiveChunk& c);
    void FlushPrintSegment(ReceiveChunk& c);
    // The log leaves out what application keypad mode shows (kvl_doc.h).
    bool KeypadSkips() const;

    void EscapeByte(ReceiveChunk& c, uint8_t b);
    void StartEscape(ReceiveChunk& c);
    void StartCsi();
    void AfterEscape(ReceiveChunk& c, uint8_t b);
    void Vt100Escape(ReceiveChunk& c, uint8_t b);
    void Vt52Escape(uint8_t b);
    void CsiByte(ReceiveChunk& c, uint8_t b);
    void CloseEscParam();
    int EscParam(int i) const;
    int EscCount() const;
    void DispatchCsi(ReceiveChunk& c, uint8_t final);
    void DispatchPrivateMode(uint8_t final);
    void SetAnsiModes(bool set);
    void SelectGraphicRendition();
    // SetTextAttribute's rendition mode alone.
    void ApplyRendition(int mode);
    void PrinterControl(ReceiveChunk& c, bool on);
    void MoveCursorBy(int rows, int columns);
    void IndexDown();
    void ReverseIndex();
    void AnswerDeviceAttributes();
    void AnswerStatusReport(int what);
    void ResetCodeConversion();

    int DisplayColumnOfCell(Row row, Col cell);
    // The cell that holds a display column; `cellColumn`, when given, gets the display column that cell
    // begins at (-1 when it is not known).
    int CellAtDisplayColumn(Row row, int column, int* cellColumn = nullptr);
    void ShiftRowCells(Row row, Col col, int n, bool insert);

    EmulatorLink* m_pEmulatorLink = nullptr;
    // The received text on its way to the log.
    ReceivedLogText m_receivedLog;
    // The display column of the cursor's cell on a UTF-8 screen, while the cells before it are unchanged
    // (row -1: not known).
    int m_nDisplayCacheRow = -1;
    int m_nDisplayCacheCell = 0;
    int m_nDisplayCacheColumn = 0;
    // The code page 932 form ('?' for none) and the display width of characters received lately, by a
    // hash of the unit (width 0: an empty entry). Both depend on the unit alone, never on the kanji
    // code or a shift state.
    struct CharForm {
        char16_t unit = 0;
        uint16_t code = 0;
        uint8_t width = 0;
    };
    static constexpr int kCharForms = 256;
    std::array<CharForm, kCharForms> m_aCharForms{};
    const CharForm& CachedCharForm(char16_t unit);
    // The display width of a cell's unit; every ASCII unit takes one column.
    int CellColumns(char16_t unit) { return unit < 0x80 ? 1 : CachedCharForm(unit).width; }

    CKvlDoc& m_doc;
    TermScreen& m_screen;
};
