// Quick-VAN: one file sent, or a batch received, in 128-byte blocks under a sliding window that the
// receiver acknowledges by short control packets; the file's name, size and last-write time travel in
// a header block, and a receiver with part of the file asks for the rest only.
//
// The codec (blocks, control packets, the capability digits) is pure; the engine reads and writes only
// through the transfer I/O layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "transfer/receive_file.h"
#include "transfer/xfer_io.h"

namespace qv {
inline constexpr uint8_t SOH = 0x01;
inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t EOT = 0x04;
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t SUB = 0x1A;
inline constexpr int kBlock = 128;
inline constexpr int kBlockBytes = 132;
inline constexpr int kMaxWindow = 25;

// Results of a run.
inline constexpr int kOk = 0;
inline constexpr int kCancelled = 2;  // the other side sent CAN
inline constexpr int kTimeout = 4;
inline constexpr int kRetries = 5;
inline constexpr int kFileError = 6;  // also a cancel by the user
inline constexpr int kProtocol = 7;
}  // namespace qv

// A data block: SOH, number, its complement, 128 bytes (`data` padded with SUB), the sum of the data.
void QvMakeDataBlock(int number, const uint8_t* data, int size, uint8_t out[qv::kBlockBytes]);
// A header block of type '0', '1' or '2': SOH, 0, the type, 128 bytes (`data` zero-filled), the sum
// of all 131 bytes before it.
void QvMakeHeaderBlock(char type, const uint8_t* data, int size, uint8_t out[qv::kBlockBytes]);
// A control packet: STX, the letter, the fields, the check (their sum with bit 7 set), CR; its length.
int QvMakePacket(char letter, const uint8_t* fields, int size, uint8_t* out);

// The four capability digits, checked by the receiver's rules. False on a protocol error.
struct QvDigits {
    char d[4] = {'1', '0', '1', '1'};
};
bool QvCheckDigits(const char in[4], QvDigits* out);

// The header block "1": "%02d%s", NUL, "%ld", NUL, "%04d%02d%02d%02d%02d%02d".
struct QvFileHeader {
    int sequence = -1;
    std::string name;
    int64_t size = -1;
    int64_t modified = 0;  // seconds since 1970 UTC, 0 when absent
};
bool QvParseFileHeader(const uint8_t data[qv::kBlock], QvFileHeader* header);
int QvFormatFileHeader(const QvFileHeader& header, uint8_t out[qv::kBlock]);

struct QuickVanContext : TransferContext {
    uint8_t abRecv[qv::kBlockBytes] = {};
    uint8_t abSend[qv::kBlockBytes] = {};
    int nSendLength = 0;
    QvDigits digits;
    int nOwnWindow = 1;
    int nWindow = 1;
    int nAckInterval = 16;
    int nAckCountdown = 0;
    int nFileSeq = 0;
    char szFileName[kTransferFileNameBytes] = {};
    QvFileHeader header;
    int64_t nAppendBase = 0;
    int64_t nResumeBlock = 0;
    int64_t nBlocksDone = 0;  // whole blocks of the file that are here (receiver) or sent (sender)
    int nState = 0;
    bool bInFile = false;
    ReceivedFileControl recv;
    platform::File hResumeFile;
    platform::File hSendFile;
    // The packet prepared for the sender's next question (receiver).
    uint8_t abAnswer[160] = {};
    int nAnswerLength = 0;
};

QuickVanContext* InitQuickVanContext(LineContext* line, QuickVanContext* context, XferPort* port);
// XferStart, then the sending or the receiving side by LineContext::nDirection: a qv:: result.
int RunQuickVan(QuickVanContext* context);

extern const struct TransferEngine kQuickVanEngine;
