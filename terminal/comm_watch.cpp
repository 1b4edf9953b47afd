// The receive thread and its read pass.
#include "terminal/comm_watch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "terminal/line_messages.h"
#include "terminal/status_lamps.h"

namespace {

constexpr unsigned kWatchedEvents =
    platform::kEventReadable | platform::kEventOutputEmpty | platform::kEventCarrier;

// Bounds of the waits while a transfer has not taken the buffer yet. The transfer wakes a full-buffer
// wait itself when it takes bytes; the bound only catches a transfer that gives the line back without
// taking them (the bytes then go to the terminal). The device wait wakes as soon as bytes come, its bound
// likewise only notices the end of the transfer.
constexpr int kRoomWaitMs = 50;
constexpr int kHeldWaitMs = 10;

void PostLineNotify(LineContext* line, int code) {
    if (line->pNotifyLoop == nullptr) return;
    line->pNotifyLoop->Post(platform::Message{WM_LINENOTIFY, static_cast<uintptr_t>(line->nPort), code});
}

bool CarrierNow(LineContext* line) {
    platform::ModemLines lines;
    // A port whose lines cannot be read is taken as one with carrier, like a device without lines.
    if (!line->port.GetModemLines(&lines)) return true;
    return lines.Carrier();
}

struct ReadPass {
    int read = 0;            // bytes this pass added
    int held = 0;            // bytes the buffer holds afterwards
    bool full = false;       // a transfer owns the buffer and it is full; hRoomEvent was reset
    bool readAhead = false;  // the stage took bytes from the device that the buffer had no room for
};

// Bytes went into an empty buffer and hDataEvent is still to be set for them: by the read pass itself,
// or, with `owed`, by the caller once its batch is complete.
ReadPass RunReadPass(LineContext* line, CommReadStage* stage, bool* owed) {
    ReadPass pass;
    if (stage != nullptr) {
        std::size_t room;
        uint32_t purges;
        {
            platform::CriticalSectionGuard guard(line->csReceive);
            room = static_cast<std::size_t>(kReceiveBufferBytes - line->nReceived);
            purges = line->nPurges;
        }
        // What the stage holds from before a purge goes now, so that what is read next is kept.
        if (stage->count > 0 && stage->purges != purges) stage->count = 0;
        if (stage->count == 0) {
            stage->start = 0;
            stage->purges = purges;
        }
        const std::size_t limit = line->bTransfer.load() ? stage->bytes.size() : room;
        if (limit > stage->count) {
            // What is left moves to the front once less than half the stage is free behind it.
            if (stage->start > 0 &&
                stage->bytes.size() - stage->start - stage->count < stage->bytes.size() / 2) {
                std::memmove(stage->bytes.data(), stage->bytes.data() + stage->start, stage->count);
                stage->start = 0;
            }
            const std::size_t want =
                std::min(limit - stage->count, stage->bytes.size() - stage->start - stage->count);
            // The descriptor never blocks: a read takes what has arrived, up to the limit, as a request
            // for the queued count would when it fits (the driver even hands over what it is just
            // moving in), without a call to count first.
            const std::size_t got =
                line->port.Read(stage->bytes.data() + stage->start + stage->count, want).count;
            stage->count += got;
            pass.readAhead = got > 0 && stage->count > room;
        }
    }
    bool wasEmpty = false;
    {
        platform::CriticalSectionGuard guard(line->csReceive);
        const std::size_t room = static_cast<std::size_t>(kReceiveBufferBytes - line->nReceived);
        uint8_t* end = line->abReceive.data() + line->nReceived;
        std::size_t added = 0;
        if (stage == nullptr) {
            if (room > 0) added = line->port.Read(end, room).count;
        } else if (stage->purges != line->nPurges) {
            stage->count = 0;
        } else if (stage->count > 0) {
            added = std::min(stage->count, room);
            std::memcpy(end, stage->bytes.data() + stage->start, added);
            stage->start += added;
            stage->count -= added;
        }
        wasEmpty = line->nReceived == 0;
        line->nReceived += static_cast<int>(added);
        pass.read = static_cast<int>(added);
        pass.held = line->nReceived;
        // The check and the reset under the lock the transfer takes bytes under (and sets hRoomEvent
        // under): a take that comes after them sets the event again, so the wait cannot miss it.
        if (line->bTransfer.load() && pass.held >= kReceiveBufferBytes) {
            line->hRoomEvent.Reset();
            pass.full = true;
        }
    }
    if (pass.read > 0) {
        // Only bytes that went into an empty buffer need the event: bytes added to a buffer that still
        // held some are announced with those, and whoever takes them takes these too. Set after the
        // lock is left, so that the thread it wakes finds the lock free.
        if (wasEmpty) {
            if (owed != nullptr) {
                *owed = true;
            } else {
                line->hDataEvent.Set();
            }
        }
        // Only a pass that read something lights the lamp: a buffer the transfer has not emptied yet
        // would otherwise post on every turn.
        if (ReceiveLampWantsLighting()) PostLineNotify(line, COMM_NOTIFY_RECEIVING);
    }
    return pass;
}

}  // namespace

int CommReadAvailable(LineContext* line, CommReadStage* stage) {
    return RunReadPass(line, stage, nullptr).held;
}

int CommWatchThread(LineContext* line) {
    bool carrier = CarrierNow(line);
    PostLineNotify(line, carrier ? COMM_NOTIFY_CARRIER_ON : COMM_NOTIFY_CARRIER_OFF);
    if (!line->port.IsOpen()) return kCommThreadNoEvents;
    line->hReadEnableEvent.Set();

    CommReadStage stage;
    // A transfer is woken once for each batch: when the thread is about to wait (for the device, for
    // room, for the document) or the batch has grown to half the buffer, never while it reads on.
    bool owed = false;
    while (!line->bStop.load()) {
        if (!line->hReadEnableEvent.Wait(platform::kInfinite, line->bStop)) break;
        const ReadPass pass = RunReadPass(line, &stage, &owed);
        if (owed && (pass.read == 0 || pass.full || pass.held >= kReceiveBufferBytes / 2 ||
                     !line->bTransfer.load())) {
            line->hDataEvent.Set();
            owed = false;
        }
        int waitMs = platform::kInfinite;
        if (pass.held > 0) {
            if (!line->bTransfer.load()) {
                line->hReadEnableEvent.Reset();
                PostLineNotify(line, COMM_NOTIFY_DATA);
                continue;
            }
            // The stage read ahead of the full buffer: it reads on while the device has more for it.
            if (pass.full && pass.readAhead) continue;
            if (pass.full) {
                // Reading more would have nowhere to go: wait until the transfer takes the buffer.
                line->hRoomEvent.Wait(kRoomWaitMs, line->bStop);
                continue;
            }
            // While the line keeps coming the next read finds the next piece (or waits in the driver for
            // the piece it is moving in), so the device wait is only for a line that has paused: one
            // call a piece instead of a wait and a read.
            if (pass.read > 0) continue;
            // The held bytes are the transfer's (hDataEvent is set): wait for more from the device.
            waitMs = kHeldWaitMs;
        }

        line->hWaitingEvent.Set();
        const platform::WaitResult wait = line->port.WaitEvent(kWatchedEvents, waitMs);
        line->hWaitingEvent.Reset();
        if (line->bStop.load() || wait.status == platform::WaitStatus::kStopped) break;
        if (wait.status == platform::WaitStatus::kHangUp || wait.status == platform::WaitStatus::kError) {
            // The device is gone (the far end of a pseudo-terminal closed, an adapter pulled): that is
            // a carrier loss, and nothing more will come.
            line->hReadEnableEvent.Reset();
            PostLineNotify(line, COMM_NOTIFY_CARRIER_OFF);
            return kCommThreadDeviceGone;
        }
        if (!line->bUseTapi && (wait.events & platform::kEventCarrier)) {
            // The port measures changes from its opening, the document knows the state posted at the
            // start: a change that happened in between is no news.
            const bool now = CarrierNow(line);
            if (now != carrier) {
                carrier = now;
                line->hReadEnableEvent.Reset();
                PostLineNotify(line, carrier ? COMM_NOTIFY_CARRIER_ON : COMM_NOTIFY_CARRIER_OFF);
            }
        }
    }
    return kCommThreadStopped;
}

CommThread::~CommThread() {
    if (line_ != nullptr && thread_.Joinable()) {
        line_->bStop.store(true);
        line_->port.Stop();
        line_->hReadEnableEvent.Set();
    }
    Join();
}

bool CommThread::Start(LineContext* line, int priority) {
    line_ = line;
    ended_.Reset();
    const int nice = platform::NiceForThreadPriority(priority);
    try {
        thread_.Start("kv-comm", [this, line, nice] {
            platform::SetCurrentThreadNice(nice);
            exitCode_.store(CommWatchThread(line));
            ended_.Set();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CommThread::Join() {
    thread_.Join();
}
