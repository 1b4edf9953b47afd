// The event loop without a windowing system: epoll for descriptors, an eventfd to wake it, timers
// kept against an exchangeable clock. The core's tests drive it step by step with RunOnce and
// ProcessPending, and with a ManualClock its timers run on virtual time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/event_loop.h"
#include "platform/event_queue.h"

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Time since an arbitrary start; never goes back. Finer than milliseconds, so that a timer never
    // fires early for a rounded start.
    virtual std::chrono::nanoseconds Now() const = 0;
};

class SteadyClock final : public Clock {
  public:
    std::chrono::nanoseconds Now() const override;
};

// Time that moves only when told to. A loop on it still bounds its waits by the timers' deadlines, as if
// they were real milliseconds; a test advances the clock and calls ProcessPending or RunOnce(0).
class ManualClock final : public Clock {
  public:
    std::chrono::nanoseconds Now() const override { return std::chrono::nanoseconds(now_.load()); }
    void Advance(std::chrono::nanoseconds by) { now_.fetch_add(by.count()); }

  private:
    std::atomic<int64_t> now_{0};
};

class HeadlessEventLoop final : public EventLoop {
  public:
    // The calling thread becomes the owner. Without a clock the loop keeps its own steady one; a clock
    // given must outlive the loop. Throws std::system_error when epoll or eventfd are refused.
    explicit HeadlessEventLoop(const Clock* clock = nullptr);
    // On the owner thread. Drops what is still queued; senders still waiting get nullopt, and the
    // destructor returns only after each of them has let go of the loop.
    ~HeadlessEventLoop() override;
    HeadlessEventLoop(const HeadlessEventLoop&) = delete;
    HeadlessEventLoop& operator=(const HeadlessEventLoop&) = delete;

    void SetMessageHandler(MessageHandler handler) override;
    void SetIdleHandler(IdleHandler handler) override;

    bool IsLoopThread() const override;
    void Post(const Message& message) override;
    void Post(Closure closure) override;
    std::optional<intptr_t> Send(const Message& message, int timeout_ms, StopCondition stop = {}) override;
    void Quit(int code) override;

    int Run() override;
    bool WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop = {}) override;

    void SetTimer(uint32_t id, int interval_ms, TimerCallback callback) override;
    bool KillTimer(uint32_t id) override;

    bool WatchFd(int fd, unsigned interest, FdCallback callback) override;
    bool SetFdInterest(int fd, unsigned interest) override;
    void UnwatchFd(int fd) override;

    // One turn of the loop: waits at most timeout_ms (kInfinite: for ever) for something to do, then
    // does all that is ready; when nothing was, takes one idle step instead (and does not wait while
    // idle steps are due). Returns whether it did anything.
    bool RunOnce(int timeout_ms);
    // Does all that is ready now, without waiting and without idle steps: the queue as it stands,
    // due timers, ready descriptors. Returns how many handlers and callbacks it ran.
    int ProcessPending();
    // How many posts and sends wait in the queue; from any thread.
    std::size_t PendingCount() const;

  private:
    struct Timer {
        uint32_t id;
        std::chrono::nanoseconds interval;
        std::chrono::nanoseconds deadline;
        TimerCallback callback;
        uint64_t generation;
        uint64_t fired_round;
    };
    struct Watch {
        int fd;
        unsigned interest;
        FdCallback callback;
        uint32_t generation;
    };

    int Step(int wait_ms);
    int WaitMsForTimers(int timeout_ms) const;
    int FireDueTimers();
    int DispatchFd(uint64_t data, uint32_t epoll_events);
    void NoteActivity();

    Timer* FindTimer(uint32_t id);
    Watch* FindWatch(int fd);

    SteadyClock own_clock_;
    const Clock* clock_;
    // Shared with every posting and sending thread; made first, as its thread is the owner.
    EventQueue queue_;
    int epoll_fd_ = -1;

    std::atomic<bool> quit_{false};
    std::atomic<int> quit_code_{0};

    // Owner thread only.
    IdleHandler idle_handler_;
    bool idle_active_ = true;
    int idle_count_ = 0;
    std::vector<Timer> timers_;
    uint64_t timer_generation_ = 0;
    uint64_t timer_round_ = 0;
    std::vector<Watch> watches_;
    uint32_t watch_generation_ = 0;
};

}  // namespace platform
