// The macro debugger's logic: the run, step, pause and abort commands on a running macro with their
// update rules, the break points (kept here, handed to the run as a copy after every change), the
// watches (kept by the run's context under its lock), the stop-line display and the texts of the
// break-point and watch lists. Everything runs on the user-interface thread; the windows it needs
// (the macro editor's rows and caret, the watch window) it reaches through MacroDebugWindow.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "macro/macro_context.h"

class ProgramMacroHost;

// One break point: the 0-based source line and the full path of its file.
struct CMacroBreakpoint {
    int nLine = 0;
    std::string strFile;
};

// The colour kinds a macro editor row gets from the debugger.
inline constexpr int kMacroLinePlain = 0;
inline constexpr int kMacroLineBreakpoint = 7;   // EDITCOLOR_BREAKPOINT
inline constexpr int kMacroLineCurrent = 8;      // EDITCOLOR_MACRO_CURLINE

// A stop without a source line.
inline constexpr int kNoSourceLine = 2147483647;

// What the debugger asks of the windows.
class MacroDebugWindow {
  public:
    // Opens the file through the application (an open window comes to the front). True when it is a
    // macro document: then its views repaint `row` and the first one's caret goes to column 0 of it.
    virtual bool ShowMacroStopLine(const std::string& path, int row) = 0;
    // The views of the open macro document of `path` (none is opened) repaint `row`.
    virtual void RepaintMacroRow(const std::string& path, int row) = 0;
    // The watch window, when open, shows these lines again.
    virtual void RefillWatchWindow(const std::vector<std::string>& lines) = 0;

  protected:
    ~MacroDebugWindow() = default;
};

class MacroDebugger {
  public:
    MacroDebugger(ProgramMacroHost& host, MacroDebugWindow& window);
    ~MacroDebugger();
    MacroDebugger(const MacroDebugger&) = delete;
    MacroDebugger& operator=(const MacroDebugger&) = delete;

    // ---- the commands while a macro runs (they do nothing without one) ----
    // Run: free running, the run wakes.
    void Run();
    // Step: one statement, unless the macro runs freely.
    void Step();
    // Pause: the run stops before its next statement.
    void Pause();
    // Abort works from every state: every wait of the run ends.
    void Abort();
    bool CanPause() const;
    bool CanAbort() const;
    // The watch commands need a running macro.
    bool CanWatch() const;

    // ---- break points ----
    const std::vector<CMacroBreakpoint>& Breakpoints() const { return m_arrBreakpoints; }
    // Removes the break point of that line and file (the file compared byte for byte), or appends one.
    void ToggleBreakpoint(const std::string& file, int line);
    // The break-point dialog's Add: 0, or the id of the message that says what is wrong (the file
    // does not exist, or the line is not a number from 1 to 32767). `lineText` counts from 1.
    int AddBreakpoint(const std::string& file, std::string_view lineText);
    void DeleteBreakpoint(std::size_t index);
    // "%ld 行目: %s" (the line counted from 1), code page 932.
    static std::string BreakpointText(const CMacroBreakpoint& point);
    // The line text as a 0-based line, or -1 when it is not a number from 1 to 32767.
    static int ParseBreakLine(std::string_view text);

    // The macro editor's row colour: the stop line, a break point or plain. Files match byte for byte
    // here as in the run's break check: on this system names that differ in case are two files.
    int GetMacroLineColorKind(const std::string& file, int line) const;
    // The stopped statement's file and line; -1 while the run stands nowhere.
    const std::string& StopFile() const { return m_strMacroPath; }
    int BreakLine() const { return m_nBreakLine; }

    // ---- the stop-line display, the run's requests ----
    void EnterBreakDisplay();
    void LeaveBreakDisplay();
    void RefreshWatch();
    // The run ended: the mark goes.
    void RunEnded();

    // ---- watches ----
    // A new watch (empty names are refused); a stopped run evaluates it at once and refreshes.
    bool AddWatch(std::string_view name);
    void DeleteWatch(std::size_t index);
    std::vector<macro::MacroWatch> Watches() const;
    // One line per watch, code page 932: "%s = (cannot watch)", a string between double quotes, an
    // integer, a date "%Y/%m/%d %H:%M:%S". A value that is a password is never shown in the clear.
    std::vector<std::string> WatchLines() const;
    static std::string WatchText(const macro::MacroWatch& item, bool secret);
    // A password the program knows of this run (the bound terminal's, an answer typed into a masked
    // input box): a string watch with that value is masked.
    void AddSecret(std::string_view value);
    void ClearSecrets();

  private:
    bool IsSecret(const macro::MacroWatch& item) const;
    void Publish();

    ProgramMacroHost& m_host;
    MacroDebugWindow& m_window;
    std::vector<CMacroBreakpoint> m_arrBreakpoints;
    std::string m_strMacroPath;
    int m_nBreakLine = -1;
    std::vector<std::string> m_secrets;
};
