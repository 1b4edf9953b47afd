// The receive thread and its read pass.
#include "terminal/comm_watch.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "terminal/line_messages.h"
#include "terminal/status_lamps.h"

namespace {

constexpr unsigned kWatchedEvents =
    platform::kEventReadable | platform::kEventOutputEmpty | platform::kEventCarrier;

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
    int read = 0;  // bytes this pass added
    int held = 0;  // bytes the buffer holds afterwards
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
        if (pass.held > 0) {
            if (!line->bTransfer.load()) {
                line->hReadEnableEvent.Reset();
                PostLineNotify(line, COMM_NOTIFY_DATA);
            } else if (pass.read == 0) {
                // The transfer has not taken the buffer yet and nothing new came: give it a moment
                // instead of spinning on the lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }

        line->hWaitingEvent.Set();
        const platform::WaitResult wait = line->port.WaitEvent(kWatchedEvents, platform::kInfinite);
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
