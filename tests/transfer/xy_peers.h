// Scripted XMODEM / YMODEM peers for the virtual line: a sender for our receiver and a receiver for our
// sender, each with the faults a real line has (a corrupted or repeated block, a lost answer, a
// cancel, silence). They are written from the protocol, block by block, not from the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/transfer/virtual_line.h"

namespace xfertest {

// Builds one block as a sender puts it on the wire.
std::string MakeBlock(int number, std::string_view data, bool crc, int size = 0);
// The header block 0 of YMODEM with a name and the text after its NUL.
std::string MakeHeaderData(std::string_view name, std::string_view text);

struct PeerFile {
    std::string name;
    std::string data;
    // The header's text after the name (size, time); absent: the size in decimal.
    std::optional<std::string> headerText;
};

// A sender: waits for the receiver's request, then sends (YMODEM: a header, and after its
// acknowledgement and the next request) the blocks and the EOT; YMODEM ends with the empty header.
class XSender final : public Peer {
  public:
    struct Options {
        bool ymodem = false;
        bool batchEnd = true;  // YMODEM: the empty header after the last file
        int blockSize = 128;   // 128 or 1024; the last block is padded with SUB
        int latencyMs = 1;     // how long each answer takes to arrive
        // Faults, by data block number within each file (1 = first).
        std::set<int> corruptOnce;  // the first sending has a wrong check
        std::set<int> garbleOnce;   // the first sending has a wrong complement
        std::set<int> repeatOnce;   // sent again after its ACK, as when that ACK was lost
        int cancelAt = 0;           // CAN CAN instead of this block
        int silentAt = 0;           // this block never comes
        int loneCanAt = 0;          // one CAN ahead of this block
        int eotRepeats = 0;         // the ACK of each EOT is lost this many times: the EOT comes again
        bool useStx = false;        // 1,024-byte blocks (same as blockSize 1024)
        std::string afterEot;       // bytes that follow the (last) EOT closely: the host's prompt
    };

    XSender(std::vector<PeerFile> files, Options options);

    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override;

    bool Done() const { return phase_ == kDone; }
    bool CancelledByReceiver() const { return cancelledByReceiver_; }
    int Naks() const { return naks_; }
    int Acks() const { return acks_; }
    // The requests (C, NAK, G) that started files or headers.
    const std::string& Requests() const { return requests_; }
    // Times at which blocks were sent, for the data blocks of the first file.
    int BlocksSent() const { return blocksSent_; }

  private:
    enum Phase { kWaitStart, kHeaderSent, kWaitData, kBlockSent, kEotSent, kEndSent, kDone, kStopped };
    void StartFile(VirtualLine& line);
    void SendHeader(VirtualLine& line);
    void StartData(VirtualLine& line);
    void SendCurrent(VirtualLine& line);
    void SendEot(VirtualLine& line);
    int BlockCount() const;

    std::vector<PeerFile> files_;
    Options options_;
    Phase phase_ = kWaitStart;
    bool crc_ = true;
    bool stream_ = false;
    std::size_t file_ = 0;
    int block_ = 0;
    std::set<int> corruptDone_, garbleDone_, repeatDone_;
    bool lastCan_ = false;
    bool cancelledByReceiver_ = false;
    int naks_ = 0, acks_ = 0, blocksSent_ = 0;
    int lostEotAcks_ = 0;
    std::string requests_;
};

struct ReceivedByPeer {
    std::string header;  // block 0 as it came (YMODEM)
    std::string data;    // every data block whole, padding included
    std::vector<int> blockSizes;
};

// A receiver: asks with its request character, checks and acknowledges blocks, and asks again for the
// next header after each file (YMODEM).
class XReceiver final : public Peer {
  public:
    struct Options {
        uint8_t request = 'C';  // 'C', NAK or 'G'
        bool ymodem = false;
        int latencyMs = 1;
        int requestsAtStart = 1;   // piled-up requests before the sender starts
        std::set<int> nakOnce;     // data blocks NAKed the first time
        std::set<int> ignoreOnce;  // data blocks left unanswered the first time
        int nakAlways = 0;         // this block is NAKed every time
        int cancelAt = 0;          // CAN CAN in answer to this block
        int eotIgnore = 0;         // EOTs left unanswered before one is acknowledged; -1: all
        bool nakFirstEot = false;
    };

    explicit XReceiver(Options options) : options_(options) {}
    // The first request(s).
    void Start(VirtualLine& line);
    void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) override;

    const std::vector<ReceivedByPeer>& Files() const { return files_; }
    bool BatchEnded() const { return batchEnded_; }
    int BadBlocks() const { return bad_; }
    int Duplicates() const { return duplicates_; }
    int Eots() const { return eots_; }
    // Every block header byte (SOH / STX) seen, in order, for the data blocks.
    const std::string& Kinds() const { return kinds_; }
    // Virtual times at which data blocks arrived.
    const std::vector<int64_t>& BlockTimes() const { return blockTimes_; }

  private:
    void Answer(VirtualLine& line, std::string_view bytes);
    void OnBlock(VirtualLine& line, int number, const std::string& data, bool stx);
    void OnEot(VirtualLine& line);

    Options options_;
    std::string in_;
    bool expectHeader_ = true;
    int expected_ = 1;
    ReceivedByPeer current_;
    std::vector<ReceivedByPeer> files_;
    std::set<int> nakDone_, ignoreDone_;
    bool batchEnded_ = false;
    int bad_ = 0, duplicates_ = 0, eots_ = 0, eotsThisFile_ = 0;
    std::string kinds_;
    std::vector<int64_t> blockTimes_;
};

}  // namespace xfertest
