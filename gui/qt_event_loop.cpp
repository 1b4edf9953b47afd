#include "gui/qt_event_loop.h"

#include <poll.h>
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
#include <stdexcept>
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

QtEventLoop::QtEventLoop() {
    if (QAbstractEventDispatcher::instance() == nullptr) {
        throw std::logic_error(
            "QtEventLoop: this thread has no Qt event dispatcher (make the QApplication first)");
    }
    host_ = std::make_unique<Host>(*this, queue_.wake_fd());
}

QtEventLoop::~QtEventLoop() {
    queue_.Close();
    for (const Timer& timer : timers_) {
        if (timer.qt_id != 0) host_->killTimer(timer.qt_id);
    }
    timers_.clear();
    watches_.clear();
    retired_.clear();
    host_.reset();
}

void QtEventLoop::SetMessageHandler(MessageHandler handler) {
    assert(IsLoopThread());
    queue_.SetMessageHandler(std::move(handler));
}

void QtEventLoop::SetIdleHandler(IdleHandler handler) {
    assert(IsLoopThread());
    idle_handler_ = std::move(handler);
}

bool QtEventLoop::IsLoopThread() const {
    return queue_.IsOwnerThread();
}

void QtEventLoop::Post(const Message& message) {
    queue_.Post(message);
}

void QtEventLoop::Post(Closure closure) {
    queue_.Post(std::move(closure));
}

std::optional<intptr_t> QtEventLoop::Send(const Message& message, int timeout_ms, StopCondition stop) {
    return queue_.Send(message, timeout_ms, stop);
}

void QtEventLoop::Quit(int code) {
    quit_code_.store(code);
    quit_.store(true);
    queue_.Wake();
}

// --- Dispatch ---

void QtEventLoop::NoteActivity() {
    idle_active_ = true;
    idle_count_ = 0;
}

void QtEventLoop::OnWake() {
    queue_.DrainWake();
    // Qt's own events get their turn between the queue's: DispatchQueue runs only what was queued
    // when it began.
    queue_.DispatchQueue([this] {
        ++ran_;
        NoteActivity();
    });
    // Entries queued meanwhile found the queue not empty and woke nobody.
    if (!queue_.Empty()) queue_.Wake();
    if (quit_.load() && run_loop_) run_loop_->exit(quit_code_.load());
}

void QtEventLoop::OnAboutToBlock() {
    // Only the outermost loop a Run started, and only with the queue empty: what is queued goes first
    // and restarts the count.
    if (!run_loop_ || QThread::currentThread()->loopLevel() != run_level_) return;
    if (!idle_active_ || !idle_handler_ || quit_.load()) return;
    if (!queue_.Empty()) return;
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
    return queue_.PendingCount();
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
    return queue_.WaitServing(event, timeout_ms, stop, [this] { NoteActivity(); });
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
