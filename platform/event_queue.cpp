#include "platform/event_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t kInitialQueueSlots = 64;

}  // namespace

// A Send waiting for its answer. It lives on the sender's stack; the queue refers to it only while the
// sender is sure to wait: a sender that gives up first takes its entry out of the queue (under the
// queue's lock), and one whose message is being handled waits for the end.
struct EventQueue::SendRecord {
    enum State { kQueued, kRunning, kDone, kAbandoned };
    Message message;
    State state = kQueued;
    intptr_t result = 0;
    // Set under the queue's lock, once the state is final.
    ManualResetEvent done;
};

EventQueue::EventQueue() : owner_(std::this_thread::get_id()) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
    // Room for a burst of posts up front, so that posting from a receive loop does not allocate.
    ring_.resize(kInitialQueueSlots);
}

EventQueue::~EventQueue() {
    Close();
    close(wake_fd_);
}

void EventQueue::Close() {
    std::vector<Entry> dropped;
    {
        std::unique_lock lock(mutex_);
        if (closed_) return;
        closed_ = true;
        for (std::size_t i = 0; i < count_; ++i) {
            Entry& entry = ring_[(head_ + i) % ring_.size()];
            if (entry.kind == Entry::kSend) {
                entry.send->state = SendRecord::kAbandoned;
                entry.send->done.Set();
                entry.kind = Entry::kSkipped;
                entry.send = nullptr;
            }
        }
        queued_sends_ = 0;
        count_ = 0;
        dropped = std::move(ring_);
        // A sender woken above still reads the queue's lock on its way out.
        senders_gone_.wait(lock, [this] { return active_senders_ == 0; });
    }
    dropped.clear();
}

void EventQueue::PushLocked(Entry&& entry) {
    if (count_ == ring_.size()) {
        std::vector<Entry> grown(std::max<std::size_t>(kInitialQueueSlots, ring_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_ = std::move(grown);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = std::move(entry);
    ++count_;
}

bool EventQueue::PopLocked(Entry& out) {
    if (count_ == 0) return false;
    out = std::move(ring_[head_]);
    ring_[head_] = Entry{};
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

void EventQueue::TookSendLocked(SendRecord* record) {
    record->state = SendRecord::kRunning;
    if (--queued_sends_ == 0) sends_pending_.Reset();
}

bool EventQueue::TakeNextLocked(Entry& out) {
    if (!PopLocked(out)) return false;
    if (out.kind == Entry::kSend) TookSendLocked(out.send);
    return true;
}

bool EventQueue::TakeNextSendLocked(Entry& out) {
    if (queued_sends_ == 0) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        Entry& slot = ring_[(head_ + i) % ring_.size()];
        if (slot.kind != Entry::kSend) continue;
        out = std::move(slot);
        slot = Entry{};  // stays behind as a skipped slot, keeping the order of the rest
        TookSendLocked(out.send);
        return true;
    }
    return false;
}

void EventQueue::Enqueue(Entry&& entry) {
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        was_empty = count_ == 0;
        PushLocked(std::move(entry));
    }
    // The owner looks at the queue before it sleeps, and wakes again by itself while entries are left
    // after a turn, so only the first entry needs to wake it.
    if (was_empty) Wake();
}

void EventQueue::Wake() {
    const uint64_t one = 1;
    // EAGAIN means the counter is already far from zero: the owner is woken anyway.
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void EventQueue::DrainWake() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(wake_fd_, &value, sizeof value);
}

void EventQueue::Post(const Message& message) {
    Entry entry;
    entry.kind = Entry::kPost;
    entry.message = message;
    Enqueue(std::move(entry));
}

void EventQueue::Post(Closure closure) {
    if (!closure) return;
    Entry entry;
    entry.kind = Entry::kClosure;
    entry.closure = std::move(closure);
    Enqueue(std::move(entry));
}

std::optional<intptr_t> EventQueue::Send(const Message& message, int timeout_ms, StopCondition stop) {
    if (IsOwnerThread()) {
        if (!handler_) return std::nullopt;
        return handler_(message);
    }
    if (stop.Requested()) return std::nullopt;

    SendRecord record;
    record.message = message;
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::nullopt;
        was_empty = count_ == 0;
        Entry entry;
        entry.kind = Entry::kSend;
        entry.send = &record;
        PushLocked(std::move(entry));
        ++queued_sends_;
        sends_pending_.Set();
        ++active_senders_;
    }
    if (was_empty) Wake();

    const bool answered = record.done.Wait(timeout_ms, stop);

    std::unique_lock lock(mutex_);
    if (!answered) {
        if (record.state == SendRecord::kQueued) {
            // Not taken up yet: take it back, so that the owner never sees this record.
            for (std::size_t i = 0; i < count_; ++i) {
                Entry& slot = ring_[(head_ + i) % ring_.size()];
                if (slot.kind == Entry::kSend && slot.send == &record) {
                    slot = Entry{};
                    break;
                }
            }
            if (--queued_sends_ == 0) sends_pending_.Reset();
            record.state = SendRecord::kAbandoned;
        } else if (record.state == SendRecord::kRunning) {
            // The handler may be reading what the message points to: wait for it to end.
            lock.unlock();
            record.done.Wait();
            lock.lock();
        }
    }
    std::optional<intptr_t> result;
    if (record.state == SendRecord::kDone) result = record.result;
    if (--active_senders_ == 0 && closed_) senders_gone_.notify_all();
    return result;
}

void EventQueue::RunSend(SendRecord* record) {
    std::optional<intptr_t> result;
    try {
        if (handler_) result = handler_(record->message);
    } catch (...) {
        // The sender must not be left waiting for an answer that will never come.
        std::lock_guard lock(mutex_);
        record->state = SendRecord::kAbandoned;
        record->done.Set();
        throw;
    }
    std::lock_guard lock(mutex_);
    if (result) {
        record->state = SendRecord::kDone;
        record->result = *result;
    } else {
        record->state = SendRecord::kAbandoned;
    }
    // Under the lock: a sender that timed out meanwhile leaves only after taking the lock, so it
    // cannot destroy the record before Set is done with it.
    record->done.Set();
}

void EventQueue::Dispatch(Entry& entry) {
    switch (entry.kind) {
        case Entry::kPost:
            if (handler_) handler_(entry.message);
            break;
        case Entry::kClosure:
            entry.closure();
            break;
        case Entry::kSend:
            RunSend(entry.send);
            break;
        case Entry::kSkipped:
            break;
    }
}

int EventQueue::DispatchQueue(const Hook& before_each) {
    std::size_t budget;
    {
        std::lock_guard lock(mutex_);
        budget = count_;
    }
    // Only what was queued when the turn began: a handler that posts again cannot keep the loop here.
    int ran = 0;
    Entry entry;
    for (; budget > 0; --budget) {
        {
            std::lock_guard lock(mutex_);
            if (!TakeNextLocked(entry)) break;
        }
        if (entry.kind != Entry::kSkipped) {
            ++ran;
            if (before_each) before_each();
            Dispatch(entry);
        }
        entry = Entry{};
    }
    return ran;
}

bool EventQueue::WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop,
                             const Hook& after_each) {
    assert(IsOwnerThread());
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (stop.Requested()) return false;
        if (event.IsSet()) return true;
        Entry entry;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!TakeNextSendLocked(entry)) break;
            }
            RunSend(entry.send);
            if (after_each) after_each();
        }
        int remaining = kInfinite;
        if (timeout_ms != kInfinite) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (spent.count() >= timeout_ms) return !stop.Requested() && event.IsSet();
            remaining = timeout_ms - static_cast<int>(spent.count());
        }
        WaitAny({&event, &sends_pending_}, remaining, stop);
    }
}

bool EventQueue::Empty() const {
    std::lock_guard lock(mutex_);
    return count_ == 0;
}

std::size_t EventQueue::PendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t pending = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (ring_[(head_ + i) % ring_.size()].kind != Entry::kSkipped) ++pending;
    }
    return pending;
}

}  // namespace platform
