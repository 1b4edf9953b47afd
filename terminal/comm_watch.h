// The receive thread of a COM or telephony line: it reads what the port receives into the line's buffer
// and tells the main window, and it watches the carrier.
//
// The thread touches only its LineContext and reaches the document solely by posting WM_LINENOTIFY to
// the line's loop. After each notification (data, carrier change) it waits until the line has
// re-enabled reading, so notifications never pile up in the queue. The line closes the port after the
// thread has ended.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"
#include "line/line_context.h"

// Exit codes of the receive thread.
inline constexpr int kCommThreadStopped = 0;     // asked to stop
inline constexpr int kCommThreadNoEvents = 1;    // the port could not report its events
inline constexpr int kCommThreadDeviceGone = 2;  // the device hung up or failed

// Where the receive thread reads, outside the buffer's lock, so that a transfer taking bytes never waits
// for a read in the driver. Bytes the buffer had no room for stay here for the next pass: the room
// shrinks behind the thread's back only when a transfer puts bytes back in front of the buffer as it
// ends, and those are older than these. Bytes read before a purge of the transfer go with it.
// While a transfer owns the line the stage reads ahead of a full buffer, up to its own size: the
// transfer takes the buffer only a wake-up later, and meanwhile the device keeps draining instead of
// holding the sender back. For the terminal it reads no more than the buffer has room for.
inline constexpr std::size_t kCommStageBytes = 64 * 1024;
struct CommReadStage {
    std::array<uint8_t, kCommStageBytes> bytes;
    std::size_t start = 0;  // where the bytes held begin
    std::size_t count = 0;
    uint32_t purges = 0;  // LineContext::nPurges when the bytes were read
};

// The thread procedure. Posts the carrier state first, then reads and waits until line->bStop.
int CommWatchThread(LineContext* line);
// One read pass: what the device holds, as much as the buffer has room for, appended to the buffer;
// returns the bytes the buffer now holds. Through `stage` the read happens outside the buffer's lock
// and whatever stage holds goes first; without one the read goes straight into the buffer under it.
int CommReadAvailable(LineContext* line, CommReadStage* stage = nullptr);

// The thread object a terminal's line owns while it has a receive thread. Destroying it stops the
// thread and waits for it, so the line it reads can never be freed under it.
class CommThread {
  public:
    CommThread() = default;
    ~CommThread();
    CommThread(const CommThread&) = delete;
    CommThread& operator=(const CommThread&) = delete;

    // Starts CommWatchThread on the line at the nice value for `priority` (a stored thread priority).
    // False when no thread can be had.
    bool Start(LineContext* line, int priority);
    // Set when the thread procedure has returned.
    const platform::ManualResetEvent& Ended() const { return ended_; }
    bool HasEnded() const { return ended_.IsSet(); }
    // Waits for the thread to end; nothing when it never started.
    void Join();
    int ExitCode() const { return exitCode_.load(); }

  private:
    LineContext* line_ = nullptr;
    platform::WorkerThread thread_;
    platform::ManualResetEvent ended_{false};
    std::atomic<int> exitCode_{kCommThreadStopped};
};
