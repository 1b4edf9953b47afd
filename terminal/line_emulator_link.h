// The emulator's link to the rest of the terminal: answers to the host and converted bytes go out
// through the document's send path, telnet commands to the telnet code through the line host, the
// emulator's status texts and automatic downloads to the main window through it too, and the log and
// the printer copy to the document's own (terminal/term_log.cpp, print_copy.cpp).
//
// The program gives every terminal document's emulator this link (TermEmulator::SetEmulatorLink); it is
// also the link of an emulator that has none of its own.
#pragma once

#include "terminal/emulator_link.h"

class LineEmulatorLink : public EmulatorLink {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t b) override;
    bool SendLineString(CKvlDoc& doc, const char* bytes, int count) override;
    bool SendLineByte(CKvlDoc& doc, uint8_t b) override;
    void OnDownload(CKvlDoc& doc) override;
    bool IsLogging(CKvlDoc& doc) override;
    void StartLog(CKvlDoc& doc) override;
    void StopLog(CKvlDoc& doc) override;
    void WriteLog(CKvlDoc& doc, const char* text, int count) override;
    void LogDeleteLastByte(CKvlDoc& doc) override;
    bool BeginPrintCopy(CKvlDoc& doc) override;
    void AppendPrintText(CKvlDoc& doc, const char* bytes, int count) override;
    void EndPrintCopy(CKvlDoc& doc) override;
    void ShowStatusMessage(CKvlDoc& doc, unsigned stringId, int soundEvent) override;
};

// One link serves every document: it keeps no state.
LineEmulatorLink& GetLineEmulatorLink();
