#include "transfer/kermit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/fs.h"
#include "transfer/sender_name.h"
#include "transfer/transfer_thread.h"

using namespace kermit;

namespace {

// A byte of a packet that has begun must follow within this time.
constexpr int kByteMs = 1000;
// The start of a packet is waited for this many times kByteMs: a peer that falls silent costs one try
// each time, so the run ends after MAX_TRIES of them instead of waiting for ever. Short enough that a
// receiver that threw our first packet away while it opened its line hears it again soon.
constexpr int kStartWaits = 5;
// Bytes between packets that are passed over before the wait counts as a bad packet: a line that
// only ever brings noise must use up the tries too.
constexpr int kNoiseLimit = 4096;

// This side's parameters: MAXL 94, TIME 10, NPAD 0, PADC NUL, EOL CR, QCTL "#".
constexpr uint8_t kOurParameters[] = {'~', '*', ' ', '@', '-', '#'};
constexpr int kOurParameterCount = static_cast<int>(sizeof kOurParameters);

inline uint8_t ToChar(int value) {
    return static_cast<uint8_t>(value + 32);
}

// The one-character block check of a packet from the sum of its bytes after the mark.
uint8_t FoldCheck(unsigned sum) {
    sum &= 0xFF;
    return ToChar(static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F));
}

bool Cancelled(const KermitContext* c) {
    return c->pLine->bCancel.load(std::memory_order_relaxed);
}

void Message(KermitContext* c, const char* format, const char* text) {
    std::snprintf(c->szMessage, sizeof c->szMessage, format, text);
    XferMessage(c, c->szMessage);
}

// The text of an "E" packet just read.
void ShowPeerError(KermitContext* c, int length) {
    uint8_t text[MAXL + 1];
    const int n = KermitDecode(c->abRecvPacket, length, c->cQuote, text);
    text[n] = '\0';
    Message(c, "Aborting:\n%s\n", reinterpret_cast<const char*>(text));
}

// The other side's parameters from the data of its "S" packet or of its acknowledgement of ours. A
// field that is missing or blank takes the value of a peer that did not say.
void ReadParameters(KermitContext* c, const uint8_t* data, int length) {
    auto field = [&](int i) -> int { return i < length && data[i] != ' ' ? data[i] - 32 : -1; };
    const int maxl = field(0);
    c->nMaxL = maxl < 0 ? DEFAULT_MAXL : std::clamp(maxl, MIN_MAXL, MAXL);
    // Its TIME (field 1) is passed over: this side keeps its own waits.
    c->nPad = std::clamp(field(2), 0, MAXL);
    c->cPad = length > 3 && data[3] != ' ' ? static_cast<uint8_t>(data[3] ^ 0x40) : 0;
    if (length > 4) c->cEol = data[4] == ' ' ? LF : static_cast<uint8_t>(data[4] - 32);
    // Only a printable character can prefix: anything else is taken for the usual one.
    c->cQuote = length > 5 && data[5] > ' ' && data[5] < 127 ? data[5] : QUOTE;
}

void Acknowledge(KermitContext* c, int sequence, int length = 0, const uint8_t* data = nullptr) {
    KermitSendPacket(c, 'Y', sequence, length, data);
}

// --- sending -------------------------------------------------------------------------------------

enum class Answer { kAck, kRetry, kAbort };

// One try of the current state: the packet goes out and its answer is read.
Answer Exchange(KermitContext* c, char type, int length, const uint8_t* data) {
    if (Cancelled(c)) return Answer::kAbort;
    if (c->nTries > MAX_TRIES) {
        Message(c, "%s", "Too many retries");
        return Answer::kAbort;
    }
    ++c->nTries;
    KermitSendPacket(c, type, c->nSeq, length, data);
    // The progress of the data just sent is told while the receiver takes them; the file's end (nothing
    // more prepared) is always told.
    XferProgressThrottled(c, c->nFileBytes, &c->nProgressTold, c->nNextDataLength < 0);
    int got = 0;
    int sequence = 0;
    const char answer = KermitReadPacket(c, &got, &sequence);
    c->nRecvLength = got;
    if (Cancelled(c)) return Answer::kAbort;
    if (answer == 'Y' && sequence == c->nSeq) return Answer::kAck;
    // A NAK of the next packet says that this one arrived.
    if (answer == 'N' && sequence == ((c->nSeq + 1) & 63)) {
        c->abRecvPacket[0] = '\0';
        c->nRecvLength = 0;
        return Answer::kAck;
    }
    if (answer == 0 || answer == 'N' || answer == 'Y') return Answer::kRetry;
    if (answer == 'E') {
        ShowPeerError(c, got);
        return Answer::kAbort;
    }
    return Answer::kAbort;
}

// The next D data of the file, quoted; nNextDataLength -1 at its end. False when the file cannot be
// read.
bool PrepareData(KermitContext* c) {
    int n = 0;
    int bytes = 0;
    const int limit = c->nMaxL - 8;
    while (n < limit) {
        if (c->nFileBufferPos == c->nFileBufferLen) {
            const std::ptrdiff_t got = c->hFile.Read(c->abFileBuffer, sizeof c->abFileBuffer);
            if (got < 0) {
                Message(c, "%s", "Cannot read file");
                return false;
            }
            c->nFileBufferPos = 0;
            c->nFileBufferLen = static_cast<int>(got);
            if (got == 0) break;
        }
        n += KermitEncodeByte(c->abFileBuffer[c->nFileBufferPos++], c->abSendPacket + n);
        ++bytes;
    }
    c->nNextDataLength = n == 0 ? -1 : n;
    c->nFileBytes += bytes;
    return true;
}

// Opens the next file the document names and puts its name in abSendPacket: the state to go on with.
char OpenNextFile(KermitContext* c, int* nameLength) {
    // The question offers what the buffer holds: nothing, so that the document names the next file.
    c->szSendName[0] = '\0';
    if (!XferGetSendName(c, c->szSendName)) return 'A';
    if (c->szSendName[0] == '\0') return 'B';
    XferStart(c);
    if (!c->hFile.Open(c->szSendName, platform::File::kRead)) {
        Message(c, "Cannot open file %s", c->szSendName);
        return 'A';
    }
    const int64_t size = c->hFile.Size();
    if (size < 0) {
        Message(c, "Cannot open file %s", c->szSendName);
        return 'A';
    }
    XferTotalSize(c, size);
    c->nFileBytes = c->nProgressTold = 0;
    c->nFileBufferPos = c->nFileBufferLen = 0;
    const std::string name = platform::fs::ReduceToLastComponent(c->szSendName);
    // The name goes in one packet, quoted as data are: LEN counts SEQ, TYPE and CHECK besides it.
    const int room = c->nMaxL - 3;
    int n = 0;
    for (const char ch : name) {
        uint8_t quoted[2];
        const int q = KermitEncodeByte(static_cast<uint8_t>(ch), quoted);
        if (n + q > room) {
            Message(c, "File name too long: %s", c->szSendName);
            return 'A';
        }
        std::memcpy(c->abSendPacket + n, quoted, static_cast<std::size_t>(q));
        n += q;
    }
    if (n == 0) {
        Message(c, "Cannot open file %s", c->szSendName);
        return 'A';
    }
    c->pFileName = c->szSendName;
    *nameLength = n;
    return 'F';
}

// The step after a matching acknowledgement: the try count starts again with the next packet.
void Advance(KermitContext* c, char state) {
    c->nTries = 0;
    c->nSeq = (c->nSeq + 1) & 63;
    c->cState = state;
}

}  // namespace

uint8_t KermitCheck(const uint8_t* bytes, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    return FoldCheck(sum);
}

int KermitEncodeByte(uint8_t byte, uint8_t* out) {
    const uint8_t low = byte & 0x7F;
    if (low < 32 || low == 127) {
        out[0] = QUOTE;
        out[1] = static_cast<uint8_t>(byte ^ 0x40);
        return 2;
    }
    if (low == QUOTE) {
        out[0] = QUOTE;
        out[1] = byte;
        return 2;
    }
    out[0] = byte;
    return 1;
}

int KermitDecode(const uint8_t* data, int size, uint8_t quote, uint8_t* out) {
    int n = 0;
    for (int i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == quote && i + 1 < size) {
            b = data[++i];
            if ((b & 0x7F) != quote) b ^= 0x40;
        }
        out[n++] = b;
    }
    return n;
}

bool KermitSendPacket(KermitContext* c, char type, int sequence, int length, const uint8_t* data) {
    length = std::clamp(length, 0, MAXL - 3);
    uint8_t* p = c->abWire;
    for (int i = 0; i < c->nPad; ++i) *p++ = c->cPad;
    *p++ = SOH;
    uint8_t* const counted = p;
    *p++ = ToChar(length + 3);
    *p++ = ToChar(sequence & 63);
    *p++ = static_cast<uint8_t>(type);
    if (length > 0) std::memcpy(p, data, static_cast<std::size_t>(length));
    p += length;
    *p = KermitCheck(counted, static_cast<std::size_t>(p - counted));
    ++p;
    *p++ = c->cEol;
    return XferWriteBlock(c, c->abWire, static_cast<std::size_t>(p - c->abWire));
}

char KermitReadPacket(KermitContext* c, int* length, int* sequence) {
    *length = 0;
    *sequence = -1;
    c->abRecvPacket[0] = '\0';
    int waits = 0;
    int noise = 0;
    for (;;) {
        const int b = XferReadByte(c, kByteMs);
        if (b == XFER_ERR_CANCELLED) return 0;
        if (b == XFER_ERR_TIMEOUT) {
            if (++waits >= kStartWaits) return 0;
            continue;
        }
        if ((b & 0x7F) == SOH) break;
        if (++noise > kNoiseLimit) return 0;
    }
    // Every SOH starts the packet again: the one before it lost bytes on the way, and waiting for
    // them would cost this one too. Data never hold a bare SOH, for every sender quotes it.
    for (;;) {
        uint8_t head[3];
        bool restart = false;
        for (int i = 0; i < 3 && !restart; ++i) {
            const int b = XferReadByte(c, kByteMs);
            if (b < 0) return 0;
            if ((b & 0x7F) == SOH) restart = true;
            head[i] = static_cast<uint8_t>(b);
        }
        if (restart) {
            if (++noise > kNoiseLimit) return 0;
            continue;
        }
        const int len = head[0] - 32;
        const int seq = head[1] - 32;
        const uint8_t type = head[2];
        // The data must fit the buffer; a packet with nothing but its check has LEN 3.
        if (len < 3 || len > MAXL || seq < 0 || seq > 63) return 0;
        const int dataLength = len - 3;
        unsigned sum = head[0] + head[1] + head[2];
        for (int i = 0; i < dataLength && !restart; ++i) {
            const int b = XferReadByte(c, kByteMs);
            if (b < 0) return 0;
            if (b == SOH) restart = true;
            c->abRecvPacket[i] = static_cast<uint8_t>(b);
            sum += static_cast<unsigned>(b);
        }
        if (restart) {
            if (++noise > kNoiseLimit) return 0;
            continue;
        }
        const int check = XferReadByte(c, kByteMs);
        if (check < 0) return 0;
        if (check == SOH) {
            if (++noise > kNoiseLimit) return 0;
            continue;
        }
        const int expected = FoldCheck(sum);
        // The EOL byte after the check is left to be passed over before the next packet: waiting for it
        // would only cost time when it is lost.
        if (check != expected || type < 'A' || type > 'Z') return 0;
        c->abRecvPacket[dataLength] = '\0';
        *length = dataLength;
        *sequence = seq;
        return static_cast<char>(type);
    }
}

KermitContext* KermitInit(KermitContext* context, LineContext* line, XferPort* port) {
    InitTransferContext(context, line, port);
    context->szSendName[0] = '\0';
    context->nNextDataLength = 0;
    context->nMaxL = DEFAULT_MAXL;
    context->nPad = 0;
    context->cPad = 0;
    context->nSeq = 0;
    context->nTries = context->nOldTries = 0;
    context->cState = 'S';
    context->cEol = CR;
    context->cQuote = QUOTE;
    context->pFileName = nullptr;
    context->bDiscard = false;
    context->nFileBytes = 0;
    context->nProgressTold = 0;
    context->nFileBufferPos = context->nFileBufferLen = 0;
    return context;
}

bool KermitSend(KermitContext* c) {
    c->cState = 'S';
    c->nSeq = 0;
    c->nTries = 0;
    int nameLength = 0;
    XferPurge(c);
    for (;;) {
        Answer answer = Answer::kRetry;
        switch (c->cState) {
            case 'S':
                answer = Exchange(c, 'S', kOurParameterCount, kOurParameters);
                if (answer == Answer::kAck) {
                    ReadParameters(c, c->abRecvPacket, c->nRecvLength);
                    Advance(c, 'F');
                }
                break;
            case 'F':
                if (c->pFileName == nullptr) {
                    const char next = OpenNextFile(c, &nameLength);
                    if (next != 'F') {
                        c->cState = next;
                        continue;
                    }
                }
                answer = Exchange(c, 'F', nameLength, c->abSendPacket);
                if (answer == Answer::kAck) {
                    if (!PrepareData(c)) {
                        c->cState = 'A';
                        continue;
                    }
                    Advance(c, c->nNextDataLength < 0 ? 'Z' : 'D');
                }
                break;
            case 'D':
                answer = Exchange(c, 'D', c->nNextDataLength, c->abSendPacket);
                if (answer == Answer::kAck) {
                    if (!PrepareData(c)) {
                        c->cState = 'A';
                        continue;
                    }
                    Advance(c, c->nNextDataLength < 0 ? 'Z' : 'D');
                }
                break;
            case 'Z':
                answer = Exchange(c, 'Z', 0, nullptr);
                if (answer == Answer::kAck) {
                    c->hFile.Close();
                    c->pFileName = nullptr;
                    Advance(c, 'F');
                }
                break;
            case 'B':
                answer = Exchange(c, 'B', 0, nullptr);
                if (answer == Answer::kAck) Advance(c, 'C');
                break;
            case 'C':
                return true;
            default:
                c->hFile.Close();
                c->cState = 'A';
                return false;
        }
        if (answer == Answer::kAbort) c->cState = 'A';
    }
}

namespace {

// --- receiving -----------------------------------------------------------------------------------

// The name the sender gave is asked about and its file opened. False when the run must end.
bool OpenReceivedFile(KermitContext* c, int length) {
    uint8_t raw[MAXL + 1];
    const int n = KermitDecode(c->abRecvPacket, length, c->cQuote, raw);
    const std::string_view sent(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n));
    c->bDiscard = false;
    c->nFileBytes = c->nProgressTold = 0;
    c->recv.nFileTime = 0;
    XferTotalSize(c, XFER_UNKNOWN_SIZE);
    char name[kTransferFileNameBytes] = {};
    // The sender's name may say where to put the file: only its last part is taken.
    const std::string taken = TakeSenderName(sent);
    if (taken.empty() || taken.size() >= sizeof name) {
        Message(c, "Unusable file name: \"%s\"", SenderNameText(sent).c_str());
        c->bDiscard = true;
        return true;
    }
    std::memcpy(name, taken.data(), taken.size());
    if (!XferGetReceiveName(c, name)) return false;
    // An empty answer refuses the file: its data are taken and dropped, and the batch goes on.
    if (name[0] == '\0') {
        c->bDiscard = true;
        return true;
    }
    const LineContext& line = *c->pLine;
    if (line.bResume && platform::fs::Exists(name)) {
        // This engine cannot continue a file: the one there is some other file, and the document
        // decides again what becomes of it.
        const TakenAnswer again = XferAskTakenAgain(c, name, XFER_TAKEN_MAY_APPEND);
        if (again == TakenAnswer::kCancelled) return false;
        if (again == TakenAnswer::kRefused) {
            c->bDiscard = true;
            return true;
        }
    }
    // Appending to a file that is not there makes it.
    const bool append = line.bAppend && platform::fs::Exists(name);
    if (!(append ? c->recv.file.Append(name) : c->recv.file.Create(name))) {
        Message(c, "Cannot create %s", name);
        XferTellNotTaken(c, name);
        return false;
    }
    return true;
}

// Acknowledges the D packet just read, then writes its data: the sender prepares its next packet while
// the file and the progress window take these. A write that fails still ends the run as a failure.
bool AcknowledgeAndWrite(KermitContext* c, int length) {
    uint8_t data[MAXL + 1];
    const int n = KermitDecode(c->abRecvPacket, length, c->cQuote, data);
    Acknowledge(c, c->nSeq);
    if (!c->bDiscard && n > 0 && !c->recv.file.Write(data, static_cast<std::size_t>(n))) {
        Message(c, "%s", "Cannot write file");
        return false;
    }
    c->nFileBytes += n;
    XferProgressThrottled(c, c->nFileBytes, &c->nProgressTold, false);
    return true;
}

// The end of a file: kept under its name unless the sender said to throw it away ("Z" with "D").
bool CloseFile(KermitContext* c, int length) {
    XferProgressThrottled(c, c->nFileBytes, &c->nProgressTold, true);
    const bool discard = c->bDiscard || (length > 0 && c->abRecvPacket[0] == 'D');
    c->bDiscard = false;
    if (discard) {
        c->recv.file.Abandon();
        return true;
    }
    switch (KeepReceivedFile(c, &c->recv)) {
        case KeepResult::kKept:
        case KeepResult::kRefused:
            return true;
        case KeepResult::kCancelled:
            return false;
        case KeepResult::kFailed:
            break;
    }
    Message(c, "%s", "Cannot write file");
    return false;
}

}  // namespace

int KermitReceive(KermitContext* c) {
    c->cState = 'R';
    c->nSeq = 0;
    c->nTries = c->nOldTries = 0;
    XferStart(c);
    for (;;) {
        if (c->cState == 'C') {
            // The last acknowledgement must leave before the line is given back.
            XferWaitOutQueue(c, 0);
            return 0;
        }
        if (c->cState == 'A' || Cancelled(c)) {
            c->cState = 'A';
            c->recv.file.Abandon();
            return 1;
        }
        int length = 0;
        int sequence = 0;
        const char type = KermitReadPacket(c, &length, &sequence);
        if (Cancelled(c)) continue;
        const int previous = (c->nSeq + 63) & 63;
        if (type == 0) {
            if (c->nTries > MAX_TRIES) {
                Message(c, "%s", "Too many retries");
                c->cState = 'A';
                continue;
            }
            ++c->nTries;
            KermitSendPacket(c, 'N', c->nSeq, 0, nullptr);
            continue;
        }
        if (type == 'E') {
            ShowPeerError(c, length);
            c->cState = 'A';
            continue;
        }
        // A packet acknowledged already whose acknowledgement was lost: answered again, a few times.
        auto repeat = [&](int answerLength, const uint8_t* answer) {
            if (++c->nOldTries > MAX_TRIES) {
                Message(c, "%s", "Too many retries");
                c->cState = 'A';
                return;
            }
            Acknowledge(c, previous, answerLength, answer);
        };
        auto accept = [&](char next) {
            c->nOldTries = 0;
            c->nTries = 0;
            c->nSeq = (c->nSeq + 1) & 63;
            c->cState = next;
        };
        switch (c->cState) {
            case 'R':
                if (type == 'S') {
                    ReadParameters(c, c->abRecvPacket, length);
                    Acknowledge(c, c->nSeq, kOurParameterCount, kOurParameters);
                    accept('F');
                } else {
                    c->cState = 'A';
                }
                break;
            case 'F':
                if (type == 'F' && sequence == c->nSeq) {
                    if (!OpenReceivedFile(c, length)) {
                        c->cState = 'A';
                        break;
                    }
                    Acknowledge(c, c->nSeq);
                    accept('D');
                } else if (type == 'B') {
                    if (sequence != c->nSeq) {
                        c->cState = 'A';
                        break;
                    }
                    Acknowledge(c, c->nSeq);
                    c->cState = 'C';
                } else if (type == 'S' && sequence == previous) {
                    repeat(kOurParameterCount, kOurParameters);
                } else if (type == 'Z' && sequence == previous) {
                    repeat(0, nullptr);
                } else {
                    c->cState = 'A';
                }
                break;
            case 'D':
                if (type == 'D' && sequence == c->nSeq) {
                    if (!AcknowledgeAndWrite(c, length)) {
                        c->cState = 'A';
                        break;
                    }
                    accept('D');
                } else if ((type == 'D' || type == 'F') && sequence == previous) {
                    // Empty: data in this answer would be read as "stop the file" or "stop the batch"
                    // by a sender that takes an "X" or a "Z" there.
                    repeat(0, nullptr);
                } else if (type == 'Z' && sequence == c->nSeq) {
                    if (!CloseFile(c, length)) {
                        c->cState = 'A';
                        break;
                    }
                    Acknowledge(c, c->nSeq);
                    accept('F');
                } else {
                    c->cState = 'A';
                }
                break;
            default:
                c->cState = 'A';
                break;
        }
    }
}

void FreeKermitContext(KermitContext* context) {
    context->hFile.Close();
    // A file still open here belongs to a run that failed.
    context->recv.file.Abandon();
    EndTransferContext(context);
}

namespace {

TransferContext* CreateKermit(LineContext* line, XferPort* port) {
    auto* context = new (std::nothrow) KermitContext;
    if (context == nullptr) return nullptr;
    return KermitInit(context, line, port);
}

int RunKermitReceive(TransferContext* context) {
    // An abort is a failure: the batch did not arrive.
    return KermitReceive(static_cast<KermitContext*>(context)) == 0 ? 0 : 1;
}

int RunKermitSend(TransferContext* context) {
    return KermitSend(static_cast<KermitContext*>(context)) ? 0 : 1;
}

void FreeKermit(TransferContext* context) {
    auto* k = static_cast<KermitContext*>(context);
    FreeKermitContext(k);
    delete k;
}

}  // namespace

const TransferEngine kKermitEngine = {CreateKermit, RunKermitReceive, RunKermitSend, FreeKermit};
