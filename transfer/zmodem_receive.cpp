// Receiving with ZMODEM: ZRINIT until the sender offers a file, the file's information, where it
// starts (crash recovery, append), the data subpackets with recovery by ZRPOS, and the end of the
// batch.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/fs.h"
#include "transfer/sender_name.h"
#include "transfer/xymodem.h"
#include "transfer/zmodem.h"

using namespace zm;

namespace {

// ZFIN's "OO": the first O is awaited this long, the second this long after it.
constexpr int kOverFirstMs = 2000;
constexpr int kOverSecondMs = 500;
// After a ZRQINIT and its pause (zm::kRqinitPauseMs): at most this many bytes of the rest of its line.
constexpr int kRqinitLineBytes = 20;
constexpr int kRqinitByteMs = 1;
// A partial file continued in place (crash recovery) must end where the header's 32-bit positions
// still name one place; past that the file is received again from its start.
constexpr int64_t kMaxResumeOffset = (int64_t{1} << 32) - 1;
constexpr uint8_t kEndOfFileMark = 0x1A;
// After a ZRPOS: up to this many stray-byte limits (2 KiB each, 1 MiB in all) of the stream still
// under way are skipped before the search counts an error. A pseudo-terminal holds a few hundred KiB.
constexpr int kDrainLimits = 512;

enum TryResult { kTryFile, kTryEnd, kTryFailed };

TransferContext* Io(ZModemControl* z) {
    return z->ctx;
}

bool SendHex(ZModemControl* z, int type, int64_t value) {
    uint8_t data[4];
    ZmPositionData(value, data);
    return ZmSendHexHeader(z, type, data);
}

bool SendZrinit(ZModemControl* z) {
    // Buffer size 0: the sender may stream as much as it likes.
    uint8_t data[4] = {0, 0, 0, CANFDX | CANOVIO | CANBRK | CANFC32};
    if (z->ctx->pLine->bEscapeCtrl) data[ZF0] |= ESCCTL;
    return ZmSendHexHeader(z, ZRINIT, data);
}

void Progress(ZModemControl* z, bool force) {
    ZmProgress(z, z->nPosition - z->ctx->nResumeStart, force);
}

// Asks for the data from nPosition.
bool SendZrpos(ZModemControl* z) {
    z->nDrainAllowance = kDrainLimits;
    return SendHex(z, ZRPOS, z->nPosition);
}

// A ZRQINIT is the sender asking again for our ZRINIT: what is left of its line goes.
void SkipRqinitLine(ZModemControl* z) {
    XferSleep(Io(z), zm::kRqinitPauseMs);
    if (z->bLineEnd) return;
    for (int i = 0; i < kRqinitLineBytes; ++i) {
        const int b = XferReadByte(Io(z), kRqinitByteMs);
        if (b < 0 || (b & 0x7F) == '\n') break;
    }
}

// Sends ZRINIT and reads headers until the sender offers a file (its information in abData, with
// `infoLength` bytes) or ends the batch. After a ZSKIP (`skipped`: the information of the file skipped)
// the sender goes on by itself, and a ZRINIT would only make it repeat its next ZFILE: the headers are
// read without one, and a copy of the skipped file's ZFILE still on its way is passed over, for a
// second ZSKIP would skip the file after it. Once the line falls silent, ZRINIT asks again.
TryResult ZmTryZ(ZModemControl* z, int* infoLength, const std::string* skipped) {
    bool awaitSender = skipped != nullptr;
    for (;;) {
        if (!awaitSender && !SendZrinit(z)) return kTryFailed;
        ZmHeader h;
        const int type = ZmGetHeader(z, &h, true);
        if (type == ZM_HDR_FAILED) return kTryFailed;
        if (type < 0) {
            awaitSender = false;
            continue;
        }
        if (type != ZFILE) awaitSender = false;
        int count = 0;
        switch (type) {
            case ZSINIT: {
                const int end = ZmReceiveData(z, &count);
                if (end == XFER_ERR_CANCELLED || end == ZM_GOT_CANCEL) {
                    z->nError = end == ZM_GOT_CANCEL ? ZM_ERR_PEER_CANCEL : ZM_ERR_CANCELLED;
                    return kTryFailed;
                }
                if (end < 0) {
                    if (!ZmCountError(z)) return kTryFailed;
                    continue;
                }
                if (!SendHex(z, ZACK, 0)) return kTryFailed;
                continue;
            }
            case ZFILE: {
                const int end = ZmReceiveData(z, &count);
                if (end == XFER_ERR_CANCELLED || end == ZM_GOT_CANCEL) {
                    z->nError = end == ZM_GOT_CANCEL ? ZM_ERR_PEER_CANCEL : ZM_ERR_CANCELLED;
                    return kTryFailed;
                }
                if (end < 0) {
                    awaitSender = false;
                    if (!ZmCountError(z)) return kTryFailed;
                    continue;
                }
                if (awaitSender && static_cast<std::size_t>(count) == skipped->size() &&
                    std::memcmp(z->abData, skipped->data(), skipped->size()) == 0)
                    continue;
                *infoLength = count;
                return kTryFile;
            }
            case ZFIN:
                if (!SendHex(z, ZFIN, 0)) return kTryFailed;
                // The sender's "OO"; it may never come, and nothing depends on it. Anything else is the
                // far end's next words (a prompt, a sender without "OO"), which belong to the terminal.
                {
                    // The XON that ends a sender's hex header is the protocol's too.
                    int over = XferReadByte(Io(z), kOverFirstMs);
                    while (over == XON || over == (XON | 0x80)) over = XferReadByte(Io(z), kOverFirstMs);
                    if (over == 'O') over = XferReadByte(Io(z), kOverSecondMs);
                    if (over >= 0 && over != 'O') XferUnreadByte(Io(z));
                }
                return kTryEnd;
            case ZRQINIT:
                SkipRqinitLine(z);
                continue;
            default:
                if (!ZmCountError(z)) return kTryFailed;
                continue;
        }
    }
}

// The length the file has before data are appended to it, less an end-of-file mark that the first
// received byte overwrites.
int64_t AppendBase(const std::string& name, int64_t size) {
    if (size <= 0) return 0;
    platform::File f;
    uint8_t last = 0;
    if (f.Open(name, platform::File::kRead) && f.Seek(size - 1, platform::File::Whence::kBegin) == size - 1 &&
        f.Read(&last, 1) == 1 && last == kEndOfFileMark) {
        return size - 1;
    }
    return size;
}

// How the file the document named was opened.
enum OpenResult { kOpened, kNotTaken, kOpenCancelled };

// Crash recovery continues a partial file in place only when it is shorter than the one offered (and
// its length still fits a header's position): a file as long or longer is some other file.
bool CanContinue(const ZModemControl* z, bool exists, int64_t size) {
    return !exists || (size < z->nFileSize && size <= kMaxResumeOffset);
}

// Opens the file the document named, where the line's request says: crash recovery continues a
// shorter file, append adds to it, anything else makes it anew. A file crash recovery cannot continue
// takes the file-exists question again. A file that cannot be opened or made is not taken: the
// document is told and the batch goes on without it.
OpenResult ZmOpenFile(ZModemControl* z) {
    ZModemContext* c = z->ctx;
    const LineContext& line = *c->pLine;
    // Asked again about a file that recovery cannot continue, and a file that appears while it is
    // opened: a few rounds at most.
    bool askedAgain = false;
    for (int round = 0; round < 4; ++round) {
        const std::string name = z->szFileName;
        z->nPosition = 0;
        c->nAppendBase = 0;
        platform::fs::FileInfo info;
        const bool exists = platform::fs::GetFileInfo(name, &info) && !info.isFolder;
        const auto size = exists ? static_cast<int64_t>(info.size) : 0;
        if (line.bResume && !CanContinue(z, exists, size)) {
            // Answered with recovery again: the file stays as it is, and this one is not taken.
            if (askedAgain) break;
            askedAgain = true;
            const TakenAnswer again =
                XferAskTakenAgain(c, z->szFileName, XFER_TAKEN_MAY_APPEND | XFER_TAKEN_MAY_RESUME);
            if (again == TakenAnswer::kCancelled) {
                z->nError = ZM_ERR_CANCELLED;
                return kOpenCancelled;
            }
            if (again == TakenAnswer::kRefused) return kNotTaken;
            continue;
        }
        bool opened;
        if (line.bResume) {
            // In place, so that what arrives stays for the next attempt if this one breaks too.
            const unsigned flags =
                platform::File::kWrite | platform::File::kCreate | platform::File::kNoTruncate;
            opened = z->hResumeFile.Open(name, flags);
            const int64_t end = opened ? z->hResumeFile.Seek(0, platform::File::Whence::kEnd) : -1;
            if (opened && end != size) {
                // It changed between the look and the open: looked at again.
                z->hResumeFile.Close();
                continue;
            }
            if (opened) z->nPosition = size;
            if (!opened) z->hResumeFile.Close();
        } else if (line.bAppend && exists) {
            c->nAppendBase = AppendBase(name, size);
            opened = z->recv.file.Append(name);
        } else {
            opened = z->recv.file.Create(name);
        }
        if (!opened) {
            const std::string why = line.bResume ? name + ": cannot open" : z->recv.file.ErrorText();
            XferMessage(c, why.c_str());
            XferTellNotTaken(c, z->szFileName);
            return kNotTaken;
        }
        ++z->nFilesOpened;
        return kOpened;
    }
    XferTellNotTaken(c, z->szFileName);
    return kNotTaken;
}

}  // namespace

bool ZmFlushWrites(ZModemControl* z) {
    const auto size = static_cast<std::size_t>(z->nWriteCount);
    z->nWriteCount = 0;
    if (size == 0) return true;
    const bool ok = z->hResumeFile.IsOpen() ? z->hResumeFile.Write(z->abWrite, size)
                                            : z->recv.file.Write(z->abWrite, size);
    if (!ok && z->nError == 0) z->nError = ZM_ERR_WRITE;
    return ok;
}

namespace {

bool WriteData(ZModemControl* z, int count) {
    if (z->nWriteCount + count > static_cast<int>(sizeof z->abWrite) && !ZmFlushWrites(z)) return false;
    std::memcpy(z->abWrite + z->nWriteCount, z->abData, static_cast<std::size_t>(count));
    z->nWriteCount += count;
    return true;
}

// The end of a file's data: the file kept (or refused by the document when its name was taken
// meanwhile). False with nError when the run ends.
bool CloseFile(ZModemControl* z) {
    if (!ZmFlushWrites(z)) return false;
    if (z->hResumeFile.IsOpen()) {
        z->hResumeFile.Close();
        if (z->ctx->bKeepFileTime && z->recv.nFileTime != 0) {
            platform::fs::SetModifiedTime(z->szFileName, z->recv.nFileTime);
        }
        return true;
    }
    switch (KeepReceivedFile(z->ctx, &z->recv)) {
        case KeepResult::kKept:
        case KeepResult::kRefused:
            return true;
        case KeepResult::kCancelled:
            z->nError = ZM_ERR_CANCELLED;
            return false;
        case KeepResult::kFailed:
        default:
            z->nError = ZM_ERR_WRITE;
            return false;
    }
}

// The information of a ZFILE: the name (made ours and reduced to its last part), the size and the
// time. False (and a message) when the name cannot be used: the file is skipped.
bool TakeFileInfo(ZModemControl* z, int length) {
    const char* info = reinterpret_cast<const char*>(z->abData);
    z->abData[length] = 0;
    const std::size_t nameLength = strnlen(info, static_cast<std::size_t>(length));
    const XyHeaderInfo rest = ParseXyHeaderText(info + nameLength, info + length);
    z->nFileSize = rest.hasSize && !rest.sizeTooLarge ? rest.size : 0;
    z->nFileTime = rest.hasTime ? rest.time : 0;
    z->recv.nFileTime = z->nFileTime;
    // The sender may name a folder of ours: only the name's last part is taken.
    const std::string_view raw(info, nameLength);
    const std::string name = TakeSenderName(raw);
    if (name.empty() || name.size() >= sizeof z->szFileName) {
        const std::string why = "Unusable file name: \"" + SenderNameText(raw) + "\"";
        XferMessage(z->ctx, why.c_str());
        return false;
    }
    std::memcpy(z->szFileName, name.c_str(), name.size() + 1);
    return true;
}

// The data of one file, from ZRPOS to its ZEOF. False when the run ends.
bool ZmReceiveFile(ZModemControl* z) {
    if (!SendZrpos(z)) return false;
    for (;;) {
        ZmHeader h;
        const int type = ZmGetHeader(z, &h, true);
        if (type == ZM_HDR_FAILED) return false;
        if (type < 0) {
            // A bad header (counted) or silence: the sender is asked again from where we stand.
            if (!SendZrpos(z)) return false;
            continue;
        }
        const uint32_t wire = ZmDataPosition(h.data);
        const bool here = wire == static_cast<uint32_t>(z->nPosition);
        if (type == ZEOF) {
            // A ZEOF elsewhere went out before our ZRPOS did: the data follow.
            if (here) return true;
            continue;
        }
        if (type != ZDATA || !here) {
            if (type != ZDATA && !ZmCountError(z)) return false;
            if (!SendZrpos(z)) return false;
            continue;
        }
        for (;;) {
            int count = 0;
            const int end = ZmReceiveData(z, &count);
            if (end == XFER_ERR_CANCELLED || end == ZM_GOT_CANCEL) {
                z->nError = end == ZM_GOT_CANCEL ? ZM_ERR_PEER_CANCEL : ZM_ERR_CANCELLED;
                return false;
            }
            if (end < 0) {
                z->pDriver->drain(z->pDriver);
                if (!ZmCountError(z)) return false;
                if (!SendZrpos(z)) return false;
                break;
            }
            if (!WriteData(z, count)) return false;
            z->nPosition += count;
            z->nConsecutiveErrors = 0;
            Progress(z, false);
            if (end == ZCRCQ || end == ZCRCW) {
                if (!SendHex(z, ZACK, z->nPosition)) return false;
            }
            if (end == ZCRCE || end == ZCRCW) break;
        }
    }
}

}  // namespace

void ZModemReceiveFiles(ZModemControl* z) {
    ZModemContext* c = z->ctx;
    LineContext& line = *c->pLine;
    // The information of the file skipped last, while the sender is going on from it.
    std::string skipped;
    bool justSkipped = false;
    for (;;) {
        int infoLength = 0;
        const TryResult r = ZmTryZ(z, &infoLength, justSkipped ? &skipped : nullptr);
        if (r != kTryFile) return;
        justSkipped = false;
        bool take = TakeFileInfo(z, infoLength);
        if (take) {
            if (!XferGetReceiveName(c, z->szFileName)) {
                z->nError = ZM_ERR_CANCELLED;
                return;
            }
            XferTotalSize(c, z->nFileSize);
            // An empty answer: the document refuses the file.
            take = z->szFileName[0] != '\0';
        }
        if (take) {
            const OpenResult opened = ZmOpenFile(z);
            if (opened == kOpenCancelled) return;
            take = opened == kOpened;
        }
        if (!take) {
            // A file not taken ends nothing: the sender goes on with the next one.
            if (!SendHex(z, ZSKIP, 0)) return;
            // abData still holds the information: nothing was read since.
            skipped.assign(reinterpret_cast<const char*>(z->abData), static_cast<std::size_t>(infoLength));
            justSkipped = true;
            continue;
        }
        c->nResumeStart = z->nPosition;
        line.nResumeOffset = z->nPosition;
        ZmResetProgress(z);
        if (!ZmReceiveFile(z)) return;
        Progress(z, true);
        if (!CloseFile(z)) return;
    }
}
