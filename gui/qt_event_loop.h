// The user-interface thread's event loop on Qt, for the program: the same contract as the headless
// loop, with Qt's event dispatcher doing the waiting. Workers never call into Qt: their posts and sends
// go into a queue of our own and wake the loop through an eventfd that a socket notifier watches, so
// that the only locks on that path are ours. Timers are Qt timers, descriptors are socket notifiers,
// and the idle counts are taken on the dispatcher's about-to-block hook.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/event_loop.h"
#include "platform/event_queue.h"

class QEventLoop;

class QtEventLoop final : public platform::EventLoop {
  public:
    // The calling thread becomes the owner; it must be the thread that runs Qt's dispatcher (the main
    // thread, after the QApplication is made). Throws std::logic_error without a Qt dispatcher,
    // std::system_error when eventfd is refused.
    QtEventLoop();
    // On the owner thread. Drops what is still queued; senders still waiting get nullopt, and the
    // destructor returns only after each of them has let go of the loop.
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    void SetMessageHandler(MessageHandler handler) override;
    void SetIdleHandler(IdleHandler handler) override;

    bool IsLoopThread() const override;
    void Post(const platform::Message& message) override;
    void Post(Closure closure) override;
    std::optional<intptr_t> Send(const platform::Message& message, int timeout_ms,
                                 platform::StopCondition stop = {}) override;
    void Quit(int code) override;

    // Runs a Qt event loop of its own until Quit, or until Qt ends every loop (QCoreApplication::exit,
    // whose code it then returns). Idle steps run only at this loop's own level: a modal dialog's
    // nested loop takes none, as the idle work may not run under a dialog.
    int Run() override;
    bool WaitServing(const platform::ManualResetEvent& event, int timeout_ms,
                     platform::StopCondition stop = {}) override;

    void SetTimer(uint32_t id, int interval_ms, TimerCallback callback) override;
    bool KillTimer(uint32_t id) override;

    // A descriptor with no interest is not polled at all, so its hang-up shows only once reading or
    // writing is asked for again.
    bool WatchFd(int fd, unsigned interest, FdCallback callback) override;
    bool SetFdInterest(int fd, unsigned interest) override;
    void UnwatchFd(int fd) override;

    // For tests and window code that must see the effects of what is queued: one turn of Qt's
    // dispatcher that does not wait and takes no idle step. Returns how many of this loop's handlers
    // and callbacks ran in it (Qt's own events are not counted).
    int ProcessPending();
    // How many posts and sends wait in the queue; from any thread.
    std::size_t PendingCount() const;

  private:
    class Host;
    struct Watch;
    struct Timer {
        uint32_t id;
        int qt_id;
        TimerCallback callback;
        uint64_t generation;
    };

    // Called by the host on the owner thread.
    void OnWake();
    void OnQtTimer(int qt_id);
    void OnFdActivated(int fd, uint32_t generation);
    void OnAboutToBlock();
    void OnTurn() { ++turn_; }
    void NoteActivity();

    Timer* FindTimer(uint32_t id);
    Timer* FindQtTimer(int qt_id);
    Watch* FindWatch(int fd);
    void ApplyInterest(Watch& watch);
    void Retire(std::unique_ptr<Watch> watch);

    // Shared with every posting and sending thread; its thread is the owner.
    platform::EventQueue queue_;

    std::atomic<bool> quit_{false};
    std::atomic<int> quit_code_{0};

    // Owner thread only.
    std::unique_ptr<Host> host_;
    IdleHandler idle_handler_;
    bool idle_active_ = true;
    int idle_count_ = 0;
    // The innermost Run's loop and the thread's loop level inside it.
    QEventLoop* run_loop_ = nullptr;
    int run_level_ = -1;
    // Counts the dispatcher's turns, so that a descriptor ready both ways is called once a turn.
    uint64_t turn_ = 0;
    // Handlers and callbacks run, for ProcessPending.
    uint64_t ran_ = 0;
    std::vector<Timer> timers_;
    uint64_t timer_generation_ = 0;
    std::vector<std::unique_ptr<Watch>> watches_;
    uint32_t watch_generation_ = 0;
    // Watches unwatched while a descriptor callback runs: their notifiers may be the ones Qt is
    // delivering from, so they go only once the outermost callback has returned.
    std::vector<std::unique_ptr<Watch>> retired_;
    int fd_dispatch_depth_ = 0;
};
