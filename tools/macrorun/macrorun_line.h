// The far end a macro run without windows talks to: a serial device (a pseudo-terminal too) or a
// telnet host. What it receives goes to the run's receive buffer; the end of the line wakes the
// run's waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "macro/macro_context.h"
#include "platform/serial_port.h"

class MacroLine {
  public:
    MacroLine() = default;
    ~MacroLine();
    MacroLine(const MacroLine&) = delete;
    MacroLine& operator=(const MacroLine&) = delete;

    // Empty on success, else what went wrong.
    std::string OpenSerial(const std::string& device, uint32_t speed);
    // HOST or HOST:PORT (23 by default).
    std::string OpenTelnet(const std::string& where);

    // Feeds the run's buffer until the line ends or Close.
    void Start(macro::MacroContext& context);
    bool IsOpen() const { return open_.load(); }
    // All of the bytes; telnet doubles IAC and sends CR as CR NUL unless binary was agreed.
    bool Send(std::string_view data);
    bool SendBreak();
    // Ends the line; the run sees it lost.
    void Close();

    // A serial line is handed to a transfer, which opens the device itself, and taken back after it;
    // the run sees no loss in between. False for a telnet line or when the device cannot be had.
    bool IsSerial() const { return !telnet_ && open_.load(); }
    const std::string& Device() const { return device_; }
    uint32_t Speed() const { return speed_; }
    bool Suspend();
    bool Resume();

    // A telnet line is lent to a transfer over the same connection: binary is asked for both ways
    // (and waited for a while), then the line stops reading until EndTelnetTransfer; the transfer
    // reads the socket and takes the telnet commands out with FilterTelnet.
    bool IsTelnet() const { return telnet_ && open_.load(); }
    bool BeginTelnetTransfer();
    void EndTelnetTransfer();
    int Socket() const { return socket_; }
    std::size_t FilterTelnet(char* data, std::size_t n);
    // Both sides agreed to send binary: the line passes every byte as it is, but IAC.
    bool TelnetBinary();

  private:
    void ReadLoop();
    // The received telnet bytes without the commands; answers the negotiation.
    std::size_t StripTelnet(char* data, std::size_t n);
    // Waits until every byte is written (the queued answers first); one writer at a time.
    bool WriteRaw(const char* data, std::size_t n);
    // Telnet: the bytes to the socket, waiting for room or (without `wait`) as many as fit now; false
    // when the socket failed.
    bool WriteSocket(const char* data, std::size_t n, bool wait, std::size_t* written);
    // The queued answers, under write_lock_; what does not fit without waiting stays queued.
    bool WriteAnswersLocked(bool wait);
    bool AnswersQueued();
    // The reader's turn at the queued answers, never waiting: true when none are left for it to write
    // (a writer that holds the line writes them after its own bytes).
    bool TryWriteAnswers();
    // Queues the reply to a request of the host's.
    void Answer(uint8_t verb, uint8_t option);

    // Ends the reader; the line's state is not told.
    void StopReader();

    platform::SerialPort port_;
    std::string device_;
    uint32_t speed_ = 0;
    std::atomic<bool> suspending_{false};
    int socket_ = -1;
    bool telnet_ = false;
    int stop_[2] = {-1, -1};
    std::atomic<bool> open_{false};
    std::thread reader_;
    std::mutex write_lock_;
    macro::MacroContext* context_ = nullptr;

    // Telnet: where the parser stands, what each side agreed to and what we asked for and have no
    // answer to yet. The reader and the transfer parse, the macro's thread sends and asks: under the lock.
    std::mutex telnet_lock_;
    // Told when the host answered a negotiation and when the reader ends.
    std::condition_variable negotiated_;
    enum class Telnet { kData, kIac, kVerb, kSub, kSubIac, kCr } state_ = Telnet::kData;
    uint8_t verb_ = 0;
    bool we_will_[256] = {};
    bool they_will_[256] = {};
    bool asked_will_[256] = {};
    bool asked_do_[256] = {};
    // Replies and requests not yet written, in their order.
    std::string answers_;
};
