/*
 * Plays a line in virtual time on the caller's own thread. Scheduled bytes wait in arrivals_ and
 * bytes_ until the clock now_ reaches them; Pump then moves them into the line's receive buffer
 * and sets the data event. The clock moves in AdvanceTo, which pauses and output waits use, and in
 * WaitDataEvent, and both stop at the scheduled times on the way. Both kinds of write meet in
 * Wrote, which ends by calling the peer, so an answer can be scheduled before the write returns.
 * Notifications pass through Send to onNotice first and then to Answer.
 */
#include "tests/transfer/virtual_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/fs.h"

namespace xfertest {

VirtualLine::VirtualLine(LineContext& line) : line_(line) {
    line_.bTransfer.store(true);
    line_.nReceived = 0;
    line_.hDataEvent.Reset();
}

void VirtualLine::Deliver(int64_t delayMs, std::string_view bytes) {
    DeliverAt(now_ + delayMs, bytes);
}

void VirtualLine::DeliverAt(int64_t at, std::string_view bytes) {
    // Empty bytes schedule nothing, so the clock makes no stop for them.
    if (bytes.empty()) return;
    // A line keeps its order: nothing overtakes what was sent before it.
    if (nextArrival_ < arrivals_.size()) at = std::max(at, arrivals_.back().at);
    // The offset is the length of bytes_ before the append, so the arrival has to be recorded
    // first. An offset also stays good when the string moves as it grows.
    arrivals_.push_back(Arrival{at, bytes_.size(), bytes.size()});
    bytes_.append(bytes);
    // Bytes due now or earlier go to the buffer within this call, so a peer answering with no
    // delay is heard without any wait.
    if (at <= now_) Pump();
}

// Copies what is due as far as the buffer has room. With 3 bytes free and 5 due, 3 are copied,
// partial_ becomes 3 and the other 2 wait for a later call.
void VirtualLine::Pump() {
    int moved = 0;
    {
        platform::CriticalSectionGuard lock(line_.csReceive);
        while (nextArrival_ < arrivals_.size() && arrivals_[nextArrival_].at <= now_) {
            const Arrival& a = arrivals_[nextArrival_];
            const std::size_t room = static_cast<std::size_t>(kReceiveBufferBytes - line_.nReceived);
            // The arrival stays next with a time not after now_, which is how AdvanceTo and
            // WaitDataEvent recognise a full buffer.
            if (room == 0) break;
            const std::size_t n = std::min(room, a.size - partial_);
            std::memcpy(line_.abReceive.data() + line_.nReceived, bytes_.data() + a.offset + partial_, n);
            line_.nReceived += static_cast<int>(n);
            moved += static_cast<int>(n);
            partial_ += n;
            if (partial_ < a.size) break;
            partial_ = 0;
            ++nextArrival_;
        }
        if (nextArrival_ == arrivals_.size()) {
            // Everything is in: start over, keeping the room for the next ones.
            arrivals_.clear();
            // The offsets point into bytes_, so the string, the list and the index have to be
            // reset together.
            bytes_.clear();
            nextArrival_ = 0;
        }
    }
    // Set after the lock is released, and only when bytes moved, so a full buffer or an idle line
    // does not wake a read.
    if (moved > 0) line_.hDataEvent.Set();
}

// Each timed event is disarmed with -1 as it fires, so it happens once. A cancel wakes a waiting
// read; a carrier loss only sets a flag, which WaitOutputProgress reports.
void VirtualLine::FireEvents() {
    if (cancelAt_ >= 0 && now_ >= cancelAt_) {
        cancelAt_ = -1;
        line_.bCancel.store(true);
        line_.hDataEvent.Set();
    }
    if (carrierLossAt_ >= 0 && now_ >= carrierLossAt_) {
        carrierLossAt_ = -1;
        carrierLost_ = true;
    }
}

// The result can lie at or before now_ when a full buffer holds an arrival back, so callers take
// the later of the two and the clock does not run backwards. With nothing scheduled it is the
// largest int64_t, beyond any ordinary deadline.
int64_t VirtualLine::NextEventAfterNow() const {
    int64_t next = std::numeric_limits<int64_t>::max();
    if (nextArrival_ < arrivals_.size()) next = std::min(next, arrivals_[nextArrival_].at);
    if (cancelAt_ >= 0) next = std::min(next, cancelAt_);
    if (carrierLossAt_ >= 0) next = std::min(next, carrierLossAt_);
    return next;
}

void VirtualLine::AdvanceTo(int64_t to) {
    for (;;) {
        const int64_t next = NextEventAfterNow();
        if (next > to) break;
        now_ = std::max(now_, next);
        FireEvents();
        Pump();
        // A full buffer holds the rest back: the engine has to read first.
        if (nextArrival_ < arrivals_.size() && arrivals_[nextArrival_].at <= now_) break;
    }
    // After a stop at a full buffer the remaining time still passes, and events skipped in between
    // fire here, at the later clock.
    now_ = std::max(now_, to);
    FireEvents();
    Pump();
}

// A wait of 1000 ms from 0 with bytes due at 100 returns true with the clock at 100; with nothing
// scheduled it returns false at 1000. The event is left set, so resetting it is up to the caller.
bool VirtualLine::WaitDataEvent(int timeout_ms) {
    // What is already due must count before the deadline is looked at, even for a time-out of 0.
    FireEvents();
    Pump();
    const int64_t deadline = now_ + timeout_ms;
    for (;;) {
        if (line_.hDataEvent.IsSet()) return true;
        const int64_t next = NextEventAfterNow();
        if (next > deadline) break;
        now_ = std::max(now_, next);
        FireEvents();
        Pump();
        // This false comes with the clock short of the deadline, unlike the one for a time-out.
        if (nextArrival_ < arrivals_.size() && arrivals_[nextArrival_].at <= now_ &&
            !line_.hDataEvent.IsSet()) {
            // Waiting for room the engine has to make: nothing else can happen first.
            return false;
        }
    }
    now_ = deadline;
    FireEvents();
    Pump();
    return line_.hDataEvent.IsSet();
}

void VirtualLine::PurgeInput() {
    // What the driver held is what has arrived by now and is not in the line's buffer yet.
    while (nextArrival_ < arrivals_.size() && arrivals_[nextArrival_].at <= now_) {
        // The unread rest of a half-delivered arrival goes too; a partial_ left over would skip
        // the first bytes of the next one. Later arrivals stay scheduled.
        partial_ = 0;
        ++nextArrival_;
    }
    if (nextArrival_ == arrivals_.size()) {
        arrivals_.clear();
        bytes_.clear();
        nextArrival_ = 0;
    }
}

// The queue is worked out only when someone looks. At 10 bytes per ms, 2000 queued bytes are 500
// after 150 ms and 0 from 200 ms on.
void VirtualLine::DrainQueue() {
    if (outputRate_ <= 0) {
        queue_ = 0;
    } else {
        const int64_t elapsed = now_ - queueTime_;
        const std::size_t drained = static_cast<std::size_t>(elapsed) * static_cast<std::size_t>(outputRate_);
        // The sizes are unsigned, so the comparison keeps the subtraction from wrapping.
        queue_ = drained >= queue_ ? 0 : queue_ - drained;
    }
    // Moving the mark keeps the same milliseconds from draining the queue twice.
    queueTime_ = now_;
}

unsigned VirtualLine::ClearLineErrors(std::size_t* outputQueue) {
    *outputQueue = OutputQueue();
    const unsigned errors = pendingErrors_;
    // Cleared on reading, so each error is reported once.
    pendingErrors_ = 0;
    return errors;
}

std::size_t VirtualLine::OutputQueue() {
    DrainQueue();
    return queue_;
}

bool VirtualLine::WaitOutputProgress(int timeout_ms) {
    // At least 1 ms passes, so a caller polling with 0 still sees the queue drain.
    AdvanceTo(now_ + std::max(timeout_ms, 1));
    return !carrierLost_;
}

void VirtualLine::Wrote(const uint8_t* data, std::size_t size) {
    if (recording_) {
        wire_.append(reinterpret_cast<const char*>(data), size);
        writes_.push_back(WireWrite{now_, std::string(reinterpret_cast<const char*>(data), size)});
    }
    if (outputRate_ > 0) {
        // Drained before the new bytes are added, or time before this write would count as sending
        // them.
        DrainQueue();
        queue_ += size;
        maxQueue_ = std::max(maxQueue_, queue_);
    }
    // Called last, so the peer finds this write already recorded and queued.
    if (peer_ != nullptr) peer_->OnBytes(*this, data, size);
}

// Takes all bytes whatever the rate or the carrier; a slow line shows only in OutputQueue.
std::size_t VirtualLine::WriteSerial(const uint8_t* data, std::size_t size) {
    Wrote(data, size);
    return size;
}

bool VirtualLine::SocketSend(const uint8_t* data, std::size_t size) {
    Wrote(data, size);
    return true;
}

void VirtualLine::Sleep(int ms) {
    AdvanceTo(now_ + ms);
}

void VirtualLine::Post(const platform::Message& message) {
    if (recording_) posts_.push_back(message);
}

std::vector<std::string> VirtualLine::Messages() const {
    std::vector<std::string> texts;
    for (const Notice& n : notices_) {
        if (n.code == XFER_NOTIFY_MESSAGE) texts.push_back(n.text);
    }
    return texts;
}

intptr_t VirtualLine::Answer(const Notice& notice) {
    if (notice.code != XFER_NOTIFY_FILENAME) return 0;
    TestDocument& doc = document_;
    // Counts every name notification, including names asked about again or not taken, so
    // refuseName has to allow for those.
    ++doc.nameQuestions;
    if (doc.refuseName == doc.nameQuestions) {
        line_.bCancel.store(true);
        return 0;
    }
    // Copied first, because the answer overwrites the proposal in the same buffer.
    const std::string offered(line_.szFileName);
    std::string answer;
    if (line_.nDirection == XFER_RECEIVE && notice.value == XFER_NAME_NOT_TAKEN) {
        doc.notTaken.push_back(offered);
        return 0;
    }
    if (line_.nDirection == XFER_RECEIVE && notice.value == XFER_NAME_TAKEN) {
        doc.takenAsked.push_back(offered);
        switch (doc.taken) {
            // The answer stays empty, which refuses the file.
            case TestDocument::Taken::kRefuse:
                break;
            case TestDocument::Taken::kReplace:
                answer = offered;
                break;
            case TestDocument::Taken::kRename:
                answer = doc.receiveFolder + doc.takenRename;
                break;
            case TestDocument::Taken::kAppend:
                answer = offered;
                line_.bAppend = true;
                break;
            // Returns before the buffer is written, so the proposed name stays in it.
            case TestDocument::Taken::kCancel:
                line_.bCancel.store(true);
                return 0;
        }
        doc.answers.push_back(answer);
        std::snprintf(line_.szFileName, sizeof line_.szFileName, "%s", answer.c_str());
        return 0;
    }
    doc.offered.push_back(offered);
    if (line_.nDirection == XFER_RECEIVE &&
        std::find(doc.refuseOffered.begin(), doc.refuseOffered.end(), offered) != doc.refuseOffered.end()) {
        doc.answers.push_back("");
        line_.szFileName[0] = '\0';
        return 0;
    }
    if (line_.nDirection == XFER_SEND) {
        // An empty proposal takes the next file, and once the list is used up the empty answer
        // ends the batch. A proposal with a name is confirmed unchanged.
        if (offered.empty() && !doc.sendFiles.empty()) {
            answer = doc.sendFiles.front();
            doc.sendFiles.pop_front();
        } else {
            answer = offered;
        }
    } else {
        std::string name = offered.empty() ? doc.xmodemName : platform::fs::ReduceToLastComponent(offered);
        answer = doc.receiveFolder + name;
        if (doc.append) line_.bAppend = true;
    }
    doc.answers.push_back(answer);
    std::snprintf(line_.szFileName, sizeof line_.szFileName, "%s", answer.c_str());
    return 0;
}

std::optional<intptr_t> VirtualLine::Send(const platform::Message& message, int timeout_ms) {
    Notice notice;
    notice.at = now_;
    notice.value = message.lParam;
    if (message.id == WM_SOCKETTRANSFERNOTIFY) {
        lastRecord_ = *reinterpret_cast<const XferSocketNotify*>(message.wParam);
        notice.code = lastRecord_.code;
    } else if (message.id == WM_TRANSFERNOTIFY) {
        notice.code = static_cast<int>(message.wParam >> 16);
        // Only the low 16 bits of the port travel: 0x10005 arrives as 5. A wrong port is recorded
        // as code -1 and an unknown message as -2.
        if (static_cast<int>(message.wParam & 0xFFFF) != (line_.nPort & 0xFFFF)) notice.code = -1;
    } else {
        notice.code = -2;
    }
    const bool bounded = timeout_ms != platform::kInfinite;
    // Checked before anything is recorded, so an unanswered notification does not appear in
    // Notices().
    if (bounded && hungFor_ > 0) {
        --hungFor_;
        return std::nullopt;
    }
    if (notice.code == XFER_NOTIFY_MESSAGE) notice.text = reinterpret_cast<const char*>(notice.value);
    // The data notice carries only a pointer, so its length has to come from this earlier one.
    if (notice.code == XFER_NOTIFY_LEFTOVER_SIZE) leftoverCount_ = static_cast<int>(notice.value);
    if (notice.code == XFER_NOTIFY_LEFTOVER_DATA) {
        notice.text.assign(reinterpret_cast<const char*>(notice.value),
                           static_cast<std::size_t>(leftoverCount_));
    }
    std::optional<intptr_t> answer;
    if (onNotice) answer = onNotice(notice);
    // An answer from onNotice replaces the document's, which then neither counts nor records the
    // question.
    if (!answer) answer = Answer(notice);
    // Read after answering, so it holds the name given back, while onNotice saw an empty text.
    if (notice.code == XFER_NOTIFY_FILENAME) notice.text = line_.szFileName;
    // The end is kept even with recording off.
    if (recording_ || notice.code == XFER_NOTIFY_DONE) notices_.push_back(std::move(notice));
    return answer;
}

}  // namespace xfertest
