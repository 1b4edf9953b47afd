// The transfer I/O on a real terminal line: the line's serial port (LineContext::port) or its telnet
// socket (LineContext::sock), and the main window's loop (LineContext::pNotifyLoop) for notifications.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line/line_context.h"
#include "transfer/xfer_io.h"

class LinePort final : public XferPort {
  public:
    struct Options {
        // How long one serial write may wait for a full output queue (the program's CommWriteTimeout).
        int writeTimeoutMs = 15000;
        // Whether a write should light the status bar's send lamp; null: never.
        bool (*sendLampWanted)() = nullptr;
    };

    // The line's port and socket must stay open, and its loop alive, while the port is in use.
    explicit LinePort(LineContext& line) : LinePort(line, Options{}) {}
    LinePort(LineContext& line, const Options& options);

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
    bool SendLampWanted() override;

  private:
    // Whether the carrier is there now; a port that cannot tell has it.
    bool CarrierNow();

    LineContext& line_;
    Options options_;
    // The carrier at the start: a line whose carrier was never on (a modem that always reports it
    // off) cannot lose it.
    bool carrierAtStart_ = true;
};
