// XMODEM and YMODEM, in the seven forms of protocol indexes 0 to 6: XMODEM with 128-byte blocks and an
// 8-bit sum or CRC-16, XMODEM-1K, and YMODEM with its header block 0 in single-file, batch and
// streaming (G) forms. One engine serves both directions; it reads LineContext::nDirection itself.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "transfer/receive_file.h"
#include "transfer/xfer_io.h"

// Control bytes of the protocol.
namespace xy {
inline constexpr uint8_t SOH = 0x01;  // a 128-byte block follows
inline constexpr uint8_t STX = 0x02;  // a 1,024-byte block follows
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t BS = 0x08;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t SUB = 0x1A;  // pads a short last block
inline constexpr uint8_t WANT_CRC = 'C';
inline constexpr uint8_t WANT_G = 'G';
}  // namespace xy

struct XYModemContext : TransferContext {
    bool bBatch = false;       // several files, ended by an empty header block
    bool bStreamG = false;     // the receiver asks with "G" and acknowledges no data block
    bool bCrc = false;         // CRC-16 instead of the 8-bit sum
    bool bHeader = false;      // the sender sends header block 0 before each file
    bool b1K = false;          // the sender uses 1,024-byte blocks
    bool bNoAckWait = false;   // the sender streams without waiting for acknowledgements
    bool bFirstBlock = false;  // the receiver still waits for the first block of a file or header

    // The block received or to be sent; one byte more than the largest block, so that a header's text
    // always ends in a NUL.
    uint8_t abBlock[1025] = {};
    int nBlockSize = 0;
    // Bytes still expected of the received file, when its header gave the size.
    int64_t nRemaining = 0;
    bool bSizeKnown = false;

    ReceivedFileControl recv;  // the file being received; its header's time in recv.nFileTime
    // The file of a batch is not taken: its blocks are received and dropped, for YMODEM has no way to
    // refuse one file and go on with the next.
    bool bDiscard = false;
    platform::File hSendFile;
    char szRecvName[kTransferFileNameBytes] = {};

    // A packet on its way out: header byte, number, complement, data, check.
    uint8_t abPacket[3 + 1024 + 2] = {};
    // The cancel sequence was written; a failure does not repeat it.
    bool bCancelSent = false;
};

// Builds the context: every flag off, no file open.
XYModemContext* InitXYModemContext(XYModemContext* context, LineContext* line, XferPort* port);
// Runs the transfer in the direction LineContext::nDirection names: 0 on success, -1 on failure.
int RunXYModem(XYModemContext* context);

// The parts of a header block 0 after the name.
struct XyHeaderInfo {
    bool hasSize = false;
    int64_t size = 0;
    bool hasTime = false;
    int64_t time = 0;
    bool sizeTooLarge = false;  // digits that no 64-bit size holds
};
// Reads "size [time]" (decimal, then octal) from the text after the header's name, as far as it goes.
XyHeaderInfo ParseXyHeaderText(const char* text, const char* end);
