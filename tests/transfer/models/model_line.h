// What the far-end models share: their end of the line (a terminal device or their standard streams),
// reads with a time-out, whole writes, small file and argument helpers. Plain POSIX, no code of the
// program: a model must not share the engine's mistakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace models {

// Exit codes of every model.
enum Exit : int {
    kExitDone = 0,        // this side of the transfer completed correctly
    kExitFailed = 1,      // protocol failure, time-out, file error
    kExitUsage = 2,       // bad command line
    kExitCancelled = 3,   // this side cancelled, as --cancel-after asked
    kExitFarCancel = 4,   // the other side cancelled or reported a failure
};

class Line {
  public:
    // `device` empty: standard input and output. A terminal is put in raw mode.
    explicit Line(const std::string& device);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool Ok() const { return in_ >= 0 && out_ >= 0; }
    // The next byte, -1 when nothing came within `timeout_ms`, -2 when the line has gone.
    int Read(int timeout_ms);
    // Bytes already here or arriving within `timeout_ms`.
    bool Pending(int timeout_ms);
    bool Write(std::string_view bytes);
    // Waits until everything written has left (a terminal), so that an exit loses nothing.
    void Drain();
    // Throws away what came and is not read yet.
    void Discard();

  private:
    int in_ = -1, out_ = -1;
    bool ownFd_ = false;
    uint8_t buf_[4096];
    std::size_t pos_ = 0, len_ = 0;
};

std::optional<std::string> ReadWholeFile(const std::string& path);
// The part of a name after its last '/', '\\' or ':'; a name that reduces to "", "." or ".." gives "".
std::string LastComponent(std::string_view name);
// Writes `bytes` to `folder`/`name` exactly, replacing what was there. False when it cannot.
bool WriteWholeFile(const std::string& path, std::string_view bytes);

// "--name value" options and "--flag" switches, in order; repeatable options keep every value.
class Args {
  public:
    Args(int argc, char** argv);
    bool Has(std::string_view name) const;
    std::optional<std::string> Get(std::string_view name) const;
    std::vector<std::string> All(std::string_view name) const;
    // The values of options `a` and `b` in the order given, each with its option's name.
    std::vector<std::pair<std::string, std::string>> Ordered(std::string_view a, std::string_view b) const;
    // A decimal option in [lo, hi]; `fallback` when absent. Sets Bad() when present but not a number
    // in range.
    long Number(std::string_view name, long fallback, long lo, long hi);
    // Options that were given but never asked for, and options without a value.
    std::vector<std::string> Unknown() const;
    bool Bad() const { return bad_; }
    void MarkBad() { bad_ = true; }

  private:
    struct Item {
        std::string name, value;
        bool hasValue = false;
        mutable bool used = false;
    };
    std::vector<Item> items_;
    bool bad_ = false;
};

// "\r", "\n", "\\" and "\xHH" turned into their bytes.
std::string Unescape(std::string_view text);

// Milliseconds of a steady clock.
int64_t NowMs();

}  // namespace models
