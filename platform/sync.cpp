#include "platform/sync.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace platform {

namespace detail {
// One WaitAny call. Events that are set mark it signalled under its own mutex, which is always taken
// after an event's mutex, never before: the waiter holds no event's mutex while it sleeps.
struct MultiWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> DeadlineFor(int timeout_ms) {
    if (timeout_ms == kInfinite) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
}

// How long to sleep next: until the deadline, but no longer than the flag's polling interval when a
// flag has to be watched.
std::optional<Clock::time_point> NextWake(const std::optional<Clock::time_point>& deadline, bool poll_flag) {
    if (!poll_flag) return deadline;
    auto poll = Clock::now() + std::chrono::milliseconds(kStopFlagPollMs);
    if (!deadline) return poll;
    return std::min(*deadline, poll);
}

bool Expired(const std::optional<Clock::time_point>& deadline) {
    return deadline && Clock::now() >= *deadline;
}

}  // namespace

bool StopCondition::Requested() const {
    if (flag_) return flag_->load(std::memory_order_acquire);
    if (event_) return event_->IsSet();
    return false;
}

void ManualResetEvent::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
    for (detail::WaitLink* link = links_; link; link = link->next) {
        std::lock_guard waiter_lock(link->waiter->mutex);
        link->waiter->signalled = true;
        link->waiter->cv.notify_one();
    }
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ManualResetEvent::Wait(int timeout_ms, StopCondition stop) const {
    if (stop.Event()) return WaitAny({this}, timeout_ms, stop) == 0;

    const auto deadline = DeadlineFor(timeout_ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop.Requested()) return false;
        if (set_) return true;
        if (Expired(deadline)) return false;
        if (auto wake = NextWake(deadline, stop.IsFlag())) {
            cv_.wait_until(lock, *wake);
        } else {
            cv_.wait(lock);
        }
    }
}

void ManualResetEvent::Attach(detail::WaitLink* link) const {
    std::lock_guard lock(mutex_);
    link->prev = nullptr;
    link->next = links_;
    if (links_) links_->prev = link;
    links_ = link;
}

void ManualResetEvent::Detach(detail::WaitLink* link) const {
    std::lock_guard lock(mutex_);
    if (link->prev) {
        link->prev->next = link->next;
    } else {
        links_ = link->next;
    }
    if (link->next) link->next->prev = link->prev;
    link->prev = link->next = nullptr;
}

int WaitAny(std::span<const ManualResetEvent* const> events, int timeout_ms, StopCondition stop) {
    if (events.size() > kMaxWaitEvents) throw std::length_error("WaitAny: too many events");

    const auto deadline = DeadlineFor(timeout_ms);
    detail::MultiWaiter waiter;
    detail::WaitLink links[kMaxWaitEvents + 1];
    const ManualResetEvent* attached[kMaxWaitEvents + 1];
    std::size_t count = 0;
    auto attach = [&](const ManualResetEvent* event) {
        if (!event) return;
        links[count].waiter = &waiter;
        attached[count] = event;
        event->Attach(&links[count]);
        ++count;
    };
    for (const ManualResetEvent* event : events) attach(event);
    attach(stop.Event());

    int result = kWaitTimeout;
    for (;;) {
        {
            std::lock_guard lock(waiter.mutex);
            waiter.signalled = false;
        }
        // Looked at after clearing the mark: an event set from here on marks the waiter again, so the
        // sleep below cannot miss it.
        if (stop.Requested()) {
            result = kWaitStopped;
            break;
        }
        auto it = std::find_if(events.begin(), events.end(),
                               [](const ManualResetEvent* e) { return e && e->IsSet(); });
        if (it != events.end()) {
            result = static_cast<int>(it - events.begin());
            break;
        }
        if (Expired(deadline)) break;

        std::unique_lock lock(waiter.mutex);
        if (auto wake = NextWake(deadline, stop.IsFlag())) {
            waiter.cv.wait_until(lock, *wake, [&] { return waiter.signalled; });
        } else {
            waiter.cv.wait(lock, [&] { return waiter.signalled; });
        }
    }

    for (std::size_t i = 0; i < count; ++i) attached[i]->Detach(&links[i]);
    return result;
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        Join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void WorkerThread::Start(std::string name, std::function<void()> body) {
    Join();
    thread_ = std::thread([name = std::move(name), body = std::move(body)] {
        // The kernel keeps 15 bytes of a thread's name and refuses longer ones outright.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
    });
}

void WorkerThread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool SetCurrentThreadNice(int nice) {
    nice = std::clamp(nice, -20, 19);
    // On Linux the nice value belongs to each thread, addressed by its kernel thread id.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

bool SetCurrentThreadPriority(int priority) {
    const pthread_t self = pthread_self();
    sched_param none{};
    none.sched_priority = 0;
    if (priority <= -15) {
        // The idle policy runs the thread only when nothing else wants the processor, which a nice
        // value alone never quite gives.
        if (pthread_setschedparam(self, SCHED_IDLE, &none) == 0) return true;
        return SetCurrentThreadNice(NiceForThreadPriority(priority));
    }
    // A thread takes its creator's policy: one made by an idle or batch thread is put back to the
    // normal policy, where its nice value counts.
    bool ok = true;
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(self, &policy, &current) == 0 && policy != SCHED_OTHER)
        ok = pthread_setschedparam(self, SCHED_OTHER, &none) == 0;
    return SetCurrentThreadNice(NiceForThreadPriority(priority)) && ok;
}

int NiceForThreadPriority(int priority) {
    if (priority <= -15) return 19;
    if (priority >= 15) return -20;
    static constexpr int kNice[] = {10, 5, 0, -5, -10};  // levels -2 .. 2
    return kNice[std::clamp(priority, -2, 2) + 2];
}

}  // namespace platform
