// ZMODEM (protocol index 7): a batch of files sent or received over the line, with hex and binary
// (CRC-16 and CRC-32) headers, ZDLE-escaped data subpackets, streaming with recovery by ZRPOS, an
// optional receive window, crash recovery and ZSKIP. The engine shows no texts of its own: the user
// sees the file name, the sizes and the progress.
//
// The frame layer (zmodem_frames.cpp) reads and writes headers and subpackets; zmodem_receive.cpp and
// zmodem_send.cpp hold the two directions; zmodem.cpp the control block, the run's end and the entry
// points the transfer thread calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"
#include "transfer/file_enumerator.h"
#include "transfer/receive_file.h"
#include "transfer/transfer_thread.h"
#include "transfer/xfer_io.h"

namespace zm {

// Frame types.
inline constexpr int ZRQINIT = 0;
inline constexpr int ZRINIT = 1;
inline constexpr int ZSINIT = 2;
inline constexpr int ZACK = 3;
inline constexpr int ZFILE = 4;
inline constexpr int ZSKIP = 5;
inline constexpr int ZNAK = 6;
inline constexpr int ZABORT = 7;
inline constexpr int ZFIN = 8;
inline constexpr int ZRPOS = 9;
inline constexpr int ZDATA = 10;
inline constexpr int ZEOF = 11;
inline constexpr int ZFERR = 12;

// Frame ends: what follows the data of a subpacket.
inline constexpr uint8_t ZCRCE = 'h';  // the frame ends, no answer wanted
inline constexpr uint8_t ZCRCG = 'i';  // more subpackets follow, no answer wanted
inline constexpr uint8_t ZCRCQ = 'j';  // more subpackets follow, a ZACK wanted
inline constexpr uint8_t ZCRCW = 'k';  // the frame ends, a ZACK wanted

inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;  // the same byte as CAN
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t BS = 0x08;
inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;
// Header formats: the byte after ZPAD ZDLE.
inline constexpr uint8_t ZBIN = 'A';    // binary, CRC-16
inline constexpr uint8_t ZHEX = 'B';    // hex, CRC-16
inline constexpr uint8_t ZBIN32 = 'C';  // binary, CRC-32

// The receiver's capabilities in ZF0 of ZRINIT.
inline constexpr uint8_t CANFDX = 0x01;   // full duplex
inline constexpr uint8_t CANOVIO = 0x02;  // receives while it writes to disk: the sender may stream
inline constexpr uint8_t CANBRK = 0x04;
inline constexpr uint8_t CANFC32 = 0x20;  // CRC-32
inline constexpr uint8_t ESCCTL = 0x40;   // every control character must be escaped

// Where the fields sit in a header's four data bytes.
inline constexpr int ZF0 = 3;
inline constexpr int ZP0 = 0;
inline constexpr int ZP1 = 1;

// Bytes of data one subpacket carries at most.
inline constexpr int kMaxSubpacket = 1024;
// A gathered write of streamed subpackets goes once it holds this much: about three subpackets. Over
// pseudo-terminals, writes of three kept the receiver busier than writes of ten or more, which the line
// takes in pieces, each after a wait for room.
inline constexpr int kGatherBytes = 3 * 1024;

// A receiver that reads the sender's ZRQINIT waits this long before it answers with ZRINIT again.
inline constexpr int kRqinitPauseMs = 200;

}  // namespace zm

// nError: what ended a run.
inline constexpr int ZM_ERR_CANCELLED = -1;      // the user cancelled (a read answered XFER_ERR_CANCELLED)
inline constexpr int ZM_ERR_MEMORY = -601;       // out of memory, or nothing could be read from the file
inline constexpr int ZM_ERR_OPEN = -602;         // a file could not be opened or created
inline constexpr int ZM_ERR_PEER_CANCEL = -606;  // the other side cancelled
inline constexpr int ZM_ERR_WRITE = -607;        // a received subpacket could not be written
inline constexpr int ZM_ERR_TOO_MANY = -610;     // ten consecutive bad headers or subpackets
inline constexpr int ZM_ERR_NO_FILE = -619;      // a send run that opened no file

// The answer of every driver operation the program installs.
inline constexpr int PORTDRV_NOT_SUPPORTED = -24;

// Optional operations of a line driver, called at three points of a failing run. The program has no
// such driver: each operation it installs only answers PORTDRV_NOT_SUPPORTED in the status.
struct PortDriver {
    int (*abort)(PortDriver* driver);  // before the cancel sequence after a failure
    int (*drain)(PortDriver* driver);  // to drain input after a data error
    int (*purge)(PortDriver* driver);  // while input is pending after a failure
    void (*clearStatus)(PortDriver* driver);
    int status = 0;
};
void InstallPortDriver(PortDriver* driver);

struct ZModemContext : TransferContext {
    // Where received data start in a file appended to (its length before, less an end-of-file mark
    // that the first byte overwrites), else 0.
    int64_t nAppendBase = 0;
    // The position at which the current received file started: the crash-recovery offset.
    int64_t nResumeStart = 0;
};

ZModemContext* InitZModemContext(ZModemContext* context, LineContext* line, XferPort* port);

// A header as it was read: its type (or a negative answer of ZmGetHeader), its four data bytes and
// its format (ZBIN, ZHEX, ZBIN32).
struct ZmHeader {
    int type = -1;
    uint8_t data[4] = {};
    int format = 0;
};

// One run's state.
struct ZModemControl {
    ZModemContext* ctx = nullptr;

    // The sender's enumerator (built on an empty list: only the current file's size and time).
    std::unique_ptr<FileEnumerator> enumerator;
    char szFileName[kTransferFileNameBytes] = {};
    int64_t nSubpackets = 0;
    int64_t nPosition = 0;
    int64_t nFileSize = 0;  // receiver: from ZFILE, 0 when absent
    int64_t nFileTime = 0;  // seconds since 1970-01-01 UTC, 0 = none

    // One subpacket's data; one byte more so that a ZFILE's information always ends in a NUL.
    uint8_t abData[zm::kMaxSubpacket + 1] = {};
    // One escaped subpacket (or header) on its way out: every byte may be doubled.
    uint8_t abFrame[2 * (zm::kMaxSubpacket + 1 + 4) + 16] = {};

    // The file being sent.
    platform::File hSendFile;
    // The file being received: a new or appended file kept only when it arrives whole, or a partial
    // file continued in place (crash recovery), which keeps what arrived whatever happens.
    ReceivedFileControl recv;
    platform::File hResumeFile;
    // Received data gathered for one write to the file: a subpacket at a time would cost a system
    // call per kilobyte. The sender reads its file ahead into the same buffer, for the same reason:
    // nAheadCount bytes from nAheadNext on are the file's from nPosition on.
    uint8_t abWrite[64 * 1024] = {};
    int nWriteCount = 0;
    int nAheadNext = 0;
    int nAheadCount = 0;
    // The sender's streamed subpackets gathered for one write to a fast line (each write wakes the
    // other side once). Only once the output queue was found empty at nCalmWrites writes in a row: a
    // slower line gets each subpacket as it is made, so that no write waits long for it. What is
    // gathered goes once it reaches zm::kGatherBytes, so the buffer needs room for one piece past that.
    uint8_t abGather[zm::kGatherBytes + sizeof abFrame] = {};
    int nGatherCount = 0;
    int nCalmWrites = 0;

    PortDriver* pDriver = nullptr;
    int nFilesOpened = 0;
    int nError = 0;
    // After a ZRPOS: the next frame ends at once and the sender waits for the ZACK.
    bool bAwaitAck = false;
    int nErrors = 0;             // every bad header or subpacket of the run
    int nConsecutiveErrors = 0;  // since the last good subpacket or ZACK
    int nProtocol = PROT_ZMODEM;
    bool bSending = false;
    bool bStripFolder = true;
    int nCanCount = 0;
    int nStrayCount = 0;
    uint8_t bySendFlags = 0;
    int nWindow = 0;  // 0: no limit
    int64_t nBytesSinceHeader = 0;
    ZmHeader lastHeader;
    bool bLineEnd = false;  // the last hex header's line end was consumed
    int nRetryLimit = 10;
    int nChunkSize = zm::kMaxSubpacket;
    // Subpackets (and the sender's binary headers) carry CRC-32.
    bool bCrc32 = false;
    // Stray-byte limits (of 2,048 bytes each) a header search may pass without counting an error:
    // after a ZRPOS the sender's stream before it is still on its way, as much as the line holds.
    int nDrainAllowance = 0;
    // When the progress was last reported (steady clock, ms), and the count then: each report is a
    // message the window answers before the transfer goes on, so a stream reports a few times a second
    // rather than at every subpacket.
    int64_t nProgressAtMs = 0;
    int64_t nProgressShown = -1;
};

// ---- Frame layer ---------------------------------------------------------------------------------

// ZmGetHeader's answers besides a frame type.
inline constexpr int ZM_HDR_BAD = -100;      // a bad header (CRC, format, too many stray bytes)
inline constexpr int ZM_HDR_TIMEOUT = -101;  // nothing came
inline constexpr int ZM_HDR_FAILED = -102;   // nError is set: the run ends
inline constexpr int ZM_HDR_STRAY = -103;    // too many bytes that begin no header

// ZmReadEscaped's answers besides a data byte (0..255): a frame end is 0x100 | its letter.
inline constexpr int ZM_FRAME_END = 0x100;
inline constexpr int ZM_GOT_CANCEL = -606;  // five CAN in a row

// A subpacket's outcome besides its frame end (ZCRCE..ZCRCW).
inline constexpr int ZM_DATA_BAD = -110;  // CRC, too long, a time-out, a frame end where none belongs

// Finds ZPAD ZDLE and a format byte after them and answers it, or ZM_HDR_TIMEOUT, ZM_HDR_BAD (the
// header's first bytes did not come), ZM_HDR_STRAY, ZM_GOT_CANCEL or XFER_ERR_CANCELLED.
int ZmSyncToPad(ZModemControl* z);
// Reads one header. A bad one counts an error, and ten consecutive errors set ZM_ERR_TOO_MANY; with
// `giveUpAtFirstBad` a bad header or time-out is answered at once, else the search goes on.
int ZmGetHeader(ZModemControl* z, ZmHeader* header, bool giveUpAtFirstBad);
// One byte of escaped data: 0..255, ZM_FRAME_END | letter, ZM_GOT_CANCEL, XFER_ERR_TIMEOUT or
// XFER_ERR_CANCELLED.
int ZmReadEscaped(ZModemControl* z);
// One data subpacket into abData: its frame end, ZM_DATA_BAD, ZM_GOT_CANCEL or XFER_ERR_CANCELLED;
// `count` gets the data's length.
int ZmReceiveData(ZModemControl* z, int* count);
// Counts a bad header or subpacket; false (with ZM_ERR_TOO_MANY) at the limit.
bool ZmCountError(ZModemControl* z);

bool ZmSendHexHeader(ZModemControl* z, int type, const uint8_t data[4]);
bool ZmSendBinHeader(ZModemControl* z, int type, const uint8_t data[4]);
// A data subpacket of `count` bytes ending in `frameEnd`.
bool ZmSendData(ZModemControl* z, const uint8_t* data, int count, uint8_t frameEnd);
// Writes the streamed subpackets gathered so far; false (with nError) when the write failed.
bool ZmFlushGathered(ZModemControl* z);
bool ZmSendByte(ZModemControl* z, uint8_t byte);

// Escapes `count` bytes into `out` (room for 2 * count); the length written. `escapeControls` also
// escapes every byte with bits 5 and 6 clear.
std::size_t ZmEscape(const uint8_t* data, std::size_t count, bool escapeControls, uint8_t* out);

// Header data for a position (the low 32 bits, least significant byte first), and back.
void ZmPositionData(int64_t position, uint8_t data[4]);
uint32_t ZmDataPosition(const uint8_t data[4]);
// The 64-bit position a header's 32 bits name: the one closest to `near` (and not negative).
int64_t ZmUnwrapPosition(uint32_t wire, int64_t near);

// ---- Runs ----------------------------------------------------------------------------------------

bool InitProtocolControl(ZModemControl* z, ZModemContext* context, PortDriver* driver, bool sending);
void EndProtocolControl(ZModemControl* z);

// Reports `done` as the progress when the last report is long enough ago, or with `force`.
void ZmProgress(ZModemControl* z, int64_t done, bool force);
// The next report goes out whatever the time.
inline void ZmResetProgress(ZModemControl* z) {
    z->nProgressShown = -1;
}

// Writes the received data gathered so far to the file; false with ZM_ERR_WRITE.
bool ZmFlushWrites(ZModemControl* z);

// The batch in each direction; nError tells how it ended.
void ZModemReceiveFiles(ZModemControl* z);
void ZModemSendFiles(ZModemControl* z);

// The engine's entry points: 0 on success, 1 when the run ended with a non-zero nError.
int ZModemReceive(ZModemContext* context);
int ZModemSend(ZModemContext* context);

// The transfer thread's row for PROT_ZMODEM.
extern const TransferEngine kZModemEngine;
