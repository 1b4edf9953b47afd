// An AT modem played on the far end of a pseudo-terminal, as the tests need one: command mode with echo
// (E), verbose or numeric answers (V), quiet mode (Q) and S registers; ATD answered from a script (CONNECT
// with its text, BUSY, NO DIALTONE, ERROR, each as one or several writes); data mode left by "+++" between
// two guard times (S12, in fiftieths of a second) or by a DTR drop; ATH; a carrier the test can drop.
// The carrier reaches the terminal through FakeModemLines, the DTR drop arrives as the speed B0 that the
// port sets on a device without modem lines.
#pragma once

#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/pty_pair.h"
#include "tests/terminal/line/line_peer_support.h"

namespace kvtest {

class ScriptedModem {
  public:
    using Clock = std::chrono::steady_clock;

    // What one ATD gets: the writes in order (a pause between them, so the terminal reads them
    // apart), and whether the modem is on line afterwards.
    struct DialAnswer {
        std::vector<std::string> writes;
        bool connects = false;
    };

    ScriptedModem(peers::PtyPair& pty, FakeModemLines& lines) : pty_(pty), lines_(lines) {
        lines_.SetCarrier(false);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedModem() {
        stop_.store(true);
        thread_.join();
    }
    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

    static DialAnswer Connect(std::string text) { return {{std::move(text)}, true}; }
    static DialAnswer Reply(std::vector<std::string> writes) { return {std::move(writes), false}; }

    void QueueDial(DialAnswer answer) {
        std::lock_guard lock(mutex_);
        dials_.push_back(std::move(answer));
    }
    // Commands (without "AT" and CR, upper case) that answer ERROR.
    void RefuseCommand(std::string command) {
        std::lock_guard lock(mutex_);
        refused_.insert(std::move(command));
    }
    // The far end hangs up: carrier off and "NO CARRIER".
    void DropCarrier() {
        std::lock_guard lock(mutex_);
        dropRequested_ = true;
    }

    // Every command line received, as typed (without its CR).
    std::vector<std::string> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Bytes received on line (in data mode).
    std::string Data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    bool WaitCommands(std::size_t count, int timeout_ms = 5000) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return commands_.size() >= count; });
    }
    bool Online() const { return online_.load(); }
    bool Connected() const { return connected_.load(); }
    int Escapes() const { return escapes_.load(); }
    int DtrHangUps() const { return dtrHangUps_.load(); }
    int CommandHangUps() const { return commandHangUps_.load(); }
    int Register(int n) const {
        std::lock_guard lock(mutex_);
        auto it = registers_.find(n);
        return it == registers_.end() ? 0 : it->second;
    }

  private:
    void Run() {
        char buffer[256];
        while (!stop_.load()) {
            const std::ptrdiff_t n = pty_.Read(buffer, sizeof buffer, 5);
            const Clock::time_point now = Clock::now();
            WatchDtr();
            WatchDrop();
            if (n > 0) {
                for (std::ptrdiff_t i = 0; i < n; ++i) Byte(buffer[i], now);
            } else {
                Quiet(now);
            }
        }
    }

    std::chrono::milliseconds Guard() const {
        std::lock_guard lock(mutex_);
        auto it = registers_.find(12);
        return std::chrono::milliseconds((it == registers_.end() ? 50 : it->second) * 20);
    }

    void WatchDtr() {
        struct termios t {};
        if (tcgetattr(pty_.Slave(), &t) != 0) return;
        const bool dtr = cfgetospeed(&t) != B0;
        if (!dtr && dtrWasUp_ && connected_.load()) {
            ++dtrHangUps_;
            HangUp();
            Answer(3, "NO CARRIER");
        }
        dtrWasUp_ = dtr;
    }

    void WatchDrop() {
        bool drop = false;
        {
            std::lock_guard lock(mutex_);
            std::swap(drop, dropRequested_);
        }
        if (drop && connected_.load()) {
            HangUp();
            Answer(3, "NO CARRIER");
        }
    }

    void HangUp() {
        online_.store(false);
        connected_.store(false);
        plusCount_ = 0;
        lines_.SetCarrier(false);
    }

    void Byte(char ch, Clock::time_point now) {
        if (online_.load()) {
            OnlineByte(ch, now);
            return;
        }
        if (echo_) Write(std::string(1, ch));
        if (ch == '\r') {
            const std::string line = line_;
            line_.clear();
            if (!line.empty()) Command(line);
        } else if (ch != '\n') {
            line_ += ch;
        }
    }

    // The escape: silence for a guard time, three '+' each within a guard time of the last, silence
    // again. Anything else in between makes them data.
    void OnlineByte(char ch, Clock::time_point now) {
        const auto guard = Guard();
        if (ch == '+' &&
            ((plusCount_ == 0 && now - lastByte_ >= guard) || (plusCount_ > 0 && now - lastByte_ < guard))) {
            ++plusCount_;
        } else {
            plusCount_ = 0;
        }
        lastByte_ = now;
        std::lock_guard lock(mutex_);
        data_ += ch;
    }

    void Quiet(Clock::time_point now) {
        if (online_.load() && plusCount_ == 3 && now - lastByte_ >= Guard()) {
            plusCount_ = 0;
            online_.store(false);
            ++escapes_;
            Answer(0, "OK");
        }
    }

    void Command(const std::string& line) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(line);
        }
        changed_.notify_all();
        std::string upper = line;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper.rfind("AT", 0) != 0) {
            Answer(4, "ERROR");
            return;
        }
        std::string rest = upper.substr(2);
        {
            std::lock_guard lock(mutex_);
            if (refused_.count(rest)) {
                Answer(4, "ERROR");
                return;
            }
        }
        std::size_t i = 0;
        while (i < rest.size()) {
            const char c = rest[i++];
            auto number = [&] {
                int v = 0;
                while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])))
                    v = v * 10 + (rest[i++] - '0');
                return v;
            };
            switch (c) {
                case 'E':
                    echo_ = number() != 0;
                    break;
                case 'V':
                    verbose_ = number() != 0;
                    break;
                case 'Q':
                    quiet_ = number() != 0;
                    break;
                case 'Z':
                    number();
                    echo_ = verbose_ = true;
                    quiet_ = false;
                    break;
                case 'H':
                    number();
                    if (connected_.load()) {
                        ++commandHangUps_;
                        HangUp();
                    }
                    break;
                case 'S': {
                    const int reg = number();
                    if (i < rest.size() && rest[i] == '=') {
                        ++i;
                        const int value = number();
                        std::lock_guard lock(mutex_);
                        registers_[reg] = value;
                    }
                    break;
                }
                case 'D':
                    Dial();
                    return;
                case ' ':
                    break;
                default:
                    // X4, &K3, %C1, \N3 and the like: taken.
                    if (c == '&' || c == '%' || c == '\\') ++i;
                    number();
                    break;
            }
        }
        Answer(0, "OK");
    }

    void Dial() {
        DialAnswer answer;
        {
            std::lock_guard lock(mutex_);
            if (dials_.empty()) {
                answer = Reply({"\r\nNO ANSWER\r\n"});
            } else {
                answer = dials_.front();
                dials_.pop_front();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (answer.connects) {
            lines_.SetCarrier(true);
            connected_.store(true);
            online_.store(true);
            lastByte_ = Clock::now();
        }
        for (std::size_t k = 0; k < answer.writes.size(); ++k) {
            if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            Write(answer.writes[k]);
        }
    }

    void Answer(int code, const std::string& text) {
        if (quiet_) return;
        if (verbose_)
            Write("\r\n" + text + "\r\n");
        else
            Write(std::to_string(code) + "\r");
    }

    void Write(const std::string& bytes) { pty_.Write(bytes, 2000); }

    peers::PtyPair& pty_;
    FakeModemLines& lines_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<DialAnswer> dials_;
    std::set<std::string> refused_;
    std::vector<std::string> commands_;
    std::string data_;
    std::map<int, int> registers_;
    bool dropRequested_ = false;
    // The modem thread's own.
    std::string line_;
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    bool dtrWasUp_ = true;
    int plusCount_ = 0;
    Clock::time_point lastByte_{};
    // A connection stands (carrier on), and the modem is in data mode on it.
    std::atomic<bool> connected_{false};
    std::atomic<bool> online_{false};
    std::atomic<int> escapes_{0};
    std::atomic<int> dtrHangUps_{0};
    std::atomic<int> commandHangUps_{0};
};

}  // namespace kvtest
