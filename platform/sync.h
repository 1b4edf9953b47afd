// Threads, locks and events for the worker threads and the user-interface thread.
//
// Every event is manual-reset: once set it stays set, waking every waiter, until someone resets it.
// Every wait takes a time-out, and the waits a worker makes can also observe a stop condition, so that
// no wait can keep a thread from ending when the program shuts a line or a transfer down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace platform {

// A time-out of kInfinite waits for ever. Any other negative time-out is taken as 0.
inline constexpr int kInfinite = -1;

// WaitAny's answers besides the index of the event that was set.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitStopped = -2;

// The most events one WaitAny takes; the links to them live on the waiter's stack, so that a wait in a
// receive loop allocates nothing.
inline constexpr std::size_t kMaxWaitEvents = 64;

// How often a wait that observes a plain stop flag looks at it. A flag cannot wake anyone by itself;
// a stop event can, and wakes its waiters at once.
inline constexpr int kStopFlagPollMs = 10;

class ManualResetEvent;

namespace detail {
struct MultiWaiter;
struct WaitLink {
    MultiWaiter* waiter = nullptr;
    WaitLink* prev = nullptr;
    WaitLink* next = nullptr;
};
}  // namespace detail

// What a wait observes besides its events: nothing, a flag (polled every kStopFlagPollMs) or an
// event (wakes the waiter at once). It only refers to the flag or event, which must outlive the wait.
class StopCondition {
  public:
    StopCondition() = default;
    StopCondition(const std::atomic<bool>& flag) : flag_(&flag) {}    // NOLINT: implicit on purpose
    StopCondition(const ManualResetEvent& event) : event_(&event) {}  // NOLINT: implicit on purpose

    bool Requested() const;
    bool IsFlag() const { return flag_ != nullptr; }
    const ManualResetEvent* Event() const { return event_; }

  private:
    const std::atomic<bool>* flag_ = nullptr;
    const ManualResetEvent* event_ = nullptr;
};

class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;
    ~ManualResetEvent() = default;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event is set within timeout_ms; false on time-out or when the stop condition is
    // (or becomes) requested. A requested stop wins over a set event, so a thread that is asked to end
    // leaves at once even while data keeps coming.
    bool Wait(int timeout_ms = kInfinite, StopCondition stop = {}) const;

  private:
    friend int WaitAny(std::span<const ManualResetEvent* const>, int, StopCondition);
    void Attach(detail::WaitLink* link) const;
    void Detach(detail::WaitLink* link) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_;
    // The WaitAny calls blocked on this event, each through a link on its own stack.
    mutable detail::WaitLink* links_ = nullptr;
};

// Waits until one of the events is set and returns its index (the lowest when several are set), or
// kWaitTimeout, or kWaitStopped when the stop condition is requested (checked before the events, for the
// reason given at Wait). At most kMaxWaitEvents events; an empty list just waits out the time-out.
int WaitAny(std::span<const ManualResetEvent* const> events, int timeout_ms, StopCondition stop = {});
inline int WaitAny(std::initializer_list<const ManualResetEvent*> events, int timeout_ms,
                   StopCondition stop = {}) {
    return WaitAny(std::span<const ManualResetEvent* const>(events.begin(), events.size()), timeout_ms, stop);
}

// A lock one thread may take several times over, as the document lock and each line's receive-buffer
// lock are: code that already holds it calls helpers that take it again.
class CriticalSection {
  public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }

    // The standard names, so that std::unique_lock and std::scoped_lock take it too.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds a CriticalSection for its scope.
class CriticalSectionGuard {
  public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Lock(); }
    ~CriticalSectionGuard() { section_.Unlock(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

  private:
    CriticalSection& section_;
};

// A thread that is always joined: by Join, by being assigned another thread, or when it goes out of
// scope, so that no worker outlives the object that started it. The name (at most 15 bytes are kept)
// shows in debuggers and in top.
class WorkerThread {
  public:
    WorkerThread() = default;
    WorkerThread(std::string name, std::function<void()> body) { Start(std::move(name), std::move(body)); }
    WorkerThread(WorkerThread&& other) noexcept = default;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { Join(); }

    // Joins a thread still running from an earlier Start, then starts body on a new one.
    void Start(std::string name, std::function<void()> body);
    // Waits for the thread to end; nothing when there is none. Never call it on the thread itself.
    void Join();
    bool Joinable() const { return thread_.joinable(); }
    std::thread::id Id() const { return thread_.get_id(); }

  private:
    std::thread thread_;
};

// Sets the calling thread's nice value (-20 .. 19, clamped). Best effort: a process may always lower
// its threads' priority, but raising it needs a privilege we normally lack; false when refused.
bool SetCurrentThreadNice(int nice);

// The nice value standing for a thread priority level of the stored settings (-2 lowest .. 2 highest,
// -15 idle, 15 time-critical; other values fall to the nearest level).
int NiceForThreadPriority(int priority);

// Gives the calling thread the scheduling that stands for a thread priority level of the stored
// settings as well as the system allows: the idle level (-15 and below) the idle scheduling policy
// (the weakest nice value when that is refused), every other level the normal policy with the level's
// nice value. Best effort: false when the system refused any of it; the thread then runs on with what
// it could get.
bool SetCurrentThreadPriority(int priority);

}  // namespace platform
