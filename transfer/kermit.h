// Kermit in its basic form: one packet at a time, the 6-bit block check, control characters quoted
// with "#", no repeat counts, no eighth-bit prefix (the line carries all 8 bits) and no attribute
// packets. One engine for both directions; KermitSend sends the files the document names, KermitReceive
// takes files until the sender ends the batch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "transfer/receive_file.h"
#include "transfer/transfer_thread.h"
#include "transfer/xfer_io.h"

namespace kermit {
inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t QUOTE = '#';
// The largest packet of this side: LEN counts at most 94 characters after itself.
inline constexpr int MAXL = 94;
// The fewest the other side may ask for: below it a D packet would carry nothing, and a transfer would
// never end.
inline constexpr int MIN_MAXL = 10;
// What the other side's MAXL is when its parameters do not give one.
inline constexpr int DEFAULT_MAXL = 80;
// Attempts at one packet.
inline constexpr int MAX_TRIES = 10;
}  // namespace kermit

struct KermitContext : TransferContext {
    char szSendName[kTransferFileNameBytes] = {};  // the file to send, as the document gave it
    int nNextDataLength = 0;                       // of the prepared D data; -1 at the end of the file
    int nMaxL = kermit::DEFAULT_MAXL;              // the other side's
    int nPad = 0;                                  // the other side's NPAD and PADC
    uint8_t cPad = 0;
    int nSeq = 0;  // 0..63
    int nTries = 0;
    int nOldTries = 0;
    char cState = 'S';
    uint8_t cEol = kermit::CR;
    // The prefix the other side quotes with (its QCTL); this side always quotes with "#", as its own
    // parameters say.
    uint8_t cQuote = kermit::QUOTE;
    const char* pFileName = nullptr;  // the name currently sent

    // A received packet's data, and the one to send (both with a byte to spare for a NUL).
    uint8_t abRecvPacket[kermit::MAXL + 1] = {};
    int nRecvLength = 0;
    uint8_t abSendPacket[kermit::MAXL + 1] = {};
    // The whole packet as it goes on the wire: pads, SOH, LEN, SEQ, TYPE, data, CHECK, EOL.
    uint8_t abWire[kermit::MAXL + 96 + 4] = {};
    char szMessage[kTransferFileNameBytes + 64] = {};  // a whole path fits, and an "E" packet's text

    platform::File hFile;      // the file sent
    ReceivedFileControl recv;  // the file received
    // The file received is not taken: its data are received and dropped, and the batch goes on.
    bool bDiscard = false;
    int64_t nFileBytes = 0;  // of the current file so far
    int64_t nProgressTold = 0;  // what the progress window was told of last

    // Read-ahead of the file sent.
    uint8_t abFileBuffer[4096] = {};
    int nFileBufferPos = 0;
    int nFileBufferLen = 0;
};

KermitContext* KermitInit(KermitContext* context, LineContext* line, XferPort* port);
// True when the batch went through to its end.
bool KermitSend(KermitContext* context);
// 0 when the batch went through to its end, 1 when it was aborted (an "E" packet, a cancel, too many
// errors, a file that could not be made).
int KermitReceive(KermitContext* context);
// Closes the file and ends the transfer (EndTransferContext); the context may then be deleted.
void FreeKermitContext(KermitContext* context);

// Writes one packet: the other side's pads, SOH, LEN, SEQ, TYPE, `length` bytes of `data` (quoted
// already), the check and the EOL byte, in one write. False when the write failed.
bool KermitSendPacket(KermitContext* context, char type, int sequence, int length, const uint8_t* data);
// Reads one packet into abRecvPacket (NUL-terminated): its type, or 0 for a packet that is bad,
// incomplete or did not come in time (or a cancel). `length` and `sequence` get the data length and
// the packet's sequence number.
char KermitReadPacket(KermitContext* context, int* length, int* sequence);

// The 6-bit block check of the bytes from LEN to the last data byte.
uint8_t KermitCheck(const uint8_t* bytes, std::size_t size);
// Quotes `byte` into `out` (room for 2): the count written.
int KermitEncodeByte(uint8_t byte, uint8_t* out);
// Undoes the quoting of packet data with `quote` as the prefix: the count of bytes left in `out` (room
// for `size`). A prefix as the last byte stands for itself.
int KermitDecode(const uint8_t* data, int size, uint8_t quote, uint8_t* out);

// The transfer thread's row for PROT_KERMIT.
extern const TransferEngine kKermitEngine;
