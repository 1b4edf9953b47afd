// A scripted B Plus host for the virtual line, written from the protocol with its own packet coder and
// checks: it sends its packets one at a time and waits for each acknowledgement, acknowledges ours,
// and can damage or repeat its own packets on the way.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/transfer/virtual_line.h"

namespace xfertest {

// CRC-16 with polynomial 0x1021, high bit first; the caller supplies the start value. From 0, byte
// 0x01 becomes 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
inline uint16_t HostCrc(uint16_t crc, uint8_t byte) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// Rotates the sum left by one bit, adds the byte and folds the carry back in. 0xFF with 0x01 gives
// 0xFF + 1 = 0x100, folded to 0x01. The largest sum is 510, so one fold is enough.
inline uint8_t HostSum(uint8_t sum, uint8_t byte) {
    int s = ((sum & 0x80) ? 1 : 0) + ((sum << 1) & 0xFF) + byte;
    if (s > 255) s = (s - 256) + 1;
    return static_cast<uint8_t>(s);
}

// The host's packet on the wire: every control character and 0x80-0x9F quoted.
inline std::string HostPacket(int seq, const std::string& data, bool crc) {
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape.
    std::string w = "\x10" "B";
    const char s = static_cast<char>('0' + seq);
    w += s;
    uint16_t check = crc ? 0xFFFF : 0;
    // The check runs over unquoted values: the sequence digit, the data and ETX. The leading DLE
    // "B" and the quoting bytes are not in it.
    auto add = [&](uint8_t b) { check = crc ? HostCrc(check, b) : HostSum(static_cast<uint8_t>(check), b); };
    auto put = [&](uint8_t b) {
        // 0x03 goes out as DLE 0x43, and 0x91 in the branch below as DLE 0x71. Unquote reverses
        // both.
        if (b < 0x20) {
            w += '\x10';
            w += static_cast<char>(b + 0x40);
        } else if (b >= 0x80 && b < 0xA0) {
            w += '\x10';
            w += static_cast<char>(b - 0x20);
        } else {
            w += static_cast<char>(b);
        }
    };
    add(static_cast<uint8_t>(s));
    for (char ch : data) {
        add(static_cast<uint8_t>(ch));
        put(static_cast<uint8_t>(ch));
    }
    // This ETX is bare and so marks the end; one inside the data has been quoted by put.
    w += '\x03';
    add(0x03);
    // The high byte goes first. Check bytes can take control values too, so they are quoted like
    // data.
    if (crc) put(static_cast<uint8_t>(check >> 8));
    put(static_cast<uint8_t>(check));
    return w;
}

// The host's "+" packet: windows, block size, check method, and the rest as given.
inline std::string HostParams(int window, int blocks, bool crc, int downloadResume, bool withSet) {
    std::string p = "+";
    p += static_cast<char>(window);
    p += static_cast<char>(window);
    p += static_cast<char>(blocks);
    p += static_cast<char>(crc ? 1 : 0);
    // Zero bytes are appended as characters, since a string literal holding just a zero would
    // append nothing.
    p += '\0';  // quoting level
    p += '\0';
    // The short form is 7 bytes. The long one is 18, with the quote set at 7 to 14 and the
    // download resume value at 15.
    if (!withSet) return p;
    p += std::string(8, '\0');
    p += static_cast<char>(downloadResume);
    p += '\0';
    p += '\1';
    return p;
}

// Two halves share one sequence number: Next, Transmit and Acked play the script, while Take,
// CheckByte and Accept read our packets. The line is held by reference and must outlive the host.
class BHost final : public Peer {
  public:
    // kSend waits for its acknowledgement; kAnswered is answered by our next packet instead (the "+"
    // packet, a download request answered by "Tr"), which kExpect takes; kCollect takes our data
    // packets up to "TC".
    enum Kind { kSend, kAnswered, kExpect, kCollect, kRaw };
    struct Step {
        Kind kind;
        std::string data;
    };
    struct Options {
        bool crc = true;
        int latencyMs = 1;
        std::set<int> corruptOnce;  // steps whose first sending is damaged
        // Works for kSend steps alone, because Acked is what reads it.
        std::set<int> repeatOnce;   // steps sent once more after their acknowledgement
        std::set<int> ackLostOnce;  // our packets (counted from 1) whose first acknowledgement is lost
    };

    BHost(VirtualLine& line, std::vector<Step> steps, Options o) : line_(line), steps_(std::move(steps)), o_(o) {}

    // The first step goes out: with `autoStart` its DLE "B" is taken to be consumed already.
    void Start(bool autoStart = false) {
        skipLead_ = autoStart;
        Next();
    }

    void OnBytes(VirtualLine&, const uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) Take(data[i]);
    }

    bool Done() const { return cur_ >= steps_.size(); }
    const std::string& Collected() const { return collected_; }
    // Our packets as the host accepted them, and the host's view of what we sent besides.
    const std::vector<std::string>& Received() const { return received_; }
    std::vector<std::string> Failures() const {
        std::vector<std::string> f;
        for (const std::string& p : received_)
            if (!p.empty() && p[0] == 'F') f.push_back(p);
        return f;
    }
    int Naks() const { return naks_; }
    int Resends() const { return resends_; }
    int Enqs() const { return enqs_; }

  private:
    // Runs the script until a step has to wait. kRaw and kAnswered move straight on; kSend,
    // kExpect and kCollect return and are resumed by Acked or Accept.
    void Next() {
        while (cur_ < steps_.size()) {
            Step& s = steps_[cur_];
            if (s.kind == kRaw) {
                line_.Deliver(o_.latencyMs, s.data);
                ++cur_;
                continue;
            }
            if (s.kind == kSend || s.kind == kAnswered) {
                seq_ = (seq_ + 1) % 10;
                pendingSeq_ = seq_;
                pendingStep_ = cur_;
                Transmit(true);
                // cur_ moves on to the step that takes the reply, while pendingSeq_ and
                // pendingStep_ keep this packet ready to be sent again on a NAK.
                if (s.kind == kAnswered) {
                    ++cur_;
                    continue;
                }
            }
            return;
        }
    }

    void Transmit(bool first) {
        std::string w = HostPacket(pendingSeq_, steps_[pendingStep_].data, crc_);
        // One bit in the middle of the packet is flipped, on the first sending only, so the repeat
        // after a NAK arrives intact.
        if (first && o_.corruptOnce.count(static_cast<int>(pendingStep_)) != 0) w[w.size() / 2] ^= 0x01;
        if (skipLead_) {
            w.erase(0, 2);
            skipLead_ = false;
        }
        if (!first) ++resends_;
        line_.Deliver(o_.latencyMs, w);
    }

    // Clearing pendingSeq_ first keeps a late NAK from sending this packet again. The deliberate
    // repeat must go out before Next moves seq_ on; its second acknowledgement then carries an old
    // number and is ignored.
    void Acked() {
        pendingSeq_ = -1;
        if (o_.repeatOnce.count(static_cast<int>(cur_)) != 0) {
            o_.repeatOnce.erase(static_cast<int>(cur_));
            line_.Deliver(o_.latencyMs, HostPacket(seq_, steps_[cur_].data, crc_));
        }
        ++cur_;
        Next();
    }

    void Ack() {
        std::string a = "\x10";
        a += static_cast<char>('0' + seq_);
        line_.Deliver(o_.latencyMs, a);
    }

    void Accept(int seq, const std::string& data) {
        const bool failure = !data.empty() && data[0] == 'F';
        // The number accepted last means our packet came twice: it is acknowledged again but not
        // recorded. Before anything has been received there can be no repeat, so the case falls
        // through to the order check.
        if (seq == seq_ && !received_.empty() && !failure) {
            Ack();
            return;
        }
        // Numbers run 0 to 9, so after 9 the next must be 0. Failure packets are taken whatever
        // their number.
        if (seq != (seq_ + 1) % 10 && !failure) {
            line_.Deliver(o_.latencyMs, "\x15");
            return;
        }
        seq_ = seq;
        received_.push_back(data);
        // The packet counts as received even when its acknowledgement is withheld, so our repeat
        // ends in the branch above and is not collected twice.
        if (o_.ackLostOnce.count(static_cast<int>(received_.size())) == 0) Ack();
        if (cur_ >= steps_.size()) return;
        Step& s = steps_[cur_];
        if (s.kind == kExpect) {
            pendingSeq_ = -1;
            // CRC starts only after both "+" packets, and if both sides ask for it. It must be set
            // before Next, which encodes the following packet.
            if (!data.empty() && data[0] == '+') crc_ = o_.crc && data.size() > 4 && data[4] != 0;
            ++cur_;
            Next();
        } else if (s.kind == kCollect) {
            // Other packets arriving during the upload are acknowledged but add nothing to the
            // collected data.
            if (!data.empty() && data[0] == 'N') {
                collected_ += data.substr(1);
            } else if (data == "TC") {
                ++cur_;
                Next();
            }
        }
    }

    void Take(uint8_t b) {
        switch (state_) {
            case kIdle:
                if (b == 0x10) {
                    state_ = kDle;
                } else if (b == 0x15) {
                    ++naks_;
                    if (pendingSeq_ >= 0) Transmit(false);
                } else if (b == 0x05) {
                    ++enqs_;
                    Ack();
                }
                return;
            case kDle:
                state_ = kIdle;
                if (b >= '0' && b <= '9') {
                    // An acknowledgement moves the script only for a kSend step; a kAnswered one
                    // waits for our packet instead.
                    if (b - '0' == pendingSeq_ && cur_ < steps_.size() && steps_[cur_].kind == kSend) Acked();
                } else if (b == 'B') {
                    state_ = kSeq;
                }
                return;
            case kSeq:
                inSeq_ = b - '0';
                inData_.clear();
                inCheck_ = crc_ ? 0xFFFF : 0;
                Sum(b);
                state_ = kData;
                return;
            case kData:
                if (b == 0x10) {
                    state_ = kDataQuoted;
                } else if (b == 0x03) {
                    Sum(0x03);
                    checkBytes_ = 0;
                    gotCheck_ = 0;
                    state_ = kCheck;
                } else {
                    inData_ += static_cast<char>(b);
                    Sum(b);
                }
                return;
            case kDataQuoted: {
                const uint8_t v = Unquote(b);
                inData_ += static_cast<char>(v);
                Sum(v);
                state_ = kData;
                return;
            }
            case kCheck:
                if (b == 0x10) {
                    state_ = kCheckQuoted;
                    return;
                }
                CheckByte(b);
                return;
            case kCheckQuoted:
                state_ = kCheck;
                CheckByte(Unquote(b));
                return;
        }
    }

    // Values from 0x60 up belong to the high range: 0x71 + 0x80 = 0xF1, masked to 0x91. Lower ones
    // just lose their upper bits: 0x43 becomes 0x03.
    static uint8_t Unquote(uint8_t c) { return static_cast<uint8_t>((c >= 0x60 ? c + 0x80 : c) & 0x9F); }
    void Sum(uint8_t b) {
        inCheck_ = crc_ ? HostCrc(inCheck_, b) : HostSum(static_cast<uint8_t>(inCheck_), b);
    }
    void CheckByte(uint8_t b) {
        gotCheck_ = static_cast<uint16_t>((gotCheck_ << 8) | b);
        // Two bytes make a CRC, high one first, and one makes a checksum. A mismatch is answered
        // with NAK and the packet never reaches Accept.
        if (++checkBytes_ < (crc_ ? 2 : 1)) return;
        state_ = kIdle;
        if (gotCheck_ != inCheck_) {
            line_.Deliver(o_.latencyMs, "\x15");
            return;
        }
        Accept(inSeq_, inData_);
    }

    enum State { kIdle, kDle, kSeq, kData, kDataQuoted, kCheck, kCheckQuoted };
    VirtualLine& line_;
    std::vector<Step> steps_;
    Options o_;
    std::size_t cur_ = 0;
    // Last number used in either direction; it starts at 0, so the first packet is number 1.
    int seq_ = 0;
    int pendingSeq_ = -1;
    // False until the "+" packets are exchanged, so those carry the one-byte checksum.
    bool crc_ = false;
    std::size_t pendingStep_ = 0;
    bool skipLead_ = false;
    State state_ = kIdle;
    int inSeq_ = 0;
    std::string inData_;
    uint16_t inCheck_ = 0;
    uint16_t gotCheck_ = 0;
    int checkBytes_ = 0;
    std::string collected_;
    std::vector<std::string> received_;
    int naks_ = 0;
    int resends_ = 0;
    int enqs_ = 0;
};

}  // namespace xfertest
