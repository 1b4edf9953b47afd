// The receive thread and its read pass.
#include "terminal/comm_watch.h"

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
    int read = 0;       // bytes this pass added
    int held = 0;       // bytes the buffer holds afterwards
    bool full = false;  // a transfer owns the buffer and it is full; hRoomEvent was reset
};

ReadPass RunReadPass(LineContext* line) {
    ReadPass pass;
    {
        platform::CriticalSectionGuard guard(line->csReceive);
        std::size_t queued = 0;
        if (!line->port.InputQueue(&queued)) queued = 0;
        if (queued > 0) {
            const std::size_t room = static_cast<std::size_t>(kReceiveBufferBytes - line->nReceived);
            // Outside transfers a read asks for all the room, so a burst is taken at once; a transfer
            // gets the bytes as they come.
            std::size_t request = room;
            if (line->bTransfer.load() && queued <= room) request = queued;
            if (request > 0) {
                const platform::ReadResult result =
                    line->port.Read(line->abReceive.data() + line->nReceived, request);
                pass.read = static_cast<int>(result.count);
            }
        }
        if (pass.read > 0) {
            line->nReceived += pass.read;
            line->hDataEvent.Set();
        }
        pass.held = line->nReceived;
        // The check and the reset under the lock the transfer takes bytes under (and sets hRoomEvent
        // under): a take that comes after them sets the event again, so the wait cannot miss it.
        if (line->bTransfer.load() && pass.held >= kReceiveBufferBytes) {
            line->hRoomEvent.Reset();
            pass.full = true;
        }
    }
    // Only a pass that read something lights the lamp: a buffer the transfer has not emptied yet
    // would otherwise post on every turn.
    if (pass.read > 0 && ReceiveLampWantsLighting()) PostLineNotify(line, COMM_NOTIFY_RECEIVING);
    return pass;
}

}  // namespace

int CommReadAvailable(LineContext* line) {
    return RunReadPass(line).held;
}

int CommWatchThread(LineContext* line) {
    bool carrier = CarrierNow(line);
    PostLineNotify(line, carrier ? COMM_NOTIFY_CARRIER_ON : COMM_NOTIFY_CARRIER_OFF);
    if (!line->port.IsOpen()) return kCommThreadNoEvents;
    line->hReadEnableEvent.Set();

    while (!line->bStop.load()) {
        if (!line->hReadEnableEvent.Wait(platform::kInfinite, line->bStop)) break;
        const ReadPass pass = RunReadPass(line);
        int waitMs = platform::kInfinite;
        if (pass.held > 0) {
            if (!line->bTransfer.load()) {
                line->hReadEnableEvent.Reset();
                PostLineNotify(line, COMM_NOTIFY_DATA);
                continue;
            }
            if (pass.full) {
                // Reading more would have nowhere to go: wait until the transfer takes the buffer.
                line->hRoomEvent.Wait(kRoomWaitMs, line->bStop);
                continue;
            }
            // Bytes may still be queued behind a read that filled only part of the room.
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
