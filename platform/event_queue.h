// The cross-thread half of an event loop: the queue that any thread posts messages and closures to,
// the sends that wait for the owner's answer, and the eventfd that wakes the owner when the queue
// stops being empty. A loop keeps one and adds its own way of waiting (epoll, Qt's dispatcher), its
// timers and its descriptors.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace platform {

class EventQueue {
  public:
    using MessageHandler = EventLoop::MessageHandler;
    using Closure = EventLoop::Closure;
    // Called on the owner thread around the entries the queue runs; see DispatchQueue and WaitServing.
    using Hook = std::function<void()>;

    // The calling thread becomes the owner. Throws std::system_error when eventfd is refused.
    EventQueue();
    // Closes the queue first if the loop has not.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Readable while the owner has been woken and not yet drained; for the loop to watch.
    int wake_fd() const { return wake_fd_; }
    bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // Owner thread only.
    void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

    // From any thread. Refused once the queue is closed.
    void Post(const Message& message);
    void Post(Closure closure);
    // From the owner thread the handler runs at once. From any other thread: a send not yet taken up
    // when the time-out or the stop comes is withdrawn; once its handler started, the sender waits for
    // it to end.
    std::optional<intptr_t> Send(const Message& message, int timeout_ms, StopCondition stop);
    // Makes the wake descriptor readable; from any thread.
    void Wake();
    // Owner thread: empties the wake descriptor.
    void DrainWake();

    // Owner thread: runs what was queued when it began (not what those handlers queue meanwhile),
    // calling before_each, if given, before each entry. Returns how many entries ran.
    int DispatchQueue(const Hook& before_each = {});
    // Owner thread: waits for the event while serving sends only, calling after_each once each of them
    // is answered. True when the event was set in time and no stop was asked for.
    bool WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop,
                     const Hook& after_each);

    bool Empty() const;
    // How many posts and sends wait; from any thread.
    std::size_t PendingCount() const;

    // Owner thread: refuses all that comes later, answers waiting senders with nullopt, drops the
    // rest, and returns once every sender has let go of the queue. The dropped closures are destroyed
    // last, outside the lock, so that their captures may post (which is refused).
    void Close();

  private:
    struct SendRecord;
    struct Entry {
        enum Kind : uint8_t { kPost, kClosure, kSend, kSkipped } kind = kSkipped;
        Message message;
        SendRecord* send = nullptr;
        Closure closure;
    };

    void Enqueue(Entry&& entry);
    void PushLocked(Entry&& entry);
    bool PopLocked(Entry& out);
    bool TakeNextLocked(Entry& out);
    bool TakeNextSendLocked(Entry& out);
    void TookSendLocked(SendRecord* record);
    void Dispatch(Entry& entry);
    void RunSend(SendRecord* record);

    const std::thread::id owner_;
    int wake_fd_ = -1;

    mutable std::mutex mutex_;
    std::vector<Entry> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t queued_sends_ = 0;
    int active_senders_ = 0;
    bool closed_ = false;
    std::condition_variable senders_gone_;
    // Set while a send waits in the queue; WaitServing wakes on it.
    ManualResetEvent sends_pending_;

    // Owner thread only.
    MessageHandler handler_;
};

}  // namespace platform
