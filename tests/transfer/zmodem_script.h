// ZMODEM as the tests speak it, written from the protocol and not from the engine: frames built byte
// by byte (bitwise CRCs, no tables), a parser of what the engine writes, and two scripted peers for
// the virtual line, a sender for our receiver and a receiver for our sender.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/transfer/virtual_line.h"

namespace zmtest {

inline uint16_t Crc16(const std::string& s) {
    uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

inline uint32_t Crc32(const std::string& s) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline std::string Pos(uint32_t p) {
    return std::string{static_cast<char>(p), static_cast<char>(p >> 8), static_cast<char>(p >> 16),
                       static_cast<char>(p >> 24)};
}
inline uint32_t PosOf(const std::string& d) {
    return static_cast<uint8_t>(d[0]) | static_cast<uint8_t>(d[1]) << 8 | static_cast<uint8_t>(d[2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[3])) << 24;
}

inline std::string Escape(const std::string& s, bool all) {
    std::string out;
    for (unsigned char c : s) {
        const unsigned low = c & 0x7F;
        if (low == 0x0D || low == 0x10 || low == 0x11 || low == 0x13 || c == 0x18 ||
            (all && (c & 0x60) == 0)) {
            out += '\x18';
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "**", ZDLE, "B", hex of type, data and CRC, then the line end given.
inline std::string HexHeader(int type, const std::string& data, const std::string& lineEnd = "\r\x8a\x11",
                             bool upper = false) {
    std::string body = std::string(1, static_cast<char>(type)) + data;
    const uint16_t crc = Crc16(body);
    body += static_cast<char>(crc >> 8);
    body += static_cast<char>(crc);
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out =
        "**\x18"
        "B";
    for (unsigned char c : body) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + lineEnd;
}

inline std::string BinHeader(int type, const std::string& data, bool crc32, bool escapeAll = false) {
    std::string body = std::string(1, static_cast<char>(type)) + data;
    if (crc32) {
        const uint32_t crc = Crc32(body);
        body += Pos(crc);
    } else {
        const uint16_t crc = Crc16(body);
        body += static_cast<char>(crc >> 8);
        body += static_cast<char>(crc);
    }
    return std::string("*\x18") + (crc32 ? "C" : "A") + Escape(body, escapeAll);
}

inline std::string Subpacket(const std::string& data, char end, bool crc32, bool escapeAll = false) {
    std::string check;
    if (crc32) {
        check = Pos(Crc32(data + end));
    } else {
        const uint16_t crc = Crc16(data + end);
        check = {static_cast<char>(crc >> 8), static_cast<char>(crc)};
    }
    std::string out = Escape(data, escapeAll) + "\x18" + end + Escape(check, escapeAll);
    if (end == 'k') out += '\x11';
    return out;
}

// What the engine wrote, taken apart.
struct Frame {
    bool header = false;  // else a subpacket
    char format = 0;      // 'A', 'B', 'C'
    int type = -1;
    std::string data;  // header: four bytes; subpacket: its data
    char end = 0;      // subpacket's frame end
    bool good = true;  // CRC right
};

class WireParser {
  public:
    // Feeds bytes; each complete frame goes to `onFrame`. Other bytes (the "OO", cancel) to `raw`.
    std::function<void(const Frame&)> onFrame;
    std::string raw;

    void Feed(const uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Byte(p[i]);
    }

  private:
    enum State { kIdle, kPad, kPadZdle, kHex, kHexEnd, kBin, kSub, kSubCrc };
    void Byte(uint8_t b) {
        switch (state_) {
            case kIdle:
                if (b == '*')
                    state_ = kPad;
                else
                    raw += static_cast<char>(b);
                return;
            case kPad:
                if (b == '*') return;
                state_ = b == 0x18 ? kPadZdle : kIdle;
                return;
            case kPadZdle:
                format_ = static_cast<char>(b);
                acc_.clear();
                escaped_ = false;
                state_ = b == 'B' ? kHex : (b == 'A' || b == 'C') ? kBin : kIdle;
                return;
            case kHex:
                acc_ += static_cast<char>(b);
                if (acc_.size() == 14) {
                    std::string body;
                    for (int i = 0; i < 14; i += 2)
                        body += static_cast<char>(std::stoi(acc_.substr(i, 2), nullptr, 16));
                    Emit(body, Crc16(body) == 0);
                    state_ = kHexEnd;
                }
                return;
            case kHexEnd:
                if (b == '\r' || b == '\n' || b == 0x11 || b == 0x8a || b == 0x8d) return;
                state_ = kIdle;
                Byte(b);
                return;
            default:
                break;
        }
        // Escaped states.
        if (!escaped_ && b == 0x18) {
            escaped_ = true;
            return;
        }
        bool frameEnd = false;
        if (escaped_) {
            escaped_ = false;
            if (b >= 'h' && b <= 'k')
                frameEnd = true;
            else if (b == 'l')
                b = 0x7F;
            else if (b == 'm')
                b = 0xFF;
            else
                b ^= 0x40;
        } else if ((b & 0x7F) == 0x11 || (b & 0x7F) == 0x13) {
            return;
        }
        if (state_ == kBin) {
            acc_ += static_cast<char>(b);
            const std::size_t need = format_ == 'C' ? 9 : 7;
            if (acc_.size() == need) {
                const bool good =
                    format_ == 'C' ? Crc32(acc_.substr(0, 5)) == PosOf(acc_.substr(5)) : Crc16(acc_) == 0;
                Emit(acc_, good);
                const int type = static_cast<uint8_t>(acc_[0]);
                crc32_ = format_ == 'C';
                state_ = (type == 2 || type == 4 || type == 10) ? kSub : kIdle;
                acc_.clear();
            }
            return;
        }
        if (state_ == kSub) {
            if (frameEnd) {
                end_ = static_cast<char>(b);
                check_.clear();
                state_ = kSubCrc;
            } else {
                acc_ += static_cast<char>(b);
            }
            return;
        }
        if (state_ == kSubCrc) {
            check_ += static_cast<char>(b);
            if (check_.size() == (crc32_ ? 4u : 2u)) {
                Frame f;
                f.data = acc_;
                f.end = end_;
                f.good = crc32_ ? Crc32(acc_ + end_) == PosOf(check_) : Crc16(acc_ + end_ + check_) == 0;
                if (onFrame) onFrame(f);
                acc_.clear();
                state_ = (end_ == 'i' || end_ == 'j') ? kSub : kIdle;
            }
        }
    }
    void Emit(const std::string& body, bool good) {
        Frame f;
        f.header = true;
        f.format = format_;
        f.type = static_cast<uint8_t>(body[0]);
        f.data = body.substr(1, 4);
        f.good = good;
        if (onFrame) onFrame(f);
    }
    State state_ = kIdle;
    char format_ = 0;
    std::string acc_, check_;
    bool escaped_ = false;
    bool crc32_ = false;
    char end_ = 0;
};

// A receiver for our sender: answers as the protocol says, and keeps what it got.
class ScriptReceiver final : public xfertest::Peer {
  public:
    struct Options {
        uint8_t flags = 0x23;     // ZF0 of ZRINIT: full duplex, overlapped I/O, CRC-32
        uint16_t window = 0;      // ZP0/ZP1 of ZRINIT
        uint64_t startAt = 0;     // ZRPOS after ZFILE (its low 32 bits)
        bool skip = false;        // ZSKIP instead
        int64_t rposWhenAt = -1;  // once the data reach this offset: ZRPOS to rposTo
        uint64_t rposTo = 0;
        int64_t rposAfterEof = -1;  // the first ZEOF is answered by ZRPOS to this offset
    };
    explicit ScriptReceiver(Options o) : o_(o) {
        parser_.onFrame = [this](const Frame& f) { OnFrame(f); };
    }
    void Start(xfertest::VirtualLine& line) { line_ = &line; }
    void OnBytes(xfertest::VirtualLine& line, const uint8_t* data, std::size_t size) override {
        line_ = &line;
        wire.append(reinterpret_cast<const char*>(data), size);
        parser_.Feed(data, size);
    }

    std::vector<Frame> frames;         // everything the engine sent, in order
    std::string info;                  // the ZFILE information of the last file
    std::map<int, std::string> files;  // by file index: the data received at their offsets
    std::string wire;
    std::vector<uint32_t> zdata, zeof;  // the positions of every ZDATA and ZEOF
    bool finished = false;              // ZFIN answered

    const std::string& Over() const { return parser_.raw; }

  private:
    void Say(const std::string& s) { line_->Deliver(1, s); }
    void OnFrame(const Frame& f) {
        frames.push_back(f);
        if (!f.good) return;
        if (!f.header) {
            if (awaitingInfo_) {
                info = f.data;
                awaitingInfo_ = false;
                ++file_;
                position_ = o_.startAt;
                Say(o_.skip ? HexHeader(5, Pos(0)) : HexHeader(9, Pos(static_cast<uint32_t>(o_.startAt))));
                return;
            }
            if (!inData_) return;
            // Kept from the first offset asked for: a file of many GiB is held by its tail only.
            std::string& d = files[file_];
            const std::size_t at = static_cast<std::size_t>(position_ - o_.startAt);
            if (d.size() < at) d.resize(at);
            d.replace(at, f.data.size(), f.data);
            position_ += f.data.size();
            if (o_.rposWhenAt >= 0 && position_ >= static_cast<uint64_t>(o_.rposWhenAt)) {
                o_.rposWhenAt = -1;
                inData_ = false;
                position_ = o_.rposTo;
                Say(HexHeader(9, Pos(static_cast<uint32_t>(o_.rposTo))));
                return;
            }
            if (f.end == 'j' || f.end == 'k')
                Say(HexHeader(3, Pos(static_cast<uint32_t>(position_)), "\r\x8a"));
            if (f.end == 'h' || f.end == 'k') inData_ = false;
            return;
        }
        switch (f.type) {
            case 0:  // ZRQINIT
                Say(HexHeader(1, std::string{static_cast<char>(o_.window), static_cast<char>(o_.window >> 8),
                                             0, static_cast<char>(o_.flags)}));
                break;
            case 4:  // ZFILE
                awaitingInfo_ = true;
                break;
            case 10:  // ZDATA
                inData_ = PosOf(f.data) == static_cast<uint32_t>(position_);
                zdata.push_back(PosOf(f.data));
                break;
            case 11:  // ZEOF
                zeof.push_back(PosOf(f.data));
                if (o_.rposAfterEof >= 0) {
                    position_ = static_cast<uint64_t>(o_.rposAfterEof);
                    o_.rposAfterEof = -1;
                    Say(HexHeader(9, Pos(static_cast<uint32_t>(position_))));
                } else {
                    Say(HexHeader(1, std::string{0, 0, 0, static_cast<char>(o_.flags)}));
                }
                break;
            case 8:  // ZFIN
                finished = true;
                Say(HexHeader(8, Pos(0), "\r\x8a"));
                break;
            default:
                break;
        }
    }
    Options o_;
    WireParser parser_;
    xfertest::VirtualLine* line_ = nullptr;
    bool awaitingInfo_ = false;
    bool inData_ = false;
    int file_ = -1;
    uint64_t position_ = 0;
};

// A sender for our receiver: one file (or a batch), each sent from wherever the receiver asks, or
// passed over when the receiver answers ZSKIP.
class ScriptSender final : public xfertest::Peer {
  public:
    struct Offer {
        std::string info;  // the ZFILE information as sent
        std::string data;
    };
    struct Options {
        std::string info;  // the ZFILE information as sent
        std::string data;
        bool crc32 = true;
        std::string lineEnd = "\r\x8a\x11";
        bool upperHex = false;       // the hex headers with capital digits
        int corruptOnce = -1;        // this subpacket (0-based) goes out once with a wrong CRC
        bool staleEofFirst = false;  // a ZEOF at a wrong position comes before the data
        std::vector<Offer> then;     // further files of the batch, offered in turn
        std::string over = "OO";     // what follows the receiver's ZFIN
        bool finOnce = false;        // a ZRINIT after the first ZFIN gets no other (one that crossed it)
    };
    explicit ScriptSender(Options o) : o_(std::move(o)) {
        parser_.onFrame = [this](const Frame& f) { OnFrame(f); };
    }
    void Start(xfertest::VirtualLine& line) {
        line_ = &line;
        line.Deliver(0, "rz\r" + HexHeader(0, Pos(0), o_.lineEnd, o_.upperHex));
    }
    void OnBytes(xfertest::VirtualLine& line, const uint8_t* data, std::size_t size) override {
        line_ = &line;
        parser_.Feed(data, size);
    }

    std::vector<Frame> frames;   // what our receiver sent
    std::vector<uint32_t> rpos;  // every ZRPOS
    std::vector<int> skipped;    // the files (0-based) our receiver answered with ZSKIP
    bool over = false;           // the batch ended with ZFIN both ways

  private:
    void Say(const std::string& s) { line_->Deliver(1, s); }
    const std::string& Info() const { return file_ == 0 ? o_.info : o_.then[file_ - 1].info; }
    const std::string& Data() const { return file_ == 0 ? o_.data : o_.then[file_ - 1].data; }
    void OnFrame(const Frame& f) {
        frames.push_back(f);
        if (!f.header || !f.good) return;
        if (f.type == 1) {  // ZRINIT
            // Before the receiver has said where to start, it asks for the file; after the file's
            // ZEOF (or its ZSKIP), for the next one, or the end. Between, a ZRINIT is an old one.
            if (eofSent_ && file_ < static_cast<int>(o_.then.size())) {
                ++file_;
                started_ = false;
                eofSent_ = false;
            }
            if (!started_) {
                Say(BinHeader(4, Pos(0), o_.crc32) + Subpacket(Info(), 'k', o_.crc32));
            } else if (eofSent_ && !(o_.finOnce && finSent_)) {
                finSent_ = true;
                Say(HexHeader(8, Pos(0), o_.lineEnd, o_.upperHex));
            }
        } else if (f.type == 5) {  // ZSKIP
            // The sender goes on by itself: the next file, or the end.
            skipped.push_back(file_);
            started_ = true;
            eofSent_ = true;
            if (file_ < static_cast<int>(o_.then.size())) {
                ++file_;
                started_ = false;
                eofSent_ = false;
                Say(BinHeader(4, Pos(0), o_.crc32) + Subpacket(Info(), 'k', o_.crc32));
            } else {
                Say(HexHeader(8, Pos(0), o_.lineEnd, o_.upperHex));
            }
        } else if (f.type == 9) {  // ZRPOS
            const uint32_t at = PosOf(f.data);
            rpos.push_back(at);
            started_ = true;
            eofSent_ = true;
            const std::string& data = Data();
            std::string out;
            if (o_.staleEofFirst) {
                o_.staleEofFirst = false;
                out += BinHeader(11, Pos(at + 77), o_.crc32);
            }
            out += BinHeader(10, Pos(at), o_.crc32);
            for (std::size_t p = at; p < data.size() || p == at; p += 1024) {
                const std::string chunk = p < data.size() ? data.substr(p, 1024) : std::string();
                const bool last = p + 1024 >= data.size();
                std::string sub = Subpacket(chunk, last ? 'h' : 'i', o_.crc32);
                if (static_cast<int>(p / 1024) == o_.corruptOnce) {
                    o_.corruptOnce = -1;
                    sub[sub.size() / 2] ^= 0x01;
                }
                out += sub;
                if (last) break;
            }
            out += BinHeader(11, Pos(static_cast<uint32_t>(data.size())), o_.crc32);
            Say(out);
        } else if (f.type == 8) {  // ZFIN
            over = true;
            if (!o_.over.empty()) Say(o_.over);
        }
    }
    Options o_;
    WireParser parser_;
    xfertest::VirtualLine* line_ = nullptr;
    bool started_ = false;
    bool eofSent_ = false;
    bool finSent_ = false;
    int file_ = 0;
};

}  // namespace zmtest
