#include "transfer/line_port.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// One wait of a telnet send for the socket to take more; a cancel is seen between them.
constexpr int kSocketPollMs = 100;

}  // namespace

LinePort::LinePort(LineContext& line, const Options& options) : line_(line), options_(options) {
    if (!line_.bTelnet) carrierAtStart_ = CarrierNow();
}

bool LinePort::CarrierNow() {
    platform::ModemLines lines;
    if (!line_.port.GetModemLines(&lines)) return true;
    return lines.Carrier();
}

bool LinePort::WaitDataEvent(int timeout_ms) {
    // The Cancel button sets the event too; the flag is watched as well, so a cancel from anywhere
    // ends the wait.
    return line_.hDataEvent.Wait(timeout_ms, platform::StopCondition(line_.bCancel));
}

void LinePort::PurgeInput() {
    line_.port.Purge(platform::SerialPort::kPurgeInput);
}

unsigned LinePort::ClearLineErrors(std::size_t* outputQueue) {
    platform::LineStatus status;
    if (!line_.port.ClearErrors(&status, platform::SerialPort::QueueCounts::kOutputOnly)) {
        *outputQueue = 0;
        return 0;
    }
    *outputQueue = status.outputQueue;
    return status.errors;
}

std::size_t LinePort::OutputQueue() {
    std::size_t count = 0;
    if (!line_.port.OutputQueue(&count)) return 0;
    return count;
}

bool LinePort::WaitOutputProgress(int timeout_ms) {
    // The kernel wakes nobody when the output queue shrinks, and the port's event wait belongs to the
    // receive thread: a short pause, then the carrier.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 1));
    if (!line_.port.IsOpen()) return false;
    return !carrierAtStart_ || CarrierNow();
}

std::size_t LinePort::WriteSerial(const uint8_t* data, std::size_t size) {
    return line_.port.Write(data, size, options_.writeTimeoutMs).written;
}

bool LinePort::SocketSend(const uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    int waitedMs = 0;
    while (sent < size) {
        const ssize_t n = ::send(line_.sock, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            waitedMs = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that stops reading for as long as a serial write may wait has gone.
            if (waitedMs >= options_.writeTimeoutMs) return false;
            pollfd pfd{line_.sock, POLLOUT, 0};
            ::poll(&pfd, 1, kSocketPollMs);
            waitedMs += kSocketPollMs;
            continue;
        }
        return false;
    }
    return true;
}

void LinePort::Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void LinePort::Post(const platform::Message& message) {
    if (line_.pNotifyLoop != nullptr) line_.pNotifyLoop->Post(message);
}

std::optional<intptr_t> LinePort::Send(const platform::Message& message, int timeout_ms) {
    if (line_.pNotifyLoop == nullptr) return std::nullopt;
    return line_.pNotifyLoop->Send(message, timeout_ms);
}

bool LinePort::SendLampWanted() {
    return options_.sendLampWanted != nullptr && options_.sendLampWanted();
}
