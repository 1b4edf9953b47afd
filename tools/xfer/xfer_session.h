// One file transfer on a serial device with the real transfer thread and the line's own receive
// thread, for tests and benchmarks: the driver behind the `xfer` command (and, over a telnet
// connection it is lent, behind macrorun's transfers). The file-name questions get
// the plain defaults: an upload sends the files named, in order, under their own names; a download
// keeps the sender's name (reduced to its last part) in the folder given, and overwrites nothing: a
// file whose name is taken (also by a file that appears while it arrives) is refused, and the others
// of a batch still come.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct XferOptions {
    int protocol = -1;               // PROT_ index
    int direction = 0;               // XFER_SEND or XFER_RECEIVE
    std::vector<std::string> files;  // --send: code page 932 paths
    std::string receivePath;         // --receive: a folder ending in '/', or for XMODEM a file (CP932)
    std::string device;              // --line, as the file system names it
    uint32_t speed = 0;              // --speed; 0 keeps the device's
    bool resume = false;             // --resume: a shorter received file that exists is continued (ZMODEM)
    // Instead of a device: a connected telnet socket, which stays the caller's. `telnetFilter` takes
    // the telnet commands out of each piece that arrives (answering them as the caller's connection
    // does), in place, and returns how many bytes are left; the transfer doubles the IACs it sends.
    int telnetSocket = -1;
    std::function<std::size_t(char* bytes, std::size_t count)> telnetFilter;
};

// The command line (argv[0] is the program). False with `error` saying what is wrong.
bool ParseXferArguments(int argc, const char* const* argv, XferOptions* options, std::string* error);
const char* XferUsage();

struct XferOutcome {
    int result = 1;                     // the transfer's: 0 for success
    std::string error;                  // why it could not start (the device, ...)
    int64_t bytes = 0;                  // file bytes moved, over every file
    double seconds = 0;                 // from the start to the end of the transfer
    std::vector<std::string> files;     // the files received or sent (CP932)
    std::vector<std::string> refused;   // files offered and not taken (CP932, as the engine named them)
    std::vector<std::string> messages;  // the engine's messages and why files were refused, in order
    // What the line received that the transfer did not take, in order: the far end's first words after
    // it. A caller that goes on with the line takes these first.
    std::string leftover;
};

// The transfer ran to its end and every file offered was taken.
bool XferSucceeded(const XferOutcome& outcome);
// "success: 2 files, 2048 bytes in 0.25 s, 8192 bytes/s", or "failed: ..." (", 1 refused" when files
// were refused).
std::string FormatXferOutcome(const XferOutcome& outcome);

class XferSession {
  public:
    explicit XferSession(XferOptions options);
    ~XferSession();
    XferSession(const XferSession&) = delete;
    XferSession& operator=(const XferSession&) = delete;

    // Opens the device (or takes the telnet socket) and runs the transfer to its end on the calling thread, which serves the
    // transfer's notifications meanwhile. `whenStarted`, when given, is called on that thread once the
    // device is open and the transfer runs (a test starts its peer there). Once only.
    XferOutcome Run(const std::function<void()>& whenStarted = {});
    // From any thread, also before Run: the transfer is cancelled as by the progress window's button.
    void Cancel();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
