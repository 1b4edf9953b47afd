// A pseudo-terminal pair for tests against real peers: the program under test (or a peer) works on
// the slave as on a serial port, the harness holds the master as the far end of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peers {

class PtyPair {
  public:
    // Both sides in raw mode, the descriptors close-on-exec and the master non-blocking. In packet
    // mode (TIOCPKT) the master also learns of the slave side's flushes and, with EXTPROC set on the
    // slave, of its mode changes; the reads below keep those apart from the data. Throws
    // std::system_error when no pair can be had.
    explicit PtyPair(bool packetMode = false);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return master_; }
    // The harness's own descriptor of the slave; a peer or a port opens SlavePath itself. Close it when
    // the master is to see the hang-up of the last slave user.
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }
    void CloseSlave();
    // The slave side sees a hang-up: its reads fail with EIO, its polls report POLLHUP.
    void CloseMaster();

    // Up to `size` bytes of data, waiting at most `timeout_ms` for the first: the count, 0 on
    // time-out, -1 when the slave side is closed (EIO) or on an error.
    std::ptrdiff_t Read(void* buffer, std::size_t size, int timeout_ms);
    // Data until `out` holds `needle`, within `timeout_ms` in all; what was read is appended to `out`
    // either way. False also when `out` reaches `limit` bytes without it.
    bool ReadUntil(std::string* out, std::string_view needle, int timeout_ms, std::size_t limit = 1 << 20);
    // Exactly `count` bytes within `timeout_ms`, appended to `out`.
    bool ReadExactly(std::string* out, std::size_t count, int timeout_ms);
    // Everything that arrives until nothing has come for `quiet_ms`, at most `timeout_ms` in all.
    std::string ReadQuiet(int quiet_ms, int timeout_ms);
    // All of `data` within `timeout_ms` (a slave side that does not read fills the buffers).
    bool Write(std::string_view data, int timeout_ms);

    // Packet mode: the TIOCPKT_* bits of the control packets seen so far, cleared by the call.
    unsigned TakeControl();
    // Reads until a control packet with one of `bits` has come (data read meanwhile is kept for the
    // next Read), within `timeout_ms`; the bits found are taken as by TakeControl.
    bool WaitControl(unsigned bits, int timeout_ms);

  private:
    // One read of the master: data goes to pending_, control bits to control_. False on time-out;
    // sets eof_ when the slave side has gone.
    bool Fill(int timeout_ms);

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    bool packet_ = false;
    bool eof_ = false;
    unsigned control_ = 0;
    std::string pending_;
};

}  // namespace peers
