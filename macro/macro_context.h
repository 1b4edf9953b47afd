// What a macro run shares with the program that started it: the host interface the program fills
// (requests, paths, settings), the run's flags and events, and the position it publishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

namespace macro {

enum MacroDebugState : int {
    MDS_RUN = 0,
    MDS_STEP = 1,
    MDS_STEPPED = 2,
    MDS_PAUSED = 3,
    MDS_BREAK = 4,
};

// The requests a macro sends to the program (those this layer sends itself; the statement families
// add theirs).
enum MacroRequest : int {
    MRQ_UPDATE_TITLE = 1,
    MRQ_ENTER_BREAK = 2,
    MRQ_LEAVE_BREAK = 3,
    MRQ_SET_MODIFIED = 4,
    MRQ_POP_SETTINGS = 20,
    MRQ_PRINT = 41,
    MRQ_REFRESH_WATCH = 104,
    MRQ_APP_EXIT = 120,
};

// The longest text one string request carries (the receiver's buffer holds it and a NUL).
inline constexpr std::size_t kMacroRequestTextMax = 255;

// The argument record of a request that carries several values or answers with text: the numbers
// and texts in the order the request lists them. A text answer (a folder, a box's answer) comes back in
// text[0]. Each text holds at most kMacroRequestTextMax bytes.
struct MacroRequestRecord {
    int64_t number[4] = {};
    std::string text[3];
};

// The program's side of a run. The calls come from the macro thread; the program serves them on
// its own thread and answers when done (0, or an error id the macro raises).
class MacroHost {
  public:
    virtual ~MacroHost() = default;
    virtual int OnMacroRequest(int code, intptr_t argument) = 0;
    virtual int OnMacroRequestString(int code, std::string_view text) = 0;
    // A request with a record. A host that serves none of them fails it: a folder or a box answer that
    // nobody gave must not pass for one.
    virtual int OnMacroRequestRecord(int /*code*/, MacroRequestRecord& /*record*/) { return 17929; }
    // A macro or include file name completed in the macro folder.
    virtual std::string MakeMacroPath(std::string_view name) = 0;
    // Settings MacroPriority (the thread priority the run asks for), -1 when unset.
    virtual int MacroPriority() { return -1; }
    // The bound terminal's cursor column, where PRINT starts its zones.
    virtual int TerminalColumn() { return 0; }
    // BEEP: the system's alert sound of that type.
    virtual void MessageBeep(int /*type*/) {}
    // PLAY n (0..22): the program's sound of that event; 0 or an error id.
    virtual int PlayEventSound(int /*event*/) { return 0; }
    // PLAY path: the sound file, started and not waited for; a missing file is silent.
    virtual void PlaySoundFile(std::string_view /*path*/) {}
    // A value of the bound terminal the macro thread reads or writes itself (MacroTerminalValue, with
    // up to three arguments): 0 and the value or text, or an error id. The program does it under its
    // document lock.
    virtual int AccessTerminal(int /*what*/, const int64_t* /*args*/, int64_t& /*value*/, std::string& /*text*/) {
        return 17929;
    }
    // The program was started with /AllowPassword: macros may set, read and send the password.
    virtual bool PasswordAllowed() { return false; }
};

struct MacroBreakPoint {
    std::string file;
    int line = 0;  // 0-based source line
};

struct MacroContext {
    MacroHost* host = nullptr;
    // The bound terminal (opaque to the macro layer; only its presence matters here).
    std::atomic<void*> pDoc{nullptr};
    std::atomic<bool> bConnected{false};
    std::atomic<bool> bOnline{false};
    std::string szPath;  // the main file, set before the run starts
    std::atomic<int> nLine{0};
    std::atomic<int> nDebugState{MDS_RUN};
    std::atomic<bool> bAbort{false};
    platform::ManualResetEvent hDataEvent{false};
    platform::ManualResetEvent hResumeEvent{true};
    platform::ManualResetEvent hDoneEvent{true};
    std::atomic<int> nCurLine{0};
    // The result the terminal stored for the operation the run waits for (a text send), before it
    // set hDoneEvent.
    std::atomic<int> nOpResult{0};

    // The file of the statement being executed; read by the program while the run goes on.
    std::string CurFile() const;
    void SetCurFile(std::string_view path);

    // The break points; the program replaces them whole, the run reads them under the same lock.
    void SetBreakPoints(std::vector<MacroBreakPoint> points);
    bool IsBreakPoint(std::string_view file, int line) const;

    // The macro receive buffer: bytes the bound terminal received that the macro has not consumed.
    // The program's thread appends (AppendReceiveData); the macro thread consumes and then sets
    // hSpaceEvent. hDataEvent is set after every non-empty append.
    static constexpr std::size_t kReceiveSizeDefault = 18000;
    static constexpr std::size_t kReceiveSizeMin = 13064;
    platform::ManualResetEvent hSpaceEvent{true};
    std::atomic<bool> bHoldBuffer{false};
    // Appends n bytes. Without room: with the hold set and no macro dialog or terminal operation
    // pending (hDoneEvent set) it waits for the macro to make room, a second at a time, until the run is
    // stopped; otherwise the oldest bytes are dropped (of more bytes than the buffer holds, only the
    // newest are kept).
    void AppendReceiveData(const char* bytes, std::size_t n);
    // The unconsumed bytes, and taking the first n of them away.
    std::string ReceivedData() const;
    void ConsumeReceiveData(std::size_t n);
    // Empties the buffer; a size below the minimum is raised to it.
    void ResetReceiveBuffer(std::size_t size = kReceiveSizeDefault);
    // The receive statements work on the unread bytes in place: they hold ReceiveLock() while they
    // touch UnreadLocked() and set hSpaceEvent after taking bytes away. They never wait holding it.
    platform::CriticalSection& ReceiveLock() const { return recv_lock_; }
    std::string& UnreadLocked() { return recv_; }
    std::size_t ReceiveSize() const;
    // Empties the buffer and releases a feeder that waits for room.
    void FlushReceiveData();
    // A new usable size, emptying the buffer; the same size keeps the unread bytes. When the new
    // buffer cannot be had, the old one stays as it was and the answer is false.
    bool ResizeReceiveBuffer(std::size_t size);
    // The program tells the bound terminal's line state here: a line that closes or a connection that
    // ends wakes every receive wait, which then sees it and ends at once.
    void SetLineState(bool online, bool connected);

    // For tests and the fuzz target: the run ends with IDS_MACRO_ABORTED after this many statements
    // (0: no limit).
    uint64_t step_limit = 0;
    // For the fuzz target: false keeps the run away from everything outside it (files and folders,
    // DDE, profiles, the registry, other programs); those statements and functions then fail the run.
    bool world_access = true;

  private:
    mutable platform::CriticalSection recv_lock_;
    std::string recv_;
    std::size_t recv_size_ = kReceiveSizeDefault;

    mutable std::mutex lock_;
    std::string cur_file_;
    std::vector<MacroBreakPoint> break_points_;
    std::atomic<int> break_point_count_{0};
};

}  // namespace macro
