/*
 * Runs AT modems on serial ports as telephony lines, driven by the event loop. MakeCall writes the
 * dial command and watches the port; OnReadable collects the modem's answers until one settles the
 * call, and after a connection a timer polls the carrier in place of reading. State changes are
 * stored on the line at once, while the sink hears of them later through posted events. Drop hangs
 * up, but the line stays taken until Deallocate clears its call number.
 */
#include "platform/telephony_modem.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

#include "platform/codepage.h"

namespace platform {

namespace {

constexpr int kWriteTimeoutMs = 2000;
constexpr int kDtrDropMs = 500;
constexpr int kCarrierPollMs = 100;

// Each service takes 0x10000 timer ids of its own, below the telephony line application's (0x5450xxxx):
// a program that starts the service again as its modems change comes round to the first range again
// long after its first service has gone, rather than into the ids of others.
std::atomic<uint32_t> g_nextTimerRange{0};

// The counter's low six bits pick the range: the third service gets 0x54020000 to 0x5402FFFF, and
// the 65th starts at 0x54000000 again.
uint32_t NextTimerBase() {
    return 0x54000000u + ((g_nextTimerRange.fetch_add(1) & 0x3Fu) << 16);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ModemTelephony::ModemTelephony(EventLoop& loop, std::vector<AtModemDevice> devices, DialingLocation location)
    : loop_(loop),
      devices_(std::move(devices)),
      location_(std::move(location)),
      timerBase_(NextTimerBase()) {
    if (location_.name.empty()) location_.name = codepage::FromUtf8("既定の場所");
}

ModemTelephony::~ModemTelephony() {
    Shutdown();
}

// The string is placed inside an AT command line, where a carriage return or a stray letter would
// end or change the command. The check also covers the location's own prefixes, which
// TranslateCanonical copies in unfiltered.
bool ModemTelephony::DialableIsSafe(std::string_view dialable) {
    if (dialable.empty()) return false;
    for (char c : dialable) {
        const bool ok = (c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',' || c == 'W' || c == 'w';
        if (!ok) return false;
    }
    return true;
}

// The event is copied, but the sink is looked up only when the posted call runs: events still
// queued at Shutdown are dropped, unless Initialize has set a new sink by then.
void ModemTelephony::Emit(const TelEvent& event) {
    // Events reach the sink from the loop, never inside the call that caused them, as a service's
    // callback would.
    std::weak_ptr<int> alive = alive_;
    loop_.Post([this, alive, event] {
        if (alive.lock() && sink_) sink_(event);
    });
}

int32_t ModemTelephony::Initialize(std::string_view /*appName*/, EventSink sink, uint32_t& deviceCount) {
    if (devices_.empty()) return kTelNoDevice;
    sink_ = std::move(sink);
    deviceCount = static_cast<uint32_t>(devices_.size());
    return kTelOk;
}

// Also run by the destructor, so a second call must do no harm. Lines are unwatched before they
// are destroyed, while the port still has its descriptor. A Drop waiting on its timer gets no
// reply any more.
int32_t ModemTelephony::Shutdown() {
    for (uint32_t t : timers_) loop_.KillTimer(t);
    timers_.clear();
    for (auto& [handle, line] : lines_) Unwatch(*line);
    lines_.clear();
    sink_ = nullptr;
    return kTelOk;
}

int32_t ModemTelephony::NegotiateVersion(uint32_t device, uint32_t version) {
    if (device >= devices_.size()) return kTelBadDevice;
    return version >= 0x00010003 && version <= 0x00010004 ? kTelOk : kTelIncompatibleApiVersion;
}

int32_t ModemTelephony::GetDevice(uint32_t device, TelDevice& out) {
    if (device >= devices_.size()) return kTelBadDevice;
    out = TelDevice{};
    out.name = devices_[device].name;
    out.permanentId = devices_[device].permanentId;
    out.voice = out.dataModem = out.makeCall = true;
    return kTelOk;
}

ModemTelephony::Line* ModemTelephony::FindLine(uint32_t line) {
    auto it = lines_.find(line);
    return it == lines_.end() ? nullptr : it->second.get();
}

ModemTelephony::Line* ModemTelephony::FindCall(uint32_t call) {
    // Zero marks a line without a call; looking it up would otherwise find the first idle line.
    if (call == 0) return nullptr;
    for (auto& [handle, line] : lines_)
        if (line->call == call) return line.get();
    return nullptr;
}

int32_t ModemTelephony::Open(uint32_t device, uint32_t& line) {
    if (device >= devices_.size()) return kTelBadDevice;
    for (auto& [handle, l] : lines_)
        if (l->device == device) return kTelAllocated;
    auto l = std::make_unique<Line>();
    l->device = device;
    const SerialStatus opened = l->port.Open(devices_[device].devicePath);
    if (!opened) return opened.error == EBUSY ? kTelAllocated : kTelOperationFailed;
    if (devices_[device].lineSource != nullptr) l->port.SetModemLineSource(devices_[device].lineSource);
    if (!l->port.ApplySettings(devices_[device].settings)) return kTelOperationFailed;
    line = nextHandle_++;
    lines_[line] = std::move(l);
    return kTelOk;
}

// Ends both kinds of watch, the reading one of a dialling call and the carrier timer of a
// connected one. It needs the descriptor, so it must run before the port goes away.
void ModemTelephony::Unwatch(Line& line) {
    if (line.watched) loop_.UnwatchFd(line.port.Descriptor());
    line.watched = false;
    StopCarrierWatch(line);
}

void ModemTelephony::StopCarrierWatch(Line& line) {
    if (line.carrierTimer == 0) return;
    loop_.KillTimer(line.carrierTimer);
    timers_.erase(line.carrierTimer);
    line.carrierTimer = 0;
}

void ModemTelephony::WatchCarrier(uint32_t lineHandle) {
    Line* l = FindLine(lineHandle);
    if (l == nullptr) return;
    const uint32_t timer = timerBase_ + (nextTimer_++ & 0xFFFF);
    l->carrierTimer = timer;
    // The CONNECT came with the carrier up, as a rule: a fall before the first look counts too.
    ModemLines now;
    // A failed query counts as carrier down. The timer reports a loss only after carrierUp has
    // been true, so a modem that never shows a carrier is not taken for disconnected.
    l->carrierUp = l->port.GetModemLines(&now).ok() && now.Carrier();
    timers_.insert(timer);
    std::weak_ptr<int> alive = alive_;
    loop_.SetTimer(timer, kCarrierPollMs, [this, alive, lineHandle, timer] {
        if (!alive.lock()) return;
        Line* line = FindLine(lineHandle);
        // The line may have been closed, hung up or given a newer watch since this timer was set;
        // an outdated timer removes itself and leaves a newer one's id alone.
        if (line == nullptr || line->carrierTimer != timer || line->state != CallState::kConnected) {
            loop_.KillTimer(timer);
            timers_.erase(timer);
            if (line != nullptr && line->carrierTimer == timer) line->carrierTimer = 0;
            return;
        }
        ModemLines lines;
        if (!line->port.GetModemLines(&lines).ok()) return;
        if (lines.Carrier()) {
            line->carrierUp = true;
        } else if (line->carrierUp) {
            StopCarrierWatch(*line);
            SetState(*line, CallState::kDisconnected, DisconnectMode::kNormal);
        }
    });
}

int32_t ModemTelephony::Close(uint32_t line) {
    Line* l = FindLine(line);
    if (l == nullptr) return kTelOperationFailed;
    Unwatch(*l);
    lines_.erase(line);
    return kTelOk;
}

int32_t ModemTelephony::CanMakeCall(uint32_t line, bool& out) {
    Line* l = FindLine(line);
    if (l == nullptr) return kTelOperationFailed;
    out = l->call == 0;
    return kTelOk;
}

// The modems keep their settings in their own profile: there is no device configuration to keep.
int32_t ModemTelephony::SetDeviceConfig(uint32_t device, const std::vector<uint8_t>& /*config*/) {
    return device < devices_.size() ? kTelOk : kTelBadDevice;
}

int32_t ModemTelephony::GetDeviceConfig(uint32_t device, std::vector<uint8_t>& config) {
    config.clear();
    return device < devices_.size() ? kTelOk : kTelBadDevice;
}

int32_t ModemTelephony::MakeCall(uint32_t line, std::string_view dialable, std::string_view /*displayable*/,
                                 uint32_t& call) {
    Line* l = FindLine(line);
    if (l == nullptr || l->call != 0) return kTelOperationFailed;
    if (!DialableIsSafe(dialable)) return kTelInvalAddress;
    const AtModemDevice& d = devices_[l->device];
    // With an initCommand of ATZ and a dialCommand of ATDT, the number 5550100 goes out in one
    // write as ATZ, carriage return, ATDT5550100, carriage return. An OK to the first command is
    // not waited for; OnReadable passes over it.
    std::string command;
    if (!d.initCommand.empty()) command = d.initCommand + "\r";
    command += d.dialCommand;
    command += dialable;
    command += '\r';
    if (!l->port.Write(command.data(), command.size(), kWriteTimeoutMs).ok()) return kTelOperationFailed;
    l->call = call = nextHandle_++;
    l->state = CallState::kDialing;
    // Text left from an earlier call could otherwise be read as the answer to this one.
    l->reply.clear();
    const uint32_t handle = line;
    l->watched = loop_.WatchFd(l->port.Descriptor(), kFdReadable,
                               [this, handle](unsigned) { OnReadable(handle); });
    if (!l->watched) {
        l->call = 0;
        return kTelOperationFailed;
    }
    const int32_t request = nextRequest_++;
    // The result stays 0: the reply says only that the command was written, and how the call fares
    // follows as state events. Both events are posted, so the caller has the request id before the
    // sink sees either.
    TelEvent reply;
    reply.kind = TelEvent::kReply;
    reply.requestId = request;
    Emit(reply);
    TelEvent dialing;
    dialing.call = call;
    dialing.state = CallState::kDialing;
    Emit(dialing);
    return request;
}

// The line changes now and the event follows later, carrying the call number read here; it keeps
// that number even if Deallocate clears the line in between.
void ModemTelephony::SetState(Line& line, CallState state, DisconnectMode mode) {
    line.state = state;
    TelEvent e;
    e.call = line.call;
    e.state = state;
    e.mode = mode;
    Emit(e);
}

void ModemTelephony::OnReadable(uint32_t lineHandle) {
    Line* l = FindLine(lineHandle);
    if (l == nullptr) return;
    char buffer[128];
    const ReadResult r = l->port.Read(buffer, sizeof buffer);
    if (!r.ok()) {
        Unwatch(*l);
        SetState(*l, CallState::kDisconnected, DisconnectMode::kUnknown);
        return;
    }
    l->reply.append(buffer, r.count);
    // A modem that talks without end is no modem we can dial with.
    if (l->reply.size() > 4096) l->reply.erase(0, l->reply.size() - 256);
    std::size_t end;
    // Either character ends a line, so CR LF BUSY CR LF yields two empty texts and then BUSY; the
    // empty ones match nothing.
    while ((end = l->reply.find_first_of("\r\n")) != std::string::npos) {
        const std::string text = l->reply.substr(0, end);
        l->reply.erase(0, end + 1);
        // Only the beginning is compared because modems commonly add the speed, as in CONNECT
        // 9600; the answers below must match the whole line.
        if (StartsWith(text, "CONNECT")) {
            // From here on the line is the terminal's: what follows is data. Only the carrier is ours.
            Unwatch(*l);
            SetState(*l, CallState::kConnected, DisconnectMode::kNormal);
            // Must follow Unwatch, which would stop the carrier timer again.
            WatchCarrier(lineHandle);
            return;
        }
        struct Answer {
            const char* text;
            CallState state;
            DisconnectMode mode;
        } static constexpr kAnswers[] = {
            {"BUSY", CallState::kBusy, DisconnectMode::kBusy},
            {"NO CARRIER", CallState::kDisconnected, DisconnectMode::kNormal},
            {"NO ANSWER", CallState::kDisconnected, DisconnectMode::kNoAnswer},
            {"NO DIALTONE", CallState::kDisconnected, DisconnectMode::kUnreachable},
            {"NO DIAL TONE", CallState::kDisconnected, DisconnectMode::kUnreachable},
            {"ERROR", CallState::kDisconnected, DisconnectMode::kUnknown},
        };
        // The first final answer ends both the watch and the parsing, so later lines cannot report
        // a second outcome. Other lines, such as OK or the echoed command, are skipped.
        for (const Answer& a : kAnswers) {
            if (text == a.text) {
                Unwatch(*l);
                SetState(*l, a.state, a.mode);
                return;
            }
        }
    }
}

int32_t ModemTelephony::Drop(uint32_t call) {
    Line* l = FindCall(call);
    if (l == nullptr) return kTelInvalCallState;
    // Done before DTR falls, so that the modem's NO CARRIER or the lost carrier is not reported as
    // a disconnect while we hang up.
    Unwatch(*l);
    const int32_t request = nextRequest_++;
    // DTR down is the hang-up every modem hears, online or still dialling; it must stay down long
    // enough for the modem to notice.
    if (!l->port.SetDtr(false).ok()) {
        TelEvent reply;
        reply.kind = TelEvent::kReply;
        reply.requestId = request;
        reply.result = kTelOperationFailed;
        Emit(reply);
        return request;
    }
    const uint32_t timer = timerBase_ + (nextTimer_++ & 0xFFFF);
    std::weak_ptr<int> alive = alive_;
    loop_.SetTimer(timer, kDtrDropMs, [this, alive, timer, call, request] {
        loop_.KillTimer(timer);
        if (!alive.lock()) return;
        timers_.erase(timer);
        TelEvent reply;
        reply.kind = TelEvent::kReply;
        reply.requestId = request;
        // The call may have been deallocated or its line closed during the 500 ms; the request
        // still gets its reply, but no idle state is reported.
        if (Line* line = FindCall(call)) {
            line->port.SetDtr(true);
            SetState(*line, CallState::kIdle, DisconnectMode::kNormal);
        }
        Emit(reply);
    });
    timers_.insert(timer);
    return request;
}

int32_t ModemTelephony::Deallocate(uint32_t call) {
    Line* l = FindCall(call);
    if (l == nullptr) return kTelOperationFailed;
    Unwatch(*l);
    l->call = 0;
    l->state = CallState::kIdle;
    return kTelOk;
}

int32_t ModemTelephony::GetCallState(uint32_t call, CallState& out) {
    Line* l = FindCall(call);
    if (l == nullptr) return kTelOperationFailed;
    out = l->state;
    return kTelOk;
}

int32_t ModemTelephony::GetCommDescriptor(uint32_t call, int& fd) {
    Line* l = FindCall(call);
    if (l == nullptr || l->state != CallState::kConnected) return kTelInvalCallState;
    // The caller gets a duplicate to close as it likes, while the port keeps its own descriptor
    // for the carrier polls and DTR. Close-on-exec keeps the duplicate out of programs started
    // later.
    fd = fcntl(l->port.Descriptor(), F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? kTelOk : kTelNoMem;
}

int32_t ModemTelephony::Translate(uint32_t device, std::string_view canonical, unsigned flags,
                                  std::string& dialable, std::string& displayable) {
    if (device >= devices_.size()) return kTelBadDevice;
    return TranslateCanonical(location_, canonical, flags, dialable, displayable);
}

int32_t ModemTelephony::Countries(std::vector<TelCountry>& out) {
    static constexpr struct {
        uint32_t code;
        const char* name;
    } kCountries[] = {
        {81, "日本"}, {1, "アメリカ合衆国"}, {44, "イギリス"}, {49, "ドイツ"},
        {33, "フランス"}, {82, "大韓民国"}, {86, "中華人民共和国"}, {61, "オーストラリア"},
    };
    out.clear();
    for (const auto& c : kCountries) out.push_back({c.code, c.code, codepage::FromUtf8(c.name)});
    return kTelOk;
}

int32_t ModemTelephony::Locations(std::vector<std::string>& names, std::size_t& current) {
    names = {location_.name};
    current = 0;
    return kTelOk;
}

int32_t ModemTelephony::SetCurrentLocation(std::string_view name) {
    // There is one location, so choosing it changes nothing and other names are refused.
    return name == location_.name ? kTelOk : kTelInvalLocation;
}

}  // namespace platform
