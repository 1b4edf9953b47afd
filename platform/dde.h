// Dynamic data exchange between the program's processes: a process offers a service (a name such as
// "KOVLIN") with topics, and a client opens a conversation on one topic of a service and sends it
// execute, poke and request transactions, each answered by the server.
//
// Each server listens on its own Unix-domain socket in the user's private runtime folder
// (platform/local_socket.h): the socket's name carries the service, the moment of registration and the
// process id, so that several processes may offer one service and a client takes the one registered
// first, as the first instance of a program is the one that answers. Both ends check that the other
// runs as the same user.
//
// Every transaction is one frame each way, and every text travels as a counted field, never as a
// delimited string: a command text, an item name or data may hold any bytes (quotes, brackets, NUL, line
// ends) and still arrive whole and apart from every other field. How a command text is parsed is the
// server's business (for the program's own commands see app/core/remote_command.h).
//
// The server runs on an event loop's owner thread and calls its handler there. A handler must not wait
// for the user: the client waits for its answer with a time-out, and a late answer looks like a lost
// server to it. Work that may take long is accepted at once and done from the loop afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/local_socket.h"

namespace platform::dde {

// The time-out of every transaction, as the program's conversations use it.
inline constexpr int kTransactionTimeoutMs = 10000;

// Service names longer than this (once spelled for a file name) are not served.
inline constexpr std::size_t kMaxServiceNameBytes = 40;

enum class TransactionKind : uint8_t { kExecute = 2, kPoke = 3, kRequest = 4 };

struct Transaction {
    TransactionKind kind = TransactionKind::kExecute;
    std::string topic;
    // Poke and request: the item. Empty for an execute.
    std::string item;
    // Execute: the command text. Poke: the data. Request: an argument, which the program's own requests
    // use and the macro statements leave empty.
    std::string data;
};

struct Reply {
    bool ack = false;
    // Request: the answer.
    std::string data;
};

// One process offering a service.
struct ServerEndpoint {
    std::string socketPath;
    long pid = 0;
};

// The servers of a service in the order they registered, oldest first. Sockets left behind by processes
// that died are skipped and removed.
std::vector<ServerEndpoint> ListServers(std::string_view service);

class Server {
  public:
    // Whether a conversation on the topic is accepted.
    using TopicFilter = std::function<bool(std::string_view topic)>;
    using Handler = std::function<Reply(const Transaction&)>;

    // On the loop's owner thread, which then serves every conversation. The loop must outlive the server.
    explicit Server(EventLoop& loop);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts offering the service. False with a reason when the runtime folder is unusable or the
    // service name cannot be served.
    bool Register(std::string_view service, TopicFilter accept, Handler handler, std::string* error);
    // Stops offering it: the socket goes, and every open conversation ends. Safe inside the handler.
    void Unregister();
    bool IsRegistered() const { return static_cast<bool>(listen_); }
    const std::string& SocketPath() const { return path_; }

    // The most conversations served at once; more are closed as they come.
    static constexpr std::size_t kMaxConversations = 32;

  private:
    struct Conversation;
    void OnListenReady();
    void OnReadable(int fd);
    void OnWritable(int fd);
    // Handles one frame; false when the conversation is to end.
    bool Process(Conversation& conv, const std::string& payload);
    void Queue(Conversation& conv, std::string_view payload);
    void Drop(int fd);

    EventLoop& loop_;
    local::UniqueFd listen_;
    std::string path_;
    TopicFilter accept_;
    Handler handler_;
    std::map<int, std::shared_ptr<Conversation>> conversations_;
};

enum class Outcome {
    kAck,   // done or accepted
    kNack,  // refused by the server
    kLost,  // no answer: the server went away or did not answer in time; the conversation is over
};

struct Answer {
    Outcome outcome = Outcome::kLost;
    std::string data;
};

// A client's conversation with one server on one topic. One thread at a time.
class Conversation {
  public:
    // The first server of the service (in registration order) that accepts the topic; null when none
    // does within the time-out.
    static std::unique_ptr<Conversation> Connect(std::string_view service, std::string_view topic,
                                                 int timeoutMs = kTransactionTimeoutMs);
    // The given server only.
    static std::unique_ptr<Conversation> ConnectTo(const ServerEndpoint& server, std::string_view service,
                                                   std::string_view topic,
                                                   int timeoutMs = kTransactionTimeoutMs);

    Answer Execute(std::string_view command, int timeoutMs = kTransactionTimeoutMs);
    Answer Poke(std::string_view item, std::string_view data, int timeoutMs = kTransactionTimeoutMs);
    Answer Request(std::string_view item, std::string_view argument = {},
                   int timeoutMs = kTransactionTimeoutMs);

    // False once a transaction found the server gone.
    bool IsOpen() const { return static_cast<bool>(fd_); }
    long ServerPid() const { return pid_; }

  private:
    Conversation(local::UniqueFd fd, long pid) : fd_(std::move(fd)), pid_(pid) {}
    Answer Transact(TransactionKind kind, std::string_view item, std::string_view data, int timeoutMs);

    local::UniqueFd fd_;
    long pid_ = 0;
};

}  // namespace platform::dde
