/*
 * Plays the far end of XMODEM and YMODEM transfers, as a sender or a receiver, with faults that a
 * test can order by block number. Both are driven by OnBytes: arriving bytes move a small state
 * machine, whose answers go back through the virtual line after a set latency. Neither has a
 * timer, so after a silence the side under test must make the next move. MakeBlock serves both, to
 * build the sender's blocks and to rebuild a received block for comparison. Sets of block numbers
 * already hit make the one-time faults strike once, so a retry can succeed.
 */
#include "tests/transfer/xy_peers.h"

#include <cstdio>

namespace xfertest {
namespace {

constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, SUB = 0x1A;

// Bit by bit, as the protocol describes it: the engine's tables are checked against this.
uint16_t SlowCrc16(std::string_view data) {
    // Starts at zero and takes the high bit first. The single byte 0x01 becomes 0x0100, seven
    // shifts make it 0x8000, and the eighth drops the top bit and leaves 0x1021.
    uint16_t crc = 0;
    for (unsigned char byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

}  // namespace

// Size 0 picks the block size from the data: up to 128 bytes give 128, more give 1024. Longer data
// is cut to the size, shorter data is filled with SUB. The number wraps at 256, so block 257
// carries 1 and its complement 254.
std::string MakeBlock(int number, std::string_view data, bool crc, int size) {
    if (size == 0) size = data.size() > 128 ? 1024 : 128;
    std::string payload(data.substr(0, static_cast<std::size_t>(size)));
    payload.resize(static_cast<std::size_t>(size), SUB);
    std::string block;
    block += size == 128 ? SOH : STX;
    block += static_cast<char>(number & 0xFF);
    block += static_cast<char>(255 - (number & 0xFF));
    block += payload;
    // The check covers the payload with its fill, but not the three leading bytes. The CRC goes
    // high byte first. The plain sum keeps its low 8 bits: "A" in a 128-byte block gives 65 + 127
    // * 26 = 3367, sent as 0x27.
    if (crc) {
        const uint16_t c = SlowCrc16(payload);
        block += static_cast<char>(c >> 8);
        block += static_cast<char>(c & 0xFF);
    } else {
        unsigned sum = 0;
        for (unsigned char b : payload) sum += b;
        block += static_cast<char>(sum & 0xFF);
    }
    return block;
}

// The NUL ends the name and starts the text: "a.bin" with "5" gives 7 bytes.
std::string MakeHeaderData(std::string_view name, std::string_view text) {
    std::string h(name);
    h += '\0';
    h += text;
    return h;
}

// --- sender --------------------------------------------------------------------------------------

XSender::XSender(std::vector<PeerFile> files, Options options) : files_(std::move(files)), options_(options) {
    if (options_.useStx) options_.blockSize = 1024;
}

// Rounds up, so 1000 bytes in blocks of 128 make 8, and an empty file makes 0. The file index must
// still be in range.
int XSender::BlockCount() const {
    const std::size_t size = files_[file_].data.size();
    const std::size_t bs = static_cast<std::size_t>(options_.blockSize);
    return static_cast<int>((size + bs - 1) / bs);
}

void XSender::OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char b = static_cast<char>(data[i]);
        // Two CANs in a row stop the sender, even when they come in separate calls. A single one
        // is swallowed and never reaches the phases below.
        if (b == CAN) {
            if (lastCan_) {
                cancelledByReceiver_ = true;
                phase_ = kStopped;
            }
            lastCan_ = true;
            continue;
        }
        lastCan_ = false;
        switch (phase_) {
            case kWaitStart:
                // The start byte settles the mode anew for each file: NAK asks for checksums, 'C'
                // for CRC, and 'G' for CRC with blocks streamed without waiting for ACKs.
                if (b == 'C' || b == NAK || b == 'G') {
                    requests_ += b;
                    crc_ = b != NAK;
                    stream_ = b == 'G';
                    StartFile(line);
                }
                break;
            case kHeaderSent:
                // When streaming, another 'G' takes the place of the ACK. Otherwise the ACK only
                // leads to kWaitData, and a second request starts the data.
                if (stream_ ? b == 'G' : b == ACK) {
                    if (stream_) {
                        StartData(line);
                    } else {
                        phase_ = kWaitData;
                    }
                } else if (b == NAK || b == 'C') {
                    SendHeader(line);
                }
                break;
            case kWaitData:
                if (b == 'C' || b == NAK || b == 'G') StartData(line);
                break;
            case kBlockSent:
                if (b == ACK) {
                    ++acks_;
                    // Sends the accepted block again, as if its ACK was lost. The block number
                    // moves on only with the next ACK.
                    if (options_.repeatOnce.count(block_) && !repeatDone_.count(block_)) {
                        repeatDone_.insert(block_);
                        SendCurrent(line);
                        break;
                    }
                    ++block_;
                    if (block_ > BlockCount()) {
                        SendEot(line);
                    } else {
                        SendCurrent(line);
                    }
                } else if (b == NAK || b == 'C') {
                    // A receiver still waiting for its first block asks again with its start byte.
                    ++naks_;
                    SendCurrent(line);
                }
                break;
            case kEotSent:
                // With eotRepeats at 2, the first two ACKs each bring another EOT and the third
                // one finishes the file.
                if (b == ACK && lostEotAcks_ < options_.eotRepeats) {
                    // As if the ACK was lost: the EOT again, a while later.
                    ++lostEotAcks_;
                    line.Deliver(100, std::string(1, EOT));
                } else if (b == ACK) {
                    lostEotAcks_ = 0;
                    ++file_;
                    // After the last file, batchEnd leads to one more start request, which
                    // StartFile answers with the empty header.
                    if (options_.ymodem && (file_ < files_.size() || options_.batchEnd)) {
                        phase_ = kWaitStart;
                    } else {
                        phase_ = kDone;
                    }
                } else if (b == NAK) {
                    SendEot(line);
                }
                break;
            case kEndSent:
                if (b == ACK) phase_ = kDone;
                break;
            case kDone:
            case kStopped:
                break;
        }
    }
}

void XSender::StartFile(VirtualLine& line) {
    if (!options_.ymodem) {
        StartData(line);
        return;
    }
    if (file_ >= files_.size()) {
        // A header block of NULs has an empty name, which ends the batch. A streaming sender does
        // not wait for its ACK.
        line.Deliver(options_.latencyMs, MakeBlock(0, std::string(128, '\0'), crc_, 128));
        phase_ = stream_ ? kDone : kEndSent;
        return;
    }
    SendHeader(line);
}

void XSender::SendHeader(VirtualLine& line) {
    const PeerFile& f = files_[file_];
    const std::string text = f.headerText ? *f.headerText : std::to_string(f.data.size());
    const std::string header = MakeHeaderData(f.name, text);
    line.Deliver(options_.latencyMs, MakeBlock(0, header, crc_, header.size() < 128 ? 128 : 1024));
    phase_ = kHeaderSent;
}

void XSender::StartData(VirtualLine& line) {
    // Data blocks count from 1, because number 0 belongs to the header. An empty file goes
    // straight to its EOT.
    block_ = 1;
    if (BlockCount() == 0) {
        SendEot(line);
        return;
    }
    if (stream_) {
        for (; block_ <= BlockCount(); ++block_) SendCurrent(line);
        SendEot(line);
        return;
    }
    SendCurrent(line);
}

// Faults go by the full block number, not the wrapped one, so block 257 is not mistaken for block
// 1.
void XSender::SendCurrent(VirtualLine& line) {
    if (block_ == options_.silentAt) {
        phase_ = kStopped;
        return;
    }
    if (block_ == options_.cancelAt) {
        line.Deliver(options_.latencyMs, std::string(2, CAN));
        phase_ = kStopped;
        return;
    }
    if (block_ == options_.loneCanAt) line.Deliver(options_.latencyMs, std::string(1, CAN));
    const std::string& data = files_[file_].data;
    const std::size_t bs = static_cast<std::size_t>(options_.blockSize);
    const std::size_t offset = static_cast<std::size_t>(block_ - 1) * bs;
    std::string block =
        MakeBlock(block_, std::string_view(data).substr(offset, bs), crc_, options_.blockSize);
    if (options_.corruptOnce.count(block_) && !corruptDone_.count(block_)) {
        corruptDone_.insert(block_);
        // Flips a bit in the first payload byte after the check was computed, so the check no
        // longer fits.
        block[3] ^= 0x40;
    }
    if (options_.garbleOnce.count(block_) && !garbleDone_.count(block_)) {
        garbleDone_.insert(block_);
        // Spoils the complement of the block number only. The check still fits, so just a receiver
        // that compares the two number bytes notices.
        block[2] ^= 0x01;
    }
    ++blocksSent_;
    line.Deliver(options_.latencyMs, block);
    if (!stream_) phase_ = kBlockSent;
}

void XSender::SendEot(VirtualLine& line) {
    line.Deliver(options_.latencyMs, std::string(1, EOT) + options_.afterEot);
    phase_ = kEotSent;
}

// --- receiver ------------------------------------------------------------------------------------

void XReceiver::Start(VirtualLine& line) {
    expectHeader_ = options_.ymodem;
    for (int i = 0; i < options_.requestsAtStart; ++i)
        Answer(line, std::string(1, static_cast<char>(options_.request)));
}

void XReceiver::Answer(VirtualLine& line, std::string_view bytes) {
    line.Deliver(options_.latencyMs, bytes);
}

// Input is kept between calls until a block is complete, for example 3 + 128 + 2 = 133 bytes with
// CRC or 132 with a checksum.
void XReceiver::OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) {
    in_.append(reinterpret_cast<const char*>(data), size);
    const bool crc = options_.request != NAK;
    for (;;) {
        if (in_.empty()) return;
        const char first = in_[0];
        if (first == SOH || first == STX) {
            const std::size_t blockSize = first == SOH ? 128 : 1024;
            const std::size_t total = 3 + blockSize + (crc ? 2 : 1);
            if (in_.size() < total) return;
            const std::string block = in_.substr(0, total);
            in_.erase(0, total);
            const int number = static_cast<unsigned char>(block[1]);
            const std::string payload = block.substr(3, blockSize);
            // Rebuilding the block from its own number and payload tests the complement and the
            // check in one comparison.
            if (block != MakeBlock(number, payload, crc, static_cast<int>(blockSize)) ||
                (static_cast<unsigned char>(block[1]) + static_cast<unsigned char>(block[2])) != 255) {
                ++bad_;
                Answer(line, std::string(1, NAK));
                continue;
            }
            OnBlock(line, number, payload, first == STX);
        } else if (first == EOT) {
            in_.erase(0, 1);
            OnEot(line);
        } else {
            // Drops one byte at a time until a block start or an EOT comes first. CAN is skipped
            // like the rest.
            in_.erase(0, 1);
        }
    }
}

void XReceiver::OnBlock(VirtualLine& line, int number, const std::string& data, bool stx) {
    const bool stream = options_.request == 'G';
    if (expectHeader_) {
        // Gets no answer, so the sender has to repeat by its own time-out.
        if (number != 0) {
            ++bad_;
            return;
        }
        if (data[0] == '\0') {
            batchEnded_ = true;
            if (!stream) Answer(line, std::string(1, ACK));
            return;
        }
        current_ = ReceivedByPeer{};
        current_.header = data;
        expectHeader_ = false;
        expected_ = 1;
        eotsThisFile_ = 0;
        if (!stream) Answer(line, std::string(1, ACK));
        Answer(line, std::string(1, static_cast<char>(options_.request)));
        return;
    }
    // A repeated block is acknowledged but not stored, so the sender can move on. While block 1 is
    // expected, this also catches a repeated header, number 0.
    if (number == ((expected_ - 1) & 0xFF)) {
        ++duplicates_;
        if (!stream) Answer(line, std::string(1, ACK));
        return;
    }
    if (number != (expected_ & 0xFF)) {
        ++bad_;
        return;
    }
    if (expected_ == options_.cancelAt) {
        Answer(line, std::string(2, CAN));
        return;
    }
    // The expected number stays put, so every repeat of this block is refused again.
    if (expected_ == options_.nakAlways) {
        Answer(line, std::string(1, NAK));
        return;
    }
    if (options_.nakOnce.count(expected_) && !nakDone_.count(expected_)) {
        nakDone_.insert(expected_);
        Answer(line, std::string(1, NAK));
        return;
    }
    if (options_.ignoreOnce.count(expected_) && !ignoreDone_.count(expected_)) {
        ignoreDone_.insert(expected_);
        return;
    }
    kinds_ += stx ? 'K' : 'S';
    blockTimes_.push_back(line.Now());
    // The payload is stored with its fill, and the size in the header is not applied.
    current_.data += data;
    current_.blockSizes.push_back(static_cast<int>(data.size()));
    ++expected_;
    if (!stream) Answer(line, std::string(1, ACK));
}

void XReceiver::OnEot(VirtualLine& line) {
    ++eots_;
    ++eotsThisFile_;
    // A negative eotIgnore ignores every EOT. This comes before the NAK below, which therefore
    // needs an eotIgnore of 0 to see the first EOT.
    if (options_.eotIgnore < 0 || eotsThisFile_ <= options_.eotIgnore) return;
    if (options_.nakFirstEot && eotsThisFile_ == 1) {
        Answer(line, std::string(1, NAK));
        return;
    }
    // The file was already stored by the first accepted EOT, so a repeat is only acknowledged and
    // adds no second entry.
    if (expectHeader_ && options_.ymodem) {
        // A repeated EOT after the file was done.
        Answer(line, std::string(1, ACK));
        return;
    }
    Answer(line, std::string(1, ACK));
    files_.push_back(current_);
    current_ = ReceivedByPeer{};
    expected_ = 1;
    if (options_.ymodem) {
        expectHeader_ = true;
        Answer(line, std::string(1, static_cast<char>(options_.request)));
    }
}

}  // namespace xfertest
