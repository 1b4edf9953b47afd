// The far end of a Quick-VAN transfer, either side: a sender of one file or several (one after the
// other, as a batch), or a receiver of a batch into a folder.
//
//   quickvan_model [--line DEV] --send FILE [--send FILE]... [--as NAME] [--window N] [--digits DDDD]
//   quickvan_model [--line DEV] --receive DIR [--window N] [--resume] [--skip]
//   both: [--expect-window N] [--cancel-after N] [--timeout S] [--verbose] [--log FILE]
//
// --expect-window: fail unless the other side announces this window.
//
// Exit 0 only when this side completed; 3 after our own cancel (--cancel-after), 4 when the other side
// sent CAN, 1 for any other failure.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/transfer/models/model_line.h"
#include "tests/transfer/models/quickvan_codec.h"

using models::Exit;
using qvmodel::BlockReader;
using qvmodel::PacketReader;

namespace {

// Plays one end of a transfer: main turns the arguments into Options, opens the line and runs
// either a Sender or a Receiver. Both work in one thread: they write a message, then wait in
// Expect, which feeds line bytes to a parser and returns an event whose details are read from that
// parser before the next wait. The handshake (NAK, block 0, R) must come first because it sets
// window_. Each file then goes through header, P, data blocks, end block and T, and EOT with ACK
// closes the batch. Failures and cancels leave from any depth as a thrown Stop, which main turns
// into the exit code.
struct Options {
    std::string line;
    int window = 16;
    std::string digits = "1011";
    std::string as;
    int expectWindow = -1;  // the other side's window must be this
    bool resume = false;
    bool skip = false;
    // -1 turns this off. The sender compares it with the bytes written over all files, the
    // receiver with the size of the current file, including any part kept by a resume.
    long long cancelAfter = -1;
    // Limit on silence between events. It is tested only when a wait ends empty, so a run can
    // overshoot it by the length of that wait.
    int timeoutMs = 60000;
    bool verbose = false;
};

// Thrown to end the run from anywhere in the protocol. ReceiveFile catches it on the way to save a
// partial file, then throws it on.
struct Stop {
    Exit code;
    std::string why;
};

// A single control byte (EOT, ACK, NAK, CAN) is taken only when the line stays quiet this long after
// it; the engines wait longer before they repeat one.
constexpr int kControlSilenceMs = 1000;

void Log(const Options& o, const std::string& s) {
    if (o.verbose) models::Note("quickvan_model: %s", s.c_str());
}

// ---- sending ----

class Sender {
  public:
    Sender(models::Line& line, const Options& o) : line_(line), o_(o) {}

    // The handshake runs once, before the first file is read. Sequence numbers start at 1 and go
    // from 99 to 0; Receiver::Run counts the same way and fails on any other number.
    void Run(const std::vector<std::string>& files) {
        WaitNak();
        Init();
        int seq = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto data = models::ReadWholeFile(files[i]);
            if (!data) throw Stop{models::kExitFailed, "cannot read " + files[i]};
            seq = (seq + 1) % 100;
            const std::string name = i == 0 && !o_.as.empty() ? o_.as : models::LastComponent(files[i]);
            SendFile(files[i], *data, name, seq);
        }
        // The receiver takes an EOT only after ten seconds of silence: never repeat it sooner.
        for (int tries = 0; tries < 10; ++tries) {
            Write(std::string(1, char(qvmodel::kEot)));
            // The deadline is fixed per EOT, so stray events do not cut the wait short and bring
            // the next EOT too early. This loop uses Read, not Expect, so --timeout does not apply
            // here: ten unanswered tries take about 150 seconds.
            const int64_t end = models::NowMs() + 15000;
            while (models::NowMs() < end) {
                const auto e = Read(static_cast<int>(end - models::NowMs()));
                if (e == PacketReader::Event::Control && reader_.Byte() == qvmodel::kAck) return;
                if (e == PacketReader::Event::Control && reader_.Byte() == qvmodel::kCan) throw Stop{models::kExitFarCancel, "CAN after EOT"};
                if (e == PacketReader::Event::None) break;
            }
        }
        throw Stop{models::kExitFailed, "EOT not acknowledged"};
    }

  private:
    void Write(const std::string& s) {
        if (!line_.Write(s)) throw Stop{models::kExitFailed, "write failed"};
    }

    // The next packet or control byte within `ms`; None on a time-out.
    PacketReader::Event Read(int ms) {
        // One deadline covers all bytes of the call, so a trickle of noise cannot stretch the
        // wait. The silence check on a control byte can still run past it.
        const int64_t end = models::NowMs() + ms;
        for (;;) {
            const int64_t left = end - models::NowMs();
            const int b = line_.Read(static_cast<int>(std::max<int64_t>(0, left)));
            if (b == -2) throw Stop{models::kExitFailed, "line gone"};
            if (b == -1) return PacketReader::Event::None;
            const auto e = reader_.Feed(static_cast<uint8_t>(b));
            // A control byte counts only when silence follows it; inside a damaged packet it is noise.
            if (e == PacketReader::Event::Control && line_.Pending(kControlSilenceMs)) continue;
            if (e != PacketReader::Event::None) return e;
        }
    }

    // A packet, CAN ending the run, silence past the limit failing it.
    PacketReader::Event Expect(int ms) {
        for (;;) {
            const auto e = Read(ms);
            if (e == PacketReader::Event::None) {
                // heard_ is not touched by an empty wait, so silence adds up over several calls.
                // Until the limit is passed the caller gets None and may repeat its message.
                if (models::NowMs() - heard_ > o_.timeoutMs) throw Stop{models::kExitFailed, "receiver silent"};
                return e;
            }
            heard_ = models::NowMs();
            if (e == PacketReader::Event::Control && reader_.Byte() == qvmodel::kCan) throw Stop{models::kExitFarCancel, "receiver sent CAN"};
            return e;
        }
    }

    // The receiver speaks first. heard_ is set here because it starts at 0, and the first empty
    // wait would otherwise measure silence from there.
    void WaitNak() {
        heard_ = models::NowMs();
        for (;;) {
            const auto e = Expect(2000);
            if (e == PacketReader::Event::Control && reader_.Byte() == qvmodel::kNak) return;
        }
    }

    void Init() {
        const std::string block0 = qvmodel::HeaderBlock('0', qvmodel::InitBody(o_.window, o_.digits));
        // A NAK or five quiet seconds ends a try and sends block 0 again; other events are passed
        // over within the same try.
        for (int tries = 0; tries < 10; ++tries) {
            Write(block0);
            for (;;) {
                const auto e = Expect(5000);
                if (e == PacketReader::Event::None) break;
                if (e == PacketReader::Event::Control && reader_.Byte() == qvmodel::kNak) {
                    // NAKs that piled up before our block: answer the last one only.
                    if (line_.Pending(300)) continue;
                    break;
                }
                if (e != PacketReader::Event::Packet || reader_.Letter() != 'R') continue;
                const std::string& f = reader_.Fields();
                // The fields are 0x80, two capability digits, two decimal digits of window, then
                // one or two more digits. Receiver::Init builds r_ in this layout, so the two must
                // change together. A window sent as '1', '6' gives 1 * 10 + 6 = 16.
                if (f.size() < 6 || static_cast<uint8_t>(f[0]) != 0x80) throw Stop{models::kExitFailed, "bad R packet"};
                const auto kept = qvmodel::CheckDigits(f[1], f[2], f[5], f.size() > 6 ? f[6] : '\0');
                if (!kept) throw Stop{models::kExitFailed, "bad capability digits in R"};
                const int theirs = (f[3] - '0') * 10 + (f[4] - '0');
                if (o_.expectWindow >= 0 && theirs != o_.expectWindow) throw Stop{models::kExitFailed, "receiver's window is " + std::to_string(theirs)};
                // The receiver takes the same minimum, so both sides reach one value: 25 against 3
                // gives 3. The floor of 1 matters because a window of 0 can be announced, and
                // SendFile would then see the window as full from the start and never send a
                // block.
                window_ = std::max(1, std::min(o_.window, theirs));
                Log(o_, "agreed window " + std::to_string(window_));
                return;
            }
        }
        throw Stop{models::kExitFailed, "no R for block 0"};
    }

    // Modification time in UTC as 14 digits, year first, or an empty string when stat fails.
    static std::string FileTime(const std::string& path) {
        struct stat st{};
        if (stat(path.c_str(), &st) != 0) return {};
        std::tm tm{};
        gmtime_r(&st.st_mtime, &tm);
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        return buf;
    }

    void SendFile(const std::string& path, const std::string& data, const std::string& name, int seq) {
        // Rounded up: 129 bytes make 2 blocks and 128 make 1. An empty file makes 0, so its end
        // block follows the header directly.
        const long long total = static_cast<long long>((data.size() + 127) / 128);
        const std::string header =
            qvmodel::HeaderBlock('1', qvmodel::FileBody(seq, name, static_cast<long long>(data.size()), FileTime(path)));
        // -1 means no P has come yet. It keeps the loop resending the header and tells a missing
        // answer from a P that asks for block 0.
        long long resume = -1;
        for (int tries = 0; tries < 10 && resume < 0; ++tries) {
            Write(header);
            for (;;) {
                const auto e = Expect(5000);
                if (e == PacketReader::Event::None) break;
                if (e != PacketReader::Event::Packet) continue;
                const std::string& f = reader_.Fields();
                if (reader_.Letter() == 'P') {
                    // The first field byte is skipped and the rest read as a decimal count of
                    // blocks the receiver already holds. A P without fields counts as 0. A count
                    // equal to total is valid: only the end block is then sent.
                    resume = std::atoll(f.c_str() + (f.empty() ? 0 : 1));
                    if (resume > total) throw Stop{models::kExitFailed, "P asks for more blocks than the file has"};
                    break;
                }
                if (reader_.Letter() == 'S') {
                    const int s = std::atoi(f.c_str() + (f.empty() ? 0 : 1));
                    if (s == seq) {
                        Log(o_, "receiver skips " + name);
                        return;
                    }
                    // The receiver repeats its last answer until a new header arrives, so an S for
                    // the previous number is stale. For seq 5 that is 4; for seq 0 it is (0 + 99)
                    // % 100 = 99.
                    if (s == (seq + 99) % 100) break;  // about the file before: send ours again
                    throw Stop{models::kExitFailed, "S for an unknown file"};
                }
                if (reader_.Letter() == 'R' || reader_.Letter() == 'T') break;  // our header was lost
            }
        }
        if (resume < 0) throw Stop{models::kExitFailed, "no P for the file header"};
        Log(o_, name + ": from block " + std::to_string(resume));
        // Blocks are numbered from the start of the file, so a resumed file goes on with block resume + 1.
        long long sent = resume, acked = resume;
        bool endSent = false;
        int lastNak = -1, nakRepeats = 0, restarts = 0;
        for (;;) {
            const bool full = sent - acked >= window_;
            // Waiting input is handled before another block goes out, so an N takes effect before
            // more blocks are sent that would have to be repeated.
            if (!full && !endSent && !line_.Pending(0)) {
                // --cancel-after N: once N bytes are out, nothing more goes but CAN.
                if (o_.cancelAfter >= 0 && bytes_ >= o_.cancelAfter) Cancel();
                if (sent < total) {
                    ++sent;
                    // Blocks count from 1, so block 8 starts at byte 896. The last piece may be
                    // short: block 2 of a 129-byte file holds one byte.
                    const std::size_t off = static_cast<std::size_t>(sent - 1) * 128;
                    Write(qvmodel::DataBlock(static_cast<int>(sent), std::string_view(data).substr(off, 128)));
                    bytes_ += static_cast<long long>(std::min<std::size_t>(128, data.size() - off));
                } else {
                    // The count of the end block: the last block number, i.e. every block the file has.
                    Write(qvmodel::HeaderBlock('2', qvmodel::EndBody(static_cast<int>(total))));
                    endSent = true;
                }
                continue;
            }
            // With the window full or the end block out, only an answer can move things on, so the
            // wait is long. Silence here resends nothing: the receiver's N, sent after its own
            // silence, restarts the flow.
            const auto e = Expect(full || endSent ? 5000 : 100);
            if (e != PacketReader::Event::Packet) continue;
            const std::string& f = reader_.Fields();
            // Answers carry only the low 7 bits of a block number. -1 stands for an empty packet
            // and matches no block.
            const int n7 = f.empty() ? -1 : (static_cast<uint8_t>(f[0]) & 0x7F);
            switch (reader_.Letter()) {
                case 'A':
                    // The 7-bit number is mapped back by searching the blocks in flight. The
                    // window is at most 99, below 128, so at most one fits: with acked 126 and
                    // sent 130, a 1 means block 129 and confirms those before it too. A repeated A
                    // finds no match and changes nothing.
                    for (long long b = acked + 1; b <= sent; ++b) {
                        if ((b & 0x7F) == n7) {
                            acked = b;
                            break;
                        }
                    }
                    break;
                case 'N':
                    // An N confirms everything before the named block and sends again from there:
                    // with acked 10 and sent 18, N 12 sets both to 11. The search goes one past
                    // sent because a receiver that has every block but lost the end block asks for
                    // the next number; clearing endSent then sends the end block again.
                    for (long long b = acked + 1; b <= sent + 1; ++b) {
                        if ((b & 0x7F) == n7) {
                            if (n7 == lastNak && ++nakRepeats > 10) throw Stop{models::kExitFailed, "same block asked more than ten times"};
                            if (n7 != lastNak) nakRepeats = 0;
                            lastNak = n7;
                            acked = b - 1;
                            sent = b - 1;
                            endSent = false;
                            break;
                        }
                    }
                    break;
                case 'P':
                    // A repeated P restarts the data only while no block has been acknowledged; a
                    // late one must not undo progress.
                    if (acked == resume) {
                        if (++restarts > 10) throw Stop{models::kExitFailed, "P more than ten times"};
                        sent = resume;
                        endSent = false;
                    }
                    break;
                case 'T':
                    // T counts only after the end block is out, so one left over from the previous
                    // file does not finish this one early.
                    if (endSent && f.size() >= 2 && f[1] == '0') {
                        Log(o_, name + " done");
                        return;
                    }
                    break;
                default:
                    break;
            }
        }
    }

    [[noreturn]] void Cancel() {
        Write(std::string(1, char(qvmodel::kCan)));
        throw Stop{models::kExitCancelled, "cancelled as asked"};
    }

    models::Line& line_;
    const Options& o_;
    PacketReader reader_;
    int window_ = 1;
    // Time of the last event from the receiver; bytes that complete no event do not renew it.
    int64_t heard_ = 0;
    // Data bytes written over all files, blocks sent again included.
    long long bytes_ = 0;
};

// ---- receiving ----

class Receiver {
  public:
    Receiver(models::Line& line, const Options& o, std::string dir) : line_(line), o_(o), dir_(std::move(dir)) {}

    // answer holds the latest reply (R, then S or T) and is written again on each turn until a
    // file header or EOT arrives, which is how a lost reply is made good.
    void Run() {
        heard_ = models::NowMs();
        Init();
        std::string answer = qvmodel::Control('R', r_);
        int expectSeq = 1;
        for (;;) {
            Write(answer);
            const auto e = Expect(5000);
            if (e == BlockReader::Event::None || e == BlockReader::Event::Bad) continue;
            if (e == BlockReader::Event::Control) {
                if (reader_.Byte() == qvmodel::kEot) {
                    Write(std::string(1, char(qvmodel::kAck)));
                    return;
                }
                continue;
            }
            if (e != BlockReader::Event::Header || reader_.Number() != '1') continue;
            const auto h = qvmodel::ParseFileBody(reader_.Body());
            if (!h) throw Stop{models::kExitFailed, "bad file header"};
            if (h->seq != expectSeq) throw Stop{models::kExitFailed, "file sequence " + std::to_string(h->seq) + ", expected " + std::to_string(expectSeq)};
            if (o_.skip) {
                char s[16];
                std::snprintf(s, sizeof s, "\x80%02d", h->seq);
                answer = qvmodel::Control('S', s);
                expectSeq = (expectSeq + 1) % 100;
                continue;
            }
            expectSeq = (expectSeq + 1) % 100;
            const int last = ReceiveFile(*h);
            answer = qvmodel::Control('T', qvmodel::BlockField(last) + "0");
        }
    }

  private:
    void Write(const std::string& s) {
        if (!line_.Write(s)) throw Stop{models::kExitFailed, "write failed"};
    }

    BlockReader::Event Expect(int ms) {
        const int64_t end = models::NowMs() + ms;
        for (;;) {
            const int64_t left = end - models::NowMs();
            const int b = line_.Read(static_cast<int>(std::max<int64_t>(0, left)));
            if (b == -2) throw Stop{models::kExitFailed, "line gone"};
            if (b == -1) {
                if (models::NowMs() - heard_ > o_.timeoutMs) throw Stop{models::kExitFailed, "sender silent"};
                return BlockReader::Event::None;
            }
            auto e = reader_.Feed(static_cast<uint8_t>(b));
            if (e == BlockReader::Event::None) continue;
            if (e == BlockReader::Event::Control && line_.Pending(kControlSilenceMs)) continue;
            if (e == BlockReader::Event::Data || e == BlockReader::Event::Header) {
                // The 8-bit sum lets one block in 256 through when a byte was lost and the next
                // block's SOH took the place of the sum. A block is whole only when what follows it
                // starts a block or a control byte, or nothing follows.
                const int next = line_.Peek(50);
                // The byte is only peeked at, because an SOH there begins the next block and must
                // still reach reader_. A damaged block becomes Bad and leads to an N in
                // ReceiveFile.
                if (next >= 0 && next != qvmodel::kSoh && next != qvmodel::kEot && next != qvmodel::kCan) e = BlockReader::Event::Bad;
            }
            // Bad blocks renew this too: a noisy line is not a silent one, and ReceiveFile limits
            // it by counting errors instead.
            heard_ = models::NowMs();
            if (e == BlockReader::Event::Control && reader_.Byte() == qvmodel::kCan) throw Stop{models::kExitFarCancel, "sender sent CAN"};
            return e;
        }
    }

    // Sends a NAK again after three quiet seconds or after any event other than block 0. Run needs
    // r_, and ReceiveFile window_ and interval_, from here.
    void Init() {
        for (;;) {
            Write(std::string(1, char(qvmodel::kNak)));
            const auto e = Expect(3000);
            if (e != BlockReader::Event::Header || reader_.Number() != '0') continue;
            const std::string& b = reader_.Body();
            const auto kept = qvmodel::CheckDigits(b[0], b[1], b[4], b[5]);
            if (!kept || b[2] < '0' || b[2] > '9' || b[3] < '0' || b[3] > '9') throw Stop{models::kExitFailed, "bad block 0"};
            const int theirs = (b[2] - '0') * 10 + (b[3] - '0');
            if (o_.expectWindow >= 0 && theirs != o_.expectWindow) throw Stop{models::kExitFailed, "sender's window is " + std::to_string(theirs)};
            window_ = std::max(1, std::min(o_.window, theirs));
            // Acknowledging every half window lets the sender go on before its window fills: with
            // 16 an A goes out after 8 blocks. Windows of 1 to 3 give an A for each block.
            interval_ = std::max(1, window_ / 2);
            char w[16];
            std::snprintf(w, sizeof w, "%02d", o_.window % 100);
            // The receiver's own window is announced, not the agreed one, since the sender takes
            // the minimum itself. It must fill two digits, as in "07".
            r_ = std::string("\x80") + (*kept)[0] + "0" + w + kept->substr(2);
            Log(o_, "agreed window " + std::to_string(window_));
            return;
        }
    }

    // One file, from its header to its end block; the last block number.
    int ReceiveFile(const qvmodel::FileHeader& h) {
        const std::string name = models::LastComponent(h.name);
        if (name.empty()) throw Stop{models::kExitFailed, "file header without a usable name"};
        const std::string path = dir_ + "/" + name;
        std::string data;
        long long resume = 0;
        if (o_.resume) {
            // Only a file shorter than announced is continued, and only in whole blocks: 1000
            // bytes give 7 blocks, so 896 bytes are kept. Otherwise reception starts from block 0.
            if (const auto have = models::ReadWholeFile(path); have && static_cast<long long>(have->size()) < h.size) {
                resume = static_cast<long long>(have->size() / 128);
                data = have->substr(0, static_cast<std::size_t>(resume) * 128);
            }
        }
        Log(o_, name + ": " + std::to_string(h.size) + " bytes, time " + h.time + ", from block " + std::to_string(resume));
        const std::string p = qvmodel::Control('P', "\x80" + std::to_string(resume));
        Write(p);
        // last counts from the start of the file, thisRun only the blocks taken since the P. They
        // differ after a resume.
        long long last = resume;
        long long thisRun = 0;
        int errors = 0;
        // Once an N is out, the blocks the sender had in flight still arrive: they are neither progress
        // nor new errors, and only silence asks again.
        bool asked = false;
        try {
            for (;;) {
                const auto e = Expect(5000);
                bool nak = false;
                if (e == BlockReader::Event::Data) {
                    const int n = reader_.Number();
                    // Block numbers are one byte here, so after block 255 the next expected number
                    // is 0.
                    if (n == ((last + 1) & 0xFF)) {
                        data += reader_.Body();
                        ++last;
                        ++thisRun;
                        errors = 0;
                        asked = false;
                        if (thisRun % interval_ == 0) Write(qvmodel::Control('A', qvmodel::BlockField(static_cast<int>(last))));
                        // Thrown inside the try, so the blocks received so far are still written
                        // to disk.
                        if (o_.cancelAfter >= 0 && static_cast<long long>(data.size()) >= o_.cancelAfter) {
                            Write(std::string(1, char(qvmodel::kCan)));
                            throw Stop{models::kExitCancelled, "cancelled as asked"};
                        }
                        continue;
                    }
                    // Distance back from last, modulo 256. With last 20, block 18 gives 2, a
                    // repeat; block 23 gives 253, beyond any window, so blocks 21 and 22 are
                    // missing and an N is due.
                    const int behind = static_cast<int>((last - n) & 0xFF);
                    if (behind <= window_) {
                        // A repeat after a lost acknowledgement: acknowledged again, not kept again.
                        Write(qvmodel::Control('A', qvmodel::BlockField(static_cast<int>(last))));
                        continue;
                    }
                    nak = true;
                } else if (e == BlockReader::Event::Header && reader_.Number() == '1') {
                    Write(p);  // our P was lost
                    continue;
                } else if (e == BlockReader::Event::Header && reader_.Number() == '2') {
                    const std::string& b = reader_.Body();
                    const int count = static_cast<uint8_t>(b[0]);
                    if (b[1] != '0') throw Stop{models::kExitFailed, "end block without \"0\""};
                    // The count is one byte and may cover the whole file or just this run. A
                    // 5000-byte file resumed at block 7 ends with last 40 and thisRun 33, and
                    // either is accepted. Another count means blocks are missing.
                    if (count == (last & 0xFF) || count == (thisRun & 0xFF)) break;
                    nak = true;
                } else if (e == BlockReader::Event::None) {
                    asked = false;  // silence: the N or the block it asked for was lost
                    nak = true;
                } else {
                    nak = true;  // a bad block
                }
                if (nak && asked) continue;
                if (nak) {
                    asked = true;
                    // Only errors that lead to an N are counted, and only the next block in order
                    // clears the count; the eleventh in a row ends the run.
                    if (++errors > 10) throw Stop{models::kExitFailed, "ten errors in a row"};
                    Write(qvmodel::Control('N', qvmodel::BlockField(static_cast<int>(last + 1))));
                }
            }
        } catch (const Stop&) {
            // Keeps the blocks that arrived in order, so a later --resume can go on from them. The
            // original Stop is passed on whether or not this write succeeds.
            models::WriteWholeFile(path, data);
            throw;
        }
        if (static_cast<long long>(data.size()) < h.size) throw Stop{models::kExitFailed, "file shorter than announced"};
        // Cuts the fill of the last block: 129 announced bytes arrive as two blocks of 128, and
        // 127 bytes are dropped.
        data.resize(static_cast<std::size_t>(h.size));
        if (!models::WriteWholeFile(path, data)) throw Stop{models::kExitFailed, "cannot write " + path};
        Log(o_, name + " done");
        return static_cast<int>(last);
    }

    models::Line& line_;
    const Options& o_;
    std::string dir_;
    BlockReader reader_;
    // Fields of the R packet, built in Init and sent by Run.
    std::string r_;
    int window_ = 1;
    int interval_ = 1;
    int64_t heard_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    models::Args a(argc, argv);
    Options o;
    o.line = a.Get("line").value_or("");
    o.window = static_cast<int>(a.Number("window", 16, 0, 99));
    o.digits = a.Get("digits").value_or("1011");
    o.as = a.Get("as").value_or("");
    o.expectWindow = static_cast<int>(a.Number("expect-window", -1, 0, 99));
    o.resume = a.Has("resume");
    o.skip = a.Has("skip");
    o.cancelAfter = a.Number("cancel-after", -1, 0, 1L << 40);
    o.timeoutMs = static_cast<int>(a.Number("timeout", 60, 1, 3600) * 1000);
    o.verbose = a.Has("verbose");
    const std::string logPath = a.Get("log").value_or("");
    const auto files = a.All("send");
    const auto dir = a.Get("receive");
    const auto unknown = a.Unknown();
    // Exactly one of --send and --receive must be given: the two sides of the comparison are equal
    // both when neither is present and when both are.
    if (a.Bad() || files.empty() == !dir.has_value() || !unknown.empty() || o.digits.size() != 4) {
        std::fprintf(stderr, "usage: quickvan_model [--line DEV] (--send FILE... [--as NAME] [--digits DDDD] | --receive DIR [--resume] [--skip])\n"
                             "  [--window N] [--expect-window N] [--cancel-after N] [--timeout S] [--verbose] [--log FILE]\n");
        return models::kExitUsage;
    }
    models::OpenNotes(logPath, o.line.empty());
    models::Line line(o.line);
    if (!line.Ok()) {
        models::Note("quickvan_model: cannot open the line");
        return models::kExitFailed;
    }
    int code = models::kExitDone;
    try {
        if (dir) {
            Receiver(line, o, *dir).Run();
        } else {
            Sender(line, o).Run(files);
        }
    } catch (const Stop& s) {
        models::Note("quickvan_model: %s", s.why.c_str());
        code = s.code;
    }
    // Reached after a Stop as well, so a failed or cancelled run drains the line just as a
    // completed one does.
    line.Drain();
    return code;
}
