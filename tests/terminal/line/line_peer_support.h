// Pieces of the line tests that run against a pseudo-terminal's far end: modem lines and line errors
// made up for a device that has none, and counts of the process's descriptors and threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "tests/support/random_bytes.h"

namespace kvtest {

class FakeModemLines : public platform::ModemLineSource {
  public:
    unsigned InputLines() const override { return lines.load(); }
    void DtrChanged(bool on) override { dtr.store(on); }
    void SetCarrier(bool on) {
        if (on)
            lines.fetch_or(platform::kModemCarrier);
        else
            lines.fetch_and(~static_cast<unsigned>(platform::kModemCarrier));
    }

    std::atomic<unsigned> lines{platform::kModemCarrier | platform::kModemCts | platform::kModemDsr};
    std::atomic<bool> dtr{false};
};

// Line errors that the test raises and the port takes, as it takes a device's own.
class FakeLineErrors : public platform::LineErrorSource {
  public:
    unsigned TakeErrors() override {
        ++takes;
        return pending.exchange(0);
    }

    std::atomic<unsigned> pending{0};
    std::atomic<int> takes{0};
};

inline std::size_t CountEntries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
inline std::size_t OpenDescriptors() {
    return CountEntries("/proc/self/fd");
}
// The process's threads. The first thread a process starts may bring a helper of the runtime with it
// (ThreadSanitizer's background thread), so one thread is started and joined before the count.
inline std::size_t RunningThreads() {
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    return CountEntries("/proc/self/task");
}
// The thread count to come back to: a thread joined just before may still be in the task list for a
// moment, so the count is taken once it has stayed the same for 50 ms (or after half a second).
inline std::size_t SettledThreadCount() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::size_t count = RunningThreads();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::size_t now = RunningThreads();
        if (now != count) {
            count = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(50)) {
            break;
        }
    }
    return count;
}
// Whether the process's threads come back to `expected`. A joined thread leaves the task list a moment
// after the join has returned (the kernel lets the joiner go when it clears the thread's id, before it
// releases the thread), so a count taken at once may still hold it; a thread left running never goes.
inline bool ThreadsComeBackTo(std::size_t expected, int giveUpMs = 2000) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    while (RunningThreads() != expected) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Bytes of every value, in an order that a lost, doubled or swapped block shows up in.
inline std::string PatternBytes(std::size_t size, unsigned seed) {
    return RandomBytes(size, seed);
}

}  // namespace kvtest
