// The program's side of a macro run: it starts the macro thread on a terminal, serves the thread's
// requests on the user-interface thread, feeds it what its terminal receives and tells the run's end.
// At most one macro runs at a time. The windows it needs (status bar, message box, the macro's
// document, the frame title) it reaches through MacroHostWindow, so that the logic runs without them.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "macro/macro_context.h"
#include "platform/event_loop.h"
#include "platform/sync.h"

class CKvlDoc;
class MacroDebugger;

// What the macro host asks of the main window. Everything is called on the user-interface thread.
class MacroHostWindow {
  public:
    // The terminal a macro started without one acts on (may be null).
    virtual CKvlDoc* ActiveTerminal() = 0;
    // A macro file name completed in the macro folder of the folder set in use.
    virtual std::string CompleteMacroPath(std::string_view name) = 0;
    // The message pane with an event sound; the text is code page 932.
    virtual void ShowMacroStatus(std::string_view text, int sound) = 0;
    // A message box with the exclamation icon; code page 932.
    virtual void ShowMacroError(std::string_view text) = 0;
    // Opens the file through the application; when it gives a macro document, its first view's caret
    // goes to column 0 of the 0-based line.
    virtual void OpenMacroAt(const std::string& path, int line) = 0;
    // The run started, ended or changed its debug state: the frame title follows.
    virtual void MacroStateChanged(bool running, int debugState, const std::string& path) = 0;
    // The macro asked the program to end once the run is over.
    virtual void ExitAfterMacro() = 0;
    // A folder request (MRQ_GET_KVLPATH and its kin): that folder of the folder set in use, code page
    // 932; empty when the window knows none.
    virtual std::string MacroFolder(int /*request*/) { return {}; }
    // A document request (MRQ_FILE_OPEN, _SAVE, _CLOSE with the path, MRQ_FILE_NEW with the kind,
    // MRQ_FILE_SAVEALL): 0, or an error id when nothing was done.
    virtual int MacroDocumentRequest(int /*code*/, std::string_view /*path*/, int /*kind*/) { return 17929; }
    // PLAY n: the program's sound of event n; 0 or an error id. BEEP n: the system's alert.
    virtual int PlayMacroSound(int /*event*/) { return 0; }
    virtual void MacroBeep(int /*type*/) {}
    // The program was started with /AllowPassword.
    virtual bool PasswordAllowed() { return false; }
    // Terminal windows: a new one, one opened from a path taken in the terminal-files folder (null
    // when nothing or no terminal opened), one saved (an empty path: its own save command), one closed
    // by its close command (which asks first and may be refused).
    virtual CKvlDoc* NewTerminal() { return nullptr; }
    virtual CKvlDoc* OpenTerminal(std::string_view /*path*/) { return nullptr; }
    virtual bool SaveTerminal(CKvlDoc& /*doc*/, std::string_view /*path*/) { return false; }
    virtual void CloseTerminal(CKvlDoc& /*doc*/) {}
    // The screen font all terminals share: its height in points (positive) and face (code page 932).
    // A negative height or an empty face keeps that part; the views are rebuilt. False without windows.
    virtual bool SetScreenFont(int /*height*/, std::string_view /*face*/) { return false; }
    virtual bool GetScreenFont(int& /*height*/, std::string& /*face*/) { return false; }
    // The chat bar shown or hidden; whether it shows (false without windows).
    virtual bool ShowChatBar(bool /*show*/) { return false; }
    virtual bool ChatBarShown() { return false; }

    // The macro dialogs. The list box and the count-down message box are modeless: the window shows
    // them and tells their end to ListBoxEnded / MsgBoxEnded; false when it cannot show them (the run
    // then goes on as if they had been cancelled). The input box is modal: the answer, or none when it
    // could not be shown.
    struct ListBox {
        std::vector<std::string> items;
        int selected = 0;
        std::string title, caption;
        std::array<std::string, 8> buttons;
    };
    virtual bool ShowMacroListBox(const ListBox& /*box*/) { return false; }
    virtual bool ShowMacroMsgBox(int /*type*/, int /*seconds*/, const std::string& /*text*/,
                                 const std::string& /*caption*/) {
        return false;
    }
    virtual std::optional<std::string> RunMacroInputBox(const std::string& /*prompt*/, const std::string& /*title*/,
                                                        const std::string& /*answer*/, int /*seconds*/,
                                                        bool /*mask*/) {
        return std::nullopt;
    }

  protected:
    ~MacroHostWindow() = default;
};

class ProgramMacroHost : public macro::MacroHost {
  public:
    ProgramMacroHost(platform::EventLoop& loop, MacroHostWindow& window);
    // A run still going is stopped and waited for.
    ~ProgramMacroHost() override;
    ProgramMacroHost(const ProgramMacroHost&) = delete;
    ProgramMacroHost& operator=(const ProgramMacroHost&) = delete;

    // Starts the macro file (completed in the macro folder) on the terminal, or on the active one when
    // null; stepping starts it stopped before its first statement. False when nothing started: a
    // macro runs already or the path is empty.
    bool StartMacro(std::string_view path, bool step, CKvlDoc* terminal);
    bool IsMacroRunning() const { return m_bMacroRunning; }
    // The full path of the running macro; empty while none runs.
    const std::string& MacroPath() const { return m_strMacroPath; }
    // The stop request: every wait of the run ends and it stops with the user's-stop error.
    void AbortMacro();

    // The bound terminal's received bytes; only for the terminal IsMacroTerminal names.
    void AppendMacroReceiveData(const char* bytes, int count);
    // The caller holds the document lock.
    bool IsMacroTerminal(const CKvlDoc* doc) const;
    // A line that closes or a connection that ends wakes the run's receive waits.
    void SetMacroConnected(bool connected) { m_macro.SetLineState(m_macro.bOnline, connected); }
    void SetMacroOnline(bool online) { m_macro.SetLineState(online, m_macro.bConnected); }
    // A terminal that closes while bound leaves the run without one; an operation the run waits for
    // on it ends with it.
    void TerminalClosing(const CKvlDoc* doc);

    // One request on the user-interface thread, under the document lock: 0 or an error id.
    int ServeRequest(int code, intptr_t argument, std::string_view text);
    // The run's end, on the user-interface thread once the thread has finished.
    void OnMacroFinished();

    // The ends of the modeless macro dialogs: the result is stored, then the waiting run goes on.
    void ListBoxEnded(int code, int selected, const std::string& text);
    void MsgBoxEnded(int result);
    // A list box or count-down box is shown (Run and Step wait for it).
    bool IsMacroDialogShown() const { return m_bListBoxShown || m_bMsgBoxShown; }

    macro::MacroContext& Context() { return m_macro; }
    const macro::MacroContext& Context() const { return m_macro; }
    // The debugger that serves the stop-line and watch requests; null: they do nothing.
    void SetDebugger(MacroDebugger* debugger) { m_pDebugger = debugger; }
    MacroDebugger* Debugger() const { return m_pDebugger; }

    // macro::MacroHost: called on the macro thread; each waits for the user-interface thread.
    int OnMacroRequest(int code, intptr_t argument) override;
    int OnMacroRequestString(int code, std::string_view text) override;
    int OnMacroRequestRecord(int code, macro::MacroRequestRecord& record) override;
    std::string MakeMacroPath(std::string_view name) override;
    // Settings MacroPriority as it was when the run started.
    int MacroPriority() override { return m_nMacroPriority.load(); }
    // The bound terminal's cursor column (0-based; in TTY emulation the column in the last back-scroll
    // line), 0 without a terminal.
    int TerminalColumn() override;
    void MessageBeep(int type) override;
    int PlayEventSound(int event) override;
    void PlaySoundFile(std::string_view path) override;

    // A request with a record, on the user-interface thread.
    int ServeRecord(int code, macro::MacroRequestRecord& record);
    // On the macro thread, under the document lock.
    int AccessTerminal(int what, const int64_t* args, int64_t& value, std::string& text) override;
    bool PasswordAllowed() override { return m_window.PasswordAllowed(); }
    // A terminal file that holds a password: runs without /AllowPassword neither read nor send it.
    bool FileHoldsPassword(platform::File& file) override;

    // The terminal operation the run waits for on `doc` (MPO_NONE: none, or another terminal's), and
    // its end as the terminal reports it.
    int PendingOp(const CKvlDoc& doc) const;
    // The result the terminal stores for the operation (a text send: 1 when it was sent whole) before
    // it reports the end.
    void SetOpResult(int result) { m_macro.nOpResult = result; }
    void OperationDone();

  private:
    // The requests of the terminal, line and settings statements (program_macro_terminal.cpp).
    int ServeTerminalRequest(CKvlDoc* doc, int code, intptr_t argument, std::string_view text);
    // The run acts on `doc` from now on; the caller holds the document lock.
    void BindTerminal(CKvlDoc* doc);
    // Runs fn on the user-interface thread and waits for it; a stop request ends the wait early
    // with the user's-stop error (the call, when it runs later, finds its answer unwanted).
    int CallOnLoop(std::function<int()> fn);

    platform::EventLoop& m_loop;
    MacroHostWindow& m_window;
    macro::MacroContext m_macro;
    platform::WorkerThread m_thread;
    std::atomic<int> m_result{0};
    std::atomic<int> m_nMacroPriority{-1};
    bool m_bMacroRunning = false;
    int m_nPendingOp = 0;
    std::string m_strMacroPath;
    MacroDebugger* m_pDebugger = nullptr;
    MacroHostWindow::ListBox m_listBox;
    int m_nListBoxSel = 0;
    std::string m_strListBoxText;
    int m_nListBoxResult = 0;
    bool m_bListBoxShown = false;
    int m_nMsgBoxResult = 0;
    bool m_bMsgBoxShown = false;
    // Closures queued on the loop hold this weakly: they do nothing once the host is gone.
    std::shared_ptr<ProgramMacroHost*> m_self;
};
