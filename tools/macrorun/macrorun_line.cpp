#include "tools/macrorun/macrorun_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <tuple>

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3;
// How long a transfer waits for the host to agree to binary before it starts anyway.
constexpr auto kBinaryWait = std::chrono::seconds(3);

}  // namespace

MacroLine::~MacroLine() { Close(); }

std::string MacroLine::OpenSerial(const std::string& device, uint32_t speed) {
    platform::SerialStatus s = port_.Open(device);
    if (!s) return device + ": " + platform::SerialErrorText(s.error);
    platform::SerialSettings settings;
    port_.GetSettings(&settings);
    settings.speed = speed;
    s = port_.ApplySettings(settings);
    if (!s) {
        port_.Close();
        return device + ": " + platform::SerialErrorText(s.error);
    }
    telnet_ = false;
    device_ = device;
    speed_ = speed;
    return {};
}

std::string MacroLine::OpenTelnet(const std::string& where) {
    std::string host = where, port = "23";
    std::size_t colon = where.rfind(':');
    if (colon != std::string::npos) {
        host = where.substr(0, colon);
        port = where.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (e != 0) return where + ": " + gai_strerror(e);
    std::string error = where + ": no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            socket_ = fd;
            break;
        }
        error = where + ": " + std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(found);
    if (socket_ < 0) return error;
    telnet_ = true;
    return {};
}

void MacroLine::Start(macro::MacroContext& context) {
    context_ = &context;
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    open_ = true;
    context.SetLineState(true, true);
    reader_ = std::thread([this] { ReadLoop(); });
}

void MacroLine::ReadLoop() {
    const int fd = telnet_ ? socket_ : port_.Descriptor();
    char buffer[12800];
    // Set while answers of ours wait for room in the socket: the reader then also wakes for room.
    bool answers_wait = false;
    while (true) {
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (answers_wait ? POLLOUT : 0)), 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (telnet_ && !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            answers_wait = !TryWriteAnswers();
            continue;
        }
        ssize_t n;
        if (telnet_) {
            n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        } else {
            platform::ReadResult r = port_.Read(buffer, sizeof buffer);
            if (!r.ok() && r.error != EAGAIN && r.error != EINTR) break;
            n = static_cast<ssize_t>(r.count);
            if (n == 0 && !(fds[0].revents & (POLLHUP | POLLERR))) continue;
        }
        if (n <= 0) break;
        std::size_t kept = telnet_ ? StripTelnet(buffer, static_cast<std::size_t>(n)) : static_cast<std::size_t>(n);
        if (kept > 0) context_->AppendReceiveData(buffer, kept);
        if (telnet_) answers_wait = !TryWriteAnswers();
    }
    if (suspending_.load()) return;
    {
        // Under the lock, so that a wait for the host's answer cannot miss the end.
        std::lock_guard<std::mutex> hold(telnet_lock_);
        open_ = false;
    }
    negotiated_.notify_all();
    context_->SetLineState(false, false);
}

void MacroLine::StopReader() {
    if (stop_[1] >= 0) {
        const char x = 0;
        ssize_t ignored = ::write(stop_[1], &x, 1);
        (void)ignored;
    }
    if (reader_.joinable()) reader_.join();
    if (stop_[0] >= 0) ::close(stop_[0]);
    if (stop_[1] >= 0) ::close(stop_[1]);
    stop_[0] = stop_[1] = -1;
}

bool MacroLine::Suspend() {
    if (!IsSerial()) return false;
    suspending_ = true;
    StopReader();
    port_.Close();
    return true;
}

bool MacroLine::Resume() {
    suspending_ = false;
    if (!OpenSerial(device_, speed_).empty() || pipe2(stop_, O_CLOEXEC) != 0) {
        port_.Close();
        open_ = false;
        context_->SetLineState(false, false);
        return false;
    }
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

bool MacroLine::BeginTelnetTransfer() {
    if (!IsTelnet()) return false;
    bool asked = false;
    {
        std::lock_guard<std::mutex> hold(telnet_lock_);
        std::string ask;
        for (const auto& [verb, state, pending] : {std::tuple{kWill, &we_will_, &asked_will_}, std::tuple{kDo, &they_will_, &asked_do_}}) {
            if ((*state)[kOptBinary] || (*pending)[kOptBinary]) continue;
            (*pending)[kOptBinary] = true;
            ask += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(kOptBinary)};
        }
        answers_.append(ask);
        asked = !ask.empty();
    }
    asked = asked && WriteRaw(nullptr, 0);
    // The answers come through the reader, which is still running: it tells each one.
    if (asked) {
        std::unique_lock<std::mutex> hold(telnet_lock_);
        negotiated_.wait_for(hold, kBinaryWait, [this] {
            const bool agreed = we_will_[kOptBinary] && they_will_[kOptBinary];
            const bool answered = !asked_will_[kOptBinary] && !asked_do_[kOptBinary];  // and refused
            return agreed || answered || !open_.load();
        });
    }
    suspending_ = true;
    StopReader();
    return open_.load();
}

void MacroLine::EndTelnetTransfer() {
    suspending_ = false;
    if (!open_.load() || pipe2(stop_, O_CLOEXEC) != 0) {
        if (open_.exchange(false) && context_) context_->SetLineState(false, false);
        return;
    }
    reader_ = std::thread([this] { ReadLoop(); });
}

bool MacroLine::TelnetBinary() {
    std::lock_guard<std::mutex> hold(telnet_lock_);
    return we_will_[kOptBinary] && they_will_[kOptBinary];
}

std::size_t MacroLine::FilterTelnet(char* data, std::size_t n) {
    const std::size_t kept = StripTelnet(data, n);
    // The transfer reads the socket itself and waits for its own writes: the answers go out now.
    if (AnswersQueued()) WriteRaw(nullptr, 0);
    return kept;
}

void MacroLine::Answer(uint8_t verb, uint8_t option) {
    // Binary and suppress-go-ahead both ways, and the host's echo; nothing else. A request for the
    // state an option is in already is not answered, so that no negotiation loops; nor is the answer
    // to a request of ours.
    const bool ours = verb == kDo || verb == kDont;
    const bool acceptable = option == kOptBinary || option == kOptSga || (!ours && option == kOptEcho);
    bool& state = ours ? we_will_[option] : they_will_[option];
    const bool asked_on = verb == kDo || verb == kWill;
    bool& asked = ours ? asked_will_[option] : asked_do_[option];
    if (asked) {
        asked = false;
        state = asked_on;
        return;
    }
    uint8_t reply = 0;
    if (asked_on && acceptable) {
        if (!state) reply = ours ? kWill : kDo;
        state = true;
    } else if (asked_on) {
        reply = ours ? kWont : kDont;
    } else if (state) {
        state = false;
        reply = ours ? kWont : kDont;
    }
    if (reply == 0) return;
    // Queued, never written here: the reader must not wait for room in the socket, or a far end that
    // writes before it reads would wait for the reader in turn.
    answers_ += {static_cast<char>(kIac), static_cast<char>(reply), static_cast<char>(option)};
}

std::size_t MacroLine::StripTelnet(char* data, std::size_t n) {
    std::unique_lock<std::mutex> hold(telnet_lock_);
    std::size_t out = 0;
    bool answered = false;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(data[i]);
        switch (state_) {
        case Telnet::kCr:
            state_ = Telnet::kData;
            if (b == 0) continue;  // CR NUL is a CR
            [[fallthrough]];
        case Telnet::kData:
            if (b == kIac) {
                state_ = Telnet::kIac;
            } else {
                data[out++] = static_cast<char>(b);
                if (b == '\r' && !they_will_[kOptBinary]) state_ = Telnet::kCr;
            }
            break;
        case Telnet::kIac:
            if (b == kIac) {
                data[out++] = static_cast<char>(b);
                state_ = Telnet::kData;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = Telnet::kVerb;
            } else {
                state_ = b == kSb ? Telnet::kSub : Telnet::kData;
            }
            break;
        case Telnet::kVerb:
            Answer(verb_, b);
            answered = true;
            state_ = Telnet::kData;
            break;
        case Telnet::kSub:
            if (b == kIac) state_ = Telnet::kSubIac;
            break;
        case Telnet::kSubIac:
            state_ = b == kSe ? Telnet::kData : Telnet::kSub;
            break;
        }
    }
    hold.unlock();
    if (answered) negotiated_.notify_all();
    return out;
}

bool MacroLine::WriteSocket(const char* data, std::size_t n, bool wait, std::size_t* written) {
    *written = 0;
    while (*written < n) {
        ssize_t w = ::send(socket_, data + *written, n - *written, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (w < 0) {
            if (errno == EINTR) continue;
            return !wait && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        *written += static_cast<std::size_t>(w);
    }
    return true;
}

bool MacroLine::WriteAnswersLocked(bool wait) {
    std::string answers;
    {
        std::lock_guard<std::mutex> hold(telnet_lock_);
        answers.swap(answers_);
    }
    if (answers.empty()) return true;
    std::size_t written = 0;
    const bool ok = WriteSocket(answers.data(), answers.size(), wait, &written);
    if (written < answers.size()) {
        // The rest goes before anything queued meanwhile.
        std::lock_guard<std::mutex> hold(telnet_lock_);
        answers_.insert(0, answers, written);
    }
    return ok;
}

bool MacroLine::AnswersQueued() {
    std::lock_guard<std::mutex> hold(telnet_lock_);
    return !answers_.empty();
}

bool MacroLine::TryWriteAnswers() {
    std::unique_lock<std::mutex> hold(write_lock_, std::try_to_lock);
    // A writer holds the line: it writes what is queued once it is done.
    if (!hold.owns_lock()) return true;
    WriteAnswersLocked(false);
    return !AnswersQueued();
}

bool MacroLine::WriteRaw(const char* data, std::size_t n) {
    if (!telnet_) {
        std::lock_guard<std::mutex> hold(write_lock_);
        return port_.IsOpen() && port_.Write(data, n, 10000).ok();
    }
    bool ok;
    {
        // One writer at a time, so that what one send holds is never split by another's bytes; the
        // answers queued before it go first.
        std::lock_guard<std::mutex> hold(write_lock_);
        std::size_t written = 0;
        ok = WriteAnswersLocked(true) && WriteSocket(data, n, true, &written);
    }
    // Answers the reader queued while this write held the line; it left them to us.
    while (ok && AnswersQueued()) {
        std::lock_guard<std::mutex> hold(write_lock_);
        ok = WriteAnswersLocked(true);
    }
    return ok;
}

bool MacroLine::Send(std::string_view text) {
    if (!open_.load()) return false;
    if (!telnet_) return WriteRaw(text.data(), text.size());
    std::string out;
    out.reserve(text.size() + 8);
    {
        // The parser's lock only while the bytes are made: the reader takes it for every block it
        // receives, and must go on draining the socket while this send waits for room in it.
        std::lock_guard<std::mutex> hold(telnet_lock_);
        const bool binary = we_will_[kOptBinary];
        for (char c : text) {
            out.push_back(c);
            if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
            if (c == '\r' && !binary) out.push_back('\0');
        }
    }
    return WriteRaw(out.data(), out.size());
}

bool MacroLine::SendBreak() {
    if (!open_.load()) return false;
    if (telnet_) {
        const char brk[2] = {static_cast<char>(kIac), static_cast<char>(243)};
        return WriteRaw(brk, 2);
    }
    return tcsendbreak(port_.Descriptor(), 0) == 0;
}

void MacroLine::Close() {
    suspending_ = false;
    StopReader();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    port_.Close();
    if (open_.exchange(false) && context_) context_->SetLineState(false, false);
}
