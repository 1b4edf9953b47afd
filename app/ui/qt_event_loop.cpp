#include "app/ui/qt_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

using platform::kFdHangUp;
using platform::kFdReadable;
using platform::kFdWritable;
using platform::kInfinite;
using platform::ManualResetEvent;
using platform::Message;
using platform::StopCondition;

namespace {

constexpr int kMinTimerIntervalMs = 10;
constexpr std::size_t kInitialQueueSlots = 64;

// What the user does restarts the idle counts, as a message would.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
        case QEvent::Shortcut:
            return true;
        default:
            return false;
    }
}

short PollMask(unsigned interest) {
    short mask = 0;
    if (interest & kFdReadable) mask |= POLLIN | POLLRDHUP;
    if (interest & kFdWritable) mask |= POLLOUT;
    return mask;
}

unsigned FdEventsOf(short revents) {
    unsigned events = 0;
    if (revents & (POLLIN | POLLPRI)) events |= kFdReadable;
    if (revents & POLLOUT) events |= kFdWritable;
    if (revents & (POLLERR | POLLHUP | POLLRDHUP)) events |= kFdHangUp;
    return events;
}

}  // namespace

// The Qt side of the loop: the object that owns the Qt timers and the wake-up notifier, and the one
// place Qt calls back into the loop from.
class QtEventLoop::Host final : public QObject {
  public:
    Host(QtEventLoop& loop, int wake_fd) : loop_(loop), wake_(wake_fd, QSocketNotifier::Read) {
        QObject::connect(&wake_, &QSocketNotifier::activated, this, [this] { loop_.OnWake(); });
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            loop_.OnTurn();
            loop_.OnAboutToBlock();
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { loop_.OnTurn(); });
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }
    ~Host() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

  protected:
    void timerEvent(QTimerEvent* event) override { loop_.OnQtTimer(event->timerId()); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (IsUserInput(event->type())) loop_.NoteActivity();
        return QObject::eventFilter(watched, event);
    }

  private:
    QtEventLoop& loop_;
    QSocketNotifier wake_;
};

struct QtEventLoop::SendRecord {
    enum State { kQueued, kRunning, kDone, kAbandoned };
    Message message;
    State state = kQueued;
    intptr_t result = 0;
    // Set under the queue's lock, once the state is final.
    ManualResetEvent done;
};

struct QtEventLoop::Watch {
    int fd;
    unsigned interest;
    FdCallback callback;
    uint32_t generation;
    // Made when that interest is first asked for.
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
    uint64_t called_turn = ~uint64_t{0};
    // Notifications stopped while the callback runs a nested loop further up the stack: a level-
    // triggered notifier would otherwise fire in every turn of that loop.
    bool suspended = false;
};

QtEventLoop::QtEventLoop() : owner_(std::this_thread::get_id()) {
    if (QAbstractEventDispatcher::instance() == nullptr) {
        throw std::logic_error(
            "QtEventLoop: this thread has no Qt event dispatcher (make the QApplication first)");
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
    ring_.resize(kInitialQueueSlots);
    host_ = std::make_unique<Host>(*this, wake_fd_);
}

QtEventLoop::~QtEventLoop() {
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
    for (const Timer& timer : timers_) {
        if (timer.qt_id != 0) host_->killTimer(timer.qt_id);
    }
    timers_.clear();
    watches_.clear();
    retired_.clear();
    host_.reset();
    close(wake_fd_);
}

void QtEventLoop::SetMessageHandler(MessageHandler handler) {
    assert(IsLoopThread());
    handler_ = std::move(handler);
}

void QtEventLoop::SetIdleHandler(IdleHandler handler) {
    assert(IsLoopThread());
    idle_handler_ = std::move(handler);
}

bool QtEventLoop::IsLoopThread() const {
    return std::this_thread::get_id() == owner_;
}

// --- The queue ---

void QtEventLoop::PushLocked(Entry&& entry) {
    if (count_ == ring_.size()) {
        std::vector<Entry> grown(std::max<std::size_t>(kInitialQueueSlots, ring_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_ = std::move(grown);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = std::move(entry);
    ++count_;
}

bool QtEventLoop::PopLocked(Entry& out) {
    if (count_ == 0) return false;
    out = std::move(ring_[head_]);
    ring_[head_] = Entry{};
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
}

void QtEventLoop::TookSendLocked(SendRecord* record) {
    record->state = SendRecord::kRunning;
    if (--queued_sends_ == 0) sends_pending_.Reset();
}

bool QtEventLoop::TakeNextLocked(Entry& out) {
    if (!PopLocked(out)) return false;
    if (out.kind == Entry::kSend) TookSendLocked(out.send);
    return true;
}

bool QtEventLoop::TakeNextSendLocked(Entry& out) {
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

void QtEventLoop::Enqueue(Entry&& entry) {
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        was_empty = count_ == 0;
        PushLocked(std::move(entry));
    }
    // The owner wakes again by itself while entries are left after a turn, so only the first entry
    // needs to wake it.
    if (was_empty) Wake();
}

void QtEventLoop::Wake() {
    const uint64_t one = 1;
    // EAGAIN means the counter is already far from zero: the owner is woken anyway.
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void QtEventLoop::DrainWake() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(wake_fd_, &value, sizeof value);
}

void QtEventLoop::Post(const Message& message) {
    Entry entry;
    entry.kind = Entry::kPost;
    entry.message = message;
    Enqueue(std::move(entry));
}

void QtEventLoop::Post(Closure closure) {
    if (!closure) return;
    Entry entry;
    entry.kind = Entry::kClosure;
    entry.closure = std::move(closure);
    Enqueue(std::move(entry));
}

std::optional<intptr_t> QtEventLoop::Send(const Message& message, int timeout_ms, StopCondition stop) {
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

void QtEventLoop::Quit(int code) {
    quit_code_.store(code);
    quit_.store(true);
    Wake();
}

// --- Dispatch ---

void QtEventLoop::NoteActivity() {
    idle_active_ = true;
    idle_count_ = 0;
}

void QtEventLoop::RunSend(SendRecord* record) {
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

void QtEventLoop::Dispatch(Entry& entry) {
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

void QtEventLoop::DispatchQueue() {
    std::size_t budget;
    {
        std::lock_guard lock(mutex_);
        budget = count_;
    }
    // Only what was queued when the turn began: a handler that posts again cannot keep the loop here,
    // and Qt's own events get their turn in between.
    Entry entry;
    for (; budget > 0; --budget) {
        {
            std::lock_guard lock(mutex_);
            if (!TakeNextLocked(entry)) break;
        }
        if (entry.kind != Entry::kSkipped) {
            ++ran_;
            NoteActivity();
            Dispatch(entry);
        }
        entry = Entry{};
    }
    bool left;
    {
        std::lock_guard lock(mutex_);
        left = count_ > 0;
    }
    // Entries queued meanwhile found the queue not empty and woke nobody.
    if (left) Wake();
}

void QtEventLoop::OnWake() {
    DrainWake();
    DispatchQueue();
    if (quit_.load() && run_loop_) run_loop_->exit(quit_code_.load());
}

void QtEventLoop::OnAboutToBlock() {
    // Only the outermost loop a Run started, and only with the queue empty: what is queued goes first
    // and restarts the count.
    if (!run_loop_ || QThread::currentThread()->loopLevel() != run_level_) return;
    if (!idle_active_ || !idle_handler_ || quit_.load()) return;
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) return;
    }
    const int count = idle_count_;
    const bool more = idle_handler_(count);
    // Activity inside the handler (a send it served) has restarted the count already.
    if (idle_count_ == count) {
        if (!more || count >= platform::kIdleCountLimit) {
            idle_active_ = false;
        } else {
            ++idle_count_;
        }
    }
    // The next step is due at once: keep the dispatcher from sleeping before it.
    if (idle_active_) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
    }
}

int QtEventLoop::ProcessPending() {
    assert(IsLoopThread());
    const uint64_t before = ran_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return static_cast<int>(ran_ - before);
}

std::size_t QtEventLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t pending = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (ring_[(head_ + i) % ring_.size()].kind != Entry::kSkipped) ++pending;
    }
    return pending;
}

int QtEventLoop::Run() {
    assert(IsLoopThread());
    if (quit_.exchange(false)) return quit_code_.load();
    QEventLoop loop;
    QEventLoop* const outer_loop = run_loop_;
    const int outer_level = run_level_;
    run_loop_ = &loop;
    run_level_ = QThread::currentThread()->loopLevel() + 1;
    int code = loop.exec();
    run_loop_ = outer_loop;
    run_level_ = outer_level;
    if (quit_.exchange(false)) code = quit_code_.load();
    return code;
}

bool QtEventLoop::WaitServing(const ManualResetEvent& event, int timeout_ms, StopCondition stop) {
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
        platform::WaitAny({&event, &sends_pending_}, remaining, stop);
    }
}

// --- Timers ---

QtEventLoop::Timer* QtEventLoop::FindTimer(uint32_t id) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    return it == timers_.end() ? nullptr : &*it;
}

QtEventLoop::Timer* QtEventLoop::FindQtTimer(int qt_id) {
    auto it =
        std::find_if(timers_.begin(), timers_.end(), [qt_id](const Timer& t) { return t.qt_id == qt_id; });
    return it == timers_.end() ? nullptr : &*it;
}

void QtEventLoop::SetTimer(uint32_t id, int interval_ms, TimerCallback callback) {
    assert(IsLoopThread());
    // Precise: a coarse Qt timer may fire up to 5 % early, and a timer here never fires early.
    const int qt_id = host_->startTimer(std::max(interval_ms, kMinTimerIntervalMs), Qt::PreciseTimer);
    Timer timer{id, qt_id, std::move(callback), ++timer_generation_};
    if (Timer* existing = FindTimer(id)) {
        if (existing->qt_id != 0) host_->killTimer(existing->qt_id);
        *existing = std::move(timer);
    } else {
        timers_.push_back(std::move(timer));
    }
}

bool QtEventLoop::KillTimer(uint32_t id) {
    assert(IsLoopThread());
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    if (it->qt_id != 0) host_->killTimer(it->qt_id);
    timers_.erase(it);
    return true;
}

void QtEventLoop::OnQtTimer(int qt_id) {
    Timer* timer = FindQtTimer(qt_id);
    // An empty callback is one running further up the stack, in a loop nested inside it.
    if (!timer || !timer->callback) return;
    const uint32_t id = timer->id;
    const uint64_t generation = timer->generation;
    TimerCallback callback = std::move(timer->callback);
    ++ran_;
    NoteActivity();
    callback();
    Timer* same = FindTimer(id);
    if (same && same->generation == generation) same->callback = std::move(callback);
}

// --- Descriptors ---

QtEventLoop::Watch* QtEventLoop::FindWatch(int fd) {
    auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const auto& w) { return w->fd == fd; });
    return it == watches_.end() ? nullptr : it->get();
}

void QtEventLoop::ApplyInterest(Watch& watch) {
    const uint32_t generation = watch.generation;
    const int fd = watch.fd;
    auto apply = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool wanted) {
        if (!wanted) {
            if (notifier) notifier->setEnabled(false);
            return;
        }
        if (notifier) {
            notifier->setEnabled(true);
            return;
        }
        notifier = std::make_unique<QSocketNotifier>(fd, type);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, host_.get(),
                         [this, fd, generation] { OnFdActivated(fd, generation); });
    };
    const bool live = !watch.suspended;
    apply(watch.read, QSocketNotifier::Read, live && (watch.interest & kFdReadable));
    apply(watch.write, QSocketNotifier::Write, live && (watch.interest & kFdWritable));
}

void QtEventLoop::Retire(std::unique_ptr<Watch> watch) {
    if (watch->read) watch->read->setEnabled(false);
    if (watch->write) watch->write->setEnabled(false);
    if (fd_dispatch_depth_ > 0) retired_.push_back(std::move(watch));
}

bool QtEventLoop::WatchFd(int fd, unsigned interest, FdCallback callback) {
    assert(IsLoopThread());
    if (fd < 0 || !callback) return false;
    // What the headless loop's epoll takes: no closed descriptors, and no files or folders, which are
    // always ready.
    struct stat st;
    if (fstat(fd, &st) < 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return false;
    auto watch = std::make_unique<Watch>();
    watch->fd = fd;
    watch->interest = interest;
    watch->callback = std::move(callback);
    watch->generation = ++watch_generation_;
    auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const auto& w) { return w->fd == fd; });
    // A fresh watch with its own notifiers: the old ones' pending deliveries carry the old generation.
    if (it != watches_.end()) {
        Retire(std::move(*it));
        *it = std::move(watch);
        ApplyInterest(**it);
    } else {
        watches_.push_back(std::move(watch));
        ApplyInterest(*watches_.back());
    }
    return true;
}

bool QtEventLoop::SetFdInterest(int fd, unsigned interest) {
    assert(IsLoopThread());
    Watch* watch = FindWatch(fd);
    if (!watch) return false;
    watch->interest = interest;
    ApplyInterest(*watch);
    return true;
}

void QtEventLoop::UnwatchFd(int fd) {
    assert(IsLoopThread());
    auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const auto& w) { return w->fd == fd; });
    if (it == watches_.end()) return;
    std::unique_ptr<Watch> watch = std::move(*it);
    watches_.erase(it);
    Retire(std::move(watch));
}

void QtEventLoop::OnFdActivated(int fd, uint32_t generation) {
    Watch* watch = FindWatch(fd);
    if (!watch || watch->generation != generation) return;
    if (!watch->callback) {
        // Running further up the stack, in a loop nested inside it.
        watch->suspended = true;
        ApplyInterest(*watch);
        return;
    }
    // Ready both ways: both notifiers fire in the same turn, and the first call reports both.
    if (watch->called_turn == turn_) return;
    // Qt does not say what the descriptor is ready for (a read notifier also fires on a hang-up), so
    // ask it.
    pollfd probe{fd, PollMask(watch->interest), 0};
    if (poll(&probe, 1, 0) <= 0) return;
    const unsigned events = FdEventsOf(probe.revents) & (watch->interest | kFdHangUp);
    if (!events) return;
    watch->called_turn = turn_;
    FdCallback callback = std::move(watch->callback);
    ++ran_;
    NoteActivity();
    ++fd_dispatch_depth_;
    struct DepthGuard {
        QtEventLoop& loop;
        ~DepthGuard() {
            if (--loop.fd_dispatch_depth_ == 0) loop.retired_.clear();
        }
    } guard{*this};
    callback(events);
    watch = FindWatch(fd);
    if (watch && watch->generation == generation) {
        watch->callback = std::move(callback);
        if (watch->suspended) {
            watch->suspended = false;
            ApplyInterest(*watch);
        }
    }
}
