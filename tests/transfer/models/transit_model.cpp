// The far end of a TransIt transfer, either side: a sender of one file or a receiver into a folder.
//
//   transit_model [--line DEV] --send FILE [--as NAME] [--text] [--no-g]
//   transit_model [--line DEV] --receive DIR [--window N] [--no-g]
//   both: [--cancel-after N] [--timeout S] [--verbose]
//
// --no-g: the sender does not take "G" mode when offered; the receiver offers it with 0.
// Exit 0 only when this side completed; 3 after our own cancel (--cancel-after), 4 when the other side
// aborted with "T", 1 for any other failure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "tests/transfer/models/model_line.h"
#include "tests/transfer/models/transit_codec.h"

using models::Exit;

namespace {

struct Options {
    std::string line;
    std::string as;
    bool text = false;
    bool noG = false;
    // The receiver announces this in its "W" packet; the sender holds whatever it is told to 1 to
    // 4.
    int window = 4;
    // -1 means no cancel. 0 is a real limit and stops the run after the first data packet.
    long long cancelAfter = -1;
    int timeoutMs = 60000;
    bool verbose = false;
};

// Thrown from any depth of either side to end the run; main prints why and returns code.
struct Stop {
    Exit code;
    std::string why;
};

// Bad is a line that did not decode or grew too long. Timeout means only that this one wait ran
// out, while a side silent for the whole timeoutMs ends in a Stop.
enum class Got { Packet, Timeout, Bad };

// What both sides share: the line in lines, the mode, the abort packet.
class Side {
  public:
    // Line and options are held by reference and must outlive the side. The silence clock starts
    // here, so a far end that never speaks is noticed too.
    Side(models::Line& line, const Options& o) : line_(line), o_(o) { heard_ = models::NowMs(); }

    void Log(const std::string& s) const {
        if (o_.verbose) std::fprintf(stderr, "transit_model: %s\n", s.c_str());
    }

    void SendLine(const std::string& chars) {
        if (!line_.Write(chars + "\r")) throw Stop{models::kExitFailed, "write failed"};
    }
    void Send(int kind, int seq, const std::string& payload) { SendLine(timodel::EncodeLine(kind, seq, payload, g_)); }

    // Tells the other side and ends the run.
    [[noreturn]] void Abort(Exit code, const std::string& why) {
        // Goes out in the mode now in force. If this write fails, its own Stop leaves instead and
        // the exit code is kExitFailed, not the one passed in.
        Send(0, 0, "T");
        throw Stop{code, why};
    }

    // One line within `ms`, decoded in the current mode.
    Got Read(int ms, timodel::Packet* p, bool otherModeHeader = false) {
        std::string chars;
        // One deadline covers the whole line, so bytes trickling in do not extend the wait.
        const int64_t end = models::NowMs() + ms;
        for (;;) {
            const int64_t left = end - models::NowMs();
            const int b = line_.Read(static_cast<int>(std::max<int64_t>(0, left)));
            if (b == -2) throw Stop{models::kExitFailed, "line gone"};
            if (b == -1) {
                // Looked at only when a wait runs out, so the run can end somewhat later than
                // timeoutMs after the last line.
                if (models::NowMs() - heard_ > o_.timeoutMs) throw Stop{models::kExitFailed, "other side silent"};
                return Got::Timeout;
            }
            if (b == 0) continue;
            if (b != '\r') {
                chars += static_cast<char>(b);
                // Even a 255-byte payload needs fewer than 350 characters in the 6-bit form, so a
                // run this long has lost its CR. The rest of it is read as the start of the next
                // line.
                if (chars.size() > 1000) return Got::Bad;
                continue;
            }
            // Any finished line counts as a sign of life, even one that then fails to decode.
            heard_ = models::NowMs();
            if (auto d = timodel::DecodeLine(chars, g_)) {
                *p = *d;
                return Got::Packet;
            }
            // A header sent again from before the switch to "G" mode still has its old form.
            if (otherModeHeader) {
                // Only data packet 0 is accepted in the other form; any other line must be in the
                // current mode.
                if (auto d = timodel::DecodeLine(chars, !g_); d && d->kind == 1 && d->seq == 0) {
                    *p = *d;
                    return Got::Packet;
                }
            }
            return Got::Bad;
        }
    }

  protected:
    models::Line& line_;
    const Options& o_;
    bool g_ = false;
    int64_t heard_ = 0;
};

// Sends the header as packet 0 and the file from packet 1 on, with an empty packet as its end. It
// then waits for a second "W" and closes with another empty packet 0. Lines stay in waiting_ until
// acknowledged, and ReadAck does all the resending.
class Sender : public Side {
  public:
    using Side::Side;

    void Run(const std::string& path) {
        const auto data = models::ReadWholeFile(path);
        if (!data) throw Stop{models::kExitFailed, "cannot read " + path};
        WaitW();
        // Fixed once from the first "W"; the "W" before the closing packet may set wantG_ again
        // but does not change the mode.
        const bool useG = wantG_ && !o_.noG;
        std::string header = o_.as.empty() ? models::LastComponent(path) : o_.as;
        header += '\0';
        header += std::to_string(data->size());
        header += o_.text ? 't' : 'b';
        if (useG) header += 'G';
        SendData(header);
        // Set after the header is encoded and before any answer is read: the header travels with a
        // sum, while its acknowledgement already comes in the new mode.
        g_ = useG;
        Log(std::string("window ") + std::to_string(window_) + (g_ ? ", G mode" : ", sum mode"));
        // Both sizes fill a line of 127 characters: 3 + 106 + 2 = 111 bytes at seven bits, or 3 +
        // 91 + 1 = 95 bytes at six.
        const std::size_t chunk = g_ ? 106 : 91;
        long long sent = 0;
        for (std::size_t off = 0; off < data->size(); off += chunk) {
            WaitWindow();
            const std::string part = data->substr(off, chunk);
            SendData(part);
            sent += static_cast<long long>(part.size());
            // Counts bytes sent, not acknowledged. With a limit of 5000 in "G" mode the abort
            // follows packet 48, at 5088 bytes.
            if (o_.cancelAfter >= 0 && sent >= o_.cancelAfter) Abort(models::kExitCancelled, "cancelled as asked");
        }
        WaitWindow();
        // The empty packet ends the file. It must be acknowledged before WaitW starts the numbers
        // again at 0.
        SendData("");
        while (!waiting_.empty()) ReadAck();
        WaitW();
        SendData("");
        while (!waiting_.empty()) ReadAck();
        Log("sent " + std::to_string(data->size()) + " bytes");
    }

  private:
    // Keeps the encoded characters, not the payload, so a header sent again has its old form even
    // after g_ has changed.
    struct Waiting {
        int seq;
        std::string chars;
    };

    void SendData(const std::string& payload) {
        const int seq = next_;
        next_ = (next_ + 1) & 0xFF;
        waiting_.push_back({seq, timodel::EncodeLine(1, seq, payload, g_)});
        SendLine(waiting_.back().chars);
    }

    void Resend() {
        // Only the oldest line is repeated; the receiver may already hold the later ones in its
        // store.
        if (!waiting_.empty()) SendLine(waiting_.front().chars);
    }

    void WaitW() {
        next_ = 0;
        for (int attempts = 0; attempts < 10; ++attempts) {
            timodel::Packet p;
            if (Read(10000, &p) != Got::Packet || p.kind != 0) continue;
            const std::string& s = p.payload;
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s[i] == 'W' && i + 1 < s.size()) {
                    // A window of 0 would make WaitWindow wait with nothing outstanding, and above
                    // 4 the packets would run past what the receiver stores.
                    window_ = std::clamp<int>(static_cast<uint8_t>(s[++i]), 1, 4);
                } else if (s[i] == 'G' && i + 1 < s.size()) {
                    wantG_ = s[++i] == 1;
                } else if (s[i] == 'T') {
                    throw Stop{models::kExitFarCancel, "receiver aborted"};
                }
            }
            return;
        }
        Abort(models::kExitFailed, "no W from the receiver");
    }

    void WaitWindow() {
        while (static_cast<int>(waiting_.size()) >= window_ || line_.Pending(0)) ReadAck();
    }

    void ReadAck() {
        for (int attempts = 0; attempts < 10; ++attempts) {
            timodel::Packet p;
            const Got got = Read(5000, &p);
            if (got != Got::Packet) {
                Resend();
                continue;
            }
            if (p.kind == 0 && p.payload == "T") throw Stop{models::kExitFarCancel, "receiver aborted"};
            auto at = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.seq == p.seq; });
            if (p.kind == 1 && p.payload == "A" && at != waiting_.end()) {
                // An acknowledgement covers everything up to its number: with 5, 6 and 7 waiting,
                // "A" for 6 leaves only 7.
                waiting_.erase(waiting_.begin(), at + 1);
                return;
            }
            if (p.kind == 1 && p.payload == "N" && at != waiting_.end()) {
                // "N" names the packet the receiver is waiting for, so those before it have
                // arrived and the named one becomes the front that Resend repeats.
                waiting_.erase(waiting_.begin(), at);
                Log("NAK " + std::to_string(p.seq));
                Resend();
                return;
            }
            // Anything else, such as a repeated "W" or an answer for a packet no longer waiting,
            // also repeats the oldest line and uses up one of the ten attempts.
            Resend();
        }
        Abort(models::kExitFailed, "ten failures waiting for an acknowledgement");
    }

    std::deque<Waiting> waiting_;
    int next_ = 0;
    int window_ = 4;
    bool wantG_ = false;
};

// Answers for the packets in sequence, gathers the file in memory and writes it when the empty
// packet comes. Reset opens both the transfer and the closing exchange; ReadData hides repeats,
// gaps and early packets from Run.
class Receiver : public Side {
  public:
    Receiver(models::Line& line, const Options& o, std::string dir) : Side(line, o), dir_(std::move(dir)) {}

    void Run() {
        Reset();
        // The header is name, NUL, decimal size, an optional "b" or "t", and "G" if the sender
        // took the offer: "R.BIN", NUL, "300b" is 300 bytes with sums. The letter does not change
        // how the data is written.
        const std::string h = ReadData();
        const auto nul = h.find('\0');
        if (h.empty() || nul == 0 || nul == std::string::npos) Abort(models::kExitFailed, "bad header");
        const std::string name = models::LastComponent(h.substr(0, nul));
        if (name.empty()) Abort(models::kExitFailed, "header without a usable name");
        std::size_t i = nul + 1;
        std::string size;
        while (i < h.size() && h[i] >= '0' && h[i] <= '9') size += h[i++];
        if (size.empty()) Abort(models::kExitFailed, "header without a size");
        std::string rest = h.substr(i);
        if (!rest.empty() && (rest[0] == 'b' || rest[0] == 't')) rest.erase(0, 1);
        g_ = !rest.empty() && rest[0] == 'G';
        // Take leaves number 0 unanswered, so the header is acknowledged here, once g_ is set and
        // the answer can go in the new mode.
        Send(1, 0, "A");
        expect_ = 1;
        Log(name + ": " + size + " bytes" + (g_ ? ", G mode" : ", sum mode"));
        std::string data;
        const std::string path = dir_ + "/" + name;
        try {
            for (;;) {
                const std::string part = ReadData();
                if (part.empty()) break;
                data += part;
                if (o_.cancelAfter >= 0 && static_cast<long long>(data.size()) >= o_.cancelAfter) {
                    Abort(models::kExitCancelled, "cancelled as asked");
                }
            }
        } catch (const Stop&) {
            // Whatever arrived in order is kept on disk when the run stops early, our own cancel
            // included; the Stop then goes on to main.
            models::WriteWholeFile(path, data);
            throw;
        }
        if (!models::WriteWholeFile(path, data)) Abort(models::kExitFailed, "cannot write " + path);
        // Compared as text after the file is written, so a file of the wrong length stays in the
        // folder though the run fails.
        if (std::to_string(data.size()) != size) Abort(models::kExitFailed, "got " + std::to_string(data.size()) + " bytes of " + size);
        Reset();
        const std::string last = ReadData();
        if (!last.empty()) throw Stop{models::kExitFailed, "final packet not empty"};
        Send(1, 0, "A");
        // Nothing is read after this, so a sender that missed the first copy could not get another
        // by resending; the second one is there for it.
        Send(1, 0, "A");
        Log(name + " done");
    }

  private:
    void Reset() {
        expect_ = 0;
        store_.clear();
        // g_ is left alone, so the closing exchange stays in the mode the header chose.
        Send(0, 0, std::string("W") + char(o_.window) + "G" + char(o_.noG ? 0 : 1));
    }

    // The packet awaited next, from the store of early ones or from the line.
    std::string ReadData() {
        if (auto it = store_.find(expect_); it != store_.end()) {
            std::string p = it->second;
            store_.erase(it);
            Take();
            return p;
        }
        // The count starts afresh for each awaited packet. Repeats and early packets do not add to
        // it.
        for (int errors = 0; errors < 10;) {
            timodel::Packet p;
            const Got got = Read(5000, &p, true);
            if (got != Got::Packet) {
                if (expect_ == 0) Reset();
                else Send(1, expect_, "N");
                ++errors;
                continue;
            }
            if (p.kind == 0) {
                if (p.payload == "T") throw Stop{models::kExitFarCancel, "sender aborted"};
                ++errors;
                continue;
            }
            // The signed 8-bit difference keeps the order across the wrap: awaiting 254, packet 1
            // gives 3 and is early, while awaiting 1, packet 0 gives -1 and is a repeat.
            const int diff = static_cast<int8_t>(static_cast<uint8_t>(p.seq - expect_));
            if (diff < 0) {
                // A repeat suggests our answer was lost, so the last packet taken is acknowledged
                // again, which covers those before it as well.
                Send(1, (expect_ - 1) & 0xFF, "A");
                continue;
            }
            // Three ahead is all that a window of four allows beside the awaited packet. A gap
            // alone sends nothing; "N" follows only a bad line or a wait that ran out.
            if (diff >= 1 && diff <= 3) {
                store_[p.seq] = p.payload;
                continue;
            }
            if (diff >= 4) {
                ++errors;
                continue;
            }
            Take();
            return p.payload;
        }
        Abort(models::kExitFailed, "ten errors in a row");
    }

    // The answer goes out before expect_ moves on, as it carries the old number. Stored packets
    // pass through here too, so they are acknowledged only when their turn comes.
    void Take() {
        if (expect_ != 0) Send(1, expect_, "A");
        expect_ = (expect_ + 1) & 0xFF;
    }

    std::string dir_;
    int expect_ = 0;
    std::map<int, std::string> store_;
};

}  // namespace

int main(int argc, char** argv) {
    models::Args a(argc, argv);
    Options o;
    o.line = a.Get("line").value_or("");
    o.as = a.Get("as").value_or("");
    o.text = a.Has("text");
    o.noG = a.Has("no-g");
    o.window = static_cast<int>(a.Number("window", 4, 0, 255));
    o.cancelAfter = a.Number("cancel-after", -1, 0, 1L << 40);
    o.timeoutMs = static_cast<int>(a.Number("timeout", 60, 1, 3600) * 1000);
    o.verbose = a.Has("verbose");
    const auto file = a.Get("send");
    const auto dir = a.Get("receive");
    const auto unknown = a.Unknown();
    // Equal has_value results mean both --send and --receive were given or neither was; exactly
    // one is required.
    if (a.Bad() || file.has_value() == dir.has_value() || !unknown.empty()) {
        std::fprintf(stderr, "usage: transit_model [--line DEV] (--send FILE [--as NAME] [--text] | --receive DIR [--window N])\n"
                             "  [--no-g] [--cancel-after N] [--timeout S] [--verbose]\n");
        return models::kExitUsage;
    }
    models::Line line(o.line);
    if (!line.Ok()) {
        std::perror("transit_model: line");
        return models::kExitFailed;
    }
    int code = models::kExitDone;
    try {
        if (dir) {
            Receiver(line, o, *dir).Run();
        } else {
            Sender(line, o).Run(*file);
        }
    } catch (const Stop& s) {
        std::fprintf(stderr, "transit_model: %s\n", s.why.c_str());
        code = s.code;
    }
    // Reached after a Stop too, so an abort packet just written gets the same drain as the last
    // lines of a finished transfer.
    line.Drain();
    return code;
}
