// The chunk of received bytes being processed: where it is read from and written to, and the
// settings that hold for the whole chunk. Shared by the emulator's sources only.
#pragma once

#include <cstdint>

#include "terminal/emulator.h"
#include "terminal/emulator_link.h"
#include "terminal/kvl_doc.h"
#include "terminal/screen.h"

struct TermEmulator::ReceiveChunk {
    EmulatorLink& link;
    char* out;
    int outSize;
    const uint8_t* in;
    int count;
    // Locally shown text (echo, macro output, chat) rather than bytes from the line.
    bool local;
    // The code the bytes are read in: the kanji code, or Shift-JIS for local text taken as it is.
    int code;

    int outLen = 0;
    // The input byte being processed, and where the escape sequence in progress began (0 when it
    // began in an earlier chunk).
    int pos = 0;
    int seqStart = 0;
    // The log collects the converted text.
    bool collectLog = false;
    // Telnet commands are filtered out first.
    bool telnet = false;
    // A screen emulation with its planes.
    bool screen = false;
    // SO and SI shift between ASCII and half-width katakana (or the DEC graphics).
    bool siso = false;
    // The start of a ZMODEM header starts a download.
    bool zmodem = false;
    // The rest of the chunk is not for the emulator (a download was started).
    bool stop = false;

    // A printer copy runs whose end has not been seen: received text does not reach the screen.
    bool Swallowed(const TermEmulator& emulator) const {
        return !local && emulator.m_bPrinting && emulator.m_nPrintEnd < 0;
    }
};
