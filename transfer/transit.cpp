// The TransIt engine: the receiver and the sender of one file.
#include "transfer/transit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/fs.h"
#include "transfer/sender_name.h"
#include "transfer/transfer_thread.h"

using namespace ti;

namespace {

// Longest wait for one whole line. With kAttempts, a far end that stays silent ends a wait after
// about 100 seconds (10 lines of 10 s).
constexpr int kLineMs = 10000;
constexpr int kAttempts = 10;
constexpr char kTimeoutText[] = "ﾀｲﾑ ｱｳﾄ";
constexpr char kErrorText[] = "ｴﾗｰ";

enum ReadResult { kGood, kBadPacket, kTimedOut, kUserCancel };

bool Cancelled(TransItContext* c) {
    return c->pLine->bCancel.load(std::memory_order_relaxed);
}

// A trouble on the line, shown until the next packet goes through.
void Tell(TransItContext* c, const char* text) {
    c->bMessageShown = true;
    XferMessage(c, text);
}

// After each packet of the file: the bytes so far, and a trouble shown since the last packet is cleared.
void TellProgress(TransItContext* c, int64_t done, bool end) {
    XferProgressThrottled(c, done, &c->nProgressTold, end);
    if (c->bMessageShown) {
        c->bMessageShown = false;
        XferMessage(c, "");
    }
}

// The steady clock keeps a deadline right when the system time is set during a transfer.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One line up to its CR into `line` (without it); the rest stays for the next.
ReadResult TiReadLine(TransItContext* c, char* line, int* length) {
    // One deadline covers the whole line, so characters that trickle in do not extend it. `length`
    // is set only for kGood; what was taken before a timeout is dropped.
    const int64_t end = NowMs() + kLineMs;
    int n = 0;
    for (;;) {
        while (c->nLine > 0) {
            const char ch = c->abLine[0];
            std::memmove(c->abLine, c->abLine + 1, static_cast<std::size_t>(--c->nLine));
            if (ch == '\r') {
                *length = n;
                return kGood;
            }
            // NULs are skipped and characters past kLine are dropped, but reading goes on to the
            // CR, so the next call starts on a new line.
            if (ch != '\0' && n < kLine) line[n++] = ch;
        }
        const int64_t left = end - NowMs();
        if (left <= 0) return kTimedOut;
        const int b = XferReadByte(c, static_cast<int>(std::min<int64_t>(left, 250)));
        if (b == XFER_ERR_CANCELLED) return kUserCancel;
        if (b == XFER_ERR_TIMEOUT) continue;
        // The loop above has emptied abLine, so this byte lands at index 0. The bytes that join it
        // stop at a CR or at a full buffer.
        c->abLine[c->nLine++] = static_cast<char>(b);
        // Whatever else has arrived joins it, as far as the buffer goes.
        while (c->nLine < kLine && c->nRecvAvail > 0 && c->abLine[c->nLine - 1] != '\r') {
            c->abLine[c->nLine++] = static_cast<char>(*c->pRecvNext++);
            --c->nRecvAvail;
        }
    }
}

// Reads a line and decodes it in the form bG selects, so both ends must switch bG at the same
// point of the exchange. A bad packet leaves nKind, nPacketSeq, nPayload and abPacket as the last
// good one set them; callers test the result before they use them.
ReadResult TiReadPacket(TransItContext* c) {
    char line[kLine];
    int length = 0;
    const ReadResult r = TiReadLine(c, line, &length);
    if (r != kGood) return r;
    if (length < 4) return kBadPacket;
    uint8_t bytes[kLine];
    const int n = c->bG ? TiDecode7(line, length, bytes) : TiDecode6(line, length, bytes);
    if (!TiCheckPacket(bytes, n, c->bG, &c->nKind, &c->nPacketSeq, &c->nPayload)) return kBadPacket;
    std::memcpy(c->abPacket, bytes + 3, static_cast<std::size_t>(c->nPayload));
    return kGood;
}

// The packet encoded in the current form, its line (with CR) in `line`; its length.
int TiEncodeLine(TransItContext* c, int kind, int seq, const uint8_t* payload, int size, char* line) {
    uint8_t packet[kLine];
    const int n = TiMakePacket(kind, seq, payload, size, c->bG, packet);
    int m = c->bG ? TiEncode7(packet, n, line) : TiEncode6(packet, n, line);
    line[m++] = '\r';
    return m;
}

void TiSendLine(TransItContext* c, const char* line, int length) {
    XferWriteGathered(c, reinterpret_cast<const uint8_t*>(line), static_cast<std::size_t>(length), nullptr);
}

void TiSendControl(TransItContext* c, int kind, int seq, const uint8_t* payload, int size) {
    char line[kLine];
    TiSendLine(c, line, TiEncodeLine(c, kind, seq, payload, size, line));
}

// Acknowledgements ("A", "N") go as kind 1 with the sequence they answer; "T" goes as kind 0,
// outside the sequence.
void SendLetter(TransItContext* c, int kind, int seq, char letter) {
    const auto b = static_cast<uint8_t>(letter);
    TiSendControl(c, kind, seq, &b, 1);
}

// Letter and value pairs as TiWaitW reads them: a window of 4, and 1 for the wish for "G". Sending
// it also asks the sender to begin.
void SendW(TransItContext* c) {
    const uint8_t w[4] = {'W', 4, 'G', 1};
    TiSendControl(c, 0, 0, w, 4);
}

// bAbortWrite stays set over both the write and the wait for the output queue, and is cleared only
// then.
void SendAbort(TransItContext* c) {
    c->bAbortWrite = true;
    SendLetter(c, 0, 0, 'T');
    XferWaitOutQueue(c, 0);
    c->bAbortWrite = false;
}

// The common failure exit, always 1. `tell` is false where the far end sent "T" itself or where it
// is to hear nothing.
int Fail(TransItContext* c, bool tell) {
    c->bAbort = tell;
    if (tell) SendAbort(c);
    return 1;
}

// ---- Receiving ---------------------------------------------------------------------------------------

void TiResetReceive(TransItContext* c) {
    c->nSeq = 0;
    c->nSlot = 0;
    std::fill(std::begin(c->abStored), std::end(c->abStored), false);
    SendW(c);
}

// The packet with the expected sequence (or a control packet): true; false when the run must end
// (`tell`: the sender is to hear "T").
bool TiReadData(TransItContext* c, bool* tell) {
    *tell = false;
    // A packet that came early is used before the line is read. It takes the expected sequence,
    // because its slot was chosen by its distance from nSeq.
    if (c->abStored[c->nSlot]) {
        c->abStored[c->nSlot] = false;
        c->nKind = c->anStoreKind[c->nSlot];
        c->nPacketSeq = c->nSeq & 0xFF;
        c->nPayload = c->anStoreLength[c->nSlot];
        std::memcpy(c->abPacket, c->aaStore[c->nSlot], static_cast<std::size_t>(c->nPayload));
    } else {
        int errors = 0;
        for (;;) {
            const ReadResult r = TiReadPacket(c);
            if (r == kUserCancel) {
                *tell = true;
                return false;
            }
            // Control packets go to the caller at once: they neither advance the sequence nor get
            // an acknowledgement.
            if (r == kGood && c->nKind == 0) return true;
            // The signed 8-bit difference keeps order across the wrap from 255 to 0. With 254
            // expected, packet 1 gives 3, three early; with 1 expected, packet 255 gives -2,
            // already taken.
            const int diff = r == kGood ? static_cast<int8_t>(static_cast<uint8_t>(c->nPacketSeq - c->nSeq)) : 0;
            if (r == kGood && diff == 0) break;
            if (r != kGood) {
                Tell(c, r == kTimedOut ? kTimeoutText : kErrorText);
                // Until the header has come the sender sits in TiWaitW, which takes only kind 0,
                // so the W packet is repeated; an "N" would be ignored there.
                if (c->nSeq == 0)
                    SendW(c);
                else
                    SendLetter(c, 1, c->nSeq & 0xFF, 'N');
            } else if (diff < 0) {
                // A repeat means the sender missed an acknowledgement. Answering with the last
                // sequence taken releases everything up to it, and the repeat is not counted as an
                // error.
                SendLetter(c, 1, (c->nSeq - 1) & 0xFF, 'A');
                continue;
            } else if (diff <= 3) {
                // At most 3 ahead, so with four slots an early packet never lands on the expected
                // one. With nSlot 2 and a difference of 3 it goes to slot 1. No acknowledgement is
                // sent until its turn comes.
                const int slot = (c->nSlot + diff) % kSlots;
                c->abStored[slot] = true;
                c->anStoreKind[slot] = c->nKind;
                c->anStoreLength[slot] = c->nPayload;
                std::memcpy(c->aaStore[slot], c->abPacket, static_cast<std::size_t>(c->nPayload));
                continue;
            }
            // Counts failed reads and packets more than 3 ahead. The count starts afresh with each
            // call, so only trouble during the wait for one packet ends the run.
            if (++errors >= kAttempts) {
                *tell = true;
                return false;
            }
        }
    }
    c->nSlot = (c->nSlot + 1) % kSlots;
    // The header has sequence 0 and gets no answer here: TiReceiveFile sends it once it has read
    // the header and knows the form to answer in. The closing packet is answered by the caller
    // too.
    if ((c->nSeq & 0xFF) != 0) SendLetter(c, 1, c->nSeq & 0xFF, 'A');
    c->nSeq = (c->nSeq + 1) & 0xFF;
    return true;
}

// Writes received text as the far end expects a text file written: each LF with a CR before it.
bool WriteText(TransItContext* c, const uint8_t* data, int size) {
    // Twice kLine, because a payload of nothing but LFs doubles in size.
    uint8_t out[2 * kLine];
    int n = 0;
    for (int i = 0; i < size; ++i) {
        if (data[i] == '\n') out[n++] = '\r';
        out[n++] = data[i];
    }
    return c->recv.file.Write(out, static_cast<std::size_t>(n));
}

// Receives in two rounds: the header and the data up to an empty packet, then a fresh W that the
// sender answers with one more empty packet. Returns 0 only when the file has been kept and the
// second round has ended too.
int TiReceiveFile(TransItContext* c) {
    TiResetReceive(c);
    bool tell = false;
    if (!TiReadData(c, &tell)) return Fail(c, tell);
    // The first packet must be a data packet with a name. A control packet here ends the run as
    // well.
    if (c->nKind != 1 || c->nPayload == 0 || c->abPacket[0] == '\0') return Fail(c, true);
    // The header: name, NUL, size, type letter, and "G" after it or directly after the size.
    const auto* p = reinterpret_cast<const char*>(c->abPacket);
    const int n = c->nPayload;
    int at = 0;
    while (at < n && p[at] != '\0') ++at;
    const std::string name(p, static_cast<std::size_t>(std::min(at, 255)));
    // Steps over the NUL. Without one, `at` passes the end and the tests below fail: size 0,
    // binary, no "G". For "1234bG" after the NUL the size is 1234, `text` is false and bG is set.
    ++at;
    int64_t size = 0;
    while (at < n && p[at] >= '0' && p[at] <= '9') size = size * 10 + (p[at++] - '0');
    bool text = false;
    if (at < n && (p[at] == 't' || p[at] == 'b')) text = p[at++] == 't';
    if (at < n && p[at] == 'G') c->bG = true;
    // Sent after bG is set, so a sender that asked for "G" gets this answer in the 7-bit form it
    // has switched to. It goes out before the name is settled, so a question to the user does not
    // hold it back.
    SendLetter(c, 1, 0, 'A');
    char fileName[kTransferFileNameBytes] = {};
    std::snprintf(fileName, sizeof fileName, "%s", TakeSenderName(name).c_str());
    if (!XferGetReceiveName(c, fileName)) return Fail(c, false);
    // This protocol neither appends nor continues a file. A same-name setting that asks for either
    // must not have the file there replaced unasked: the document decides again, and what it answers
    // that this protocol cannot do refuses the file, which stays as it was.
    const LineContext& line = *c->pLine;
    if (fileName[0] != '\0' && (line.bAppend || line.bResume) && platform::fs::Exists(fileName)) {
        const TakenAnswer again = XferAskTakenAgain(c, fileName, 0);
        if (again == TakenAnswer::kCancelled) return Fail(c, false);
        if (again == TakenAnswer::kRefused) return Fail(c, true);
    }
    // An empty name after a successful XferGetReceiveName refuses the file too, but without a
    // message about a name.
    if (fileName[0] == '\0' || !c->recv.file.Create(fileName)) {
        if (fileName[0] != '\0') XferTellNotTaken(c, fileName);
        return Fail(c, true);
    }
    XferTotalSize(c, size);
    c->nProgressTold = 0;
    XferStart(c);
    int64_t done = 0;
    for (;;) {
        if (!TiReadData(c, &tell)) return Fail(c, tell);
        if (c->nKind == 0) {
            // The sender has given up, so no "T" goes back. Other control packets are passed over.
            if (c->nPayload > 0 && c->abPacket[0] == 'T') return Fail(c, false);
            continue;
        }
        // An empty data packet marks the end of the file.
        if (c->nPayload == 0) break;
        const bool ok = text ? WriteText(c, c->abPacket, c->nPayload)
                             : c->recv.file.Write(c->abPacket, static_cast<std::size_t>(c->nPayload));
        if (!ok) return Fail(c, true);
        done += c->nPayload;
        TellProgress(c, done, false);
    }
    TellProgress(c, done, true);
    // Kept before the second W goes out: the sender is then still waiting in TiWaitW, where a "T"
    // makes its run fail as well.
    if (KeepReceivedFile(c, &c->recv) != KeepResult::kKept) return Fail(c, true);
    TiResetReceive(c);
    // The sender's last empty packet, answered twice.
    if (!TiReadData(c, &tell)) return Fail(c, tell);
    // Nothing is read after this, so a lost answer could not be repeated on request; the second
    // copy covers the loss of one. The wait lets both leave before the run ends.
    SendLetter(c, 1, 0, 'A');
    SendLetter(c, 1, 0, 'A');
    XferWaitOutQueue(c, 0);
    return 0;
}

// ---- Sending -----------------------------------------------------------------------------------------

// The W packet: window and the wish for "G". False when the run ends (`tell` as above).
bool TiWaitW(TransItContext* c, bool* tell) {
    *tell = false;
    // Sequence and window start over, so nothing sent earlier may still be waiting. nRing can stay
    // where it is, since slots are counted from it.
    c->nSeq = 0;
    c->nNext = 0;
    c->nWaiting = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ReadResult r = TiReadPacket(c);
        if (r == kUserCancel) {
            *tell = true;
            return false;
        }
        // Bad packets, timeouts and late acknowledgements each use up one attempt.
        if (r != kGood || c->nKind != 0) continue;
        for (int i = 0; i < c->nPayload; ++i) {
            const uint8_t letter = c->abPacket[i];
            if (letter == 'T') return false;
            if (letter == 'W' && i + 1 < c->nPayload) {
                const int w = c->abPacket[++i];
                // A window outside 1 to 4 becomes 4, the number of ring slots. `++i` steps over
                // the value, so it is not read as a letter.
                c->nWindow = w >= 5 || w < 1 ? 4 : w;
            } else if (letter == 'G' && i + 1 < c->nPayload) {
                c->bWantG = c->abPacket[++i] == 1;
            }
        }
        return true;
    }
    *tell = true;
    return false;
}

void ResendOldest(TransItContext* c) {
    if (c->nWaiting > 0) TiSendLine(c, c->aaRing[c->nRing], c->anRingLength[c->nRing]);
}

// Drops the `count` oldest packets. nRing and nSeq move together, so slot nRing always holds the
// line of sequence nSeq.
void Release(TransItContext* c, int count) {
    c->nRing = (c->nRing + count) % kSlots;
    c->nWaiting -= count;
    c->nSeq = (c->nSeq + count) & 0xFF;
}

// One acknowledgement taken; false when the run ends.
bool TiReadAck(TransItContext* c, bool* tell) {
    *tell = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ReadResult r = TiReadPacket(c);
        if (r == kUserCancel) {
            *tell = true;
            return false;
        }
        if (r != kGood) {
            Tell(c, r == kTimedOut ? kTimeoutText : kErrorText);
            ResendOldest(c);
            continue;
        }
        if (c->nKind == 0 && c->nPayload > 0 && c->abPacket[0] == 'T') return false;
        // Distance from the oldest waiting packet, modulo 256. With 254, 255, 0 and 1 waiting, an
        // answer for 0 gives 2.
        const int offset = (c->nPacketSeq - c->nSeq) & 0xFF;
        const bool waiting = c->nKind == 1 && offset < c->nWaiting;
        if (waiting && c->nPayload > 0 && c->abPacket[0] == 'A') {
            // An "A" also covers the packets before it: at offset 2 three are released and only
            // sequence 1 still waits.
            Release(c, offset + 1);
            return true;
        }
        // An "N" confirms those before it but not the one it names: at offset 2 two are released
        // and sequence 0, now the oldest, is sent again. An answer outside the waiting packets
        // releases nothing and also leads to a resend.
        if (waiting && c->nPayload > 0 && c->abPacket[0] == 'N') Release(c, offset);
        Tell(c, "NAK");
        ResendOldest(c);
    }
    *tell = true;
    return false;
}

// The context's own counts are tried first without the lock; only the line's nReceived needs
// csReceive.
bool Pending5(TransItContext* c) {
    if (c->nRecvAvail + c->nLine >= 5) return true;
    platform::CriticalSectionGuard lock(c->pLine->csReceive);
    return c->nRecvAvail + c->nLine + c->pLine->nReceived >= 5;
}

// Waits as long as the window is full. With room left, it takes only acknowledgements that have
// begun to arrive, so sending goes on meanwhile.
bool TiWaitWindow(TransItContext* c, bool* tell) {
    while (c->nWaiting >= c->nWindow || (c->nWaiting > 0 && Pending5(c)))
        if (!TiReadAck(c, tell)) return false;
    return true;
}

// Needs a free slot, which TiWaitWindow ensures before the next call. The encoded line stays in
// the ring for ResendOldest. False means cancelled, though the packet has already been sent.
bool TiSendData(TransItContext* c, const uint8_t* data, int size) {
    const int slot = (c->nRing + c->nWaiting) % kSlots;
    c->anRingLength[slot] = TiEncodeLine(c, 1, c->nNext & 0xFF, data, size, c->aaRing[slot]);
    c->nNext = (c->nNext + 1) & 0xFF;
    ++c->nWaiting;
    TiSendLine(c, c->aaRing[slot], c->anRingLength[slot]);
    return !Cancelled(c);
}

int TiSendFile(TransItContext* c) {
    if (!XferGetSendName(c, c->szSendName) || c->szSendName[0] == '\0') return 1;
    // A file that cannot be read is a failure, and the other side hears nothing of it.
    if (!c->hSendFile.Open(c->szSendName, platform::File::kRead)) {
        XferMessage(c, (std::string("Cannot open ") + c->szSendName).c_str());
        return 1;
    }
    bool tell = false;
    if (!TiWaitW(c, &tell)) return Fail(c, tell);
    const int64_t size = c->hSendFile.Size();
    XferTotalSize(c, size);
    c->nProgressTold = 0;
    const std::string name = OfferedName(c->szSendName).substr(0, 200);
    std::string header = name;
    header += '\0';
    header += std::to_string(size);
    header += 'b';
    if (c->bWantG) header += 'G';
    if (!TiSendData(c, reinterpret_cast<const uint8_t*>(header.data()), static_cast<int>(header.size())))
        return Fail(c, true);
    // Switched after the header has gone in the 6-bit form and before its answer is read, matching
    // the receiver, which switches before it answers.
    if (c->bWantG) c->bG = true;
    // Full packets are equally long in both forms: 91 + 4 bytes give 127 characters in 6 bits, 106
    // + 5 bytes give 127 in 7 bits, each plus CR.
    const int chunk = c->bG ? kData7 : kData6;
    if (!TiWaitWindow(c, &tell)) return Fail(c, tell);
    XferStart(c);
    int64_t done = 0;
    uint8_t data[kData7];
    for (;;) {
        const std::ptrdiff_t n = c->hSendFile.Read(data, static_cast<std::size_t>(chunk));
        if (n < 0) return Fail(c, true);
        // The empty read at the end is sent too, as the end mark. 250 bytes in "G" form go as 106,
        // 106, 38 and 0; an empty file is a single empty packet.
        if (!TiSendData(c, data, static_cast<int>(n))) return Fail(c, true);
        done += n;
        TellProgress(c, done, n == 0);
        if (!TiWaitWindow(c, &tell)) return Fail(c, tell);
        if (n == 0) break;
    }
    // Every packet must be acknowledged before TiWaitW, which clears nWaiting and ignores
    // acknowledgements.
    while (c->nWaiting > 0)
        if (!TiReadAck(c, &tell)) return Fail(c, tell);
    c->hSendFile.Close();
    if (!TiWaitW(c, &tell)) return Fail(c, tell);
    // Answers the receiver's second W with an empty packet at sequence 0 in place of another
    // header.
    if (!TiSendData(c, data, 0)) return Fail(c, true);
    while (c->nWaiting > 0)
        if (!TiReadAck(c, &tell)) return Fail(c, tell);
    return 0;
}

}  // namespace

TransItContext* InitTransItContext(LineContext* line, TransItContext* context, XferPort* port) {
    InitTransferContext(context, line, port);
    context->nWindow = 4;
    return context;
}

int TransItReceive(TransItContext* c) {
    return TiReceiveFile(c);
}

int TransItSend(TransItContext* c) {
    return TiSendFile(c);
}

namespace {

TransferContext* CreateTransIt(LineContext* line, XferPort* port) {
    auto* context = new (std::nothrow) TransItContext;
    if (context == nullptr) return nullptr;
    return InitTransItContext(line, context, port);
}

int RunTransItReceive(TransferContext* context) {
    return TransItReceive(static_cast<TransItContext*>(context)) == 0 ? 0 : 1;
}

int RunTransItSend(TransferContext* context) {
    return TransItSend(static_cast<TransItContext*>(context)) == 0 ? 0 : 1;
}

// Runs after success and failure alike. The cast comes before the delete so that the object is
// destroyed as the type CreateTransIt made.
void FreeTransIt(TransferContext* context) {
    auto* t = static_cast<TransItContext*>(context);
    t->recv.file.Abandon();
    t->hSendFile.Close();
    EndTransferContext(t);
    delete t;
}

}  // namespace

// The entries follow the member order of TransferEngine. The extern declaration in transit.h gives
// this const object external linkage.
const TransferEngine kTransItEngine = {CreateTransIt, RunTransItReceive, RunTransItSend, FreeTransIt};
