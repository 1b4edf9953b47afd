// The far end of a B Plus connection: the host that drives. It wakes the terminal with ENQ (and, when
// asked, its identification with ESC "I"), agrees transport parameters, then runs each transfer of its
// command line in order: a download sends a file of ours to the terminal (--as: the name the first
// download's request gives it), an upload asks the terminal for a named file and keeps what comes in
// --into's folder under the name's last part. Ordinary text afterwards hands the line back to the terminal.
//
//   bplus_host [--line DEV] (--download FILE | --upload NAME)... [--into DIR] [--as NAME]
//              [--window N] [--block N] [--check crc|sum] [--no-params] [--params-length N]
//              [--quote HH,HH...] [--quote-all] [--resume N] [--no-info] [--info-size TEXT] [--expect-level N]
//              [--ident] [--expect-ident TEXT] [--end-text TEXT] [--cancel-after N] [--timeout S]
//              [--verbose] [--log FILE]
//
// Exit 0 only when every transfer completed; 3 after a cancel of our own (--cancel-after), 4 when the
// terminal sent a failure packet, 1 for any other failure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unistd.h>

#include "tests/transfer/models/bplus_codec.h"
#include "tests/transfer/models/model_line.h"

using bpmodel::Reader;
using models::Exit;

namespace {

struct Options {
    std::string line;
    std::string into = ".";
    std::string as;
    int window = 2;
    int block = 8;
    bool crc = true;
    bool params = true;
    int paramsLength = 18;
    bpmodel::Quoting extra;  // our own additions to the quote set
    bool quoteAll = false;
    int resume = 1;
    bool info = true;
    std::string infoSize;
    int expectLevel = -1;  // the terminal's quoting level byte must be this
    bool ident = false;
    std::string expectIdent;
    std::string endText = "\r\nOK\r\n";
    long long cancelAfter = -1;
    int timeoutMs = 60000;
    bool verbose = false;
};

// Something a transfer ended with other than success.
struct Stop {
    Exit code;
    std::string why;
};

class Host {
  public:
    Host(models::Line& line, const Options& o) : line_(line), o_(o) { Reset(); }

    void Log(const std::string& s) const {
        if (o_.verbose) models::Note("bplus_host: %s", s.c_str());
    }

    // ENQ until the terminal gives its answer DLE "+" "+" DLE "0".
    void Wake() {
        const int64_t end = models::NowMs() + o_.timeoutMs;
        static const std::string answer = "\x10++\x10" "0";
        while (models::NowMs() < end) {
            line_.Write("\x05");
            std::string seen;
            const int64_t stop = models::NowMs() + 2000;
            while (models::NowMs() < stop) {
                const int b = line_.Read(static_cast<int>(std::max<int64_t>(1, stop - models::NowMs())));
                if (b == -2) throw Stop{models::kExitFailed, "line gone"};
                if (b < 0) break;
                seen += static_cast<char>(b);
                if (seen.size() >= answer.size() && seen.compare(seen.size() - answer.size(), answer.size(), answer) == 0) {
                    Log("terminal answered ENQ");
                    return;
                }
            }
        }
        throw Stop{models::kExitFailed, "no answer to ENQ"};
    }

    // ESC "I": the identification ends with CR; checked when a text was given.
    void Identify() {
        line_.Write("\x1bI");
        std::string id;
        for (;;) {
            const int b = line_.Read(5000);
            if (b < 0) throw Stop{models::kExitFailed, "no identification, got \"" + id + "\""};
            id += static_cast<char>(b);
            if (b == '\r') break;
            if (id.size() > 200) throw Stop{models::kExitFailed, "identification without CR"};
        }
        if (id[0] != '#' || (!o_.expectIdent.empty() && id != o_.expectIdent)) {
            throw Stop{models::kExitFailed, "wrong identification \"" + id + "\""};
        }
        models::Note("bplus_host: identification %.*s", static_cast<int>(id.size() - 1), id.c_str());
    }

    void TransportParameters() {
        std::string p(18, '\0');
        p[0] = '+';
        p[1] = static_cast<char>(o_.window);
        p[2] = static_cast<char>(o_.window);
        p[3] = static_cast<char>(o_.block);
        p[4] = o_.crc ? 1 : 0;
        p[5] = 1;
        p.replace(7, 8, bpmodel::QuoteMaps(o_.extra));
        p[15] = static_cast<char>(o_.resume);
        p[16] = 0;
        p[17] = o_.info ? 1 : 0;
        p.resize(static_cast<std::size_t>(o_.paramsLength));
        // Everything is quoted while the parameters are on their way, on both sides.
        quoting_.all = true;
        Queue(p);
        const std::string t = AwaitPacket();
        if (t.empty() || t[0] != '+') throw Stop{models::kExitFailed, "answer to \"+\" is \"" + Show(t) + "\""};
        if (t.size() != 18) throw Stop{models::kExitFailed, "terminal's \"+\" has " + std::to_string(t.size()) + " bytes"};
        auto at = [&](std::size_t i) { return i < t.size() ? static_cast<uint8_t>(t[i]) : 0; };
        if (o_.expectLevel >= 0 && at(5) != o_.expectLevel) {
            throw Stop{models::kExitFailed, "terminal's quoting level byte is " + std::to_string(at(5))};
        }
        // Our acknowledgement of the terminal's packet (sent by AwaitPacket) is where both sides switch.
        crc_ = o_.crc;
        blockUnits_ = std::max(1, std::min(o_.block, static_cast<int>(at(3))));
        window_ = std::min(o_.window, static_cast<int>(at(2)));
        resumeAgreed_ = std::min(o_.resume, static_cast<int>(at(15))) > 0;
        infoAgreed_ = o_.info && at(17) != 0;
        quoting_ = bpmodel::InitialQuoting();
        MergeExtra(quoting_);
        bpmodel::MergeQuoteMaps(t.substr(7, 8), quoting_);
        quoting_.highOn = true;
        quoting_.all = o_.quoteAll;
        reader_.SetCrc(crc_);
        reader_.SetMaxData(static_cast<std::size_t>(blockUnits_) * 128 + 1);
        Log("parameters: window " + std::to_string(window_) + ", block " + std::to_string(blockUnits_ * 128) +
            (crc_ ? ", CRC" : ", checksum") + ", level byte " + std::to_string(at(5)) +
            (resumeAgreed_ ? ", resume" : "") + (infoAgreed_ ? ", file information" : ""));
    }

    // The host sends `data` to the terminal under the name `name`.
    void Download(const std::string& data, const std::string& name) {
        Queue(std::string("TDB") + name);
        std::size_t offset = 0;
        // Either the request is acknowledged (a new file) or the terminal asks to resume.
        for (;;) {
            if (waiting_.empty()) break;
            Event e = Next(false);
            if (e.kind == Reader::Event::Packet) {
                const std::string& p = e.data;
                if (p.rfind("Tr", 0) != 0) throw Stop{models::kExitFailed, "unexpected \"" + Show(p) + "\" after TD"};
                if (!resumeAgreed_) throw Stop{models::kExitFailed, "resume asked although not agreed"};
                offset = Resume(data, p);
                break;
            }
        }
        if (infoAgreed_) {
            std::string ti = "TIB" + name;
            ti += '\0';
            ti += o_.infoSize.empty() ? std::to_string(data.size()) : o_.infoSize;
            Queue(ti);
        }
        const std::size_t chunk = static_cast<std::size_t>(blockUnits_) * 128;
        long long sent = 0;
        // --cancel-after N: once N bytes are out, nothing more goes but the failure packet.
        const auto cancelDue = [&] { return o_.cancelAfter >= 0 && sent >= o_.cancelAfter; };
        while (offset < data.size()) {
            if (cancelDue()) Cancel();
            const std::size_t n = std::min(chunk, data.size() - offset);
            Queue("N" + data.substr(offset, n));
            offset += n;
            sent += static_cast<long long>(n);
        }
        if (cancelDue()) Cancel();
        Queue("TC");
        FlushAcks();
        Log("download of " + std::to_string(data.size()) + " bytes done");
    }

    // The host asks for the terminal's file `name`; what arrives goes to `*out`.
    void Upload(const std::string& name, std::string* out) {
        Queue(std::string("TUB") + name);
        for (;;) {
            const std::string p = AwaitPacket();
            if (p.size() >= 1 && p[0] == 'N') {
                out->append(p, 1);
                if (o_.cancelAfter >= 0 && static_cast<long long>(out->size()) >= o_.cancelAfter) Cancel();
            } else if (p == "TC") {
                Log("upload of " + std::to_string(out->size()) + " bytes done");
                return;
            } else {
                throw Stop{models::kExitFailed, "unexpected \"" + Show(p) + "\" in an upload"};
            }
        }
    }

    // Sequence, windows, check and quoting return to their first values after each transfer; the
    // block size stays, as the terminal keeps its buffers.
    void Reset() {
        seq_ = 0;
        lastRx_ = 0;
        waiting_.clear();
        window_ = 0;
        crc_ = false;
        quoting_ = bpmodel::InitialQuoting();
        MergeExtra(quoting_);
        quoting_.all = o_.quoteAll;
        reader_.SetCrc(false);
        reader_.Reset();
        reader_.SetMaxData(static_cast<std::size_t>(blockUnits_) * 128 + 1);
    }

  private:
    struct Event {
        Reader::Event kind;
        std::string data;
    };
    struct Slot {
        int seq;
        std::string data;
    };

    static std::string Show(const std::string& p) {
        std::string s;
        for (char c : p.substr(0, 60)) {
            const auto b = static_cast<uint8_t>(c);
            if (b >= 0x20 && b < 0x7F) {
                s += c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                s += hex;
            }
        }
        return s;
    }

    void MergeExtra(bpmodel::Quoting& q) const {
        for (int i = 0; i < 32; ++i) {
            q.low[i] = q.low[i] || o_.extra.low[i];
            q.high[i] = q.high[i] || o_.extra.high[i];
        }
    }

    void Send(int seq, const std::string& data) {
        if (!line_.Write(bpmodel::EncodePacket(seq, data, crc_, quoting_))) throw Stop{models::kExitFailed, "write failed"};
    }
    void SendRaw(const std::string& bytes) {
        if (!line_.Write(bytes)) throw Stop{models::kExitFailed, "write failed"};
    }

    void Release(int seq) {
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            if (waiting_[i].seq == seq) {
                waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return;
            }
        }
    }

    // Asks the terminal which packet it has last (ENQ ENQ), drops what it acknowledges and sends the rest
    // again. The terminal answers each ENQ with the acknowledgement of its last packet: the same one
    // twice is its whole answer. Short of that, a pause after an acknowledgement ends the wait.
    void Resync() {
        for (int tries = 0; tries < 10; ++tries) {
            SendRaw("\x05\x05");
            bool heard = false;
            int lastAck = -1;
            std::string raw;
            const int64_t end = models::NowMs() + 5000;
            while (models::NowMs() < end) {
                const int b = line_.Read(heard ? 300 : 5000);
                if (b == -2) throw Stop{models::kExitFailed, "line gone"};
                if (b < 0) break;
                raw += static_cast<char>(b);
                // The idle answer: the terminal has left the transfer, which it does only after it
                // took our "TC"; its acknowledgement was what got lost.
                if (raw.size() >= 5 && raw.compare(raw.size() - 5, 5, "\x10++\x10" "0") == 0 && waiting_.size() == 1 &&
                    waiting_.front().data == "TC") {
                    waiting_.clear();
                    reader_.Reset();
                    return;
                }
                const Reader::Event k = reader_.Feed(static_cast<uint8_t>(b));
                if (k == Reader::Event::Ack) {
                    Release(reader_.Seq());
                    if (heard && reader_.Seq() == lastAck) break;
                    heard = true;
                    lastAck = reader_.Seq();
                } else if (k == Reader::Event::Packet) {
                    // A packet of the terminal acknowledges all we sent; it is handled by the caller.
                    pushed_ = Event{k, reader_.Data()};
                    pushedSeq_ = reader_.Seq();
                    waiting_.clear();
                    return;
                }
            }
            if (heard) {
                for (const auto& s : waiting_) Send(s.seq, s.data);
                return;
            }
        }
        throw Stop{models::kExitFailed, "terminal does not answer ENQ during the transfer"};
    }

    // One event of the line, with the protocol's own answers given on the way: acknowledgements of
    // accepted packets (when `ack`), NAKs of bad ones, resynchronisation, answers to ENQ.
    Event Next(bool forPacket) {
        int errors = 0;
        int64_t quietSince = models::NowMs();
        for (;;) {
            Reader::Event k;
            int pseq = 0;
            std::string pdata;
            if (pushed_) {
                k = pushed_->kind;
                pdata = pushed_->data;
                pseq = pushedSeq_;
                pushed_.reset();
            } else {
                const int b = line_.Read(forPacket && waiting_.empty() ? 10000 : 5000);
                if (b == -2) throw Stop{models::kExitFailed, "line gone"};
                if (b == -1) {
                    if (models::NowMs() - quietSince > o_.timeoutMs) throw Stop{models::kExitFailed, "terminal silent"};
                    if (++errors > 10) throw Stop{models::kExitFailed, "ten errors in a row"};
                    if (!waiting_.empty()) {
                        Resync();
                        // Everything may be acknowledged now; a caller waiting for that must hear it.
                        if (waiting_.empty() && !pushed_) return {Reader::Event::Ack, {}};
                    } else {
                        SendRaw("\x15");
                    }
                    continue;
                }
                k = reader_.Feed(static_cast<uint8_t>(b));
                if (k == Reader::Event::None || k == Reader::Event::Other) continue;
                pseq = reader_.Seq();
                pdata = reader_.Data();
            }
            quietSince = models::NowMs();
            switch (k) {
                case Reader::Event::Ack:
                    Release(pseq);
                    return {k, {}};
                case Reader::Event::Nak:
                    if (++errors > 10) throw Stop{models::kExitFailed, "ten NAKs in a row"};
                    if (!waiting_.empty()) {
                        Resync();
                        if (waiting_.empty() && !pushed_) return {Reader::Event::Ack, {}};
                    }
                    continue;
                case Reader::Event::Enq:
                    SendRaw(bpmodel::EncodeAck(lastRx_));
                    continue;
                case Reader::Event::Bad:
                    if (++errors > 10) throw Stop{models::kExitFailed, "ten bad packets in a row"};
                    SendRaw("\x15");
                    continue;
                case Reader::Event::Packet: {
                    const bool failure = !pdata.empty() && pdata[0] == 'F';
                    if (pseq == (seq_ + 1) % 10 || failure) {
                        seq_ = lastRx_ = pseq;
                        waiting_.clear();
                        SendRaw(bpmodel::EncodeAck(pseq));
                        if (failure) {
                            models::Note("bplus_host: terminal failure \"%s\"", Show(pdata).c_str());
                            throw Stop{models::kExitFarCancel, "failure packet"};
                        }
                        return {k, pdata};
                    }
                    if (pseq == lastRx_) {
                        SendRaw(bpmodel::EncodeAck(pseq));
                        continue;
                    }
                    if (++errors > 10) throw Stop{models::kExitFailed, "ten packets out of sequence"};
                    SendRaw("\x15");
                    continue;
                }
                default:
                    continue;
            }
        }
    }

    std::string AwaitPacket() {
        for (;;) {
            Event e = Next(true);
            if (e.kind == Reader::Event::Packet) return e.data;
        }
    }

    void Queue(const std::string& data) {
        while (static_cast<int>(waiting_.size()) > window_) {
            Event e = Next(false);
            if (e.kind == Reader::Event::Packet) throw Stop{models::kExitFailed, "packet \"" + Show(e.data) + "\" while sending"};
        }
        seq_ = (seq_ + 1) % 10;
        waiting_.push_back({seq_, data});
        Send(seq_, data);
    }

    void FlushAcks() {
        while (!waiting_.empty()) {
            Event e = Next(false);
            if (e.kind == Reader::Event::Packet) throw Stop{models::kExitFailed, "packet \"" + Show(e.data) + "\" while sending"};
        }
    }

    // The host ends the transfer with a failure packet of its own, then waits until it is acknowledged.
    [[noreturn]] void Cancel() {
        FlushAcks();
        seq_ = (seq_ + 1) % 10;
        const int mine = seq_;
        Send(mine, "FACancelled by host");
        const int64_t end = models::NowMs() + 10000;
        while (models::NowMs() < end) {
            const int b = line_.Read(1000);
            if (b == -2) break;
            if (b == -1) {
                Send(mine, "FACancelled by host");
                continue;
            }
            const Reader::Event k = reader_.Feed(static_cast<uint8_t>(b));
            if (k == Reader::Event::Ack && reader_.Seq() == mine) throw Stop{models::kExitCancelled, "cancelled as asked"};
            if (k == Reader::Event::Packet) SendRaw(bpmodel::EncodeAck(reader_.Seq()));
        }
        throw Stop{models::kExitCancelled, "cancelled as asked; the failure packet was not acknowledged"};
    }

    std::size_t Resume(const std::string& data, const std::string& tr) {
        // "Tr", the length, a blank, the CRC, both decimal.
        const std::string body = tr.substr(2);
        char* end = nullptr;
        const long long have = std::strtoll(body.c_str(), &end, 10);
        const long long crc = (end && *end == ' ') ? std::strtoll(end + 1, nullptr, 10) : -1;
        if (have < 0 || crc < 0) throw Stop{models::kExitFailed, "bad resume request \"" + Show(tr) + "\""};
        uint16_t mine = 0xFFFF;
        const bool fits = static_cast<unsigned long long>(have) <= data.size();
        if (fits) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(have); ++i) mine = bpmodel::CrcStep(mine, static_cast<uint8_t>(data[i]));
        }
        Log("resume at " + std::to_string(have) + (fits && mine == crc ? " agreed" : " refused"));
        if (fits && mine == crc) return static_cast<std::size_t>(have);
        Queue("Tf");
        return 0;
    }

    models::Line& line_;
    const Options& o_;
    Reader reader_;
    bpmodel::Quoting quoting_;
    int seq_ = 0;       // the last sequence number on the line, ours or the terminal's
    int lastRx_ = 0;    // the last packet we accepted
    std::deque<Slot> waiting_;
    int window_ = 0;
    int blockUnits_ = 8;  // 1,024 data bytes until agreed otherwise
    bool crc_ = false;
    bool resumeAgreed_ = false;
    bool infoAgreed_ = false;
    std::optional<Event> pushed_;
    int pushedSeq_ = 0;
};

bool ParseQuote(const std::string& list, bpmodel::Quoting& q) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(pos, comma - pos);
        char* end = nullptr;
        const long c = std::strtol(item.c_str(), &end, 16);
        if (item.empty() || *end != '\0') return false;
        if (c >= 0 && c < 0x20) q.low[c] = true;
        else if (c >= 0x80 && c < 0xA0) q.high[c - 0x80] = true;
        else return false;
        pos = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    models::Args a(argc, argv);
    Options o;
    o.line = a.Get("line").value_or("");
    o.into = a.Get("into").value_or(".");
    o.as = a.Get("as").value_or("");
    o.window = static_cast<int>(a.Number("window", 2, 0, 4));
    o.block = static_cast<int>(a.Number("block", 8, 1, 32));
    if (const auto c = a.Get("check")) {
        if (*c == "sum") o.crc = false;
        else if (*c != "crc") a.MarkBad();
    }
    o.params = !a.Has("no-params");
    o.paramsLength = static_cast<int>(a.Number("params-length", 18, 1, 18));
    if (const auto q = a.Get("quote"); q && !ParseQuote(*q, o.extra)) a.MarkBad();
    o.quoteAll = a.Has("quote-all");
    o.resume = static_cast<int>(a.Number("resume", 1, 0, 2));
    o.info = !a.Has("no-info");
    o.infoSize = a.Get("info-size").value_or("");
    o.expectLevel = static_cast<int>(a.Number("expect-level", -1, 0, 255));
    o.expectIdent = models::Unescape(a.Get("expect-ident").value_or(""));
    o.ident = a.Has("ident") || !o.expectIdent.empty();
    if (const auto t = a.Get("end-text")) o.endText = models::Unescape(*t);
    o.cancelAfter = a.Number("cancel-after", -1, 0, 1L << 40);
    o.timeoutMs = static_cast<int>(a.Number("timeout", 60, 1, 3600) * 1000);
    o.verbose = a.Has("verbose");
    const std::string logPath = a.Get("log").value_or("");
    const auto jobs = a.Ordered("download", "upload");
    const auto unknown = a.Unknown();
    if (a.Bad() || jobs.empty() || !unknown.empty()) {
        std::fprintf(stderr, "usage: bplus_host [--line DEV] (--download FILE | --upload NAME)... [--into DIR] [--as NAME]\n"
                             "  [--window N] [--block N] [--check crc|sum] [--no-params] [--params-length N]\n"
                             "  [--quote HH,...] [--quote-all] [--resume N] [--no-info] [--info-size TEXT] [--expect-level N]\n"
                             "  [--ident] [--expect-ident TEXT] [--end-text TEXT] [--cancel-after N] [--timeout S] [--verbose] [--log FILE]\n");
        for (const auto& u : unknown) std::fprintf(stderr, "bplus_host: unknown option --%s\n", u.c_str());
        return models::kExitUsage;
    }
    models::OpenNotes(logPath, o.line.empty());
    models::Line line(o.line);
    if (!line.Ok()) {
        models::Note("bplus_host: cannot open the line");
        return models::kExitFailed;
    }
    Host host(line, o);
    int code = models::kExitDone;
    try {
        host.Wake();
        if (o.ident) {
            host.Identify();
            host.Wake();
        }
        bool named = false;  // --as names the first download only
        for (const auto& [kind, value] : jobs) {
            if (o.params) host.TransportParameters();
            if (kind == "download") {
                const auto data = models::ReadWholeFile(value);
                if (!data) throw Stop{models::kExitFailed, "cannot read " + value};
                host.Download(*data, !named && !o.as.empty() ? o.as : models::LastComponent(value));
                named = true;
            } else {
                std::string got;
                const std::string name = models::LastComponent(value);
                const std::string path = o.into + "/" + (name.empty() ? std::string("upload.bin") : name);
                try {
                    host.Upload(value, &got);
                } catch (const Stop&) {
                    models::WriteWholeFile(path, got);
                    throw;
                }
                if (!models::WriteWholeFile(path, got)) throw Stop{models::kExitFailed, "cannot write " + path};
            }
            host.Reset();
        }
        line.Write(o.endText);
    } catch (const Stop& s) {
        models::Note("bplus_host: %s", s.why.c_str());
        code = s.code;
        // Text ends the terminal's run whichever way the transfer went.
        line.Write(o.endText);
    }
    line.Drain();
    usleep(200000);
    return code;
}
