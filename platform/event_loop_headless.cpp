/*
 * Runs an event loop on epoll, without any window system. Each turn waits on one epoll set that
 * holds the watched descriptors and the queue's wake-up descriptor, then runs descriptor
 * callbacks, due timers and queued messages, in that order. Other threads reach the loop through
 * the queue, and Quit sets a flag and wakes it; timers, watches and idle state belong to the owner
 * thread and have no lock. Callbacks may change the timers and watches or run a nested turn, so
 * each is moved out of its record while it runs and put back only if the record still has the same
 * generation.
 */
#include "platform/event_loop_headless.h"

#include <sys/epoll.h>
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

// Descriptor 5 with generation 2 becomes 0x0000000200000005; DispatchFd splits it again. The
// generation tells a stale event from one for a newer watch on the same number.
uint64_t WatchTag(int fd, uint32_t generation) {
    return (uint64_t{generation} << 32) | static_cast<uint32_t>(fd);
}

// Errors and full hang-ups are not asked for, as epoll reports them anyway; a peer that closes
// only its sending side is reported just to those who want to read.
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

std::chrono::nanoseconds SteadyClock::Now() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

// A clock passed in is kept by pointer and must outlive the loop; null selects the loop's own
// clock.
HeadlessEventLoop::HeadlessEventLoop(const Clock* clock) : clock_(clock ? clock : &own_clock_) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, queue_.wake_fd(), &ev) < 0) {
        // Saved first because close may overwrite errno. The epoll descriptor is closed by hand,
        // since no destructor runs for a constructor that throws.
        int err = errno;
        close(epoll_fd_);
        throw std::system_error(err, std::system_category(), "epoll_ctl");
    }
}

HeadlessEventLoop::~HeadlessEventLoop() {
    queue_.Close();
    close(epoll_fd_);
}

void HeadlessEventLoop::SetMessageHandler(MessageHandler handler) {
    assert(IsLoopThread());
    queue_.SetMessageHandler(std::move(handler));
}

void HeadlessEventLoop::SetIdleHandler(IdleHandler handler) {
    assert(IsLoopThread());
    idle_handler_ = std::move(handler);
}

bool HeadlessEventLoop::IsLoopThread() const {
    return queue_.IsOwnerThread();
}

void HeadlessEventLoop::Post(const Message& message) {
    queue_.Post(message);
}

void HeadlessEventLoop::Post(Closure closure) {
    queue_.Post(std::move(closure));
}

std::optional<intptr_t> HeadlessEventLoop::Send(const Message& message, int timeout_ms, StopCondition stop) {
    return queue_.Send(message, timeout_ms, stop);
}

void HeadlessEventLoop::Quit(int code) {
    // The code is stored before the flag, so that Run finds it once it sees the flag.
    quit_code_.store(code);
    quit_.store(true);
    queue_.Wake();
}

// --- Dispatch ---

void HeadlessEventLoop::NoteActivity() {
    idle_active_ = true;
    idle_count_ = 0;
}

int HeadlessEventLoop::DispatchFd(uint64_t data, uint32_t epoll_events) {
    const int fd = static_cast<int>(static_cast<uint32_t>(data));
    const auto generation = static_cast<uint32_t>(data >> 32);
    Watch* watch = FindWatch(fd);
    // An earlier callback of this turn may have unwatched the descriptor, or watched a new one under
    // the same number.
    // An empty callback is one running further up the stack, in a loop nested inside it.
    if (!watch || watch->generation != generation || !watch->callback) return 0;
    // Filtered by the present interest, as an earlier callback of this turn may have narrowed it
    // after epoll collected the event.
    const unsigned events = FdEventsOf(epoll_events) & (watch->interest | kFdHangUp);
    if (!events) return 0;
    // Moved to the stack so that the callback can unwatch or replace its own watch without
    // destroying the function that is running.
    FdCallback callback = std::move(watch->callback);
    callback(events);
    // Looked up again, because the old pointer may be stale. If the watch was replaced meanwhile,
    // the new callback stays and this one is dropped.
    watch = FindWatch(fd);
    if (watch && watch->generation == generation) watch->callback = std::move(callback);
    return 1;
}

int HeadlessEventLoop::FireDueTimers() {
    // Read once for the whole round: a timer that falls due while the callbacks run waits for the
    // next turn.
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
        // With an interval of 100 ms and a deadline of 1000, firing at 1050 sets the next to 1100.
        // Firing at 1350 finds 1100 already past and sets 1450 instead.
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

// Shortens the wait to the earliest deadline: 2.3 ms ahead gives 3, an overdue timer gives 0, and
// without timers the caller's time-out stands.
int HeadlessEventLoop::WaitMsForTimers(int timeout_ms) const {
    if (timers_.empty()) return timeout_ms;
    auto next = timers_.front().deadline;
    for (const Timer& timer : timers_) next = std::min(next, timer.deadline);
    // Rounded up: waking a little late costs nothing, waking early costs a turn.
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(next - clock_->Now()).count();
    const int until_ms = until <= 0 ? 0 : static_cast<int>(std::min<int64_t>(until, INT_MAX));
    return timeout_ms == kInfinite ? until_ms : std::min(timeout_ms, until_ms);
}

// One turn: waits at most wait_ms (negative: without limit) and returns how many callbacks and
// queue items ran. The wait is dropped when work is queued or Quit was called, as there may be
// nothing left to end it.
int HeadlessEventLoop::Step(int wait_ms) {
    if (!queue_.Empty()) wait_ms = 0;
    if (quit_.load()) wait_ms = 0;
    wait_ms = WaitMsForTimers(wait_ms < 0 ? kInfinite : wait_ms);

    epoll_event events[kEpollBatch];
    int n = epoll_wait(epoll_fd_, events, kEpollBatch, wait_ms);
    if (n < 0) n = 0;  // EINTR: a signal; the caller turns again

    int ran = 0;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeTag) {
            // Must be drained, or the level-triggered wake-up descriptor would end every later
            // wait at once. It does not count as work; what was queued is counted by DispatchQueue
            // below.
            queue_.DrainWake();
        } else {
            ran += DispatchFd(events[i].data.u64, events[i].events);
        }
    }
    ran += FireDueTimers();
    ran += queue_.DispatchQueue();
    if (ran > 0) NoteActivity();
    return ran;
}

// Returns true when something ran, the idle handler included. While idle calls are due, the turn
// only polls, and the idle handler gets its call just when that poll found nothing to do.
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
        // At the limit of 100 the handler has seen counts 0 to 100; it then rests until
        // NoteActivity starts again from 0.
        if (!more || count >= kIdleCountLimit) {
            idle_active_ = false;
        } else {
            ++idle_count_;
        }
    }
    return true;
}

// A single turn without waiting, and without idle processing.
int HeadlessEventLoop::ProcessPending() {
    assert(IsLoopThread());
    return Step(0);
}

std::size_t HeadlessEventLoop::PendingCount() const {
    return queue_.PendingCount();
}

int HeadlessEventLoop::Run() {
    assert(IsLoopThread());
    while (!quit_.load()) RunOnce(kInfinite);
    // Cleared so that Run can be called again. In nested runs one Quit therefore ends only the
    // inner one, and a Quit made before Run makes it return without a turn.
    quit_.store(false);
    return quit_code_.load();
}

bool HeadlessEventLoop::WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop) {
    assert(IsLoopThread());
    // The closure restarts the idle count for the sends served here, which do not pass through
    // Step.
    return queue_.WaitServing(event, timeout_ms, stop, [this] { NoteActivity(); });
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
    // The new generation keeps FireDueTimers from putting the old callback back when a timer sets
    // itself again from its own callback.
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
    // The kernel is asked first, so that a refusal leaves an existing watch with its old interest
    // and callback.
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
    // Keeps the generation, unlike WatchFd, so events already collected this turn still match and
    // are filtered by the new interest.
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
