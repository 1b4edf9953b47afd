// A telnet terminal's connection: the host and service look-ups on the resolver thread, the connect
// watched on the main window's loop, and the connection the line's send and receive paths use.
// The option negotiation itself is the line's (telnet_options.cpp).
//
// Threads: everything on the user-interface thread, which owns the loop; the look-ups run on the
// resolver's own thread and answer on the loop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/resolver.h"
#include "platform/socket.h"
#include "terminal/line_socket.h"

class CKvlDoc;

namespace telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptEcho = 1;
inline constexpr uint8_t kOptSuppressGoAhead = 3;
inline constexpr uint8_t kOptTerminalType = 24;

inline constexpr uint8_t kSubIs = 0;
inline constexpr uint8_t kSubSend = 1;

// A terminal type this long or longer is not sent (the answer must fit the host's 256-byte buffer).
inline constexpr std::size_t kMaxTerminalTypeLength = 247;

// The error string of SetConnectionKind: the line is open.
inline constexpr unsigned kIdsKindWhileOpen = 17929;
// "'%1' が見つかりません": a host or service name that does not resolve.
inline constexpr unsigned kIdsNotFound = 18251;

}  // namespace telnet

// Why an attempt failed, for the connecting dialog's texts.
enum class TelnetFailure {
    kHostNotFound,     // the host name has no address (or no IPv4 address)
    kServiceNotFound,  // the port setting is no port number and no TCP service name
    kLookupFailed,     // the look-up itself failed (no name server answer and the like); `error` the code
    kNoLoop,           // there is no loop to watch the socket on
    kSocket,           // the socket could not be made; `error` the errno
    kRefused,          // the connect failed; `error` the errno (ECONNREFUSED, ENETUNREACH, ...)
    kTimedOut,         // the connect did not finish in time
    kSendFailed,       // the first negotiation bytes could not be sent
};

// The connecting dialog's side of a telnet attempt: told once how it ended.
class TelnetAttemptObserver {
  public:
    virtual ~TelnetAttemptObserver() = default;
    // The attempt failed; its socket is closed and out of the socket map. `error` is the errno or the
    // look-up's code, 0 when there is none.
    virtual void OnTelnetAttemptFailed(CKvlDoc& doc, TelnetFailure why, int error) = 0;
    // Connected, and the first negotiation was sent.
    virtual void OnTelnetAttemptConnected(CKvlDoc& doc) = 0;
};

// The look-ups and the socket of one telnet terminal. Its line owns it and reaches it through
// TermLine::Telnet().
class TelnetSession : public LineSocket {
  public:
    explicit TelnetSession(CKvlDoc& doc);
    ~TelnetSession() override;
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // LineSocket: the connection, once connected.
    LineSocketResult Send(const void* data, std::size_t size) override;
    LineSocketResult Receive(void* buffer, std::size_t size) override;
    // The watcher reports room by itself after a send it could not take whole.
    void RequestWritable() override {}

    // ---- Look-up -------------------------------------------------------------------------------------

    // The host of the attempt as it was given.
    std::string m_strHost;
    // The host address (network order) and port (host order); 0 while not known.
    uint32_t m_addrHost = 0;
    uint16_t m_nPort = 0;
    // The pending look-ups' requests; 0 when none.
    uint64_t m_hHostLookup = 0;
    uint64_t m_hServLookup = 0;

    // ---- Negotiation ---------------------------------------------------------------------------------

    // Per option: the WILL or WONT (m_abOurWill), the DO or DONT (m_abOurDo) we sent and whose answer
    // is outstanding; 0 none.
    std::array<uint8_t, 256> m_abOurWill{};
    std::array<uint8_t, 256> m_abOurDo{};

    // ---- The attempt ---------------------------------------------------------------------------------

    // The dialog of the running attempt; null when none waits.
    TelnetAttemptObserver* m_pObserver = nullptr;
    // The socket entered in the socket map for the attempt or the connection; -1 none.
    int m_nMappedSock = -1;
    // The outcome of the connect, kept from the watcher's event until OnSocketConnected takes it.
    bool m_bConnectPending = false;
    int m_nConnectError = 0;

    // Resolver and watcher, made on first use for the line host's loop.
    platform::Resolver* GetResolver(platform::EventLoop& loop);
    platform::SocketWatcher* GetWatcher(platform::EventLoop& loop);
    platform::SocketWatcher* Watcher() { return m_pWatcher.get(); }
    // The watcher's socket closed and forgotten; no event of it comes any more.
    void CloseSocket();
    // Both look-ups cancelled; their answers are dropped.
    void CancelLookups();

    // Inside a sub-negotiation, the last byte was an IAC not yet paired (IAC IAC is a data byte 0xFF,
    // IAC SE the end).
    bool m_bSbIac = false;
    // HandleTelnetCommand is running: the emulator is in the middle of a chunk.
    bool m_bInCommand = false;

    // Trace lines made while the emulator runs, shown once it has finished with the chunk.
    std::array<char, 1024> m_achTrace{};
    std::size_t m_nTrace = 0;
    bool m_bTraceFlushPosted = false;

  private:
    void OnSocketEvent(const platform::SocketEvent& event);
    // A transfer holds a full receive buffer: the socket is left unasked until the transfer takes bytes
    // or ends (LineContext::hRoomEvent), so that the waiting bytes are not reported on every turn.
    // False when the buffer has room or is not the transfer's.
    bool WaitForRoomIfFull();
    // The room waiter's body: tells the loop each time the room event comes after a full buffer.
    void RoomWaiterLoop(platform::EventLoop* loop, std::weak_ptr<bool> alive);
    // On the loop: the room has come; the socket is asked again, and the bytes still waiting are
    // reported at once.
    void ResumeAfterRoom();
    // Ends the room waiter; no wait for room is left outstanding.
    void StopRoomWaiter();
    // Asks the watcher for the next readable report (a receive of nothing), while connected.
    void AskForReadable();
    // The main window's socket map routes this socket to this document.
    bool IsRoutedHere() const;

    CKvlDoc& m_doc;
    platform::EventLoop* m_pLoop = nullptr;
    // Receives made through the session, to tell whether a read report was acted on.
    uint64_t m_nReceives = 0;
    std::unique_ptr<platform::Resolver> m_pResolver;
    std::unique_ptr<platform::SocketWatcher> m_pWatcher;
    // Expires with the session, for work queued on the loop.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Reading waits for the transfer to make room (loop thread only).
    bool m_bAwaitingRoom = false;
    // The room waiter: a thread, since the transfer thread sets the room event and the loop cannot
    // watch an event. It runs from the first full buffer until the socket closes.
    platform::ManualResetEvent m_roomWanted{false};
    platform::ManualResetEvent m_roomWaiterStop{false};
    platform::WorkerThread m_roomWaiter;

  public:
    std::weak_ptr<bool> AliveToken() const { return m_alive; }
};

// The verb and the option as the trace shows them.
std::string_view TelnetVerbName(uint8_t verb);
std::string TelnetOptionName(uint8_t option);
// "[Sent do SUPRESS GO AHEAD]" and the like, with its CR.
std::string TelnetTraceLine(uint8_t verb, bool sent, uint8_t option);

// The connecting dialog's telnet calls, for the connect host: the look-up and connect of `host`, whose
// outcome goes to TermLine::DialAttemptConnected or DialAttemptFailed (false when nothing started: no
// connecting dialog, no loop); and the end of the attempt that is still looking up or connecting, its
// socket closed and out of the socket map (a connection already made is the hang-up's).
bool StartDialTelnetLookup(CKvlDoc& doc, std::string_view host);
void CancelDialTelnetAttempt(CKvlDoc& doc);
