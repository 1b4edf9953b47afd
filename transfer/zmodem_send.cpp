// Sending with ZMODEM: the receiver's ZRINIT, each file's ZFILE, its data in frames of subpackets
// (streamed, or in windows, or one subpacket a frame), recovery by ZRPOS, ZEOF and the end of the
// batch.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "transfer/zmodem.h"

using namespace zm;

namespace {

// Stray bytes the interrupt check lets pass before it ends the frame all the same.
constexpr int kStrayLimit = 52;
// How long a header may take to follow a stale ZRINIT.
constexpr int kFollowMs = 100;
constexpr int kFollowBytes = 64;

enum HeaderResult { kStart, kSkip, kFailed };

TransferContext* Io(ZModemControl* z) {
    return z->ctx;
}

bool SendBin(ZModemControl* z, int type, int64_t value) {
    uint8_t data[4];
    ZmPositionData(value, data);
    return ZmSendBinHeader(z, type, data);
}

bool SendHex(ZModemControl* z, int type, int64_t value) {
    uint8_t data[4];
    ZmPositionData(value, data);
    return ZmSendHexHeader(z, type, data);
}

bool SeekTo(ZModemControl* z, int64_t position) {
    // What was read ahead belongs to the old place.
    z->nAheadNext = 0;
    z->nAheadCount = 0;
    if (z->hSendFile.Seek(position, platform::File::Whence::kBegin) == position) return true;
    z->nError = ZM_ERR_MEMORY;
    return false;
}

// Takes back the byte just read: it begins a header, which the header reader must see whole.
void Unread(TransferContext* c) {
    --c->pRecvNext;
    ++c->nRecvAvail;
}

// Sends ZRQINIT and reads headers until the receiver's ZRINIT, which says how to send.
bool ZmGetReceiverInit(ZModemControl* z) {
    // A receiver started before us has been sending ZRINIT meanwhile: those are stale, and each
    // would be taken later for a request to send the file header again.
    XferPurge(Io(z));
    for (;;) {
        if (!SendHex(z, ZRQINIT, 0)) return false;
        ZmHeader h;
        int type;
        do {
            type = ZmGetHeader(z, &h, true);
            if (type == ZM_HDR_FAILED) return false;
        } while (type >= 0 && type != ZRINIT && ZmCountError(z));
        if (z->nError != 0) return false;
        if (type != ZRINIT) continue;
        z->nWindow = h.data[ZP0] | h.data[ZP1] << 8;
        z->bySendFlags = h.data[ZF0];
        if (z->ctx->pLine->bEscapeCtrl) z->bySendFlags |= ESCCTL;
        z->bCrc32 = (z->bySendFlags & CANFC32) != 0;
        return true;
    }
}

// The next file of the batch, opened, with its ZFILE information in abData (`infoLength` bytes).
// False at the end of the batch, or with nError.
bool ZmNextSendFile(ZModemControl* z, int* infoLength) {
    ZModemContext* c = z->ctx;
    char name[kTransferFileNameBytes] = {};
    if (!XferGetSendName(c, name)) {
        z->nError = ZM_ERR_CANCELLED;
        return false;
    }
    if (name[0] == '\0') return false;
    std::memcpy(z->szFileName, name, sizeof name);
    FileEnumerator* e = z->enumerator.get();
    e->name = name;
    e->size = 0;
    e->time = 0;
    GetSendFileInfo(e);
    if (!z->hSendFile.Open(name, platform::File::kRead)) {
        z->nError = ZM_ERR_OPEN;
        return false;
    }
    ++z->nFilesOpened;
    const int64_t size = z->hSendFile.Size();
    if (size < 0) {
        z->nError = ZM_ERR_MEMORY;
        return false;
    }
    z->nFileSize = size;
    z->nFileTime = std::max<int64_t>(e->time, 0);
    // Only the name goes: where the file lies here is no business of the other side.
    const std::string bare = z->bStripFolder ? platform::fs::ReduceToLastComponent(name) : std::string(name);
    char text[64];
    const int textLength = std::snprintf(text, sizeof text, "%" PRId64 " %" PRIo64 " 0", z->nFileSize,
                                         static_cast<uint64_t>(z->nFileTime));
    const std::size_t total = bare.size() + 1 + static_cast<std::size_t>(textLength) + 1;
    if (bare.empty() || total > static_cast<std::size_t>(kMaxSubpacket)) {
        z->nError = ZM_ERR_OPEN;
        return false;
    }
    std::memcpy(z->abData, bare.data(), bare.size());
    z->abData[bare.size()] = 0;
    std::memcpy(z->abData + bare.size() + 1, text, static_cast<std::size_t>(textLength) + 1);
    *infoLength = static_cast<int>(total);
    XferTotalSize(c, z->nFileSize);
    return true;
}

// After a ZRINIT that answered our ZFILE: whether another header begins at once. A receiver repeats
// ZRINIT while it waits, so one that went out before our ZFILE arrived may come just before the
// real answer; sending ZFILE again for it would have the receiver take (or skip) the file twice.
bool AnotherHeaderFollows(ZModemControl* z) {
    TransferContext* c = Io(z);
    for (int i = 0; i < kFollowBytes; ++i) {
        const int b = XferReadByte(c, kFollowMs);
        if (b < 0) return false;
        if (b == ZPAD) {
            Unread(c);
            return true;
        }
    }
    return false;
}

// ZFILE and its information, until the receiver says where to start or to skip the file.
HeaderResult ZmSendFileHeader(ZModemControl* z, int infoLength) {
    // The information is sent from a copy: abData is the data buffer, and headers do not touch it,
    // but a resent ZFILE must carry the same bytes.
    uint8_t info[kMaxSubpacket];
    std::memcpy(info, z->abData, static_cast<std::size_t>(infoLength));
    for (;;) {
        if (!SendBin(z, ZFILE, 0)) return kFailed;
        if (!ZmSendData(z, info, infoLength, ZCRCW)) return kFailed;
        for (;;) {
            ZmHeader h;
            const int type = ZmGetHeader(z, &h, true);
            if (type == ZM_HDR_FAILED) return kFailed;
            if (type < 0) break;
            if (type == ZRPOS) {
                z->nPosition = ZmUnwrapPosition(ZmDataPosition(h.data), 0);
                return kStart;
            }
            if (type == ZSKIP) return kSkip;
            if (type == ZRINIT) {
                if (AnotherHeaderFollows(z)) continue;
                break;
            }
            if (!ZmCountError(z)) return kFailed;
        }
    }
}

// Reads what the receiver sent while we were sending: true when the frame must end (a header or a
// cancel begins, or too much else came). XON and XOFF mean nothing here.
bool ZmCheckInterrupt(ZModemControl* z) {
    TransferContext* c = Io(z);
    for (;;) {
        const int b = XferReadByte(c, 0);
        if (b == XFER_ERR_CANCELLED) {
            z->nError = ZM_ERR_CANCELLED;
            return true;
        }
        if (b < 0) return false;
        const int low = b & 0x7F;
        if (low == XON || low == XOFF) continue;
        if (b == ZPAD || b == CAN) {
            Unread(c);
            return true;
        }
        if (++z->nStrayCount >= kStrayLimit) return true;
    }
}

void Progress(ZModemControl* z, bool force) {
    ZmProgress(z, z->nPosition, force);
}

// The next chunk into abData: its length, and whether it ends the frame. False with nError.
bool ZmFillBuffer(ZModemControl* z, int* count, bool* endsFrame) {
    *count = 0;
    *endsFrame = true;
    if (z->bAwaitAck) return true;
    int size = kMaxSubpacket;
    if (z->nWindow > 0)
        size = static_cast<int>(std::clamp<int64_t>(z->nWindow - z->nBytesSinceHeader, 0, size));
    z->nChunkSize = size;
    Progress(z, false);
    if (z->nPosition >= z->nFileSize) return true;
    size = static_cast<int>(std::min<int64_t>(size, z->nFileSize - z->nPosition));
    if (z->nAheadCount == 0) {
        // The file stands at nPosition here: every seek empties what was read ahead.
        z->nAheadNext = 0;
        while (z->nAheadCount < static_cast<int>(sizeof z->abWrite)) {
            const std::ptrdiff_t n = z->hSendFile.Read(
                z->abWrite + z->nAheadCount, sizeof z->abWrite - static_cast<std::size_t>(z->nAheadCount));
            if (n <= 0) break;
            z->nAheadCount += static_cast<int>(n);
        }
    }
    const int got = std::min(size, z->nAheadCount);
    std::memcpy(z->abData, z->abWrite + z->nAheadNext, static_cast<std::size_t>(got));
    z->nAheadNext += got;
    z->nAheadCount -= got;
    if (got == 0 && size > 0) {
        z->nError = ZM_ERR_MEMORY;
        return false;
    }
    z->nPosition += got;
    z->nBytesSinceHeader += got;
    *count = got;
    *endsFrame = z->nPosition >= z->nFileSize || (z->nWindow > 0 && z->nBytesSinceHeader >= z->nWindow) ||
                 (z->nWindow == 0 && (z->bySendFlags & CANOVIO) == 0);
    return true;
}

// One frame: ZDATA and subpackets until the chunk that ends it, or an interrupt.
bool ZmSendFrame(ZModemControl* z) {
    z->nStrayCount = 0;
    if (ZmCheckInterrupt(z)) return z->nError == 0;
    if (!SendBin(z, ZDATA, z->nPosition)) return false;
    z->nBytesSinceHeader = 0;
    for (;;) {
        if (ZmCheckInterrupt(z)) {
            if (z->nError != 0) return false;
            return ZmSendData(z, z->abData, 0, ZCRCE);
        }
        int count = 0;
        bool ends = false;
        if (!ZmFillBuffer(z, &count, &ends)) return false;
        if (!ZmSendData(z, z->abData, count, ends ? ZCRCW : ZCRCG)) return false;
        if (ends) return true;
    }
}

// Where the receiver asks us to go on from.
bool TakeZrpos(ZModemControl* z, const ZmHeader& h) {
    z->nPosition = ZmUnwrapPosition(ZmDataPosition(h.data), z->nPosition);
    z->bAwaitAck = true;
    return SeekTo(z, z->nPosition);
}

// The file's data and its ZEOF, until the receiver has all of it.
bool ZmSendFile(ZModemControl* z) {
    if (!SeekTo(z, z->nPosition)) return false;
    z->bAwaitAck = false;
    ZmResetProgress(z);
    for (;;) {
        do {
            if (!ZmSendFrame(z)) return false;
            for (;;) {
                ZmHeader h;
                const int type = ZmGetHeader(z, &h, true);
                if (type == ZM_HDR_FAILED) return false;
                if (type < 0) break;  // the next frame tells the receiver where we stand
                if (type == ZACK) {
                    z->nConsecutiveErrors = 0;
                    z->bAwaitAck = false;
                    break;
                }
                if (type == ZRPOS) {
                    if (!TakeZrpos(z, h)) return false;
                    break;
                }
                if (type == ZRINIT || type == ZSKIP) {
                    z->nError = ZM_ERR_PEER_CANCEL;
                    return false;
                }
            }
        } while (z->nPosition < z->nFileSize || z->bAwaitAck);
        Progress(z, true);
        // The end of the file is only where the receiver agrees: a ZRPOS after ZEOF means data went
        // missing, and they are sent again.
        bool resend = true;
        for (;;) {
            if (resend && !SendBin(z, ZEOF, z->nPosition)) return false;
            ZmHeader h;
            const int type = ZmGetHeader(z, &h, true);
            if (type == ZM_HDR_FAILED) return false;
            resend = type < 0;
            if (type == ZRINIT) return true;
            if (type == ZRPOS) {
                if (!TakeZrpos(z, h)) return false;
                break;
            }
            if (type == ZSKIP) {
                z->nError = ZM_ERR_PEER_CANCEL;
                return false;
            }
        }
    }
}

// ZFIN until the receiver answers it, then "OO".
bool ZmSayBibi(ZModemControl* z) {
    for (;;) {
        if (!SendHex(z, ZFIN, 0)) return false;
        int type;
        do {
            ZmHeader h;
            type = ZmGetHeader(z, &h, true);
            if (type == ZM_HDR_FAILED) return false;
        } while (type >= 0 && type != ZFIN);
        if (type == ZFIN) break;
    }
    // At once: a receiver clears its input before it answers our ZFIN, not after, so nothing it
    // reads next is thrown away.
    static const uint8_t kOver[] = {'O', 'O'};
    if (!XferWriteBlock(Io(z), kOver, sizeof kOver)) {
        z->nError = ZM_ERR_CANCELLED;
        return false;
    }
    return true;
}

}  // namespace

void ZModemSendFiles(ZModemControl* z) {
    ZModemContext* c = z->ctx;
    LineContext& line = *c->pLine;
    if (!ZmGetReceiverInit(z)) return;
    for (;;) {
        int infoLength = 0;
        if (!ZmNextSendFile(z, &infoLength)) {
            if (z->nError != 0) return;
            break;
        }
        XferStart(c);
        std::memcpy(line.szFileName, z->szFileName, sizeof line.szFileName);
        XferNotify(c, XFER_NOTIFY_SHOWNAME, 0);
        const HeaderResult r = ZmSendFileHeader(z, infoLength);
        if (r == kFailed) return;
        if (r == kStart && !ZmSendFile(z)) return;
        z->hSendFile.Close();
    }
    ZmSayBibi(z);
}
