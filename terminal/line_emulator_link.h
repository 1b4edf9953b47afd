// The emulator's link to the line: answers to the host and converted bytes go out through the
// document's send path, telnet commands to the telnet code through the line host, and the emulator's
// status texts and automatic downloads to the main window through it too.
//
// The program gives every terminal document's emulator this link (TermEmulator::SetEmulatorLink), or one
// derived from it that adds the log and the printer copy.
#pragma once

#include "terminal/emulator_link.h"

class LineEmulatorLink : public EmulatorLink {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t b) override;
    bool SendLineString(CKvlDoc& doc, const char* bytes, int count) override;
    bool SendLineByte(CKvlDoc& doc, uint8_t b) override;
    void OnDownload(CKvlDoc& doc) override;
    void ShowStatusMessage(CKvlDoc& doc, unsigned stringId, int soundEvent) override;
};

// One link serves every document: it keeps no state.
LineEmulatorLink& GetLineEmulatorLink();
