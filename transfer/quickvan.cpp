// The Quick-VAN engine: the receiver of a batch and the sender of one file.
//
// Time-outs: each wait is a tenth of the figure the protocol's description gives (its figures are the
// read's argument taken as tenths of a second, where the argument counts hundredths), and no single
// wait is longer than a minute: so a silent line ends a transfer within about a minute, where the
// figures as written would hold it for up to 50 minutes.
#include "transfer/quickvan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/fs.h"
#include "transfer/sender_name.h"
#include "transfer/transfer_thread.h"

using namespace qv;

namespace {

// None of these waits exceeds 60,000 ms: a tenth of 3,000 s would be 300 s, so the window wait is
// cut to the minute.
constexpr int kRecvStartMs = 2000;     // described as 20 s
constexpr int kRecvDataMs = 4000;      // 40 s
constexpr int kRecvCtlQuietMs = 1000;  // 10 s
constexpr int kSendWaitMs = 50000;     // 500 s
constexpr int kSendWindowMs = 60000;   // 3,000 s
constexpr int kSendEotMs = 60000;      // 1,000 s
constexpr int kSendCtlQuietMs = 100;   // 1 s
// The wait for a packet while the window still has room: short, so that sending goes on if the
// bytes at hand turn out to be no packet.
constexpr int kPendingByteMs = 100;
constexpr int kCancelPauseMs = 1500;
// Bounds each retry loop by itself: starting, agreeing, opening a file, repeating one block and
// ending the batch each count from zero.
constexpr int kAttempts = 10;

// What a read brought.
enum Kind { kData, kHeader, kControl, kBad, kTimeout, kUserCancel };
// A bare control byte and a lettered packet both come back as kControl. `length` tells them apart:
// 0 for the byte, at least 2 for a packet, counting STX and the letter but not the check.
struct Read {
    Kind kind = kBad;
    int number = 0;    // a data block's number, a header's type digit, a control byte, a packet's letter
    int length = 0;    // a control packet's bytes in abRecv
};

// A cancel during a read comes back as kFileError, so QvSend looks at the flag itself to tell the
// two apart. Relaxed order is enough here, as no other data is read on the strength of the flag.
bool UserCancelled(QuickVanContext* c) {
    return c->pLine->bCancel.load(std::memory_order_relaxed);
}

// A lower bound, not a total: while the context's own buffer holds bytes, those still queued in
// the line are not added. The callers only ask whether enough has come to be worth a read.
int Pending(QuickVanContext* c) {
    if (c->nRecvAvail > 0) return c->nRecvAvail;
    platform::CriticalSectionGuard lock(c->pLine->csReceive);
    return c->pLine->nReceived;
}

void Write(QuickVanContext* c, const uint8_t* p, int n) {
    XferWriteGathered(c, p, static_cast<std::size_t>(n), nullptr);
}

void WriteByte(QuickVanContext* c, uint8_t b) {
    Write(c, &b, 1);
}

// The letters of packets are not in this set; they count only behind an STX.
bool IsControlByte(int b) {
    return b == EOT || b == ACK || b == NAK || b == CAN;
}

// A single control byte counts only when silence follows it.
bool QuietAfter(QuickVanContext* c, int ms, int* next) {
    *next = XferReadByte(c, ms);
    // A byte or a cancel that came instead of silence stays in `next`, and the reader goes on with
    // it as its current byte. So an STX right behind a stray ACK still starts a packet.
    return *next == XFER_ERR_TIMEOUT;
}

// Receiver: the next block, or a control byte followed by silence.
Read QvReadBlock(QuickVanContext* c, int ms, bool headerOnly) {
    // `b` is the byte being judged. A branch that gives up a sequence leaves the byte or error
    // code it stopped at in `b`, and the top of the loop sorts it out. `ms` limits the wait for
    // one byte, not for the whole block.
    int b = XferReadByte(c, ms);
    for (;;) {
        if (b == XFER_ERR_CANCELLED) return {kUserCancel, 0, 0};
        if (b == XFER_ERR_TIMEOUT) return {kTimeout, 0, 0};
        if (IsControlByte(b)) {
            int next = 0;
            if (QuietAfter(c, kRecvCtlQuietMs, &next)) return {kControl, b, 0};
            b = next;
            continue;
        }
        if (b != SOH) {
            b = XferReadByte(c, ms);
            continue;
        }
        const int n = XferReadByte(c, ms);
        // An error code goes back to the top of the loop, where a time-out and a cancel get their
        // own results.
        if (n < 0) {
            b = n;
            continue;
        }
        const int m = XferReadByte(c, ms);
        if (m < 0) {
            b = m;
            continue;
        }
        // A header has 0 and a type digit where a data block has its number and the complement:
        // block 5 carries 5 and 250, and block 256 carries 0 and 255, which no header can match.
        const bool header = n == 0 && (m == '0' || m == '1' || m == '2');
        if (!header && n + m != 255) {
            // `m` may itself be the SOH of a real block, so the search goes on with it instead of
            // reading past it.
            b = m;
            continue;
        }
        c->abRecv[0] = SOH;
        c->abRecv[1] = static_cast<uint8_t>(n);
        c->abRecv[2] = static_cast<uint8_t>(m);
        for (int i = 3; i < kBlockBytes; ++i) {
            const int d = XferReadByte(c, ms);
            if (d == XFER_ERR_CANCELLED) return {kUserCancel, 0, 0};
            // Silence inside a block is damage, not a time-out: the data loop answers kBad with an
            // "N", while a plain time-out repeats whatever was sent last.
            if (d < 0) return {kBad, 0, 0};
            c->abRecv[i] = static_cast<uint8_t>(d);
        }
        unsigned sum = 0;
        // A header is summed from its SOH on, a data block only over its data, since the
        // complement already guards the number. Both keep the low eight bits.
        for (int i = header ? 0 : 3; i < kBlockBytes - 1; ++i) sum += c->abRecv[i];
        if ((sum & 0xFF) != c->abRecv[kBlockBytes - 1]) return {kBad, 0, 0};
        // An 8-bit sum passes one misaligned block in 256 (a byte lost inside it, the next block's
        // first byte read as its sum): what follows a block already here must start a block or be a
        // sender's control byte, or the block is taken for damaged.
        const int following = XferReadByte(c, 0);
        // The byte is put back by stepping the buffer back by one, so the next read starts with
        // it. This holds only directly after the read that took it.
        if (following >= 0) {
            --c->pRecvNext;
            ++c->nRecvAvail;
            if (following != SOH && following != EOT && following != CAN) return {kBad, 0, 0};
        } else if (following == XFER_ERR_CANCELLED) {
            return {kUserCancel, 0, 0};
        }
        if (header) return {kHeader, m, 0};
        // While a header is awaited, a sound data block is as useless as a damaged one, and the
        // caller repeats its answer.
        if (headerOnly) return {kBad, 0, 0};
        return {kData, n, 0};
    }
}

// Sender: the next control packet (its letter, fields from abRecv + 2), or a control byte followed by
// silence; kBad for a packet whose check fails.
Read QvReadPacket(QuickVanContext* c, int ms) {
    // Finds its place in the stream as QvReadBlock does, but a packet has no fixed length: STX,
    // letter, fields, check, then the CR that ends it.
    int b = XferReadByte(c, ms);
    for (;;) {
        if (b == XFER_ERR_CANCELLED) return {kUserCancel, 0, 0};
        if (b == XFER_ERR_TIMEOUT) return {kTimeout, 0, 0};
        if (IsControlByte(b)) {
            int next = 0;
            if (QuietAfter(c, kSendCtlQuietMs, &next)) return {kControl, b, 0};
            b = next;
            continue;
        }
        if (b != STX) {
            b = XferReadByte(c, ms);
            continue;
        }
        int n = 0;
        c->abRecv[n++] = STX;
        for (;;) {
            const int d = XferReadByte(c, ms);
            if (d == XFER_ERR_CANCELLED) return {kUserCancel, 0, 0};
            if (d < 0) return {kBad, 0, 0};
            if (d == CR) break;
            // Bounds the bytes stored when no CR comes, as after an STX that was only noise.
            if (n >= 128) return {kBad, 0, 0};
            c->abRecv[n++] = static_cast<uint8_t>(d);
        }
        // STX, a letter and the check are the least a packet can have.
        if (n < 3) return {kBad, 0, 0};
        unsigned sum = 0;
        for (int i = 0; i < n - 1; ++i) sum += c->abRecv[i];
        // The check is the sum with its top bit set, so it can never look like the closing CR. For
        // an "A" with field 0xBD the sum is 0x02 + 0x41 + 0xBD = 0x100, and the check is 0x80.
        if (static_cast<uint8_t>(sum | 0x80) != c->abRecv[n - 1]) return {kBad, 0, 0};
        return {kControl, c->abRecv[1], n - 1};
    }
}

// Builds the answer without sending it. It stays in abAnswer so that the waiting loops can send
// the same bytes again after each silence or damaged block.
void Prepare(QuickVanContext* c, char letter, const uint8_t* fields, int size) {
    c->nAnswerLength = QvMakePacket(letter, fields, size, c->abAnswer);
}

// Uses a buffer of its own, so the "A" and "N" packets sent during the data leave the prepared
// answer as it is.
void SendPacket(QuickVanContext* c, char letter, const uint8_t* fields, int size) {
    uint8_t p[160];
    Write(c, p, QvMakePacket(letter, fields, size, p));
}

// Only the low seven bits travel, with the top bit set: block 130 goes out as 0x82. The sender
// finds the full number again with FindBlock.
void SendBlockNumberPacket(QuickVanContext* c, char letter, int64_t block) {
    const uint8_t f = static_cast<uint8_t>((block & 0x7F) | 0x80);
    SendPacket(c, letter, &f, 1);
}

// At least 1, because with a window of 0 the sender would count as full before its first block and
// send nothing.
int ClampWindow(int w) {
    return std::clamp(w, 1, kMaxWindow);
}

// ---- Receiving ---------------------------------------------------------------------------------------

bool QvParseInit(QuickVanContext* c) {
    // "10%02d11": digits 1 and 2, the sender's window, digits 3 and 4.
    const uint8_t* d = c->abRecv + 3;
    // The window sits between the two pairs of digits: in "101611" the digits are 1, 0, 1, 1 and
    // the window is 16.
    const char in[4] = {static_cast<char>(d[0]), static_cast<char>(d[1]), static_cast<char>(d[4]),
                        static_cast<char>(d[5])};
    if (!QvCheckDigits(in, &c->digits)) return false;
    if (d[2] < '0' || d[2] > '9' || d[3] < '0' || d[3] > '9') return false;
    const int theirs = (d[2] - '0') * 10 + (d[3] - '0');
    // Both sides take the smaller of the two windows. That is why the "R" below carries this
    // side's own figure and not the agreed one: the sender works out the same minimum.
    c->nWindow = std::min(ClampWindow(theirs), c->nOwnWindow);
    // Acknowledging at half the window lets an "A" reach the sender before it has to stop: a
    // window of 16 gives one every 8 blocks.
    c->nAckInterval = std::max(1, c->nWindow / 2);
    uint8_t f[8];
    int n = 0;
    f[n++] = 0x80;
    f[n++] = static_cast<uint8_t>(c->digits.d[0]);
    f[n++] = '0';
    f[n++] = static_cast<uint8_t>('0' + c->nOwnWindow / 10);
    f[n++] = static_cast<uint8_t>('0' + c->nOwnWindow % 10);
    f[n++] = static_cast<uint8_t>(c->digits.d[2]);
    // The fourth digit is sent only when the third is not "0"; QvParseR accepts both lengths, six
    // and seven bytes.
    if (c->digits.d[2] != '0') f[n++] = static_cast<uint8_t>(c->digits.d[3]);
    Prepare(c, 'R', f, n);
    return true;
}

// The header block in abRecv: the file opened, "P" prepared. kOk, or a result; `skip` when the
// document refused the file (an "S" is prepared instead).
int QvOpenReceiveFile(QuickVanContext* c, bool* skip) {
    *skip = false;
    QvFileHeader h;
    // Files are numbered through the batch, and a header with any number but the expected one ends
    // the transfer.
    if (!QvParseFileHeader(c->abRecv + 3, &h) || h.sequence != c->nFileSeq) return kProtocol;
    const int thisSeq = c->nFileSeq;
    // Moved on before the file can be refused, so a refused file uses up its number too. `thisSeq`
    // keeps that number for the "S". After 99 comes 0.
    c->nFileSeq = (c->nFileSeq + 1) % 100;
    c->header = h;
    const std::string taken = TakeSenderName(h.name);
    std::snprintf(c->szFileName, sizeof c->szFileName, "%s", taken.c_str());
    if (!XferGetReceiveName(c, c->szFileName)) return kFileError;
    auto refuse = [&] {
        *skip = true;
        const uint8_t f[3] = {0x80, static_cast<uint8_t>('0' + thisSeq / 10), static_cast<uint8_t>('0' + thisSeq % 10)};
        Prepare(c, 'S', f, 3);
        return kOk;
    };
    // An empty name is how a refusal shows here. It is no error: kOk goes back with `skip` set,
    // and the batch continues.
    if (c->szFileName[0] == '\0') return refuse();
    const LineContext& line = *c->pLine;
    // Both may still hold figures of the batch's previous file.
    c->nAppendBase = 0;
    c->nResumeBlock = 0;
    c->recv.nFileTime = c->bKeepFileTime ? h.modified : 0;
    platform::fs::FileInfo info;
    const bool exists = platform::fs::GetFileInfo(c->szFileName, &info) && !info.isFolder;
    // Resuming needs a file shorter than the announced size; one of equal or greater length has
    // nothing left to fetch and goes to the question below.
    if (line.bResume && exists && static_cast<int64_t>(info.size) < h.size) {
        if (!c->hResumeFile.Open(c->szFileName, platform::File::kReadWrite | platform::File::kNoTruncate))
            return kFileError;
        // Rounded down to whole blocks, as the sender can only start at a block. With two and a
        // half blocks on disk the answer is 2, and the half block is received again and
        // overwritten.
        c->nResumeBlock = static_cast<int64_t>(info.size) / kBlock;
        if (c->hResumeFile.Seek(c->nResumeBlock * kBlock, platform::File::Whence::kBegin) < 0) return kFileError;
    } else if (line.bResume && exists) {
        // Nothing to continue: the document decides again about the file that has the name.
        const TakenAnswer again = XferAskTakenAgain(c, c->szFileName, XFER_TAKEN_MAY_APPEND);
        if (again == TakenAnswer::kCancelled) return kFileError;
        if (again == TakenAnswer::kRefused) return refuse();
        if (!(c->pLine->bAppend ? c->recv.file.Append(c->szFileName) : c->recv.file.Create(c->szFileName)))
            return kFileError;
    } else if (line.bAppend) {
        // Appending keeps every byte that was there.
        if (!exists || !c->recv.file.Append(c->szFileName)) return kFileError;
    } else if (!c->recv.file.Create(c->szFileName)) {
        // A file that cannot be created costs only itself: the sender gets an "S" and may offer
        // the next one.
        XferTellNotTaken(c, c->szFileName);
        return refuse();
    }
    XferTotalSize(c, h.size);
    c->pLine->nResumeOffset = c->nResumeBlock * kBlock;
    // Blocks are counted from the start of the file, not of this run, so block numbers and file
    // positions agree after a resume as well.
    c->nBlocksDone = c->nResumeBlock;
    c->bInFile = true;
    char text[24];
    // The block to start from in decimal behind the 0x80 mark, "0" for a new file. The mark, 19
    // digits and the NUL fit the buffer.
    const int n = std::snprintf(text, sizeof text, "\x80%lld", static_cast<long long>(c->nResumeBlock));
    Prepare(c, 'P', reinterpret_cast<const uint8_t*>(text), n);
    return kOk;
}

int QvCloseReceiveFile(QuickVanContext* c) {
    c->bInFile = false;
    const int64_t size = c->header.size;
    // A resumed file was written in place and only needs its length and time set; other files go
    // through KeepReceivedFile. The time is set after the close, so that no later write can change
    // it.
    if (c->hResumeFile.IsOpen()) {
        const bool ok = c->hResumeFile.Truncate(size);
        c->hResumeFile.Close();
        if (!ok) return kFileError;
        if (c->recv.nFileTime != 0) platform::fs::SetModifiedTime(c->szFileName, c->recv.nFileTime);
    } else if (KeepReceivedFile(c, &c->recv) != KeepResult::kKept) {
        return kFileError;
    }
    // Only prepared here. QvReceiveRun sends the "T" at the top of its next round and repeats it
    // until the sender offers another file or ends the batch.
    const uint8_t f[2] = {static_cast<uint8_t>((c->nBlocksDone & 0x7F) | 0x80), '0'};
    Prepare(c, 'T', f, 2);
    return kOk;
}

// The block's bytes up to the announced size: the last block's padding is no part of the file.
bool WriteBlock(QuickVanContext* c) {
    const uint8_t* data = c->abRecv + 3;
    // nBlocksDone does not count this block yet, so the product is the block's offset in the file.
    // If half a block is left, half is written; past the announced size nothing is written, though
    // the block still counts.
    const int64_t left = c->header.size - c->nBlocksDone * kBlock;
    const auto n = static_cast<std::size_t>(std::clamp<int64_t>(left, 0, kBlock));
    if (n == 0) return true;
    return c->hResumeFile.IsOpen() ? c->hResumeFile.Write(data, n) : c->recv.file.Write(data, n);
}

// Block "2" in abRecv: 1 when its count matches the blocks here, 0 when it does not, -1 when its
// second byte is wrong.
int EndMatches(QuickVanContext* c) {
    if (c->abRecv[4] != '0') return -1;
    const int count = c->abRecv[3];
    // The sender may count from the start of the file or from the resume point, in eight bits
    // either way. Resumed at block 300 with 310 done, both 54 (310 - 256) and 10 match.
    return count == (c->nBlocksDone & 0xFF) || count == ((c->nBlocksDone - c->nResumeBlock) & 0xFF) ? 1 : 0;
}

// State 0 sends the prepared "P" and waits for the first block, state 1 has the expected block in
// abRecv, and state 2 asks for the missing block with an "N". Blocks are accepted strictly in
// order, so nothing is held back for later sorting.
int QvReceiveFileData(QuickVanContext* c) {
    int state = 0;
    int attempts = 0;
    int sinceProgress = 0;
    // The bytes of the file that arrived in this run: the last block's padding is none of them.
    auto runBytes = [c] {
        return std::min(c->nBlocksDone * kBlock, std::max<int64_t>(c->header.size, 0)) - c->nResumeBlock * kBlock;
    };
    c->nAckCountdown = c->nAckInterval;
    for (;;) {
        if (state == 0 || state == 2) {
            // Counts requests in a row without the expected block; its arrival sets the count back
            // to 0.
            if (++attempts > kAttempts) return kRetries;
            if (state == 0)
                Write(c, c->abAnswer, c->nAnswerLength);
            else
                SendBlockNumberPacket(c, 'N', c->nBlocksDone + 1);
            // Blocks the sender had on their way before it heard us are read past: only silence, a
            // damaged block or a wrong end asks again.
            Read r;
            do {
                r = QvReadBlock(c, kRecvDataMs, false);
            } while (r.kind == kData && r.number != ((c->nBlocksDone + 1) & 0xFF));
            if (r.kind == kUserCancel) return kFileError;
            if (r.kind == kControl && r.number == CAN) return kCancelled;
            // The loop above lets a data block through only if it is the expected one, so it needs
            // no second check.
            if (r.kind == kData) {
                state = 1;
                attempts = 0;
            } else if (r.kind == kHeader && r.number == '2') {
                const int m = EndMatches(c);
                if (m < 0) return kProtocol;
                if (m == 1) {
                    XferProgress(c, runBytes());
                    return kOk;
                }
                // The sender believes it is done but the counts differ, so blocks were lost: the
                // "N" names the first one missing.
                state = 2;
            } else if (r.kind == kBad) {
                // A time-out leaves the state alone, so the "P" or "N" that got no reply is
                // repeated.
                state = 2;
            }
            continue;
        }
        // State 1: the expected block is in abRecv.
        if (!WriteBlock(c)) return kFileError;
        // Raised only after the write: WriteBlock takes its offset from the old count, and an "A"
        // must not name a block that is not yet written.
        ++c->nBlocksDone;
        if (++sinceProgress >= 8) {
            sinceProgress = 0;
            XferProgress(c, runBytes());
        }
        // One "A" covers all blocks up to its number, so those in between need none.
        if (--c->nAckCountdown <= 0) {
            c->nAckCountdown = c->nAckInterval;
            SendBlockNumberPacket(c, 'A', c->nBlocksDone);
        }
        for (;;) {
            const Read r = QvReadBlock(c, kRecvDataMs, false);
            if (r.kind == kUserCancel) return kFileError;
            if (r.kind == kControl && r.number == CAN) return kCancelled;
            if (r.kind == kData) {
                // How far the number lies behind the last block written, modulo 256. With 300 done
                // (44), block 43 gives 1, a repeat; 46 gives 254, a gap. The window is at most 99,
                // as two digits carry it, so the two cases cannot be confused.
                const int behind = ((c->nBlocksDone & 0xFF) - r.number) & 0xFF;
                if (r.number == ((c->nBlocksDone + 1) & 0xFF)) break;
                if (behind < c->nWindow) {
                    // Sent again after a lost "A": acknowledged again, not written again.
                    SendBlockNumberPacket(c, 'A', c->nBlocksDone);
                    continue;
                }
                // A block was lost on the way. The one that came is dropped, because the sender
                // goes back to the missing block and sends everything after it again.
                state = 2;
                attempts = 0;
                break;
            }
            if (r.kind == kHeader && r.number == '2') {
                const int m = EndMatches(c);
                if (m < 0) return kProtocol;
                if (m == 1) {
                    XferProgress(c, runBytes());
                    return kOk;
                }
            }
            // A time-out, a damaged block or an end with the wrong count lands here, and each asks
            // for the next block with a fresh set of attempts.
            state = 2;
            attempts = 0;
            break;
        }
    }
}

int QvReceiveRun(QuickVanContext* c) {
    c->nOwnWindow = ClampWindow(c->pLine->wRecvWindow);
    // Matches the sender, which raises its number from 0 before its first header.
    c->nFileSeq = 1;
    bool started = false;
    for (int attempt = 0; attempt < kAttempts && !started; ++attempt) {
        // The receiver opens the exchange: the sender waits for this NAK before it sends anything.
        WriteByte(c, NAK);
        const Read r = QvReadBlock(c, kRecvStartMs, true);
        if (r.kind == kUserCancel) return kFileError;
        if (r.kind == kControl && r.number == CAN) return kCancelled;
        if (r.kind == kHeader && r.number == '0') {
            if (!QvParseInit(c)) return kProtocol;
            started = true;
        }
    }
    if (!started) return kRetries;
    for (;;) {
        bool opened = false;
        bool skip = false;
        for (int attempt = 0; attempt < kAttempts && !opened; ++attempt) {
            // The answer is "R" in the first round, "S" after a refused file and "T" after a
            // finished one. The "P" is not sent here but by QvReceiveFileData.
            Write(c, c->abAnswer, c->nAnswerLength);
            const Read r = QvReadBlock(c, kRecvStartMs, true);
            if (r.kind == kUserCancel) return kFileError;
            if (r.kind == kControl && r.number == EOT) {
                WriteByte(c, ACK);
                return kOk;
            }
            if (r.kind == kControl && r.number == CAN) return kCancelled;
            if (r.kind == kHeader && r.number == '1') {
                const int opening = QvOpenReceiveFile(c, &skip);
                if (opening != kOk) return opening;
                opened = !skip;
                // The loop's increment makes this 0, so each refused file gives the next header a
                // full set of attempts, and the "S" goes out at once.
                if (skip) attempt = -1;
            }
        }
        if (!opened) return kRetries;
        XferStart(c);
        const int data = QvReceiveFileData(c);
        if (data != kOk) return data;
        const int closed = QvCloseReceiveFile(c);
        if (closed != kOk) return closed;
    }
}

int QvReceive(QuickVanContext* c) {
    const int result = QvReceiveRun(c);
    // A CAN from the sender needs no reply, as it has already given up. Other failures are
    // reported to it with a CAN, and bCancel is set only after the output queue has been waited
    // for.
    if (result != kOk && result != kCancelled) {
        c->bAbortWrite = true;
        WriteByte(c, CAN);
        XferWaitOutQueue(c, 0);
        c->bAbortWrite = false;
        c->pLine->bCancel.store(true);
    }
    return result;
}

// ---- Sending -----------------------------------------------------------------------------------------

void SendBlock(QuickVanContext* c) {
    // abSend keeps its block until the next one is built, so the loops that await an answer can
    // send it again unchanged.
    Write(c, c->abSend, kBlockBytes);
}

bool QvParseR(QuickVanContext* c, int length) {
    // 0x80, digit 1, "0", the window "%02d", digit 3, [digit 4].
    const uint8_t* f = c->abRecv + 2;
    const int n = length - 2;
    if (n < 6 || f[0] != 0x80) return false;
    const char in[4] = {static_cast<char>(f[1]), static_cast<char>(f[2]), static_cast<char>(f[5]),
                        n >= 7 ? static_cast<char>(f[6]) : '\0'};
    QvDigits d;
    if (!QvCheckDigits(in, &d)) return false;
    if (f[3] < '0' || f[3] > '9' || f[4] < '0' || f[4] > '9') return false;
    // Stored only once the window's digits have passed too, so a bad "R" changes nothing in the
    // context.
    c->digits = d;
    c->nWindow = std::min(ClampWindow((f[3] - '0') * 10 + (f[4] - '0')), c->nOwnWindow);
    return true;
}

bool ParseNumberField(QuickVanContext* c, int length, int64_t* value) {
    const uint8_t* f = c->abRecv + 2;
    const int n = length - 2;
    if (n < 2 || f[0] != 0x80) return false;
    int64_t v = 0;
    for (int i = 1; i < n; ++i) {
        // Tested before the multiplication: from at most 2^40 the next step reaches about 1.1e13,
        // far inside 64 bits, however many digits arrive.
        if (f[i] < '0' || f[i] > '9' || v > (int64_t{1} << 40)) return false;
        v = v * 10 + (f[i] - '0');
    }
    *value = v;
    return true;
}

// The absolute block in (from, to] whose low seven bits are `bits`; -1 when none.
int64_t FindBlock(int64_t from, int64_t to, int bits) {
    // With blocks up to 120 acknowledged and 136 sent, the bits 2 can only mean 130. Since the
    // range is no wider than the window, at most 99, no second block fits; a late "A" for an older
    // block gives -1.
    for (int64_t b = from + 1; b <= to; ++b)
        if ((b & 0x7F) == bits) return b;
    return -1;
}

int QvSendData(QuickVanContext* c, int64_t size) {
    // Rounded up: one byte past a whole number of blocks takes another block, and an empty file
    // has none and goes straight to the end block.
    const int64_t total = (size + kBlock - 1) / kBlock;
    if (!c->hSendFile.IsOpen()) return kFileError;
    c->pLine->nResumeOffset = c->nResumeBlock * kBlock;
    int64_t next = c->nResumeBlock;   // blocks before this one are sent
    int64_t acked = c->nResumeBlock;  // blocks up to this one are acknowledged
    bool endSent = false;
    int64_t retryBlock = -1;
    int retries = 0;
    int restarts = 0;
    // `next` and the file position must move together, since blocks are read in sequence without
    // further seeks. Clearing endSent makes the end block go out again after the repeated data.
    auto goBack = [&](int64_t to) {
        next = to;
        endSent = false;
        if (c->hSendFile.Seek(to * kBlock, platform::File::Whence::kBegin) < 0) return false;
        return true;
    };
    if (!goBack(next)) return kFileError;
    for (;;) {
        // After the end block there is nothing more to send, so the loop waits for an answer just
        // as it does with a full window.
        const bool full = next - acked >= c->nWindow || endSent;
        // Five bytes are the shortest packet with a field: STX, letter, field, check and CR. With
        // fewer at hand, sending goes on instead of waiting.
        if (full || Pending(c) >= 5) {
            const Read r = QvReadPacket(c, full ? kSendWindowMs : kPendingByteMs);
            if (r.kind == kUserCancel) return kFileError;
            if (r.kind == kTimeout) {
                if (full) return kTimeout;
                continue;
            }
            if (r.kind == kControl && r.number == CAN) {
                WriteByte(c, EOT);
                XferSleep(c, kCancelPauseMs);
                return kCancelled;
            }
            // Drops damaged packets, bare control bytes such as a late NAK, and packets without a
            // field byte.
            if (r.kind != kControl || r.length < 3) continue;
            // Only acknowledged blocks count as progress. The minimum keeps the last block's
            // padding out, and the resumed part is taken off.
            XferProgress(c, std::min(acked * kBlock, size) - c->nResumeBlock * kBlock);
            const int bits = c->abRecv[2] & 0x7F;
            if (r.number == 'A') {
                const int64_t b = FindBlock(acked, next, bits);
                if (b >= 0) acked = b;
            } else if (r.number == 'N') {
                // Normally the block asked for is among those sent. With acked and next both at
                // 10, though, an "N" for 11 lies outside that range and is accepted as the block
                // after the last acknowledged one.
                const int64_t b = FindBlock(acked, next, bits) >= 0 ? FindBlock(acked, next, bits)
                                                                     : (((acked + 1) & 0x7F) == bits ? acked + 1 : -1);
                if (b >= 0) {
                    // Only requests for the same block in a row add up; one for another block
                    // shows progress and starts the count again.
                    if (b == retryBlock && ++retries > kAttempts) return kRetries;
                    if (b != retryBlock) retries = 0;
                    retryBlock = b;
                    // Asking for block b says that all blocks before it arrived, so an "N" also
                    // acknowledges up to b - 1.
                    acked = std::max(acked, b - 1);
                    if (!goBack(b - 1)) return kFileError;
                }
            } else if (r.number == 'P' && acked == c->nResumeBlock) {
                if (++restarts > kAttempts) return kRetries;
                if (!goBack(c->nResumeBlock)) return kFileError;
            } else if (r.number == 'T' && endSent && r.length >= 4 && c->abRecv[3] == '0') {
                c->hSendFile.Close();
                XferProgress(c, size - c->nResumeBlock * kBlock);
                return kOk;
            }
            continue;
        }
        uint8_t data[kBlock];
        // At the total nothing is read, and 0 bytes lead to the end block.
        const std::ptrdiff_t n = next < total ? c->hSendFile.Read(data, kBlock) : 0;
        if (n < 0) return kFileError;
        if (n > 0) {
            // Numbers on the wire start at 1 and wrap at 256: the first block is 1, the 256th is
            // 0.
            QvMakeDataBlock(static_cast<int>((next + 1) & 0xFF), data, static_cast<int>(n), c->abSend);
            ++next;
        } else {
            const uint8_t end[2] = {static_cast<uint8_t>(next & 0xFF), '0'};
            QvMakeHeaderBlock('2', end, 2, c->abSend);
            endSent = true;
        }
        SendBlock(c);
    }
}

int QvSendRun(QuickVanContext* c) {
    c->nOwnWindow = ClampWindow(c->pLine->wSendWindow);
    c->nFileSeq = 0;
    for (;;) {
        // Anything but a NAK or CAN is read past, so noise before the receiver starts does no harm
        // beyond renewing the wait.
        const int b = XferReadByte(c, kSendWaitMs);
        if (b == XFER_ERR_CANCELLED) return kFileError;
        if (b == XFER_ERR_TIMEOUT) return kTimeout;
        if (b == CAN) return kCancelled;
        if (b == NAK) break;
    }
    char init[16];
    std::snprintf(init, sizeof init, "10%02d11", c->nOwnWindow);
    QvMakeHeaderBlock('0', reinterpret_cast<const uint8_t*>(init), 6, c->abSend);
    bool agreed = false;
    for (int attempt = 0; attempt < kAttempts && !agreed; ++attempt) {
        SendBlock(c);
        Read r = QvReadPacket(c, kSendWaitMs);
        // NAKs the receiver sent before it saw the block are not answers to it.
        while (r.kind == kControl && r.number == NAK && Pending(c) > 0) r = QvReadPacket(c, kSendWaitMs);
        if (r.kind == kUserCancel) return kFileError;
        if (r.kind == kTimeout) return kTimeout;
        if (r.kind == kControl && r.number == CAN) return kCancelled;
        if (r.kind == kControl && r.number == 'R') {
            if (!QvParseR(c, r.length)) return kProtocol;
            agreed = true;
        }
    }
    if (!agreed) return kRetries;
    if (!XferGetSendName(c, c->szFileName)) return kFileError;
    if (c->szFileName[0] == '\0' || !c->hSendFile.Open(c->szFileName, platform::File::kRead)) return kProtocol;
    const int64_t size = c->hSendFile.Size();
    platform::fs::FileInfo info;
    QvFileHeader h;
    h.sequence = c->nFileSeq = (c->nFileSeq + 1) % 100;
    h.name = OfferedName(c->szFileName);
    h.size = size;
    h.modified = platform::fs::GetFileInfo(c->szFileName, &info) ? info.modifiedTime : 0;
    uint8_t text[kBlock];
    // The inner call fills `text` and returns its length. The other argument is only the buffer's
    // address, so the order in which the arguments are evaluated does not matter.
    QvMakeHeaderBlock('1', text, QvFormatFileHeader(h, text), c->abSend);
    XferTotalSize(c, size);
    bool skip = false;
    bool answered = false;
    const int64_t total = (size + kBlock - 1) / kBlock;
    for (int attempt = 0; attempt < kAttempts && !answered; ++attempt) {
        SendBlock(c);
        const Read r = QvReadPacket(c, kSendWaitMs);
        if (r.kind == kUserCancel) return kFileError;
        if (r.kind == kTimeout) return kTimeout;
        if (r.kind == kControl && r.number == CAN) return kCancelled;
        if (r.kind != kControl) continue;
        if (r.number == 'P') {
            int64_t resume = 0;
            // A start equal to the total is allowed: the receiver has every block, and only the
            // end block is sent.
            if (!ParseNumberField(c, r.length, &resume) || resume > total) return kProtocol;
            c->nResumeBlock = resume;
            answered = true;
        } else if (r.number == 'S' && r.length >= 5) {
            const int seq = (c->abRecv[3] - '0') * 10 + (c->abRecv[4] - '0');
            if (seq == c->nFileSeq) {
                skip = true;
                answered = true;
            } else if (seq != (c->nFileSeq + 99) % 100) {
                return kProtocol;
            }
        }
    }
    if (!answered) return kRetries;
    if (!skip) {
        XferStart(c);
        const int data = QvSendData(c, size);
        if (data != kOk) return data;
    }
    // Still open here only if the file was refused; after a "T" QvSendData has closed it.
    c->hSendFile.Close();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Repeated after any reply but an ACK or CAN, such as a late "T" from the receiver.
        WriteByte(c, EOT);
        const Read r = QvReadPacket(c, kSendEotMs);
        if (r.kind == kUserCancel) return kFileError;
        if (r.kind == kTimeout) return kTimeout;
        if (r.kind == kControl && r.number == ACK) return kOk;
        if (r.kind == kControl && r.number == CAN) return kCancelled;
    }
    return kRetries;
}

int QvSend(QuickVanContext* c) {
    const int result = QvSendRun(c);
    if (result == kOk) WriteByte(c, CR);
    // kFileError stands for a user's cancel as well as for a failed file, and the flag picks out
    // the cancel, which is passed on as a CAN.
    if (result == kFileError && UserCancelled(c)) {
        c->bAbortWrite = true;
        WriteByte(c, CAN);
        XferWaitOutQueue(c, 0);
        c->bAbortWrite = false;
    }
    return result;
}

}  // namespace

QuickVanContext* InitQuickVanContext(LineContext* line, QuickVanContext* context, XferPort* port) {
    InitTransferContext(context, line, port);
    // A starting value only: QvParseInit replaces it once the window is agreed.
    context->nAckInterval = 16;
    context->nFileSeq = 0;
    context->recv.file.KeepLastByte();
    return context;
}

int RunQuickVan(QuickVanContext* c) {
    XferStart(c);
    return c->pLine->nDirection == XFER_SEND ? QvSend(c) : QvReceive(c);
}

namespace {

TransferContext* CreateQuickVan(LineContext* line, XferPort* port) {
    auto* context = new (std::nothrow) QuickVanContext;
    // Running out of memory is reported as a null context, not as an exception. Otherwise the
    // context belongs to the caller until FreeQuickVan deletes it.
    if (context == nullptr) return nullptr;
    return InitQuickVanContext(line, context, port);
}

int RunQuickVanEngine(TransferContext* context) {
    // Reduces the detailed results to the engine's two: 0 for success, 1 for everything else, a
    // cancel included.
    return RunQuickVan(static_cast<QuickVanContext*>(context)) == kOk ? 0 : 1;
}

void FreeQuickVan(TransferContext* context) {
    auto* q = static_cast<QuickVanContext*>(context);
    q->recv.file.Abandon();
    // Closed without setting its length: the blocks written before a break stay in the file, and a
    // later resume can continue from them.
    q->hResumeFile.Close();
    q->hSendFile.Close();
    EndTransferContext(q);
    delete q;
}

}  // namespace

// The same run function is given twice because RunQuickVan picks the direction itself from the
// line's nDirection.
const TransferEngine kQuickVanEngine = {CreateQuickVan, RunQuickVanEngine, RunQuickVanEngine, FreeQuickVan};
