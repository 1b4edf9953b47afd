#include "platform/event_loop_headless.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// The epoll tag of the wake-up eventfd; descriptors carry their generation in the upper half, which
// never reaches all ones.
constexpr uint64_t kWakeTag = ~uint64_t{0};
constexpr int kMinTimerIntervalMs = 10;
constexpr int kEpollBatch = 32;
constexpr std::size_t kInitialQueueSlots = 64;

uint64_t WatchTag(int fd, uint32_t generation) {
    return (uint64_t{generation} << 32) | static_cast<uint32_t>(fd);
}

uint32_t EpollMask(unsigned interest) {
    uint32_t mask = 0;
    if (interest & kFdReadable) mask |= EPOLLIN | EPOLLRDHUP;
    if (interest & kFdWritable) mask |= EPOLLOUT;
    return mask;
}

unsigned FdEventsOf(uint32_t epoll_events) {
    unsigned events = 0;
    if (epoll_events & (EPOLLIN | EPOLLPRI)) events |= kFdReadable;
    if (epoll_events & EPOLLOUT) events |= kFdWritable;
    if (epoll_events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) events |= kFdHangUp;
    return events;
}

}  // namespace

// A Send waiting for its answer. It lives on the sender's stack; the queue refers to it only while the
// sender is sure to wait: a sender that gives up first takes its entry out of the queue (under the
// queue's lock), and one whose message is being handled waits for the end.
struct HeadlessEventLoop::SendRecord {
    enum State { kQueued, kRunning, kDone, kAbandoned };
    Message message;
    State state = kQueued;
    intptr_t result = 0;
    // Set under the queue's lock, once the state is final.
    ManualResetEvent done;
};

std::chrono::nanoseconds SteadyClock::Now() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

HeadlessEventLoop::HeadlessEventLoop(const Clock* clock)
    : clock_(clock ? clock : &own_clock_), owner_(std::this_thread::get_id()) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        int err = errno;
        close(epoll_fd_);
        throw std::system_error(err, std::system_category(), "eventfd");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) < 0) {
        int err = errno;
        close(wake_fd_);
        close(epoll_fd_);
        throw std::system_error(err, std::system_category(), "epoll_ctl");
    }
    // Room for a burst of posts up front, so that posting from a receive loop does not allocate.
    ring_.resize(kInitialQueueSlots);
}

HeadlessEventLoop::~HeadlessEventLoop() {
    std::vector<Entry> dropped;
    {
        std::unique_lock lock(mutex_);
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
        // A sender woken above still reads the loop's lock on its way out.
        senders_gone_.wait(lock, [this] { return active_senders_ == 0; });
    }
    // The closures are destroyed here, outside the lock: their captures may post, which is then refused.
    dropped.clear();
    close(wake_fd_);
    close(epoll_fd_);
}

void HeadlessEventLoop::SetMessageHandler(MessageHandler handler) {
    assert(IsLoopThread());
    handler_ = std::move(handler);
}

void HeadlessEventLoop::SetIdleHandler(IdleHandler handler) {
    assert(IsLoopThread());
    idle_handler_ = std::move(handler);
}

bool HeadlessEventLoop::IsLoopThread() const {
    return std::this_thread::get_id() == owner_;
}

// --- The queue ---

void HeadlessEventLoop::PushLocked(Entry&& entry) {
    if (count_ == ring_.size()) {
        std::vector<Entry> grown(std::max<std::size_t>(kInitialQueueSlots, ring_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_ = std::move(grown);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = std::move(entry);
    ++count_;
}

bool HeadlessEventLoop::PopLocked(Entry& out) {
    if (count_ == 0) return false;
    out = std::move(ring_[head_]);
    ring_[head_] = Entry{};
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

void HeadlessEventLoop::TookSendLocked(SendRecord* record) {
    record->state = SendRecord::kRunning;
    if (--queued_sends_ == 0) sends_pending_.Reset();
}

bool HeadlessEventLoop::TakeNextLocked(Entry& out) {
    if (!PopLocked(out)) return false;
    if (out.kind == Entry::kSend) TookSendLocked(out.send);
    return true;
}

bool HeadlessEventLoop::TakeNextSendLocked(Entry& out) {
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

void HeadlessEventLoop::Enqueue(Entry&& entry) {
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        was_empty = count_ == 0;
        PushLocked(std::move(entry));
    }
    // The owner looks at the queue before it sleeps, so only the first entry needs to wake it.
    if (was_empty) Wake();
}

void HeadlessEventLoop::Wake() {
    const uint64_t one = 1;
    // EAGAIN means the counter is already far from zero: the owner is woken anyway.
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void HeadlessEventLoop::DrainWake() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(wake_fd_, &value, sizeof value);
}

void HeadlessEventLoop::Post(const Message& message) {
    Entry entry;
    entry.kind = Entry::kPost;
    entry.message = message;
    Enqueue(std::move(entry));
}

void HeadlessEventLoop::Post(Closure closure) {
    if (!closure) return;
    Entry entry;
    entry.kind = Entry::kClosure;
    entry.closure = std::move(closure);
    Enqueue(std::move(entry));
}

std::optional<intptr_t> HeadlessEventLoop::Send(const Message& message, int timeout_ms, StopCondition stop) {
    if (IsLoopThread()) {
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

void HeadlessEventLoop::Quit(int code) {
    quit_code_.store(code);
    quit_.store(true);
    Wake();
}

// --- Dispatch ---

void HeadlessEventLoop::NoteActivity() {
    idle_active_ = true;
    idle_count_ = 0;
}

void HeadlessEventLoop::RunSend(SendRecord* record) {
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

void HeadlessEventLoop::Dispatch(Entry& entry) {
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

int HeadlessEventLoop::DispatchQueue() {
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
            Dispatch(entry);
            ++ran;
        }
        entry = Entry{};
    }
    return ran;
}

int HeadlessEventLoop::DispatchFd(uint64_t data, uint32_t epoll_events) {
    const int fd = static_cast<int>(static_cast<uint32_t>(data));
    const auto generation = static_cast<uint32_t>(data >> 32);
    Watch* watch = FindWatch(fd);
    // An earlier callback of this turn may have unwatched the descriptor, or watched a new one under
    // the same number.
    // An empty callback is one running further up the stack, in a loop nested inside it.
    if (!watch || watch->generation != generation || !watch->callback) return 0;
    const unsigned events = FdEventsOf(epoll_events) & (watch->interest | kFdHangUp);
    if (!events) return 0;
    FdCallback callback = std::move(watch->callback);
    callback(events);
    watch = FindWatch(fd);
    if (watch && watch->generation == generation) watch->callback = std::move(callback);
    return 1;
}

int HeadlessEventLoop::FireDueTimers() {
    const auto now = clock_->Now();
    const uint64_t round = ++timer_round_;
    int fired = 0;
    for (;;) {
        Timer* due = nullptr;
        for (Timer& timer : timers_) {
            // An empty callback is one running further up the stack, in a loop nested inside it.
            if (timer.deadline <= now && timer.fired_round != round && timer.callback &&
                (!due || timer.deadline < due->deadline)) {
                due = &timer;
            }
        }
        if (!due) break;
        due->fired_round = round;
        // Keep the cadence; ticks missed while the loop was busy are not made up for.
        due->deadline += due->interval;
        if (due->deadline <= now) due->deadline = now + due->interval;
        const uint32_t id = due->id;
        const uint64_t generation = due->generation;
        TimerCallback callback = std::move(due->callback);
        callback();
        ++fired;
        Timer* same = FindTimer(id);
        if (same && same->generation == generation) same->callback = std::move(callback);
    }
    return fired;
}

int HeadlessEventLoop::WaitMsForTimers(int timeout_ms) const {
    if (timers_.empty()) return timeout_ms;
    auto next = timers_.front().deadline;
    for (const Timer& timer : timers_) next = std::min(next, timer.deadline);
    // Rounded up: waking a little late costs nothing, waking early costs a turn.
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(next - clock_->Now()).count();
    const int until_ms = until <= 0 ? 0 : static_cast<int>(std::min<int64_t>(until, INT_MAX));
    return timeout_ms == kInfinite ? until_ms : std::min(timeout_ms, until_ms);
}

int HeadlessEventLoop::Step(int wait_ms) {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) wait_ms = 0;
    }
    if (quit_.load()) wait_ms = 0;
    wait_ms = WaitMsForTimers(wait_ms < 0 ? kInfinite : wait_ms);

    epoll_event events[kEpollBatch];
    int n = epoll_wait(epoll_fd_, events, kEpollBatch, wait_ms);
    if (n < 0) n = 0;  // EINTR: a signal; the caller turns again

    int ran = 0;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeTag) {
            DrainWake();
        } else {
            ran += DispatchFd(events[i].data.u64, events[i].events);
        }
    }
    ran += FireDueTimers();
    ran += DispatchQueue();
    if (ran > 0) NoteActivity();
    return ran;
}

bool HeadlessEventLoop::RunOnce(int timeout_ms) {
    assert(IsLoopThread());
    const bool idle_due = idle_active_ && idle_handler_;
    if (Step(idle_due ? 0 : timeout_ms) > 0) return true;
    if (!idle_due) return false;
    const int count = idle_count_;
    const bool more = idle_handler_(count);
    // A post from the handler restarts the count when the next turn dispatches it; sends it served
    // in WaitServing have restarted it already.
    if (idle_count_ == count) {
        if (!more || count >= kIdleCountLimit) {
            idle_active_ = false;
        } else {
            ++idle_count_;
        }
    }
    return true;
}

int HeadlessEventLoop::ProcessPending() {
    assert(IsLoopThread());
    return Step(0);
}

std::size_t HeadlessEventLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t pending = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (ring_[(head_ + i) % ring_.size()].kind != Entry::kSkipped) ++pending;
    }
    return pending;
}

int HeadlessEventLoop::Run() {
    assert(IsLoopThread());
    while (!quit_.load()) RunOnce(kInfinite);
    quit_.store(false);
    return quit_code_.load();
}

bool HeadlessEventLoop::WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop) {
    assert(IsLoopThread());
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
            NoteActivity();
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

// --- Timers ---

HeadlessEventLoop::Timer* HeadlessEventLoop::FindTimer(uint32_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    return it == timers_.end() ? nullptr : &*it;
}

void HeadlessEventLoop::SetTimer(uint32_t id, int interval_ms, TimerCallback callback) {
    assert(IsLoopThread());
    const std::chrono::nanoseconds interval =
        std::chrono::milliseconds(std::max(interval_ms, kMinTimerIntervalMs));
    Timer timer{id, interval, clock_->Now() + interval, std::move(callback), ++timer_generation_, 0};
    if (Timer* existing = FindTimer(id)) {
        *existing = std::move(timer);
    } else {
        timers_.push_back(std::move(timer));
    }
}

bool HeadlessEventLoop::KillTimer(uint32_t id) {
    assert(IsLoopThread());
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

// --- Descriptors ---

HeadlessEventLoop::Watch* HeadlessEventLoop::FindWatch(int fd) {
    auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
    return it == watches_.end() ? nullptr : &*it;
}

bool HeadlessEventLoop::WatchFd(int fd, unsigned interest, FdCallback callback) {
    assert(IsLoopThread());
    if (fd < 0 || !callback) return false;
    // Generations skip the all-ones value so that no tag can equal the wake-up tag.
    if (++watch_generation_ == UINT32_MAX) watch_generation_ = 0;
    epoll_event ev{};
    ev.events = EpollMask(interest);
    ev.data.u64 = WatchTag(fd, watch_generation_);
    Watch* existing = FindWatch(fd);
    if (epoll_ctl(epoll_fd_, existing ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) < 0) return false;
    Watch watch{fd, interest, std::move(callback), watch_generation_};
    if (existing) {
        *existing = std::move(watch);
    } else {
        watches_.push_back(std::move(watch));
    }
    return true;
}

bool HeadlessEventLoop::SetFdInterest(int fd, unsigned interest) {
    assert(IsLoopThread());
    Watch* watch = FindWatch(fd);
    if (!watch) return false;
    epoll_event ev{};
    ev.events = EpollMask(interest);
    ev.data.u64 = WatchTag(fd, watch->generation);
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) < 0) return false;
    watch->interest = interest;
    return true;
}

void HeadlessEventLoop::UnwatchFd(int fd) {
    assert(IsLoopThread());
    auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (it == watches_.end()) return;
    // Fails harmlessly when the descriptor was closed first, which already took it out of the set.
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    watches_.erase(it);
}

}  // namespace platform
