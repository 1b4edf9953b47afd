// Local sockets between the program's own processes: the user's private runtime folder that holds them,
// listening and connecting with the peer's user checked, and length-prefixed frames with time-outs.
//
// Paths here are the file system's own bytes (the folder comes from the environment, the names are made
// by the program), not code page 932 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::local {

// The program's folder for sockets and locks: <XDG_RUNTIME_DIR>/kovlin/, or /tmp/kovlin-<uid>/ when the
// variable is not set to an absolute path. It is created with mode 0700 and used only when it is a real
// folder (not a symbolic link) owned by this user that nobody else may enter; anything else is refused,
// so that no other user can place a socket or lock where this program looks for its own. Ends with '/'.
// Empty on refusal, with the reason in `error`.
std::string PrivateRuntimeFolder(std::string* error);

// The longest socket path the system takes (sun_path less its terminator).
std::size_t MaxSocketPathBytes();

// A descriptor closed when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// True when the process at the other end of a connected Unix socket runs as this process's user.
bool PeerIsSameUser(int fd);

// A listening stream socket at `path`, non-blocking, close-on-exec. It is bound under a temporary name
// and renamed into place once it listens, so that a socket found under its final name is either
// listening or left behind by a process that died (it then refuses connections). Fails when something
// already has the name. Invalid descriptor on failure, with the reason in `error`.
UniqueFd Listen(const std::string& path, std::string* error);

// Accepts one waiting connection, non-blocking and close-on-exec, and keeps it only when the peer runs as
// this user. Invalid when none waits or the peer was refused.
UniqueFd AcceptSameUser(int listenFd);

enum class ConnectResult {
    kConnected,
    kNoServer,  // nothing listens there (no such socket, or one left behind by a dead process)
    kRefused,   // a socket of another user, or one that does not answer in time
    kFailed,    // anything else
};

// Connects to the socket at `path` (blocking, with a time-out) and checks that the server runs as this
// user. The descriptor is blocking and close-on-exec.
ConnectResult Connect(const std::string& path, int timeoutMs, UniqueFd* out);

// Frames: a 4-byte little-endian length and then that many bytes. Nothing longer than kMaxFrameBytes is
// sent or accepted: a peer announcing more is broken or hostile, and the connection is given up.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

// Writes one frame on a blocking descriptor; false on error, time-out or an over-long payload.
bool WriteFrame(int fd, std::string_view payload, int timeoutMs);

enum class ReadResult { kFrame, kClosed, kTimeout, kError, kTooLong };
// Reads one frame from a blocking descriptor.
ReadResult ReadFrame(int fd, std::string* payload, int timeoutMs);

// Gathers frames from bytes as a non-blocking descriptor delivers them.
class FrameAssembler {
  public:
    // Adds received bytes; false once a frame announced more than kMaxFrameBytes (the assembler then
    // stays broken).
    bool Feed(std::string_view bytes);
    // Takes the next complete frame's payload; false when none is complete yet.
    bool Next(std::string* payload);
    bool Broken() const { return broken_; }

  private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

// The 4-byte length prefix and the payload, as WriteFrame sends them.
std::string EncodeFrame(std::string_view payload);

// Fields inside a payload: a 4-byte little-endian length and the bytes.
void AppendField(std::string* out, std::string_view field);
// Reads the field at *pos and moves past it; false when the payload ends first.
bool TakeField(std::string_view payload, std::size_t* pos, std::string* field);

}  // namespace platform::local
