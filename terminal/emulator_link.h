// What the emulator asks of the rest of the terminal while it turns received bytes into screen contents:
// the line (telnet commands, answers to the host, the converted bytes the terminal sends), the transfer
// starter, the log file, the printer copy, the main window and the view's layout of UTF-8 rows.
//
// A document's emulator holds one link (TermEmulator::SetEmulatorLink). Until it is given one it uses
// the line's (terminal/line_emulator_link.h): the send path of the document, the line host's telnet
// machine, status bar and transfer starter, and the document's log and printer copy; the font choice is
// not connected there yet. The defaults of this class answer as a terminal without line, log, printer
// or window would: nothing is sent (and a send says it failed), telnet takes no byte, nothing is logged
// or printed, and a UTF-8 row is laid out by the cells' own widths.
// Every call comes on the user-interface thread, most of them while the document lock is held, so an
// implementation must not wait for another thread that takes that lock.
#pragma once

#include <cstdint>

#include "terminal/screen_types.h"

class CKvlDoc;

class EmulatorLink {
  public:
    virtual ~EmulatorLink() = default;

    // ---- Line ----------------------------------------------------------------------------------------

    // The telnet command machine's verdict on a received byte: 0 a plain data byte, 1 the byte belongs
    // to a command (taken), 2 the data byte 0xFF of a doubled IAC. Called only on telnet lines, and not
    // for printable ASCII while CKvlDoc::m_nCmdLen is 0: a machine keeps m_nCmdLen above 0 for as long
    // as a command (a sub-negotiation included) is open.
    virtual int HandleTelnetCommand(CKvlDoc& /*doc*/, uint8_t /*b*/) { return 0; }
    // Bytes for the host as they stand (answers to the host's questions, the B Plus answer); false when
    // the write failed. Without a line nothing is written, and that is a failure.
    virtual bool SendLineString(CKvlDoc& /*doc*/, const char* /*bytes*/, int /*count*/) { return false; }
    // One byte already converted to the line's code; false when the write failed (or, here, when there
    // is no line to write to).
    virtual bool SendLineByte(CKvlDoc& /*doc*/, uint8_t /*b*/) { return false; }

    // ---- Transfers -----------------------------------------------------------------------------------

    // The host started a ZMODEM or B Plus download on its own (the terminal's download command).
    virtual void OnDownload(CKvlDoc& /*doc*/) {}

    // ---- Log -----------------------------------------------------------------------------------------

    virtual bool IsLogging(CKvlDoc& /*doc*/) { return false; }
    // Starts and stops the log as the host's printer-controller sequences ask.
    virtual void StartLog(CKvlDoc& /*doc*/) {}
    virtual void StopLog(CKvlDoc& /*doc*/) {}
    virtual void WriteLog(CKvlDoc& /*doc*/, const char* /*text*/, int /*count*/) {}
    // Cuts the log file one byte shorter (a received back-space taking back a character already
    // written).
    virtual void LogDeleteLastByte(CKvlDoc& /*doc*/) {}

    // ---- Printer copy --------------------------------------------------------------------------------

    // Starts a printer copy through the first view; false when none started.
    virtual bool BeginPrintCopy(CKvlDoc& /*doc*/) { return false; }
    // Received bytes for the running copy.
    virtual void AppendPrintText(CKvlDoc& /*doc*/, const char* /*bytes*/, int /*count*/) {}
    // Prints what was collected and ends the copy.
    virtual void EndPrintCopy(CKvlDoc& /*doc*/) {}

    // ---- Main window ---------------------------------------------------------------------------------

    // A status-bar text from the string table with a sound event (-1 none).
    virtual void ShowStatusMessage(CKvlDoc& /*doc*/, unsigned /*stringId*/, int /*soundEvent*/) {}
    // The program-wide font choice goes back to the fixed-width font.
    virtual void SelectFixedFont(CKvlDoc& /*doc*/) {}

    // ---- View layout of UTF-8 rows -------------------------------------------------------------------

    // The display column at which cell `cell` of a UTF-8 row begins, and the cell that holds a display
    // column; -1 when the view has no layout of its own, and the emulator adds up the cells' widths.
    virtual int DisplayColumnOf(CKvlDoc& /*doc*/, Row /*row*/, Col /*cell*/) { return -1; }
    virtual int CellAtDisplayColumn(CKvlDoc& /*doc*/, Row /*row*/, int /*column*/) { return -1; }
};

// The link of a document that has none of its own: the line's.
EmulatorLink& DefaultEmulatorLink();
