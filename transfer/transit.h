// TransIt: one file per run over a line that passes only printable text. Each packet is a line of
// printable characters ended by CR, in a 6-bit form with an 8-bit sum, or in the denser 7-bit "G" form
// with a CRC-16 when both sides agree; up to four packets wait for their acknowledgements, and the
// receiver puts early packets back in order.
//
// The codec (packets, both line forms) is pure; the engine reads and writes only through the transfer
// I/O layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "transfer/receive_file.h"
#include "transfer/xfer_io.h"

namespace ti {
inline constexpr int kLine = 256;
inline constexpr int kSlots = 4;
inline constexpr int kData6 = 91;
inline constexpr int kData7 = 106;
}  // namespace ti

// A packet before encoding: length, kind, sequence, payload, and the check (the 8-bit sum, or in "G"
// mode the CRC-16, initial 0, high byte first); its length.
int TiMakePacket(int kind, int seq, const uint8_t* payload, int size, bool g, uint8_t* out);
// The packet's parts when its check holds: kind, sequence and payload (in `packet` from byte 3).
// False for a bad packet.
bool TiCheckPacket(const uint8_t* packet, int size, bool g, int* kind, int* seq, int* payloadSize);

// 6-bit form: each 3 bytes give 4 characters "0" + value; a last 1 or 2 bytes give 2 or 3 characters.
int TiEncode6(const uint8_t* data, int size, char* out);
// Characters outside 0x30-0x6F are ignored; the bytes decoded.
int TiDecode6(const char* text, int size, uint8_t* out);
// 7-bit form: 7-bit values of the bit stream, below 64 as 0x30 + v, else v + 0x60; the last padded.
int TiEncode7(const uint8_t* data, int size, char* out);
int TiDecode7(const char* text, int size, uint8_t* out);

struct TransItContext : TransferContext {
    bool bAbort = false;
    bool bG = false;
    bool bText = false;
    int nSeq = 0;
    int nNext = 0;
    int nWindow = 4;
    int nWaiting = 0;
    bool bWantG = false;
    int64_t nProgressTold = 0;
    bool bMessageShown = false;
    // Receiver: early packets by slot.
    uint8_t aaStore[ti::kSlots][ti::kLine] = {};
    int anStoreLength[ti::kSlots] = {};
    int anStoreKind[ti::kSlots] = {};
    bool abStored[ti::kSlots] = {};
    int nSlot = 0;
    // Sender: the encoded lines of the packets that wait, oldest at nRing.
    char aaRing[ti::kSlots][ti::kLine] = {};
    int anRingLength[ti::kSlots] = {};
    int nRing = 0;
    char abLine[ti::kLine] = {};
    int nLine = 0;
    char szSendName[kTransferFileNameBytes] = {};
    // The last packet read: kind, sequence and payload.
    uint8_t abPacket[ti::kLine] = {};
    int nKind = 0;
    int nPacketSeq = 0;
    int nPayload = 0;
    ReceivedFileControl recv;
    platform::File hSendFile;
};

TransItContext* InitTransItContext(LineContext* line, TransItContext* context, XferPort* port);
int TransItReceive(TransItContext* context);
int TransItSend(TransItContext* context);

extern const struct TransferEngine kTransItEngine;
