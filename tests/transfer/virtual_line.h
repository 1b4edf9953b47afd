// A line for the engines in virtual time: no threads, no real waits. The far end is a scripted peer
// that hears each write as it happens and schedules its answers; a wait for data moves the clock to
// the next answer or to the end of its time-out, and a pause moves it by the pause. The terminal
// document is a small recording stand-in that answers the name questions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_context.h"
#include "transfer/xfer_io.h"

namespace xfertest {

class VirtualLine;

// The other side of the line.
class Peer {
  public:
    virtual ~Peer() = default;
    // The engine wrote these bytes now.
    virtual void OnBytes(VirtualLine& line, const uint8_t* data, std::size_t size) = 0;
};

// A notification as the document saw it.
struct Notice {
    int64_t at = 0;  // virtual ms
    int code = 0;
    intptr_t value = 0;
    std::string text;  // XFER_NOTIFY_MESSAGE's text, XFER_NOTIFY_FILENAME's answer, the leftover bytes
};

// What the engine wrote in one call, and when.
struct WireWrite {
    int64_t at = 0;
    std::string bytes;
};

// The terminal document's side: names for sending and receiving, as plain as the defaults can be.
struct TestDocument {
    // Received names are put in this folder (after reduction to their last part, as the document
    // does); XMODEM, which carries none, gets xmodemName.
    std::string receiveFolder;
    std::string xmodemName = "xmodem.bin";
    // The files an upload sends, in order; the name question takes the next one.
    std::deque<std::string> sendFiles;
    // Set bCancel when asked for the n-th name (1-based); 0: never.
    int refuseName = 0;
    // Set bAppend for received files.
    bool append = false;
    // How a name taken after all (XFER_NAME_TAKEN) is answered: refused (as a cautious user would),
    // the same name again (what has it now is replaced), takenRename in the folder, appending to what
    // has the name, or cancelling the transfer.
    enum class Taken { kRefuse, kReplace, kRename, kAppend, kCancel } taken = Taken::kRefuse;
    std::string takenRename;
    // Answer XFER_NAME_OFFERED with an empty name (the file refused) for these offered names.
    std::vector<std::string> refuseOffered;

    std::vector<std::string> takenAsked;  // names asked about again, as the engine gave them
    std::vector<std::string> notTaken;    // names the engine said it did not take

    std::vector<std::string> offered;  // names the engine proposed, as they came
    std::vector<std::string> answers;  // names given back
    int nameQuestions = 0;
};

class VirtualLine final : public XferPort {
  public:
    // The line starts owned by a transfer (bTransfer set, nothing received), as the document leaves it.
    explicit VirtualLine(LineContext& line);

    LineContext& Line() { return line_; }
    TestDocument& Document() { return document_; }
    void SetPeer(Peer* peer) { peer_ = peer; }

    int64_t Now() const { return now_; }
    // Bytes that reach the engine `delayMs` from now, after everything scheduled before them.
    void Deliver(int64_t delayMs, std::string_view bytes);
    void DeliverAt(int64_t at, std::string_view bytes);
    // The Cancel button at a virtual time (it sets bCancel and wakes a waiting read).
    void CancelAt(int64_t at) { cancelAt_ = at; }
    // The carrier falls at a virtual time.
    void CarrierLossAt(int64_t at) { carrierLossAt_ = at; }
    // The output queue drains at this many bytes per ms; 0 (the default): at once.
    void SetOutputRate(int bytesPerMs) { outputRate_ = bytesPerMs; }
    // Line errors the next write's check reports.
    void AddLineErrors(unsigned errors) { pendingErrors_ |= errors; }
    // Whether writes find the send lamp wanting light.
    void SetSendLampWanted(bool wanted) { lampWanted_ = wanted; }
    // The window answers no bounded notification (codes 8 and 9) for this many of them.
    void SetWindowHungFor(int count) { hungFor_ = count; }
    // Nothing is recorded (writes, notices): for counting allocations.
    void SetRecording(bool on) { recording_ = on; }
    // Called for each notification before the document's own answer; returns an answer to use
    // instead, or nullopt.
    std::function<std::optional<intptr_t>(const Notice&)> onNotice;

    // Everything the engine wrote, joined, and write by write.
    const std::string& Wire() const { return wire_; }
    const std::vector<WireWrite>& Writes() const { return writes_; }
    const std::vector<Notice>& Notices() const { return notices_; }
    std::vector<std::string> Messages() const;
    std::vector<platform::Message> Posts() const { return posts_; }
    // The largest output queue a write of the I/O layer left behind.
    std::size_t MaxQueueAfterWrite() const { return maxQueue_; }
    // The telnet record of the last socket notification, as the window saw it.
    XferSocketNotify LastSocketRecord() const { return lastRecord_; }

    // XferPort
    bool WaitDataEvent(int timeout_ms) override;
    void PurgeInput() override;
    unsigned ClearLineErrors(std::size_t* outputQueue) override;
    std::size_t OutputQueue() override;
    bool WaitOutputProgress(int timeout_ms) override;
    std::size_t WriteSerial(const uint8_t* data, std::size_t size) override;
    bool SocketSend(const uint8_t* data, std::size_t size) override;
    void Sleep(int ms) override;
    void Post(const platform::Message& message) override;
    std::optional<intptr_t> Send(const platform::Message& message, int timeout_ms) override;
    bool SendLampWanted() override { return lampWanted_; }

  private:
    struct Arrival {
        int64_t at;
        std::size_t offset;  // into bytes_
        std::size_t size;
    };
    // Moves the clock to `to`, handing the engine what arrives by then and firing the timed events.
    void AdvanceTo(int64_t to);
    // What has arrived by now goes into the line's buffer, as the receive thread would put it.
    void Pump();
    void FireEvents();
    int64_t NextEventAfterNow() const;
    void Wrote(const uint8_t* data, std::size_t size);
    intptr_t Answer(const Notice& notice);
    void DrainQueue();

    LineContext& line_;
    TestDocument document_;
    Peer* peer_ = nullptr;
    int64_t now_ = 0;
    // Arrivals in time order; their bytes live in one string, emptied whenever all have arrived.
    std::vector<Arrival> arrivals_;
    std::size_t nextArrival_ = 0;
    std::string bytes_;
    std::size_t partial_ = 0;  // bytes of the next arrival already delivered
    int64_t cancelAt_ = -1;
    int64_t carrierLossAt_ = -1;
    bool carrierLost_ = false;
    int outputRate_ = 0;
    std::size_t queue_ = 0;
    int64_t queueTime_ = 0;
    std::size_t maxQueue_ = 0;
    unsigned pendingErrors_ = 0;
    bool lampWanted_ = false;
    int hungFor_ = 0;
    bool recording_ = true;
    std::string wire_;
    std::vector<WireWrite> writes_;
    std::vector<Notice> notices_;
    std::vector<platform::Message> posts_;
    XferSocketNotify lastRecord_{-1, 0};
    int leftoverCount_ = 0;
};

// The path of a file in a folder ending in '/'.
inline std::string Join(const std::string& folder, std::string_view name) {
    return folder + std::string(name);
}

}  // namespace xfertest
