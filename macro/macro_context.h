// What a macro run shares with the program that started it: the host interface the program fills
// (requests, paths, settings), the run's flags and events, and the position it publishes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync.h"

namespace platform {
class File;
}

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
    MRQ_LISTBOX_CREATE = 94,
    MRQ_LISTBOX_ADD = 95,
    MRQ_LISTBOX_BUTTON = 96,
    MRQ_LISTBOX_SELECT = 97,
    MRQ_LISTBOX_GETSELECT = 98,
    MRQ_LISTBOX_SHOW = 99,
    MRQ_LISTBOX_RESULT = 100,
    MRQ_LISTBOX_GETTEXT = 101,
    MRQ_MSGBOX_SHOW = 102,
    MRQ_MSGBOX_RESULT = 103,
    MRQ_REFRESH_WATCH = 104,
    MRQ_INPUTBOX = 105,
    MRQ_APP_EXIT = 120,
};

// The argument records of the dialog requests (the macro thread's, alive while the request runs).
// Texts are code page 932 and end with a NUL.
struct MacroListBoxButtonRequest {
    int index;  // 0-7
    char text[256];
};
struct MacroListBoxShowRequest {
    char title[256];
    char caption[256];
};
struct MacroMsgBoxRequest {
    int type;
    int seconds;
    char text[256];
    char caption[256];
};
// The answer is copied over `text` (at most 255 bytes and a NUL). `mask`: the box does not show what is
// typed, and the debugger never shows the answer.
struct MacroInputBoxRequest {
    int seconds;
    char text[256];
    char title[256];
    char defaultText[256];
    int mask;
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
    // Whether an open file holds a terminal's password (only the terminal layer knows its format): a
    // run that may not use the password reads, copies, appends, sends or looks into no such file. The
    // host called from the macro thread; a host without terminals holds no file back.
    virtual bool FileHoldsPassword(platform::File& /*file*/) { return false; }
};

struct MacroBreakPoint {
    std::string file;
    int line = 0;  // 0-based source line
};

// A variable the user watches while the run is stopped: the name as typed, and what the run found
// (type 0 or 4: nothing to show; an integer or a date in `value`, a string in `text`).
struct MacroWatch {
    std::string name;
    int type = 0;
    int64_t value = 0;
    std::string text;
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

    // The break points; the program replaces them whole, the run reads them under the same lock. A
    // file matches byte for byte.
    void SetBreakPoints(std::vector<MacroBreakPoint> points);
    bool IsBreakPoint(std::string_view file, int line) const;

    // The stop request from any state: every wait of the run ends (the debugger's, a dialog's or a
    // terminal operation's, the wait for data and the receive side's wait for room).
    void Abort();

    // The watches outlive a run. The program adds and deletes them; the run fills their values while
    // it is stopped. Both go through one lock, so an evaluation never meets a half-changed list.
    static constexpr std::size_t kWatchNameMax = 255;
    // False for an empty name; a longer one is cut to kWatchNameMax bytes.
    bool AddWatch(std::string_view name);
    bool DeleteWatch(std::size_t index);
    void ClearWatches();
    std::vector<MacroWatch> Watches() const;
    // The run's side: the look-up gets each non-empty name and answers its type, text and value.
    using WatchLookup = std::function<int(const std::string& name, std::string& text, int64_t& value)>;
    void EvaluateWatches(const WatchLookup& lookup);

    // The macro receive buffer: bytes the bound terminal received that the macro has not consumed.
    // The program's thread appends (AppendReceiveData); the macro thread consumes and then sets
    // hSpaceEvent. hDataEvent is set after every non-empty append.
    static constexpr std::size_t kReceiveSizeDefault = 18000;
    static constexpr std::size_t kReceiveSizeMin = 13064;
    platform::ManualResetEvent hSpaceEvent{true};
    std::atomic<bool> bHoldBuffer{false};
    // Appends n bytes. Without room: with the hold set and no macro dialog or terminal operation
    // pending (hDoneEvent set) it waits for the macro to make room, a second at a time; otherwise the
    // oldest bytes are dropped (of more bytes than the buffer holds, only the newest are kept). The
    // caller is the program's own thread, so the wait also gives up, dropping as without the hold, when
    // the run is stopped, stands in the debugger, waits for the program's thread, or has made no room
    // for kHoldWaitMaxMs: a macro that cannot consume must not freeze the program.
    static constexpr int kHoldWaitMaxMs = 5000;
    // Set by the run while it stands in the debugger.
    std::atomic<bool> bStopped{false};
    // Above 0 while the macro thread waits for the program's thread (a request being served).
    std::atomic<int> nWaitingForProgram{0};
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

    mutable std::mutex watch_lock_;
    std::vector<MacroWatch> watches_;
};

}  // namespace macro
