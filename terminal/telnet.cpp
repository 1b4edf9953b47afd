// A telnet terminal's connection kind, look-ups, connect and the connection its send and receive paths
// use.
#include "terminal/telnet.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

// The service look-up only needs the services database: a numeric host keeps the name server out of it.
constexpr std::string_view kServiceLookupHost = "127.0.0.1";
// The host look-up asks for any port; only the address is taken.
constexpr std::string_view kHostLookupService = "1";
// The connecting dialog ends an attempt after its connect wait; this bound only frees the socket of an
// attempt that no dialog watches, so it leaves the dialog time to act first.
constexpr int kConnectBoundExtraSeconds = 1;

LineSocketResult FromIo(const platform::IoResult& io) {
    LineSocketResult out;
    out.bytes = io.bytes;
    out.error = io.error;
    switch (io.status) {
        case platform::IoStatus::kDone:
            out.status = LineSocketResult::kDone;
            break;
        case platform::IoStatus::kWouldBlock:
            out.status = LineSocketResult::kWouldBlock;
            break;
        case platform::IoStatus::kClosed:
            out.status = LineSocketResult::kClosed;
            break;
        case platform::IoStatus::kError:
            out.status = LineSocketResult::kError;
            break;
    }
    return out;
}

// Four dot-separated decimal parts, as the host setting writes an address; anything else is a name.
bool ParseDottedAddress(std::string_view text, uint32_t* address) {
    if (text.empty() || text.size() > 15) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return false;
    const std::string copy(text);
    in_addr parsed{};
    if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return false;
    *address = parsed.s_addr;
    return true;
}

// A port written as a decimal number in 1..65535; 0 for anything else (looked up as a service name,
// where a number out of range fails instead of wrapping round to some other port).
uint16_t DecimalPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

TelnetFailure FailureOfLookup(const platform::ResolveResult& result, bool host) {
    switch (result.status) {
        case platform::ResolveStatus::kHostNotFound:
        case platform::ResolveStatus::kInvalidName:
            return host ? TelnetFailure::kHostNotFound : TelnetFailure::kServiceNotFound;
        case platform::ResolveStatus::kServiceNotFound:
            return TelnetFailure::kServiceNotFound;
        default:
            return TelnetFailure::kLookupFailed;
    }
}

}  // namespace

// ---- The session ----------------------------------------------------------------------------------------

TelnetSession::TelnetSession(CKvlDoc& doc) : m_doc(doc) {}

TelnetSession::~TelnetSession() {
    // The waiter first: it waits on the document's room event.
    StopRoomWaiter();
    // The watcher and the resolver go with the session: nothing of theirs is delivered afterwards.
    m_pWatcher.reset();
    m_pResolver.reset();
}

LineSocketResult TelnetSession::Send(const void* data, std::size_t size) {
    if (!m_pWatcher) return {LineSocketResult::kError, 0, ENOTCONN};
    return FromIo(m_pWatcher->Send(data, size));
}

LineSocketResult TelnetSession::Receive(void* buffer, std::size_t size) {
    ++m_nReceives;
    if (!m_pWatcher) return {LineSocketResult::kError, 0, ENOTCONN};
    return FromIo(m_pWatcher->Receive(buffer, size));
}

platform::Resolver* TelnetSession::GetResolver(platform::EventLoop& loop) {
    if (m_pResolver && m_pLoop != &loop) {
        CancelLookups();
        m_pResolver.reset();
    }
    if (!m_pResolver) m_pResolver = std::make_unique<platform::Resolver>(loop);
    m_pLoop = &loop;
    return m_pResolver.get();
}

platform::SocketWatcher* TelnetSession::GetWatcher(platform::EventLoop& loop) {
    if (m_pWatcher && m_pLoop != &loop) {
        StopRoomWaiter();
        m_pWatcher.reset();
    }
    if (!m_pWatcher)
        m_pWatcher = std::make_unique<platform::SocketWatcher>(
            loop, [this](const platform::SocketEvent& event) { OnSocketEvent(event); });
    m_pLoop = &loop;
    return m_pWatcher.get();
}

void TelnetSession::CloseSocket() {
    StopRoomWaiter();
    if (m_pWatcher) m_pWatcher->Close();
    m_bConnectPending = false;
}

void TelnetSession::CancelLookups() {
    // The handles stay until their answers would have come; those are dropped by the resolver now.
    if (!m_pResolver) return;
    if (m_hHostLookup != 0) m_pResolver->Cancel(m_hHostLookup);
    if (m_hServLookup != 0) m_pResolver->Cancel(m_hServLookup);
}

// The watcher's events go to the main window as socket notifications, handled before the next event of
// the loop, so that none of them can reach a later attempt that happens to get the same descriptor.
// Without a window to take them (no message handler), the document is told directly.
void TelnetSession::OnSocketEvent(const platform::SocketEvent& event) {
    auto notify = [this](int code) {
        if (m_pLoop == nullptr || m_nMappedSock < 0) return false;
        const platform::Message message{WM_SOCKETNOTIFY, static_cast<uintptr_t>(m_nMappedSock), code};
        return m_pLoop->Send(message, 0).has_value();
    };
    const std::weak_ptr<bool> alive = m_alive;
    switch (event.kind) {
        case platform::SocketEventKind::kConnected:
            m_bConnectPending = true;
            m_nConnectError = event.error;
            notify(FD_CONNECT);
            if (!alive.expired() && m_bConnectPending) m_doc.Line().OnSocketConnected(m_nMappedSock);
            break;
        case platform::SocketEventKind::kReadable: {
            const uint64_t receives = m_nReceives;
            const bool routed = notify(FD_READ);
            if (!routed && !alive.expired()) m_doc.Line().ReceiveLineData();
            // A document that left the bytes for now (it was reading a start sequence itself) still
            // hears of them on the next turn: the next report comes only after a receive. A transfer
            // that has not taken its full buffer yet is waited for instead: until it makes room, every
            // turn would report the same bytes again. So would a socket the router found no terminal
            // for, which no terminal is ever to read: its report ends here.
            if (!alive.expired() && m_nReceives == receives && m_pWatcher && m_pWatcher->IsConnected() &&
                (!routed || IsRoutedHere()) && !WaitForRoomIfFull())
                AskForReadable();
            break;
        }
        case platform::SocketEventKind::kWritable:
            m_doc.Line().OnSocketWritable();
            break;
        case platform::SocketEventKind::kClosed:
            if (!notify(FD_CLOSE) && !alive.expired()) GetLineHost().OnLineDisconnected(m_doc);
            break;
    }
}

bool TelnetSession::WaitForRoomIfFull() {
    LineContext& line = m_doc.Line().m_line;
    {
        platform::CriticalSectionGuard lock(line.csReceive);
        if (!line.bTransfer.load() || line.nReceived < kReceiveBufferBytes) return false;
        // Reset under the lock the transfer takes bytes (and ends) under: a take after the check
        // still leaves the event set, so the waiter cannot miss it.
        line.hRoomEvent.Reset();
    }
    m_bAwaitingRoom = true;
    if (!m_roomWaiter.Joinable()) {
        m_roomWaiter.Start("telnet room",
                           [this, loop = m_pLoop, alive = AliveToken()] { RoomWaiterLoop(loop, alive); });
    }
    m_roomWanted.Set();
    return true;
}

void TelnetSession::RoomWaiterLoop(platform::EventLoop* loop, std::weak_ptr<bool> alive) {
    const platform::StopCondition stop(m_roomWaiterStop);
    LineContext& line = m_doc.Line().m_line;
    for (;;) {
        if (!m_roomWanted.Wait(platform::kInfinite, stop)) return;
        // Before the wait for room: the loop asks again only after this episode's answer.
        m_roomWanted.Reset();
        if (!line.hRoomEvent.Wait(platform::kInfinite, stop)) return;
        loop->Post([this, alive] {
            if (!alive.expired()) ResumeAfterRoom();
        });
    }
}

void TelnetSession::ResumeAfterRoom() {
    if (!m_bAwaitingRoom) return;
    m_bAwaitingRoom = false;
    AskForReadable();
}

void TelnetSession::AskForReadable() {
    // The watcher reports again once asked, at once while bytes wait: nothing new has to arrive.
    if (m_pWatcher && m_pWatcher->IsConnected()) {
        char none = 0;
        m_pWatcher->Receive(&none, 0);
    }
}

bool TelnetSession::IsRoutedHere() const {
    return m_nMappedSock >= 0 && GetLineHost().Routes().sockets.Find(m_nMappedSock) == &m_doc;
}

void TelnetSession::StopRoomWaiter() {
    m_bAwaitingRoom = false;
    if (!m_roomWaiter.Joinable()) return;
    m_roomWaiterStop.Set();
    m_roomWaiter.Join();
    m_roomWaiterStop.Reset();
    m_roomWanted.Reset();
}

// ---- The line's side ------------------------------------------------------------------------------------

TelnetSession& TermLine::Telnet() {
    if (!m_pTelnet) m_pTelnet = std::make_shared<TelnetSession>(m_doc);
    return *m_pTelnet;
}

int TermLine::SetConnectionKind(int kind) {
    if (kind == m_doc.GetConnectionKind()) return 0;
    if (IsLineOpen()) return static_cast<int>(telnet::kIdsKindWhileOpen);
    m_line.bTelnet = kind == CONN_TELNET;
    m_line.bUseTapi = kind == CONN_TAPI && GetTerminalHost().TapiHasLineDevice();
    return 0;
}

bool TermLine::StartTelnetLookup(std::string_view host, TelnetAttemptObserver* dialog) {
    TelnetSession& t = Telnet();
    t.CancelLookups();
    t.m_hHostLookup = 0;
    t.m_hServLookup = 0;
    t.m_addrHost = 0;
    t.m_nPort = 0;
    LineHost& lines = GetLineHost();
    // An earlier attempt still connecting goes now, not when this one connects: its outcome, however
    // late, must find nothing to report to.
    if (t.m_nMappedSock >= 0 && m_pLineSocket != &t) {
        if (lines.Routes().sockets.Find(t.m_nMappedSock) == &m_doc)
            lines.Routes().sockets.Remove(t.m_nMappedSock);
        t.m_nMappedSock = -1;
        t.CloseSocket();
    }
    platform::EventLoop* loop = lines.Loop();
    if (dialog == nullptr || loop == nullptr) return false;
    t.m_pObserver = dialog;
    t.m_strHost.assign(host);

    uint32_t address = 0;
    if (ParseDottedAddress(host, &address) && address != 0) {
        t.m_addrHost = address;
    } else {
        t.m_hHostLookup = t.GetResolver(*loop)->Resolve(
            host, kHostLookupService, [this](const platform::ResolveResult& r) { OnTelnetHostAnswer(r); });
    }

    if (const uint16_t port = DecimalPort(m_doc.m_strTelnetService); port != 0) {
        t.m_nPort = port;
        if (t.m_hHostLookup == 0 && StartTelnetConnect() < 0) {
            t.m_pObserver = nullptr;
            return false;
        }
        return true;
    }
    t.m_hServLookup =
        t.GetResolver(*loop)->Resolve(kServiceLookupHost, m_doc.m_strTelnetService,
                                      [this](const platform::ResolveResult& r) { OnTelnetServiceAnswer(r); });
    return true;
}

void TermLine::OnTelnetHostAnswer(const platform::ResolveResult& result) {
    TelnetSession& t = Telnet();
    if (result.request != t.m_hHostLookup) return;
    t.m_hHostLookup = 0;
    const auto v4 = std::find_if(result.addresses.begin(), result.addresses.end(),
                                 [](const platform::SocketAddress& a) { return a.Family() == AF_INET; });
    if (result.status != platform::ResolveStatus::kOk || v4 == result.addresses.end()) {
        FailTelnetAttempt(result.status == platform::ResolveStatus::kOk ? TelnetFailure::kHostNotFound
                                                                        : FailureOfLookup(result, true),
                          result.gaiError);
        return;
    }
    t.m_addrHost = reinterpret_cast<const sockaddr_in*>(v4->Data())->sin_addr.s_addr;
    if (t.m_hServLookup == 0) ConnectWhenResolved();
}

void TermLine::OnTelnetServiceAnswer(const platform::ResolveResult& result) {
    TelnetSession& t = Telnet();
    if (result.request != t.m_hServLookup) return;
    t.m_hServLookup = 0;
    const uint16_t port = result.addresses.empty() ? 0 : result.addresses.front().Port();
    if (result.status != platform::ResolveStatus::kOk || port == 0) {
        FailTelnetAttempt(FailureOfLookup(result, false), result.gaiError);
        return;
    }
    t.m_nPort = port;
    if (t.m_hHostLookup == 0) ConnectWhenResolved();
}

void TermLine::ConnectWhenResolved() {
    TelnetSession& t = Telnet();
    TelnetAttemptObserver* dialog = t.m_pObserver;
    if (StartTelnetConnect() >= 0) return;
    // StartTelnetConnect has forgotten the dialog with the socket; it still waits for the outcome.
    t.m_pObserver = dialog;
    FailTelnetAttempt(t.Watcher() == nullptr ? TelnetFailure::kNoLoop : TelnetFailure::kSocket, 0);
}

void TermLine::FailTelnetAttempt(TelnetFailure why, int error) {
    TelnetSession& t = Telnet();
    TelnetAttemptObserver* dialog = std::exchange(t.m_pObserver, nullptr);
    CloseTelnetSocket();
    if (dialog != nullptr) dialog->OnTelnetAttemptFailed(m_doc, why, error);
}

int TermLine::StartTelnetConnect() {
    TelnetSession& t = Telnet();
    t.m_abOurWill.fill(0);
    t.m_abOurDo.fill(0);
    m_bTelnetBinaryActive = m_doc.m_bTelnetBinary;

    LineHost& host = GetLineHost();
    platform::EventLoop* loop = host.Loop();
    if (loop == nullptr) return -1;
    // An earlier attempt's socket is given up first, and with it every event still due for it.
    if (t.m_nMappedSock >= 0 && host.Routes().sockets.Find(t.m_nMappedSock) == &m_doc)
        host.Routes().sockets.Remove(t.m_nMappedSock);
    t.m_nMappedSock = -1;
    t.CloseSocket();
    // A connection still held goes with it: nothing may be sent on it as if it were still there.
    if (m_pLineSocket == &t) {
        AttachLineSocket(nullptr);
        m_line.sock = -1;
        m_doc.m_bConnected = false;
    }

    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(t.m_nPort);
    sin.sin_addr.s_addr = t.m_addrHost;
    const platform::SocketAddress address =
        platform::SocketAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
    const int bound = m_doc.m_nMaxWaitSeconds > 0
                          ? (m_doc.m_nMaxWaitSeconds + kConnectBoundExtraSeconds) * 1000
                          : platform::kInfinite;
    platform::SocketWatcher* watcher = t.GetWatcher(*loop);
    watcher->Connect(address, bound);
    const int sock = watcher->GetSocket().Descriptor();
    if (sock < 0) {
        // Refused before it began (no socket, no route): nothing of it is left behind.
        watcher->Close();
        t.m_pObserver = nullptr;
        return -1;
    }
    host.Routes().sockets.Add(sock, &m_doc);
    t.m_nMappedSock = sock;
    return sock;
}

bool TermLine::OnSocketConnected(int sock) {
    TelnetSession& t = Telnet();
    // Only the outcome of the attempt that is running now counts; an earlier attempt's is gone.
    if (!t.m_bConnectPending || sock < 0 || sock != t.m_nMappedSock) return false;
    t.m_bConnectPending = false;
    TelnetAttemptObserver* dialog = std::exchange(t.m_pObserver, nullptr);
    if (dialog == nullptr) {
        // Nobody waits for this connection: it is not kept open unseen.
        CloseTelnetSocket();
        return false;
    }
    // The connect's own outcome: a refused or timed-out connect never gets as far as a send.
    if (const int error = t.m_nConnectError; error != 0) {
        CloseTelnetSocket();
        dialog->OnTelnetAttemptFailed(
            m_doc, error == ETIMEDOUT ? TelnetFailure::kTimedOut : TelnetFailure::kRefused, error);
        return false;
    }

    m_line.sock = sock;
    AttachLineSocket(&t);
    m_nCmdLen = 0;
    m_abCmd.fill(0);
    t.m_bSbIac = false;
    m_doc.m_bConnected = true;
    bool sent = SendTelnetOption(telnet::kDo, telnet::kOptSuppressGoAhead) &&
                SendTelnetOption(telnet::kWill, telnet::kOptTerminalType) &&
                SendTelnetOption(telnet::kWill, telnet::kOptSuppressGoAhead);
    if (sent && m_doc.m_bTelnetBinary)
        sent = SendTelnetOption(telnet::kDo, telnet::kOptBinary) &&
               SendTelnetOption(telnet::kWill, telnet::kOptBinary);
    if (!sent) {
        CloseTelnetSocket();
        dialog->OnTelnetAttemptFailed(m_doc, TelnetFailure::kSendFailed, 0);
        return false;
    }
    dialog->OnTelnetAttemptConnected(m_doc);
    return true;
}

void TermLine::CancelTelnetLookups() {
    if (m_pTelnet) m_pTelnet->CancelLookups();
}

void TermLine::CloseTelnetSocket() {
    if (!m_pTelnet) return;
    TelnetSession& t = *m_pTelnet;
    t.CancelLookups();
    t.m_pObserver = nullptr;
    LineHost& host = GetLineHost();
    if (t.m_nMappedSock >= 0 && host.Routes().sockets.Find(t.m_nMappedSock) == &m_doc)
        host.Routes().sockets.Remove(t.m_nMappedSock);
    if (m_line.sock >= 0 && m_line.sock == t.m_nMappedSock) m_line.sock = -1;
    t.m_nMappedSock = -1;
    t.CloseSocket();
    if (m_pLineSocket == &t) {
        AttachLineSocket(nullptr);
        m_doc.m_bConnected = false;
    }
}

// ---- The connecting dialog's side ------------------------------------------------------------------------

namespace {

// Every reason of a failure is the dialog's failure outcome.
class DialAttemptObserver : public TelnetAttemptObserver {
  public:
    void OnTelnetAttemptFailed(CKvlDoc& doc, TelnetFailure why, int /*error*/) override {
        doc.Line().DialAttemptFailed();
        // "Could not connect" says too little when a name is wrong: the status names what was not found.
        std::string_view name;
        if (why == TelnetFailure::kHostNotFound)
            name = doc.Line().Telnet().m_strHost;
        else if (why == TelnetFailure::kServiceNotFound)
            name = doc.m_strTelnetService;
        if (!name.empty())
            GetLineHost().ShowStatusText(FormatLineMessage(telnet::kIdsNotFound, {name}), kSoundNone);
    }
    void OnTelnetAttemptConnected(CKvlDoc& doc) override { doc.Line().DialAttemptConnected(); }
};

DialAttemptObserver g_dialAttemptObserver;

}  // namespace

bool StartDialTelnetLookup(CKvlDoc& doc, std::string_view host) {
    if (doc.Line().m_pConnectingDlg == nullptr) return false;
    return doc.Line().StartTelnetLookup(host, &g_dialAttemptObserver);
}

void CancelDialTelnetAttempt(CKvlDoc& doc) {
    TermLine& line = doc.Line();
    line.CancelTelnetLookups();
    if (line.m_line.sock < 0) line.CloseTelnetSocket();
}
