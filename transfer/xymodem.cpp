#include "transfer/xymodem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/fs.h"
#include "transfer/crc.h"
#include "transfer/sender_name.h"

using namespace xy;

namespace {

constexpr int kAttempts = 10;
constexpr int kHeaderFirstByteMs = 6000;
constexpr int kDataFirstByteMs = 10000;
constexpr int kByteMs = 1000;
constexpr int kAnswerMs = 10000;
constexpr int kRequestPollMs = 1000;
// EOT is sent once and repeated up to five times.
constexpr int kEotTries = 6;
// How long the line must stay silent before a receiver answers an error: the rest of a broken block
// is still on its way on a slow line, and read as block starts it would use up every attempt (or end
// the file early at a stray EOT).
constexpr int kQuietMs = 100;
// At most this much is skipped while waiting for silence: a streaming sender never falls silent.
constexpr int kQuietLimitBytes = 2 * (3 + 1024 + 2);
// Bytes that are no block start a receiver passes over before it counts them as one failed attempt.
constexpr int kNoiseLimitBytes = 3 + 1024 + 2;
// Bytes a sender skips while it waits for the answer to an EOT before it sends the EOT again.
constexpr int kEotNoiseLimit = 1024;
// The last 896 bytes or fewer of a file go in 128-byte blocks: less padding.
constexpr int64_t k1KTailBytes = 896;

// XyReceiveBlock's answers besides a block number.
constexpr int kBlockEot = -10;
constexpr int kBlockFailed = -1;
constexpr int kBlockSenderCanceled = -2;
// The body of a block was bad (the message has been given).
constexpr int kBodyBad = -3;

void Message(XYModemContext* c, const char* text) {
    XferMessage(c, text);
}

bool Cancelled(const XYModemContext* c) {
    return c->pLine->bCancel.load(std::memory_order_relaxed);
}

uint8_t StartChar(const XYModemContext* c) {
    if (c->bStreamG) return WANT_G;
    return c->bCrc ? WANT_CRC : NAK;
}

// Ten CAN, ten BS and a NUL, byte by byte; written also after a cancel, for that is when the other
// side must hear it.
void XyCancel(XYModemContext* c) {
    if (c->bCancelSent) return;
    c->bCancelSent = true;
    c->bAbortWrite = true;
    for (int i = 0; i < 10; ++i) XferWriteByte(c, CAN);
    for (int i = 0; i < 10; ++i) XferWriteByte(c, BS);
    XferWriteByte(c, 0);
    XferWaitOutQueue(c, 0);
    c->bAbortWrite = false;
}

// Discards what is pending and what is still arriving of a broken block, until the line is quiet.
void DiscardUntilQuiet(XYModemContext* c) {
    XferPurge(c);
    for (int skipped = 0; skipped < kQuietLimitBytes; ++skipped) {
        if (XferReadByte(c, kQuietMs) < 0) break;
    }
    XferPurge(c);
}

// Reads `size` bytes into the block, straight from the batch where it can.
int ReadBytes(XYModemContext* c, uint8_t* out, int size) {
    int i = 0;
    while (i < size) {
        if (c->nRecvAvail > 0) {
            const int n = std::min(c->nRecvAvail, size - i);
            std::memcpy(out + i, c->pRecvNext, static_cast<std::size_t>(n));
            c->pRecvNext += n;
            c->nRecvAvail -= n;
            i += n;
            continue;
        }
        const int b = XferReadByte(c, kByteMs);
        if (b < 0) return b;
        out[i++] = static_cast<uint8_t>(b);
    }
    return size;
}

// After SOH or STX: number, complement, data and check. The block number, kBodyBad, or
// XFER_ERR_CANCELLED.
int ReadBlockBody(XYModemContext* c, int size) {
    uint8_t head[2];
    int got = ReadBytes(c, head, 2);
    if (got == XFER_ERR_CANCELLED) return got;
    if (got < 0) {
        Message(c, "Timeout");
        return kBodyBad;
    }
    if (head[0] + head[1] != 255) {
        Message(c, "Sector number garbled");
        return kBodyBad;
    }
    uint8_t check[2];
    const int checkSize = c->bCrc ? 2 : 1;
    got = ReadBytes(c, c->abBlock, size);
    if (got >= 0) got = ReadBytes(c, check, checkSize);
    if (got == XFER_ERR_CANCELLED) return got;
    if (got < 0) {
        Message(c, "Timeout");
        return kBodyBad;
    }
    c->abBlock[size] = 0;
    if (c->bCrc) {
        const uint16_t crc = Crc16Update(0, c->abBlock, static_cast<std::size_t>(size));
        if (crc != ((check[0] << 8) | check[1])) {
            Message(c, "CRC error");
            return kBodyBad;
        }
    } else {
        unsigned sum = 0;
        for (int i = 0; i < size; ++i) sum += c->abBlock[i];
        if ((sum & 0xFF) != check[0]) {
            Message(c, "Checksum error");
            return kBodyBad;
        }
    }
    c->nBlockSize = size;
    return head[0];
}

// One block: its number, kBlockEot, kBlockFailed (the cancel sequence has been sent) or
// kBlockSenderCanceled.
int XyReceiveBlock(XYModemContext* c, int firstByteMs) {
    bool lastCan = false;
    int noise = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const int b = XferReadByte(c, firstByteMs);
        bool quiet = false;  // the error left the line silent
        if (b >= 0 && b != SOH && b != STX && b != EOT && b != CAN && ++noise < kNoiseLimitBytes) {
            // Text between blocks (a sender's own messages share its terminal) is no answer: taken
            // as an error it would be asked about, and in streaming a repeated "G" means "go on".
            --attempt;
            continue;
        }
        noise = 0;
        if (b == SOH || b == STX) {
            const int r = ReadBlockBody(c, b == SOH ? 128 : 1024);
            if (r >= 0) {
                c->bFirstBlock = false;
                return r;
            }
            if (r == XFER_ERR_CANCELLED) {
                XyCancel(c);
                return kBlockFailed;
            }
        } else if (b == EOT) {
            return kBlockEot;
        } else if (b == CAN) {
            if (lastCan) {
                Message(c, "Sender canceled");
                return kBlockSenderCanceled;
            }
            // Only counts: the second CAN may be on its way.
            lastCan = true;
            continue;
        } else if (b == XFER_ERR_TIMEOUT) {
            if (!c->bFirstBlock) Message(c, "Timeout");
            quiet = true;
        } else if (b == XFER_ERR_CANCELLED) {
            XyCancel(c);
            return kBlockFailed;
        }
        lastCan = false;
        if (attempt == kAttempts) break;
        if (quiet) {
            XferPurge(c);
        } else {
            DiscardUntilQuiet(c);
        }
        XferWriteByte(c, c->bFirstBlock ? StartChar(c) : NAK);
    }
    XyCancel(c);
    return kBlockFailed;
}

// Waits for header block 0; 0 when it is in abBlock, else a failure of XyReceiveBlock.
int XyReceiveHeader(XYModemContext* c) {
    c->bFirstBlock = true;
    for (int eots = 0;;) {
        XferWriteByte(c, StartChar(c));
        const int r = XyReceiveBlock(c, kHeaderFirstByteMs);
        if (r == 0) break;
        if (r == kBlockEot && ++eots <= kAttempts) {
            // The sender repeats the end of the last file: we missed nothing.
            XferWriteByte(c, ACK);
            XferReadByte(c, kByteMs);
            continue;
        }
        if (r >= 0 || r == kBlockEot) {
            Message(c, "Sector out of sequence");
            XyCancel(c);
            return kBlockFailed;
        }
        return r;
    }
    if (!c->bStreamG) XferWriteByte(c, ACK);
    return 0;
}

// How the file to receive was opened.
enum OpenResult { kOpened, kDiscard, kOpenFailed };

// A file that is not taken: in a batch its data are dropped and the batch goes on; a single file
// ends the transfer.
OpenResult Refuse(XYModemContext* c) {
    if (!c->bBatch) {
        Message(c, "Cannot open file");
        return kOpenFailed;
    }
    Message(c, "File skipped");
    return kDiscard;
}

// Asks the document for the file to receive (named by the header in abBlock when `fromHeader`) and
// opens it.
OpenResult XyOpenReceiveFile(XYModemContext* c, bool fromHeader) {
    c->nRemaining = 0;
    c->bSizeKnown = false;
    c->recv.nFileTime = 0;
    char name[kTransferFileNameBytes] = {};
    if (fromHeader) {
        const char* raw = reinterpret_cast<const char*>(c->abBlock);
        const std::size_t length = strnlen(raw, static_cast<std::size_t>(c->nBlockSize));
        const XyHeaderInfo info = ParseXyHeaderText(raw + length, raw + c->nBlockSize);
        if (info.sizeTooLarge) {
            Message(c, "File size too large");
            return kOpenFailed;
        }
        c->bSizeKnown = info.hasSize;
        c->nRemaining = info.size;
        c->recv.nFileTime = info.hasTime ? info.time : 0;
        // The sender's name may say where to put the file: only its last part is taken.
        const std::string taken = TakeSenderName(std::string_view(raw, length));
        if (taken.empty() || taken.size() >= sizeof name) {
            Message(c, taken.empty() ? "Invalid file name" : "File name too long");
            const std::string why =
                "Unusable file name: \"" + SenderNameText(std::string_view(raw, length)) + "\"";
            Message(c, why.c_str());
            return Refuse(c);
        }
        std::memcpy(name, taken.data(), taken.size());
    }
    if (!XferGetReceiveName(c, name)) return kOpenFailed;
    XferTotalSize(c, c->bSizeKnown ? c->nRemaining : XFER_UNKNOWN_SIZE);
    // An empty answer: the document refuses the file.
    if (name[0] == '\0') return Refuse(c);
    const LineContext& line = *c->pLine;
    if (line.bResume && platform::fs::Exists(name)) {
        // This engine cannot continue a file: one that is there is some other file, and the document
        // decides again what becomes of it.
        const TakenAnswer again = XferAskTakenAgain(c, name, XFER_TAKEN_MAY_APPEND);
        if (again == TakenAnswer::kCancelled) return kOpenFailed;
        if (again == TakenAnswer::kRefused) return Refuse(c);
    }
    std::memcpy(c->szRecvName, name, sizeof name);
    if (!(line.bAppend ? c->recv.file.Append(name) : c->recv.file.Create(name))) {
        Message(c, c->recv.file.ErrorText().c_str());
        XferTellNotTaken(c, name);
        return Refuse(c);
    }
    return kOpened;
}

// The data blocks of one file up to its EOT: 0 on success, kBlockFailed or kBlockSenderCanceled.
int XyReceiveData(XYModemContext* c) {
    uint8_t answer = StartChar(c);
    c->pLine->nBytesDone = 0;
    int64_t good = 0;
    int64_t done = 0;
    const uint8_t ack = c->bStreamG ? 0 : ACK;
    for (;;) {
        if (answer != 0) XferWriteByte(c, answer);
        const int r = XyReceiveBlock(c, (good & 0x7F) == 0 ? kHeaderFirstByteMs : kDataFirstByteMs);
        if (r == ((good + 1) & 0xFF)) {
            ++good;
            int64_t n = c->nBlockSize;
            if (c->bSizeKnown) n = std::min(n, c->nRemaining);
            if (n > 0 && !c->bDiscard && !c->recv.file.Write(c->abBlock, static_cast<std::size_t>(n))) {
                Message(c, "Cannot write file");
                return kBlockFailed;
            }
            done += n;
            if (c->bSizeKnown) c->nRemaining -= n;
            XferProgress(c, done);
            answer = ack;
        } else if (r >= 0 && r == (good & 0xFF)) {
            Message(c, "Received duplicate sector");
            answer = ack;
        } else if (r == kBlockEot) {
            // A file refused now that its name was taken meanwhile ends as well as one kept.
            const KeepResult kept = c->bDiscard ? KeepResult::kRefused : KeepReceivedFile(c, &c->recv);
            if (kept == KeepResult::kCancelled) {
                XyCancel(c);
                return kBlockFailed;
            }
            if (kept == KeepResult::kFailed) {
                Message(c, "Cannot write file");
                return kBlockFailed;
            }
            XferWriteByte(c, ACK);
            return 0;
        } else if (r >= 0) {
            Message(c, "Sector out of sequence");
            return kBlockFailed;
        } else {
            return r;
        }
    }
}

int ReceiveFiles(XYModemContext* c) {
    const int index = c->pLine->nProtocol;
    if (index <= PROT_XMODEM_1K) {
        XferStart(c);
        c->bFirstBlock = true;
        std::memset(c->abBlock, 0, sizeof c->abBlock);
        if (XyOpenReceiveFile(c, false) != kOpened) return kBlockFailed;
        return XyReceiveData(c);
    }
    for (;;) {
        const int header = XyReceiveHeader(c);
        if (header != 0) return header;
        if (c->abBlock[0] == 0) return 0;  // the empty header ends the batch
        XferStart(c);
        const OpenResult opened = XyOpenReceiveFile(c, true);
        if (opened == kOpenFailed) return kBlockFailed;
        c->bDiscard = opened == kDiscard;
        const int r = XyReceiveData(c);
        if (r != 0 || !c->bBatch) return r;
    }
}

// --- sending -------------------------------------------------------------------------------------

bool IsRequest(int b) {
    return b == NAK || b == WANT_CRC || b == WANT_G || b == CAN;
}

// The receiver's request to start: NAK, "C", "G" or CAN, or XFER_ERR_CANCELLED. Requests that piled up
// before we were ready count as one, the latest: a receiver repeats its request while it waits, and
// one that asked before a file's name was settled must not be made to ask again. What is pending is
// read and dropped rather than purged: a purge would also throw away a request that is on its way
// from the driver to the line's buffer, and the receiver would ask again only after its time-out.
int XyWaitForReceiver(XYModemContext* c) {
    int latest = -1;
    for (;;) {
        const int b = XferReadByte(c, 0);
        if (b == XFER_ERR_CANCELLED) return b;
        if (b < 0) break;
        if (IsRequest(b)) latest = b;
    }
    if (latest >= 0) return latest;
    for (;;) {
        const int b = XferReadByte(c, kRequestPollMs);
        if (b == XFER_ERR_CANCELLED || IsRequest(b)) return b;
    }
}

// The receiver's first byte decides the check and whether to wait for acknowledgements.
bool XyTakeRequest(XYModemContext* c, int request) {
    switch (request) {
        case CAN:
            Message(c, "Receiver canceled");
            return false;
        case WANT_CRC:
            c->bCrc = true;
            c->bNoAckWait = false;
            return true;
        case WANT_G:
            c->bCrc = true;
            c->bNoAckWait = true;
            return true;
        default:
            // A receiver that asks with NAK checks sums, whatever this side would prefer.
            c->bCrc = false;
            c->bNoAckWait = false;
            return true;
    }
}

bool XySendBlock(XYModemContext* c, int size, const uint8_t* data, int number) {
    uint8_t* p = c->abPacket;
    p[0] = size == 128 ? SOH : STX;
    p[1] = static_cast<uint8_t>(number);
    p[2] = static_cast<uint8_t>(255 - number);
    std::memcpy(p + 3, data, static_cast<std::size_t>(size));
    std::size_t length = 3 + static_cast<std::size_t>(size);
    if (c->bCrc) {
        const uint16_t crc = Crc16Update(0, data, static_cast<std::size_t>(size));
        p[length++] = static_cast<uint8_t>(crc >> 8);
        p[length++] = static_cast<uint8_t>(crc);
    } else {
        unsigned sum = 0;
        for (int i = 0; i < size; ++i) sum += data[i];
        p[length++] = static_cast<uint8_t>(sum);
    }
    bool lastCan = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Stale input goes before the block does: after it, the answer may already be here.
        if (!c->bNoAckWait) XferPurge(c);
        if (!XferWriteBlock(c, p, length)) {
            if (Cancelled(c)) return false;
            continue;
        }
        if (c->bNoAckWait) return true;
        XferWaitOutQueue(c, 0);
        for (bool again = false; !again;) {
            const int b = XferReadByte(c, kAnswerMs);
            switch (b) {
                case ACK:
                    return true;
                case NAK:
                    Message(c, "Received NAK on sector");
                    again = true;
                    break;
                case WANT_CRC:
                    again = true;
                    break;
                case CAN:
                    if (lastCan) {
                        Message(c, "Canceled");
                        return false;
                    }
                    lastCan = true;
                    continue;
                case XFER_ERR_TIMEOUT:
                    Message(c, "Timeout on sector ACK");
                    again = true;
                    break;
                case XFER_ERR_CANCELLED:
                    return false;
                default:
                    break;
            }
            lastCan = false;
        }
    }
    Message(c, "Too many errors");
    return false;
}

// Header block 0: the name without its folder, a NUL, then size, time and zeros. A long name takes a
// 1,024-byte block; a name too long even for that is refused.
bool XySendHeader(XYModemContext* c, const char* path, int64_t size) {
    const std::string name = platform::fs::ReduceToLastComponent(path);
    if (name.empty()) {
        Message(c, "Invalid file name");
        return false;
    }
    platform::fs::FileInfo info;
    int64_t time = 0;
    if (platform::fs::GetFileInfo(path, &info)) time = std::max<int64_t>(info.modifiedTime, 0);
    char text[64];
    const int textLength = std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIo64 " 0 0 0 0",
                                         static_cast<uint64_t>(size), static_cast<uint64_t>(time));
    // The text keeps a NUL after it inside the block.
    const std::size_t needed = name.size() + 1 + static_cast<std::size_t>(textLength) + 1;
    if (needed > 1024) {
        Message(c, "File name too long");
        return false;
    }
    const int blockSize = needed <= 128 ? 128 : 1024;
    std::memset(c->abBlock, 0, sizeof c->abBlock);
    std::memcpy(c->abBlock, name.data(), name.size());
    std::memcpy(c->abBlock + name.size() + 1, text, static_cast<std::size_t>(textLength));
    return XySendBlock(c, blockSize, c->abBlock, 0);
}

// After the header the receiver asks again before the data; a receiver that does not is not waited
// for long.
bool XyAwaitDataRequest(XYModemContext* c) {
    bool lastCan = false;
    for (;;) {
        const int b = XferReadByte(c, kAnswerMs);
        if (b == XFER_ERR_CANCELLED) return false;
        if (b == XFER_ERR_TIMEOUT || b == NAK || b == WANT_CRC || b == WANT_G) return true;
        if (b == CAN) {
            if (lastCan) {
                Message(c, "Receiver canceled");
                return false;
            }
            lastCan = true;
            continue;
        }
        lastCan = false;
    }
}

// The whole file and its EOT.
bool XySendFile(XYModemContext* c, int64_t total) {
    XferTotalSize(c, total);
    int64_t sent = 0;
    for (int number = 1;; ++number) {
        const int64_t remaining = total - sent;
        const int size = c->b1K && remaining > k1KTailBytes ? 1024 : 128;
        std::memset(c->abBlock, SUB, static_cast<std::size_t>(size));
        int filled = 0;
        while (filled < size) {
            const std::ptrdiff_t n =
                c->hSendFile.Read(c->abBlock + filled, static_cast<std::size_t>(size - filled));
            if (n < 0) {
                Message(c, "Cannot read file");
                return false;
            }
            if (n == 0) break;
            filled += static_cast<int>(n);
        }
        if (filled == 0) break;
        if (!XySendBlock(c, size, c->abBlock, number & 0xFF)) return false;
        sent += filled;
        XferProgress(c, sent);
    }
    c->hSendFile.Close();
    XferWaitOutQueue(c, 0);
    for (int eot = 0; eot < kEotTries; ++eot) {
        XferPurge(c);
        XferWriteByte(c, EOT);
        for (int noise = 0; noise < kEotNoiseLimit; ++noise) {
            const int b = XferReadByte(c, kAnswerMs);
            if (b == ACK) return true;
            if (b == XFER_ERR_CANCELLED) return false;
            if (b == XFER_ERR_TIMEOUT || b == NAK || b == WANT_CRC) break;
        }
    }
    Message(c, "No ACK on EOT");
    return false;
}

int SendFiles(XYModemContext* c) {
    const int index = c->pLine->nProtocol;
    c->bCrc = index != PROT_XMODEM_SUM;
    c->b1K = index >= PROT_XMODEM_1K;
    c->bHeader = index >= PROT_YMODEM;
    c->bBatch = index == PROT_YMODEM_BATCH || index == PROT_YMODEM_G_BATCH;
    for (;;) {
        char name[kTransferFileNameBytes] = {};
        if (!XferGetSendName(c, name)) return -1;
        if (name[0] == '\0') break;
        const int request = XyWaitForReceiver(c);
        // A cancel while the receiver has not spoken yet ends the upload, as a failure.
        if (request < 0) return -1;
        XferStart(c);
        if (!XyTakeRequest(c, request)) return -1;
        if (!c->hSendFile.Open(name, platform::File::kRead)) {
            Message(c, "Cannot open file");
            return -1;
        }
        const int64_t total = c->hSendFile.Size();
        if (total < 0) {
            c->hSendFile.Close();
            Message(c, "Cannot read file");
            return -1;
        }
        if (c->bHeader && (!XySendHeader(c, name, total) || !XyAwaitDataRequest(c))) return -1;
        if (!XySendFile(c, total)) return -1;
    }
    if (c->bBatch) {
        // The receiver asks for the next header before it takes the empty one.
        int request = -1;
        for (int waited = 0; request < 0 && waited < kAnswerMs; waited += kRequestPollMs) {
            request = XferReadByte(c, kRequestPollMs);
            if (request == XFER_ERR_CANCELLED) return -1;
            if (request >= 0 && !IsRequest(request)) request = -1;
        }
        std::memset(c->abBlock, 0, 128);
        if (!XySendBlock(c, 128, c->abBlock, 0)) return -1;
    }
    return 0;
}

}  // namespace

XyHeaderInfo ParseXyHeaderText(const char* text, const char* end) {
    XyHeaderInfo info;
    const char* p = text;
    auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    };
    // The text follows the name's NUL.
    if (p < end && *p == '\0') ++p;
    skipBlanks();
    if (p < end && *p == '+') ++p;
    if (p >= end || *p < '0' || *p > '9') return info;
    int64_t size = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (size > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            info.sizeTooLarge = true;
            return info;
        }
        size = size * 10 + digit;
    }
    info.hasSize = true;
    info.size = size;
    skipBlanks();
    if (p < end && *p == '+') ++p;
    if (p >= end || *p < '0' || *p > '7') return info;
    int64_t time = 0;
    for (; p < end && *p >= '0' && *p <= '7'; ++p) {
        if (time > (std::numeric_limits<int64_t>::max() >> 3)) return info;  // no time a file can have
        time = time * 8 + (*p - '0');
    }
    info.hasTime = true;
    info.time = time;
    return info;
}

XYModemContext* InitXYModemContext(XYModemContext* context, LineContext* line, XferPort* port) {
    InitTransferContext(context, line, port);
    context->bBatch = context->bStreamG = context->bCrc = context->bHeader = false;
    context->b1K = context->bNoAckWait = context->bFirstBlock = false;
    context->nBlockSize = 0;
    context->nRemaining = 0;
    context->bSizeKnown = false;
    context->bCancelSent = false;
    context->bDiscard = false;
    return context;
}

int RunXYModem(XYModemContext* context) {
    LineContext& line = *context->pLine;
    if (line.nDirection != XFER_RECEIVE) return SendFiles(context);

    const int index = line.nProtocol;
    context->bCrc = index != PROT_XMODEM_SUM;
    context->bHeader = index >= PROT_YMODEM;
    context->bBatch = index == PROT_YMODEM_BATCH || index == PROT_YMODEM_G_BATCH;
    context->bStreamG = index == PROT_YMODEM_G || index == PROT_YMODEM_G_BATCH;
    const int r = ReceiveFiles(context);
    if (r == 0) return 0;
    if (r != kBlockSenderCanceled) XyCancel(context);
    context->recv.file.Abandon();
    return -1;
}
