// The B Plus engine: the host's enquiries, the packet reader with its acknowledgements and
// resynchronisation, the send-ahead slots, and the transfers the host asks for.
#include "transfer/bplus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/fs.h"
#include "transfer/crc.h"
#include "transfer/sender_name.h"
#include "transfer/transfer_thread.h"

using namespace bp;

namespace {

// The wait RunBPlus allows for a byte between transfers. Running it out is the normal end of a
// session there: the loop stops and the last transfer's result stands.
constexpr int kIdleReadMs = 20000;
// Counted afresh for each byte, not for a whole packet, so a slow packet that keeps arriving does
// not run into it.
constexpr int kPacketReadMs = 30000;
// After our failure packet the host still acknowledges it and may say more; once it is quiet this
// long the failure is over.
constexpr int kFailureQuietMs = 5000;
constexpr int64_t kProgressIntervalMs = 50;
// The closing DLE '0' has the form of an acknowledgement of sequence 0, the value BpResetControl
// gives nSeq, so the first packet accepted afterwards carries sequence 1.
constexpr uint8_t kEnqAnswer[] = {DLE, '+', '+', DLE, '0'};
constexpr char kIdentification[] = "#KOVLIN:1.51:W31,CA,PB,+1446\r";

// kWaitDle hunts between packets, kAfterDle has read a DLE and decides what it introduces, and
// kPacket stands just behind DLE "B" with the sequence digit next.
enum ReadState { kWaitDle, kAfterDle, kPacket };

BPlusControl* Control(BPlusContext* c) {
    return c->pControl;
}

bool Cancelled(BPlusContext* c) {
    return c->pLine->bCancel.load(std::memory_order_relaxed);
}

void Message(BPlusContext* c, const char* text) {
    XferMessage(c, text);
}

bool WriteBytes(BPlusContext* c, const uint8_t* bytes, std::size_t size) {
    return XferWriteGathered(c, bytes, size, nullptr);
}

// Acknowledges nSeq, the last sequence used in either direction, so an accepted packet must be
// stored in nSeq before this is called. After packet 3 of the host it sends DLE '3'.
void SendAck(BPlusContext* c) {
    const uint8_t ack[2] = {DLE, static_cast<uint8_t>('0' + Control(c)->nSeq)};
    WriteBytes(c, ack, sizeof ack);
}

void SendNak(BPlusContext* c) {
    const uint8_t nak = NAK;
    WriteBytes(c, &nak, 1);
}

// Encodes with the quoting and check in force now and clears the count of packets received since
// our last send. Resends come through here too, so a waiting packet is encoded anew from its plain
// bytes and abWire need not survive between calls.
void SendWire(BPlusContext* c, int seq, const uint8_t* data, int size) {
    BPlusControl* b = Control(c);
    const std::size_t n =
        BpEncodePacket(b->quoting, b->bCrc, seq, data, static_cast<std::size_t>(size), b->abWire);
    WriteBytes(c, b->abWire, n);
    b->nReceivedSinceSend = 0;
}

// Goes from the oldest slot to the newest, wrapping round the ring, so the packets leave again in
// sequence order. They stay in their slots until TakeAck frees them.
void ResendWaiting(BPlusContext* c) {
    BPlusControl* b = Control(c);
    for (int i = 0; i < b->nWaiting; ++i) {
        const BpSlot& s = b->slots[(b->nFirstSlot + i) % kSlots];
        SendWire(c, s.nSeq, s.abData, s.nLength);
    }
}

// With packets of ours waiting, the question is how far they got: two ENQs ask for it, and TakeAck
// settles it once the same acknowledgement has come twice. With nothing waiting there is nothing
// to send again, and a NAK asks for the host's packet instead.
void Resynchronise(BPlusContext* c) {
    BPlusControl* b = Control(c);
    if (b->nWaiting > 0) {
        const uint8_t enq[2] = {ENQ, ENQ};
        WriteBytes(c, enq, sizeof enq);
        b->bResync = true;
        b->nResyncAck = -1;
    } else {
        SendNak(c);
    }
}

// The host acknowledged our packet `seq`: it and every older one leave their slots.
void TakeAck(BPlusContext* c, int seq) {
    // With 3, 4 and 5 waiting, an acknowledgement of 4 is found at i = 1: the first slot moves on
    // by two and only 5 still waits. A digit that matches no waiting packet frees nothing, yet
    // still counts below while resynchronising.
    BPlusControl* b = Control(c);
    for (int i = 0; i < b->nWaiting; ++i) {
        if (b->slots[(b->nFirstSlot + i) % kSlots].nSeq == seq) {
            b->nFirstSlot = (b->nFirstSlot + i + 1) % kSlots;
            b->nWaiting -= i + 1;
            break;
        }
    }
    if (!b->bResync) return;
    if (b->nWaiting == 0) {
        b->bResync = false;
    } else if (seq == b->nResyncAck) {
        // The same digit twice in a row shows where the host stands; what is still waiting lies
        // behind it and is sent again. A differing digit is only remembered, as it may be a late
        // answer to something earlier.
        b->bResync = false;
        ResendWaiting(c);
    } else {
        b->nResyncAck = seq;
    }
}

// One byte of a packet, a quoted pair read as the byte it stands for; `control` tells an unquoted ETX
// or ENQ.
int ReadQuoted(BPlusContext* c, int ms, bool* control) {
    *control = false;
    // The byte after a DLE never sets `control`, so an ETX or ENQ that belongs to the data can
    // travel quoted without ending the packet. The time-out applies to both reads separately.
    int r = XferReadByte(c, ms);
    if (r < 0) return r;
    if (r == DLE) {
        r = XferReadByte(c, ms);
        if (r < 0) return r;
        return BpUnquote(static_cast<uint8_t>(r));
    }
    *control = r == ETX || r == ENQ;
    return r;
}

enum BodyResult { kBodyGood = 1, kBodyBad = 0, kBodyEnq = -2 };

// The packet after DLE "B": into abRecv, checked. kBodyGood with its sequence in `seq`, kBodyBad,
// kBodyEnq (an ENQ broke it off), or the read's error.
int ReadBody(BPlusContext* c, int ms, int* seq) {
    // The check runs over the sequence digit as its character, the unquoted data and the closing
    // ETX. `seq` is written before the packet is proved, so it counts only with kBodyGood. abRecv
    // is overwritten even by a packet that turns out bad, while nRecvLength changes only once the
    // check bytes have been read.
    BPlusControl* b = Control(c);
    const int s = XferReadByte(c, ms);
    if (s < 0) return s;
    if (s == ENQ) return kBodyEnq;
    if (s < '0' || s > '9') return kBodyBad;
    *seq = s - '0';
    BpCheck check(b->bCrc);
    check.Add(static_cast<uint8_t>(s));
    int n = 0;
    bool control = false;
    for (;;) {
        const int r = ReadQuoted(c, ms, &control);
        if (r < 0) return r;
        if (control && r == ETX) break;
        if (control && r == ENQ) return kBodyEnq;
        // nBuffer is the agreed packet size: a longer packet is given up here as bad, before it
        // could run past that limit in abRecv.
        if (n >= b->nBuffer) return kBodyBad;
        b->abRecv[n++] = static_cast<uint8_t>(r);
        check.Add(static_cast<uint8_t>(r));
    }
    check.Add(ETX);
    uint16_t got = 0;
    // The check is two bytes, high byte first, with the CRC and one byte without it. These bytes
    // may be quoted as well, so they are read like data.
    for (int i = 0; i < (b->bCrc ? 2 : 1); ++i) {
        const int r = ReadQuoted(c, ms, &control);
        if (r < 0) return r;
        got = static_cast<uint16_t>((got << 8) | r);
    }
    b->nRecvLength = n;
    return got == check.value ? kBodyGood : kBodyBad;
}

struct ReadOptions {
    int start = kWaitDle;
    bool acknowledge = true;
    // Return BP_OK once no more than this many of our packets wait; -1: only a packet returns.
    int ackTarget = -1;
    // Above 0: read with this time-out and end quietly at the first one (after our failure packet).
    int quietMs = 0;
};

// Reads until a packet is accepted (BP_PACKET) or, with an acknowledgement target, until that few of
// ours wait (BP_OK); BP_TIMEOUT after too many errors, BP_CANCELLED.
int BpReadPacket(BPlusContext* c, const ReadOptions& o) {
    // A state machine over single bytes. Acknowledgements are handled on the way through TakeAck,
    // and a packet is returned only when it is the next in sequence or a failure packet. Its bytes
    // stay in abRecv until the next read, so callers that need them longer must copy them.
    BPlusControl* b = Control(c);
    const int ms = o.quietMs > 0 ? o.quietMs : kPacketReadMs;
    int state = o.start;
    int errors = 0;
    // Errors are counted per call, and nErrorLimit of them are tolerated: with a limit of 10 the
    // eleventh ends the wait.
    auto error = [&] { return ++errors > b->nErrorLimit; };
    for (;;) {
        if (Cancelled(c)) return b->nStatus = BP_CANCELLED;
        if (state == kWaitDle) {
            // Tested only between packets, so a packet already begun is read to its end first. An
            // unfinished resynchronisation also holds the return back, as waiting packets may
            // still have to be sent again.
            if (o.ackTarget >= 0 && b->nWaiting <= o.ackTarget && !b->bResync) return b->nStatus = BP_OK;
            // The host keeps sending while ours stay unacknowledged, which suggests that something
            // was lost. With a window of 1 the fourth packet since our last send sets this off;
            // clearing the count keeps it from firing again on the next pass.
            if (b->nWaiting > 0 && b->nReceivedSinceSend > b->nWindow + 2) {
                b->nStatus = BP_RESYNC;
                b->nReceivedSinceSend = 0;
                Resynchronise(c);
            }
            const int r = XferReadByte(c, ms);
            if (r == XFER_ERR_CANCELLED) return b->nStatus = BP_CANCELLED;
            if (r == XFER_ERR_TIMEOUT) {
                if (o.quietMs > 0 || error()) return b->nStatus = BP_TIMEOUT;
                Resynchronise(c);
            } else if (r == NAK) {
                if (error()) return b->nStatus = BP_TIMEOUT;
                Resynchronise(c);
            } else if (r == ENQ) {
                // The host asks where we stand: repeating the last acknowledgement tells it which
                // packet arrived last.
                SendAck(c);
            } else if (r == ETX) {
                SendNak(c);
            } else if (r == DLE) {
                state = kAfterDle;
            }
            continue;
        }
        if (state == kAfterDle) {
            const int r = XferReadByte(c, ms);
            state = kWaitDle;
            if (r == XFER_ERR_CANCELLED) return b->nStatus = BP_CANCELLED;
            if (r >= '0' && r <= '9') {
                TakeAck(c, r - '0');
            } else if (r == 'B') {
                state = kPacket;
            } else if (r == ENQ) {
                SendAck(c);
            }
            continue;
        }
        int seq = 0;
        const int r = ReadBody(c, ms, &seq);
        state = kWaitDle;
        if (r == XFER_ERR_CANCELLED) return b->nStatus = BP_CANCELLED;
        if (r == kBodyEnq) {
            SendAck(c);
            continue;
        }
        if (r != kBodyGood) {
            if ((r == XFER_ERR_TIMEOUT && o.quietMs > 0) || error()) return b->nStatus = BP_TIMEOUT;
            SendNak(c);
            continue;
        }
        // Sequences run from 0 to 9 and wrap, so after 9 comes 0. A failure packet is taken
        // whatever its sequence, since the two sides may be out of step just when something went
        // wrong.
        if (seq == (b->nSeq + 1) % 10 || (b->nRecvLength > 0 && b->abRecv[0] == 'F')) {
            b->nSeq = seq;
            ++b->nReceivedSinceSend;
            // BpTransfer turns this off, because the answer to the host's opening packet depends
            // on what it asks: our parameters, a resume offer, or an acknowledgement once we are
            // ready.
            if (o.acknowledge) SendAck(c);
            return b->nStatus = BP_PACKET;
        }
        if (seq == b->nSeq) {
            // Sent again because our acknowledgement was lost: it is acknowledged again, not used.
            SendAck(c);
        } else {
            if (error()) return b->nStatus = BP_TIMEOUT;
            SendNak(c);
        }
    }
}

// Waits for room in the window, then keeps a copy in a slot for resending, so the caller may reuse
// `data` at once. BP_OK means sent, not acknowledged. A packet from the host during the wait comes
// back as BP_PACKET, with ours not queued; the callers treat that as a failure. `size` must fit a
// slot.
int BpQueuePacket(BPlusContext* c, const uint8_t* data, int size) {
    BPlusControl* b = Control(c);
    // The limit applies before the new packet is added, so one more than the window may be
    // outstanding: with a window of 0 each packet waits for the one before it. Capping at kSlots -
    // 1 keeps the ring from overwriting a waiting slot.
    const int window = std::min(b->nWindow, kSlots - 1);
    ReadOptions o;
    o.ackTarget = window;
    while (b->nWaiting > window) {
        const int st = BpReadPacket(c, o);
        if (st != BP_OK) return st;
    }
    // Taken only after the wait above, because a packet accepted there moves nSeq too: both
    // directions share one run of numbers.
    b->nSeq = (b->nSeq + 1) % 10;
    BpSlot& slot = b->slots[(b->nFirstSlot + b->nWaiting) % kSlots];
    std::memcpy(slot.abData, data, static_cast<std::size_t>(size));
    slot.nLength = size;
    slot.nSeq = b->nSeq;
    ++b->nWaiting;
    SendWire(c, slot.nSeq, slot.abData, size);
    return Cancelled(c) ? BP_CANCELLED : BP_OK;
}

// Needed wherever the next step relies on the host having everything we sent. A packet from the
// host, a time-out or a cancel ends it early with that status.
int BpFlushAcks(BPlusContext* c) {
    BPlusControl* b = Control(c);
    ReadOptions o;
    o.ackTarget = 0;
    while (b->nWaiting > 0 || b->bResync) {
        const int st = BpReadPacket(c, o);
        if (st != BP_OK) return st;
    }
    return BP_OK;
}

// Sends 'F', the code letter and up to 80 bytes of text. The packet takes no slot, so it is never
// sent again. After a cancel neither the flush nor the closing wait is done, since BpReadPacket
// would return at once.
void BpSendFailure(BPlusContext* c, char code, const char* text) {
    BPlusControl* b = Control(c);
    const bool cancelled = Cancelled(c);
    if (!cancelled) BpFlushAcks(c);
    uint8_t data[82];
    data[0] = 'F';
    data[1] = static_cast<uint8_t>(code);
    const std::size_t length = std::min<std::size_t>(std::strlen(text), sizeof data - 2);
    std::memcpy(data + 2, text, length);
    // Comes after the flush, which may have moved nSeq by accepting a packet.
    b->nSeq = (b->nSeq + 1) % 10;
    // A cancel is exactly when the host must hear it.
    c->bAbortWrite = true;
    SendWire(c, b->nSeq, data, static_cast<int>(length + 2));
    XferWaitOutQueue(c, 0);
    c->bAbortWrite = false;
    if (cancelled) return;
    ReadOptions o;
    o.quietMs = kFailureQuietMs;
    // Packets that still come are acknowledged and dropped until the line is quiet. This
    // overwrites abRecv, so nothing from the packet that caused the failure can be used after it.
    while (BpReadPacket(c, o) == BP_PACKET) {
    }
}

// The text for a transfer that ended on `status` while we sent; the host hears of what it did wrong.
const char* BpDescribeFailure(BPlusContext* c, int status) {
    // A cancel must be dealt with before this is called, as it would end up as an unexpected
    // packet here. A failure packet from the host gets no failure packet in return.
    BPlusControl* b = Control(c);
    if (status == BP_TIMEOUT) return "Remote is not responding";
    if (status == BP_PACKET && b->nRecvLength > 0 && b->abRecv[0] == 'F') {
        if (b->nRecvLength <= 2) return "Empty error packet from remote";
        // The text starts behind 'F' and the code letter: a packet of 6 bytes gives 4 bytes of
        // text. It is copied because abRecv changes with the next packet.
        const int n = std::min(b->nRecvLength - 2, 78);
        std::memcpy(c->szFailure, b->abRecv + 2, static_cast<std::size_t>(n));
        c->szFailure[n] = '\0';
        return c->szFailure;
    }
    BpSendFailure(c, 'E', "Unexpected packet type");
    return "Unexpected packet type";
}

void Abort(BPlusContext* c) {
    Message(c, "Transfer abort acknowledged");
    BpSendFailure(c, 'A', "Transfer cancelled");
}

class Progress {
  public:
    explicit Progress(BPlusContext* c) : c_(c) {}
    void Add(int64_t n, bool force = false) {
        done_ += n;
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        // A negative shownAt_ lets the first call through at once. Bytes added during the pause
        // are not lost: done_ already holds them, and the next call shown includes them.
        if (!force && shownAt_ >= 0 && now - shownAt_ < kProgressIntervalMs) return;
        shownAt_ = now;
        XferProgress(c_, done_);
    }
    void Reset() {
        done_ = 0;
        shownAt_ = -1;
    }

  private:
    BPlusContext* c_;
    int64_t done_ = 0;
    int64_t shownAt_ = -1;
};

// Our parameters are themselves the answer to the host's '+' packet, which BpTransfer left
// unacknowledged. The agreement is worked out from abRecv before the reply is queued, because
// waiting for its acknowledgement may overwrite that buffer.
void TransportParams(BPlusContext* c) {
    BPlusControl* b = Control(c);
    uint8_t ours[kParamsBytes];
    BpAgreed agreed;
    BpBuildParams(b->abRecv, static_cast<std::size_t>(b->nRecvLength), b->quoting.abSet, ours, &agreed);
    b->quoting.nMode = 3;
    int st = BpQueuePacket(c, ours, kParamsBytes);
    if (st == BP_OK) st = BpFlushAcks(c);
    b->quoting.nMode = b->bEscapeAll ? 3 : 4;
    if (st != BP_OK) {
        if (st == BP_CANCELLED) return Abort(c);
        Message(c, BpDescribeFailure(c, st));
        return;
    }
    // The new check, buffer and window apply only once the host has acknowledged our reply.
    // Switching earlier would encode a resend of that reply under rules the host may not be using
    // yet.
    b->bCrc = agreed.bCrc;
    b->nBuffer = agreed.nBuffer;
    b->nWindow = agreed.nWindow;
    b->nDownloadResume = agreed.nDownloadResume;
    b->bFileInfo = agreed.bFileInfo;
    b->quoting.bHighRange = true;
}

enum OpenResult { kOpenNew, kOpenResume, kOpenFailed, kOpenCancelled, kOpenRefused };

// Resuming takes both the wish for it and the host's agreement, and opens the file in place
// through hResumeFile; the other ways go through recv.file. kOpenNew therefore also stands for an
// appended file.
OpenResult BpOpenReceiveFile(BPlusContext* c, char* name) {
    BPlusControl* b = Control(c);
    const LineContext& line = *c->pLine;
    if (line.bResume && platform::fs::Exists(name)) {
        if (b->nDownloadResume > 0) {
            if (c->hResumeFile.Open(name, platform::File::kReadWrite | platform::File::kNoTruncate))
                return kOpenResume;
            return kOpenFailed;
        }
        // The host did not agree to continue files: the document decides again about this one.
        const TakenAnswer again = XferAskTakenAgain(c, name, XFER_TAKEN_MAY_APPEND);
        if (again == TakenAnswer::kCancelled) return kOpenCancelled;
        if (again == TakenAnswer::kRefused) return kOpenRefused;
    }
    // An appended file keeps every byte it had: nothing of it is taken for an end-of-file mark.
    const bool ok = line.bAppend && platform::fs::Exists(name) ? c->recv.file.Append(name)
                                                                  : c->recv.file.Create(name);
    return ok ? kOpenNew : kOpenFailed;
}

// Continuing a file in place: its length and CRC to the host in "Tr". False when that failed.
bool OfferResume(BPlusContext* c, int64_t* present) {
    const int64_t size = c->hResumeFile.Size();
    if (size < 0 || c->hResumeFile.Seek(0, platform::File::Whence::kBegin) != 0) return false;
    // The CRC starts from 0xFFFF and covers the whole file, so the host can compare it with the
    // same stretch of its own copy.
    uint16_t crc = 0xFFFF;
    uint8_t block[8192];
    for (int64_t left = size; left > 0;) {
        if (Cancelled(c)) return false;
        const std::ptrdiff_t n = c->hResumeFile.Read(block, sizeof block);
        if (n <= 0) return false;
        crc = Crc16Update(crc, block, static_cast<std::size_t>(n));
        left -= n;
    }
    // Leaves the position at the end, where BpDownload goes on writing. An end other than the size
    // measured first means the file changed meanwhile, and the offer is dropped.
    if (c->hResumeFile.Seek(0, platform::File::Whence::kEnd) != size) return false;
    char text[48];
    // A file of 5000 bytes with the CRC 4660 gives "Tr5000 4660". The packet also serves as the
    // answer to the host's request.
    const int length = std::snprintf(text, sizeof text, "Tr%lld %u", static_cast<long long>(size), crc);
    if (BpQueuePacket(c, reinterpret_cast<const uint8_t*>(text), length) != BP_OK) return false;
    if (BpFlushAcks(c) != BP_OK) return false;
    *present = size;
    return true;
}

// `keep` concerns only recv.file. A resumed file is written in place, so closing it leaves what
// has arrived so far.
void CloseReceived(BPlusContext* c, bool keep) {
    if (c->hResumeFile.IsOpen()) c->hResumeFile.Close();
    if (!keep) c->recv.file.Abandon();
}

bool BpDownload(BPlusContext* c, const uint8_t* hostName, int nameLength) {
    BPlusControl* b = Control(c);
    char name[kTransferFileNameBytes] = {};
    const std::string taken = TakeSenderName(
        std::string_view(reinterpret_cast<const char*>(hostName), static_cast<std::size_t>(nameLength)));
    std::snprintf(name, sizeof name, "%s", taken.c_str());
    if (!XferGetReceiveName(c, name) || name[0] == '\0') {
        BpSendFailure(c, 'A', "Transfer cancelled");
        return false;
    }
    const OpenResult opened = BpOpenReceiveFile(c, name);
    if (opened == kOpenCancelled || opened == kOpenRefused) {
        BpSendFailure(c, 'A', "Transfer cancelled");
        return false;
    }
    if (opened == kOpenFailed) {
        XferTellNotTaken(c, name);
        BpSendFailure(c, 'C', "Cannot create file ");
        Message(c, (std::string("Cannot create file ") + name).c_str());
        return false;
    }
    bool resuming = opened == kOpenResume;
    int64_t present = 0;
    if (resuming) {
        if (!OfferResume(c, &present)) {
            CloseReceived(c, true);
            if (Cancelled(c)) {
                Abort(c);
            } else {
                Message(c, "Can not resume transfer");
            }
            return false;
        }
        Message(c, "しばらくお待ち下さい");
    } else {
        // The acknowledgement BpTransfer held back goes out only now that the file is open. On the
        // resume path the "Tr" packet has taken its place.
        SendAck(c);
    }
    XferStart(c);
    Progress progress(c);
    ReadOptions o;
    for (;;) {
        const int st = BpReadPacket(c, o);
        if (st == BP_CANCELLED) {
            CloseReceived(c, true);
            Abort(c);
            return false;
        }
        if (st != BP_PACKET) {
            CloseReceived(c, true);
            Message(c, "Remote is not responding");
            return false;
        }
        const uint8_t* d = b->abRecv;
        const int n = b->nRecvLength;
        if (n >= 1 && d[0] == 'N') {
            const auto size = static_cast<std::size_t>(n - 1);
            // The first byte is the packet type, so a packet of 1024 bytes carries 1023 bytes of
            // the file. BpReadPacket has already acknowledged it, which is why a write error has
            // to reach the host as a failure packet.
            const bool written = resuming ? c->hResumeFile.Write(d + 1, size) : c->recv.file.Write(d + 1, size);
            if (!written) {
                CloseReceived(c, true);
                Message(c, "Disk write error");
                BpSendFailure(c, 'I', "Disk write error");
                return false;
            }
            progress.Add(n - 1);
        } else if (n >= 2 && d[0] == 'T' && d[1] == 'I') {
            int64_t size = 0;
            // A size that cannot be read or is negative counts as unknown and does not stop the
            // transfer.
            XferTotalSize(c, BpParseFileSize(d, n, &size) && size >= 0 ? size : XFER_UNKNOWN_SIZE);
            c->pLine->nResumeOffset = present;
            progress.Reset();
        } else if (n >= 2 && d[0] == 'T' && d[1] == 'f') {
            // The host starts the file again from its beginning: what was there waits for the new
            // file to arrive whole before it is replaced.
            CloseReceived(c, false);
            resuming = false;
            present = 0;
            XferStart(c);
            progress.Reset();
            if (!c->recv.file.Create(name)) {
                BpSendFailure(c, 'C', "Cannot create file");
                Message(c, (std::string("Cannot create file ") + name).c_str());
                return false;
            }
        } else if (n >= 2 && d[0] == 'T' && d[1] == 'C') {
            progress.Add(0, true);
            if (resuming) {
                c->hResumeFile.Close();
                return true;
            }
            // A resumed file is already in its place and has returned above; only a newly written
            // one goes through this step, and its outcome decides whether the transfer succeeded.
            const KeepResult kept = KeepReceivedFile(c, &c->recv);
            if (kept == KeepResult::kKept) return true;
            if (kept == KeepResult::kFailed) Message(c, "Disk write error");
            return false;
        } else if (n >= 1 && d[0] == 'F') {
            CloseReceived(c, true);
            std::string text = resuming ? "Can not resume transfer: " : "B protocol Failure: ";
            if (n > 2) text.append(reinterpret_cast<const char*>(d + 2), static_cast<std::size_t>(n - 2));
            Message(c, text.c_str());
            return false;
        } else {
            CloseReceived(c, true);
            Message(c, "Unexpected packet type");
            BpSendFailure(c, 'E', "Unexpected packet type");
            return false;
        }
    }
}

bool BpUpload(BPlusContext* c, const uint8_t* hostName, int nameLength) {
    BPlusControl* b = Control(c);
    char name[kTransferFileNameBytes] = {};
    // The host's name need not end in a zero byte, so the length is bounded both by what arrived
    // and by the buffer, whose last byte stays zero.
    const std::size_t length =
        std::min<std::size_t>(strnlen(reinterpret_cast<const char*>(hostName), static_cast<std::size_t>(nameLength)),
                              sizeof name - 1);
    std::memcpy(name, hostName, length);
    if (!XferGetSendName(c, name)) {
        BpSendFailure(c, 'A', "Transfer cancelled");
        return false;
    }
    if (name[0] == '\0' || !c->hSendFile.Open(name, platform::File::kRead)) {
        BpSendFailure(c, 'M', "Cannot access file ");
        Message(c, (std::string("Cannot access file ") + name).c_str());
        return false;
    }
    XferTotalSize(c, c->hSendFile.Size());
    XferStart(c);
    Progress progress(c);
    uint8_t* data = b->abSend;
    for (;;) {
        data[0] = 'N';
        // One byte less than the packet size leaves room for the 'N' in front. An empty file
        // yields no data packet and goes straight to "TC".
        const std::ptrdiff_t n = c->hSendFile.Read(data + 1, static_cast<std::size_t>(b->nBuffer - 1));
        if (n < 0) {
            c->hSendFile.Close();
            Message(c, "Disk read error");
            BpSendFailure(c, 'I', "Disk read error");
            return false;
        }
        if (n == 0) break;
        const int st = BpQueuePacket(c, data, static_cast<int>(n) + 1);
        if (st != BP_OK) {
            c->hSendFile.Close();
            if (st == BP_CANCELLED) {
                Abort(c);
            } else {
                Message(c, BpDescribeFailure(c, st));
            }
            return false;
        }
        // Counts bytes as they are sent; the last few packets may still be waiting for their
        // acknowledgement.
        progress.Add(n);
    }
    c->hSendFile.Close();
    const uint8_t done[2] = {'T', 'C'};
    int st = BpQueuePacket(c, done, 2);
    // Success needs the host's acknowledgement of "TC" and of the data packets before it, not
    // merely their sending.
    if (st == BP_OK) st = BpFlushAcks(c);
    progress.Add(0, true);
    if (st == BP_OK) return true;
    if (st == BP_CANCELLED) {
        Abort(c);
    } else {
        Message(c, BpDescribeFailure(c, st));
    }
    return false;
}

// Entered after DLE "B": 1 when a transfer succeeded, 0 when one failed, -1 when the packet began
// none (the transport parameters).
int BpTransfer(BPlusContext* c) {
    BPlusControl* b = Control(c);
    ReadOptions o;
    // The caller has consumed DLE "B", so reading starts at the sequence digit. A damaged packet
    // is still refused and awaited again from the hunting state.
    o.start = kPacket;
    o.acknowledge = false;
    const int st = BpReadPacket(c, o);
    if (st == BP_CANCELLED) {
        Abort(c);
        return 0;
    }
    if (st != BP_PACKET) {
        Message(c, "Remote is not responding");
        return 0;
    }
    const uint8_t* d = b->abRecv;
    const int n = b->nRecvLength;
    if (n >= 1 && d[0] == '+') {
        TransportParams(c);
        return -1;
    }
    if (n >= 1 && d[0] == 'T') {
        // Missing bytes become 0 and fail the tests below, so past them the packet has at least 3
        // bytes and the name length cannot be negative: "TDBfile.txt" has 11 bytes and a name of
        // 8.
        const uint8_t direction = n >= 2 ? d[1] : 0;
        const uint8_t type = n >= 3 ? d[2] : 0;
        if (direction != 'D' && direction != 'U') {
            Message(c, "Invalid transfer direction");
            BpSendFailure(c, 'N', "Not implemented");
            return 0;
        }
        if (type != 'A' && type != 'B') {
            Message(c, "Invalid transfer type");
            BpSendFailure(c, 'N', "Not implemented");
            return 0;
        }
        const int nameLength = std::min(n - 3, kTransferFileNameBytes - 1);
        uint8_t hostName[kTransferFileNameBytes];
        // Copied out of abRecv, which the packets of the transfer overwrite. The copy has no
        // closing zero; nameLength goes with it.
        std::memcpy(hostName, d + 3, static_cast<std::size_t>(nameLength));
        bool ok = false;
        // The letters are the host's commands to us: 'U' makes us the sender, 'D' the receiver.
        if (direction == 'U') {
            c->pLine->nDirection = XFER_SEND;
            SendAck(c);
            ok = BpUpload(c, hostName, nameLength);
        } else {
            c->pLine->nDirection = XFER_RECEIVE;
            ok = BpDownload(c, hostName, nameLength);
        }
        BpResetControl(b, b->bEscapeAll);
        return ok ? 1 : 0;
    }
    Message(c, "Unexpected packet type");
    BpSendFailure(c, 'N', "Unexpected packet type");
    return 0;
}

}  // namespace

// Returns to sequence 0, the simple check and a window of 0, which means one packet at a time.
// nBuffer, nDownloadResume and bFileInfo are not touched and keep their values.
void BpResetControl(BPlusControl* b, bool escapeAll) {
    b->nSeq = 0;
    b->nFirstSlot = 0;
    b->nWaiting = 0;
    b->nWindow = 0;
    b->bCrc = false;
    b->bResync = false;
    b->nResyncAck = -1;
    b->nReceivedSinceSend = 0;
    b->bEscapeAll = escapeAll;
    b->quoting.nMode = escapeAll ? 3 : 4;
    b->quoting.bHighRange = false;
    BpInitialQuoteSet(b->quoting.abSet);
    b->nStatus = BP_OK;
}

bool RunBPlus(BPlusContext* c) {
    c->pControl = new (std::nothrow) BPlusControl;
    if (c->pControl == nullptr) return false;
    BpResetControl(c->pControl, c->pLine->bEscapeCtrl);
    // The result of the last transfer: a host that falls silent after it leaves it as it was.
    int result = 0;
    auto ran = [&](int r) {
        // The -1 of a parameter exchange is passed over, so it neither passes for a success nor
        // wipes out an earlier one.
        if (r >= 0) result = r;
    };
    // The automatic start has consumed the host's DLE "B".
    if (c->pLine->bAutoStart) ran(BpTransfer(c));
    for (;;) {
        const int ch = XferReadByte(c, kIdleReadMs);
        // A cancel fails the run even when an earlier transfer succeeded, unlike silence, which
        // leaves the last result standing.
        if (ch == XFER_ERR_CANCELLED) return false;
        if (ch < 0) break;
        if (ch == ENQ) {
            if (!WriteBytes(c, kEnqAnswer, sizeof kEnqAnswer)) break;
        } else if (ch == DLE) {
            const int next = XferReadByte(c, kIdleReadMs);
            if (next == XFER_ERR_CANCELLED) return false;
            if (next < 0) break;
            if (next == 'B') ran(BpTransfer(c));
        } else if (ch == ESC) {
            const int next = XferReadByte(c, kIdleReadMs);
            if (next == 'I') {
                WriteBytes(c, reinterpret_cast<const uint8_t*>(kIdentification), sizeof kIdentification - 1);
                continue;
            }
            // Neither an ESC sequence of ours nor a packet: the host has gone back to ordinary
            // output. The bytes read are handed on through XferPutChar instead of being swallowed,
            // and the engine ends.
            XferPutChar(c, ESC);
            if (next >= 0) XferPutChar(c, static_cast<uint8_t>(next));
            break;
        } else {
            XferPutChar(c, static_cast<uint8_t>(ch));
            break;
        }
    }
    return result == 1;
}

void FreeBPlusContext(BPlusContext* c) {
    c->recv.file.Abandon();
    c->hResumeFile.Close();
    c->hSendFile.Close();
    // pControl is still null when RunBPlus never ran or could not allocate it; deleting null does
    // nothing.
    delete c->pControl;
    c->pControl = nullptr;
    EndTransferContext(c);
    delete c;
}

namespace {

TransferContext* CreateBPlus(LineContext* line, XferPort* port) {
    auto* context = new (std::nothrow) BPlusContext;
    if (context == nullptr) return nullptr;
    InitTransferContext(context, line, port);
    context->recv.file.KeepLastByte();
    return context;
}

// Turns the engine's true for success into the 0 that callers of the table expect. The cast holds
// because CreateBPlus makes the contexts for this table.
int RunBPlusEngine(TransferContext* context) {
    return RunBPlus(static_cast<BPlusContext*>(context)) ? 0 : 1;
}

void FreeBPlus(TransferContext* context) {
    FreeBPlusContext(static_cast<BPlusContext*>(context));
}

}  // namespace

// The same run function stands in both places because the host, not the caller, chooses the
// direction: BpTransfer sets nDirection from its request.
const TransferEngine kBPlusEngine = {CreateBPlus, RunBPlusEngine, RunBPlusEngine, FreeBPlus};
