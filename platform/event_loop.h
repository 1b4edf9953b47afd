// The user-interface thread's event loop, as the core sees it.
//
// One thread owns a loop: the thread that created it. Worker threads reach the owner only through Post
// and Send; everything else here is for the owner thread alone (from another thread, Post a closure that
// does it). There are two implementations: a headless one for the core and its tests, and the one of the
// windowing layer for the program.
//
// Order: everything posted or sent from one thread is handled in the order it was queued, with one
// exception: a loop thread inside WaitServing takes sends ahead of the posts queued before them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/sync.h"

namespace platform {

// A private window message: its code and its two parameters, as the workers pass them.
struct Message {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Readiness of a watched file descriptor.
enum FdEvents : unsigned {
    kFdReadable = 1u << 0,
    kFdWritable = 1u << 1,
    // Error or hang-up; reported whether asked for or not.
    kFdHangUp = 1u << 2,
};

// Idle processing counts 0, 1, 2, ... while nothing is waiting, and rests after this count until the
// next message or event arrives.
inline constexpr int kIdleCountLimit = 100;

class EventLoop {
  public:
    using MessageHandler = std::function<intptr_t(const Message&)>;
    using Closure = std::function<void()>;
    using TimerCallback = std::function<void()>;
    using FdCallback = std::function<void(unsigned fd_events)>;
    // Called with the idle count; returns whether it wants to be called again with the next count.
    using IdleHandler = std::function<bool(int count)>;

    virtual ~EventLoop() = default;

    // --- Owner thread: set-up ---

    // The handler of every posted and sent Message (the main window). Messages that find no handler are
    // dropped; a Send that finds none is not delivered.
    virtual void SetMessageHandler(MessageHandler handler) = 0;
    virtual void SetIdleHandler(IdleHandler handler) = 0;

    // --- Any thread ---

    virtual bool IsLoopThread() const = 0;

    // Queues the message for the handler and returns at once.
    virtual void Post(const Message& message) = 0;
    // Queues a closure to run on the owner thread.
    virtual void Post(Closure closure) = 0;

    // Has the handler run the message on the owner thread and returns its result; on the owner thread
    // itself it calls the handler directly. Returns nullopt when the message was not delivered: no
    // handler, the loop went away, or the time-out ran out or the stop condition came before the owner
    // thread took the message up. A message not delivered is never handled later, so its parameters
    // may point into the caller's stack. For the same reason, once the handler has started, Send waits
    // for it to finish, time-out or not: the time-out bounds how long the owner may be too busy to
    // listen, not the handler.
    virtual std::optional<intptr_t> Send(const Message& message, int timeout_ms, StopCondition stop = {}) = 0;

    // Ends Run with the code. From any thread.
    virtual void Quit(int code) = 0;

    // --- Owner thread only ---

    // Runs until Quit and returns its code.
    virtual int Run() = 0;

    // Waits like event.Wait while serving the sends that workers make meanwhile, so that the owner can
    // wait for a worker that is itself sending to it. Posts, timers and fd events wait until later:
    // nothing else of the program runs inside this wait but the handlers of those sends. Returns whether
    // the event was set.
    virtual bool WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop = {}) = 0;

    // A repeating timer, like a window timer: the callback runs every interval_ms (at least 10) from
    // now on. The same id again replaces the timer and restarts it. Ticks that fall due while the loop
    // is busy run once, not once each.
    virtual void SetTimer(uint32_t id, int interval_ms, TimerCallback callback) = 0;
    // False when there was no such timer. Safe inside the timer's own callback.
    virtual bool KillTimer(uint32_t id) = 0;

    // Calls the callback when fd becomes ready for what `interest` asks (kFdReadable, kFdWritable).
    // Level-triggered: it keeps being called while the condition holds. Unwatch a descriptor before
    // closing it. Watching a watched descriptor again replaces its interest and callback.
    virtual bool WatchFd(int fd, unsigned interest, FdCallback callback) = 0;
    virtual bool SetFdInterest(int fd, unsigned interest) = 0;
    // Safe inside the descriptor's own callback.
    virtual void UnwatchFd(int fd) = 0;
};

}  // namespace platform
