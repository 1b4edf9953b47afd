#include "tools/xfer/xfer_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "platform/event_loop_headless.h"
#include "platform/fs.h"
#include "platform/serial_port.h"
#include "platform/sync.h"
#include "line/line_context.h"
#include "terminal/comm_watch.h"
#include "transfer/line_port.h"
#include "transfer/transfer_thread.h"

namespace {

struct ProtocolName {
    const char* name;
    int protocol;
};

// Every protocol has its name here; the ones whose engine is not built yet are refused by name.
constexpr ProtocolName kProtocols[] = {
    {"xmodem-sum", PROT_XMODEM_SUM},
    {"xmodem-crc", PROT_XMODEM_CRC},
    {"xmodem-1k", PROT_XMODEM_1K},
    {"ymodem", PROT_YMODEM},
    {"ymodem-batch", PROT_YMODEM_BATCH},
    {"ymodem-g", PROT_YMODEM_G},
    {"ymodem-g-batch", PROT_YMODEM_G_BATCH},
    {"zmodem", PROT_ZMODEM},
    {"kermit", PROT_KERMIT},
    {"bplus", PROT_BPLUS},
    {"quickvan", PROT_QUICKVAN},
    {"transit", PROT_TRANSIT},
};

bool IsXmodem(int protocol) {
    return protocol >= PROT_XMODEM_SUM && protocol <= PROT_XMODEM_1K;
}

// A path from the command line in the program's own text; false when code page 932 cannot hold it.
bool ToProgramPath(const char* native, std::string* path) {
    bool lossless = true;
    *path = platform::fs::FromNativePath(native, &lossless);
    return lossless;
}

// The receive thread's priority level: the transfer thread here runs at the normal one too.
constexpr int kCommPriority = 0;

// How often the telnet receive side looks whether the transfer still holds the line.
constexpr int kSocketPollMs = 20;

// The receive side of a telnet line while the transfer holds it, as the terminal's own telnet path
// is: what arrives, less the telnet commands, goes into the line's buffer for the transfer. It ends
// with the transfer (what has not arrived yet stays in the socket, and what it holds goes to `rest`),
// at `stop`, or when the connection ends, which cancels the transfer: nothing more will come.
void FeedFromSocket(LineContext& line, const std::function<std::size_t(char*, std::size_t)>& filter,
                    const std::atomic<bool>& stop, std::string& rest) {
    char buffer[4096];
    std::size_t have = 0, at = 0;
    while (!stop.load() && line.bTransfer.load()) {
        if (at == have) {
            pollfd pfd{line.sock, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, kSocketPollMs);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            const ssize_t n = ::recv(line.sock, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                line.bCancel.store(true);
                line.hDataEvent.Set();
                return;
            }
            have = filter ? filter(buffer, static_cast<std::size_t>(n)) : static_cast<std::size_t>(n);
            at = 0;
            continue;
        }
        const std::size_t moved = FillReceiveBuffer(line, [&](uint8_t* free, std::size_t room) {
            const std::size_t n = std::min(have - at, room);
            std::memcpy(free, buffer + at, n);
            return n;
        });
        at += moved;
        // Nothing moved: the buffer is full until the transfer takes some.
        if (moved == 0) line.hRoomEvent.Wait(kSocketPollMs);
    }
    rest.append(buffer + at, have - at);
}

}  // namespace

const char* XferUsage() {
    return "usage: xfer --protocol NAME (--send FILE... | --receive DIR [--resume]) --line DEVICE [--speed "
           "N]\n"
           "  NAME: xmodem-sum, xmodem-crc, xmodem-1k, ymodem, ymodem-batch, ymodem-g, ymodem-g-batch, "
           "zmodem, kermit, bplus, quickvan (one file sent, a batch received), transit\n"
           "  bplus: the host on the line asks for each file; --send gives the files it may fetch (only\n"
           "  a file whose name the host names), --receive the folder for the files it sends\n"
           "  --receive: the folder for the received files; XMODEM carries no name, so for it the file\n"
           "  to create (in an existing folder); --resume continues a shorter file of the same name that is\n"
           "  there already (ZMODEM). A received file never replaces one that is there: it is refused\n";
}

bool ParseXferArguments(int argc, const char* const* argv, XferOptions* options, std::string* error) {
    *options = XferOptions{};
    bool haveReceive = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                *error = arg + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--protocol") {
            const char* name = value("a protocol name");
            if (name == nullptr) return false;
            const ProtocolName* found = nullptr;
            for (const ProtocolName& p : kProtocols) {
                if (std::strcmp(p.name, name) == 0) found = &p;
            }
            if (found == nullptr) {
                *error = std::string("unknown protocol \"") + name + "\"";
                return false;
            }
            options->protocol = found->protocol;
        } else if (arg == "--send") {
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                *error = "--send needs at least one file";
                return false;
            }
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                std::string path;
                if (!ToProgramPath(argv[++i], &path)) {
                    *error = std::string("\"") + argv[i] + "\": the name has characters code page 932 lacks";
                    return false;
                }
                options->files.push_back(path);
            }
        } else if (arg == "--receive") {
            const char* dir = value("a folder");
            if (dir == nullptr) return false;
            if (!ToProgramPath(dir, &options->receivePath)) {
                *error = std::string("\"") + dir + "\": the name has characters code page 932 lacks";
                return false;
            }
            haveReceive = true;
        } else if (arg == "--line") {
            const char* device = value("a device");
            if (device == nullptr) return false;
            options->device = device;
        } else if (arg == "--resume") {
            options->resume = true;
        } else if (arg == "--speed") {
            const char* speed = value("a speed");
            if (speed == nullptr) return false;
            char* end = nullptr;
            const unsigned long n = std::strtoul(speed, &end, 10);
            if (end == speed || *end != '\0' || n > UINT32_MAX ||
                !platform::IsSupportedSerialSpeed(static_cast<uint32_t>(n))) {
                *error = std::string("unsupported speed \"") + speed + "\"";
                return false;
            }
            options->speed = static_cast<uint32_t>(n);
        } else {
            *error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    if (options->protocol < 0) {
        *error = "--protocol is missing";
        return false;
    }
    if (options->files.empty() == !haveReceive) {
        *error = "give either --send FILE... or --receive DIR";
        return false;
    }
    if (options->device.empty()) {
        *error = "--line is missing";
        return false;
    }
    if (options->files.size() > 1 && options->protocol != PROT_YMODEM_BATCH &&
        options->protocol != PROT_YMODEM_G_BATCH && options->protocol != PROT_ZMODEM &&
        options->protocol != PROT_KERMIT && options->protocol != PROT_BPLUS) {
        *error = "only the batch protocols send several files";
        return false;
    }
    for (const std::string& file : options->files) {
        platform::fs::FileInfo info;
        if (!platform::fs::GetFileInfo(file, &info) || info.isFolder) {
            *error = "\"" + platform::fs::ToNativePath(file) + "\" is no file to send";
            return false;
        }
    }
    if (haveReceive) {
        options->direction = XFER_RECEIVE;
        const bool folder = platform::fs::IsFolder(options->receivePath);
        if (IsXmodem(options->protocol)) {
            if (folder) {
                *error = "XMODEM carries no file name: give --receive the file to create";
                return false;
            }
        } else {
            if (!folder) {
                *error = "\"" + platform::fs::ToNativePath(options->receivePath) + "\" is no folder";
                return false;
            }
            if (options->receivePath.back() != '/') options->receivePath += '/';
        }
    } else {
        options->direction = XFER_SEND;
    }
    return true;
}

bool XferSucceeded(const XferOutcome& outcome) {
    return outcome.error.empty() && outcome.result == 0 && outcome.refused.empty();
}

std::string FormatXferOutcome(const XferOutcome& outcome) {
    char text[256];
    if (!outcome.error.empty()) {
        std::snprintf(text, sizeof text, "failed: %s", outcome.error.c_str());
        return text;
    }
    const double rate = outcome.seconds > 0 ? static_cast<double>(outcome.bytes) / outcome.seconds : 0;
    std::snprintf(text, sizeof text, "%s: %zu file%s, %lld bytes in %.3f s, %.0f bytes/s",
                  XferSucceeded(outcome) ? "success" : "failed", outcome.files.size(),
                  outcome.files.size() == 1 ? "" : "s", static_cast<long long>(outcome.bytes),
                  outcome.seconds, rate);
    std::string line = text;
    if (!outcome.refused.empty()) line += ", " + std::to_string(outcome.refused.size()) + " refused";
    return line;
}

struct XferSession::State {
    XferOptions options;
    LineContext line;
    XferOutcome outcome;
    std::size_t nextSend = 0;
    int64_t fileBytes = 0;  // the current file's count
    intptr_t leftoverCount = 0;
    std::atomic<bool> cancelEarly{false};
    bool ran = false;

    intptr_t OnNotify(int code, intptr_t value, platform::EventLoop& loop);
    void AnswerName(intptr_t question);
};

void XferSession::State::AnswerName(intptr_t question) {
    LineContext& l = line;
    if (l.nDirection == XFER_SEND) {
        std::string next;
        if (l.szFileName[0] != '\0') {
            // A host names the file it wants: only one of the files given, by its last part, is sent,
            // never whatever the host's name might reach.
            const std::string wanted = platform::fs::ReduceToLastComponent(l.szFileName);
            l.szFileName[0] = '\0';
            for (const std::string& file : options.files)
                if (!wanted.empty() && platform::fs::ReduceToLastComponent(file) == wanted) next = file;
            if (next.empty()) {
                outcome.messages.push_back("the host asked for \"" + wanted + "\", which is not offered");
                return;
            }
        } else if (nextSend < options.files.size()) {
            next = options.files[nextSend++];
        }
        if (!next.empty()) {
            std::snprintf(l.szFileName, sizeof l.szFileName, "%s", next.c_str());
            if (next.size() >= sizeof l.szFileName) {
                outcome.messages.push_back("the name of " + next + " is too long");
                l.bCancel.store(true);
                return;
            }
            outcome.files.push_back(next);
        }
        return;
    }
    const std::string offered = l.szFileName;
    // A file refused is skipped; the others of a batch still come.
    auto refuse = [&](const std::string& why) {
        outcome.messages.push_back(why);
        outcome.refused.push_back(offered);
        l.szFileName[0] = '\0';
    };
    auto forget = [&](const std::string& path) {
        const auto at = std::find(outcome.files.rbegin(), outcome.files.rend(), path);
        if (at != outcome.files.rend()) outcome.files.erase(std::next(at).base());
    };
    if (question == XFER_NAME_NOT_TAKEN) {
        // The engine said why.
        forget(offered);
        outcome.refused.push_back(offered);
        return;
    }
    if (question == XFER_NAME_TAKEN) {
        // Overwrites nothing, also what took the name while the file arrived.
        forget(offered);
        refuse(platform::fs::ToNativePath(offered) + " exists: not overwritten");
        return;
    }
    std::string target;
    if (IsXmodem(options.protocol)) {
        target = options.receivePath;
    } else {
        const std::string name = platform::fs::ReduceToLastComponent(offered);
        if (name.empty()) {
            refuse("refused the name \"" + offered + "\"");
            return;
        }
        target = options.receivePath + name;
    }
    l.bResume = options.resume;
    if (platform::fs::Exists(target) && !options.resume) {
        refuse(platform::fs::ToNativePath(target) + " exists: not overwritten");
        return;
    }
    if (target.size() >= sizeof l.szFileName) {
        refuse("the name " + platform::fs::ToNativePath(target) + " is too long");
        return;
    }
    std::snprintf(l.szFileName, sizeof l.szFileName, "%s", target.c_str());
    outcome.files.push_back(target);
}

intptr_t XferSession::State::OnNotify(int code, intptr_t value, platform::EventLoop& loop) {
    // The thread clears the flag as it starts: a cancel that came before is made good here.
    if (cancelEarly.load() && code != XFER_NOTIFY_DONE) line.bCancel.store(true);
    switch (code) {
        case XFER_NOTIFY_START:
            outcome.bytes += fileBytes;
            fileBytes = 0;
            break;
        case XFER_NOTIFY_TOTALSIZE:
            // A ZMODEM receive starts once for the whole batch: each file begins with its size.
            outcome.bytes += fileBytes;
            fileBytes = 0;
            break;
        case XFER_NOTIFY_PROGRESS:
            fileBytes = line.nBytesDone;
            break;
        case XFER_NOTIFY_MESSAGE:
            outcome.messages.emplace_back(reinterpret_cast<const char*>(value));
            break;
        case XFER_NOTIFY_FILENAME:
            AnswerName(value);
            break;
        case XFER_NOTIFY_LEFTOVER_SIZE:
            leftoverCount = std::clamp<intptr_t>(value, 0, kReceiveBufferBytes);
            break;
        case XFER_NOTIFY_LEFTOVER_DATA:
            if (value != 0) outcome.leftover.append(reinterpret_cast<const char*>(value), static_cast<std::size_t>(leftoverCount));
            leftoverCount = 0;
            break;
        case XFER_NOTIFY_DONE:
            outcome.bytes += fileBytes;
            fileBytes = 0;
            outcome.result = static_cast<int>(value);
            loop.Quit(0);
            break;
        default:
            break;
    }
    return 0;
}

XferSession::XferSession(XferOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}

XferSession::~XferSession() = default;

void XferSession::Cancel() {
    state_->cancelEarly.store(true);
    state_->line.bCancel.store(true);
    state_->line.hDataEvent.Set();
}

XferOutcome XferSession::Run(const std::function<void()>& whenStarted) {
    State& s = *state_;
    if (s.ran) {
        s.outcome.error = "a session runs once";
        return s.outcome;
    }
    s.ran = true;
    LineContext& line = s.line;
    const bool telnet = s.options.telnetSocket >= 0;
    if (telnet) {
        line.bTelnet = true;
        line.sock = s.options.telnetSocket;
    } else {
        const platform::SerialStatus opened = line.port.Open(s.options.device);
        if (!opened) {
            s.outcome.error = s.options.device + ": " + opened.message;
            return s.outcome;
        }
        platform::SerialSettings settings;
        line.port.GetSettings(&settings);
        if (s.options.speed != 0) settings.speed = s.options.speed;
        // The protocols need all eight bits and no flow-control characters taken out.
        settings.dataBits = 8;
        settings.parity = platform::Parity::kNone;
        settings.stopBits = platform::StopBits::kOne;
        settings.rtsCts = false;
        settings.xonXoff = false;
        const platform::SerialStatus applied = line.port.ApplySettings(settings);
        if (!applied) {
            s.outcome.error = s.options.device + ": " + applied.message;
            return s.outcome;
        }
    }

    platform::HeadlessEventLoop loop;
    loop.SetMessageHandler([&](const platform::Message& m) -> intptr_t {
        if (m.id == WM_TRANSFERNOTIFY) return s.OnNotify(static_cast<int>(m.wParam >> 16), m.lParam, loop);
        if (m.id == WM_SOCKETTRANSFERNOTIFY)
            return s.OnNotify(reinterpret_cast<const XferSocketNotify*>(m.wParam)->code, m.lParam, loop);
        return 0;
    });
    line.hComm = telnet ? -1 : line.port.Descriptor();
    line.nPort = 1;
    line.pNotifyLoop = &loop;
    line.nProtocol = s.options.protocol;
    // Quick-VAN's windows as a terminal's settings start.
    line.wRecvWindow = 20;
    line.wSendWindow = 20;
    // B Plus: the host's packets decide each transfer's direction.
    line.nDirection = s.options.protocol == PROT_BPLUS ? XFER_BY_HOST : s.options.direction;
    line.nReceived = 0;
    line.bTransfer.store(true);
    LinePort port(line);

    const auto start = std::chrono::steady_clock::now();
    std::string rest;  // on telnet, what the feed read after the transfer gave the line back
    if (telnet) {
        std::atomic<bool> stop{false};
        platform::WorkerThread feed("xfer-telnet",
                                    [&] { FeedFromSocket(line, s.options.telnetFilter, stop, rest); });
        platform::WorkerThread transfer("xfer", [&line, &port] { TransferThread(&line, &port); });
        if (whenStarted) whenStarted();
        loop.Run();
        transfer.Join();
        stop.store(true);
        feed.Join();
    } else {
        // The line's receive side is the program's own receive thread: it keeps what the device
        // receives in the line's buffer for the transfer. Destroying it stops it.
        line.bStop.store(false);
        CommThread comm;
        if (!comm.Start(&line, kCommPriority)) {
            line.bStop.store(true);
            line.pNotifyLoop = nullptr;
            line.port.Close();
            s.outcome.error = "no receive thread could be started";
            return s.outcome;
        }
        platform::ManualResetEvent over{false};
        // A device that hung up or failed ends the receive thread, and nothing more will come: the
        // transfer is cancelled rather than left to wait out its time-outs.
        platform::WorkerThread watch("xfer-line", [&line, &comm, &over] {
            if (platform::WaitAny({&comm.Ended(), &over}, platform::kInfinite) != 0) return;
            if (comm.ExitCode() == kCommThreadDeviceGone) {
                line.bCancel.store(true);
                line.hDataEvent.Set();
            }
        });
        platform::WorkerThread transfer("xfer", [&line, &port] { TransferThread(&line, &port); });
        if (whenStarted) whenStarted();
        loop.Run();
        transfer.Join();
        over.Set();
        watch.Join();
    }
    // What came after the transfer gave the line back waits in the line's buffer: the receive side
    // has stopped, and nothing else takes it. The feed's bytes came after those.
    {
        platform::CriticalSectionGuard guard(line.csReceive);
        s.outcome.leftover.append(reinterpret_cast<const char*>(line.abReceive.data()),
                                  static_cast<std::size_t>(line.nReceived));
        line.nReceived = 0;
    }
    s.outcome.leftover += rest;
    s.outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    line.pNotifyLoop = nullptr;
    if (telnet)
        line.sock = -1;
    else
        line.port.Close();
    return s.outcome;
}
