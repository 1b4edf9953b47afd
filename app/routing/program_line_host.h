// The program's line host: what the terminals' lines ask of the program around them (the loop their
// worker threads post to, the port table and socket map, the status bar, whether a macro runs). It
// owns the router. The main window is a window beside it: while it exists it lends the host its status
// bar and its macro flag through LineHostWindow, and its message handler hands the host's router the
// private messages that reach it. Without a main window the host still routes and answers, so that the
// lines need no window to run.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <string_view>

#include "app/routing/line_router.h"
#include "app/routing/program_macro_host.h"
#include "platform/event_loop.h"
#include "terminal/line_host.h"

class ProgramTelephony;

// What the line host asks of the main window.
class LineHostWindow {
  public:
    // The message pane at once, with the event sound (kSoundNone: none), by the main window's rules.
    virtual void ShowStatusText(std::string_view text, int sound) = 0;
    // An event sound alone (a port that would not open), by the same rules.
    virtual void PlaySound(int sound) = 0;
    // The RD and SD lamps of the status bar.
    virtual void LightReceiveLamp() = 0;
    virtual void LightSendLamp() = 0;
    // The main window keeps the flag of the running macro.
    virtual bool IsMacroRunning() const = 0;

  protected:
    ~LineHostWindow() = default;
};

class ProgramLineHost : public LineHost {
  public:
    // The line host for its lifetime (the default host again after it); the loop must outlive it.
    explicit ProgramLineHost(platform::EventLoop& loop);
    ~ProgramLineHost() override;
    ProgramLineHost(const ProgramLineHost&) = delete;
    ProgramLineHost& operator=(const ProgramLineHost&) = delete;

    CLineRouter& Router() { return m_router; }

    // The main window while it exists; null when there is none. Without one, status texts go nowhere,
    // the lamps are only marked lit (as by the default host, so that the line's threads stop asking)
    // and no macro runs.
    void SetWindow(LineHostWindow* window) { m_pWindow = window; }
    LineHostWindow* Window() const { return m_pWindow; }
    // The macro host while it exists: the bound terminal's line state and received bytes go to it.
    void SetMacroHost(ProgramMacroHost* macro) { m_pMacro = macro; }
    ProgramMacroHost* MacroHost() const { return m_pMacro; }
    // The program's telephony while it exists: its line application's busy state.
    void SetTelephony(ProgramTelephony* telephony) { m_pTelephony = telephony; }

    // LineHost.
    platform::EventLoop* Loop() override { return &m_loop; }
    LineRoutes& Routes() override { return m_router.Routes(); }
    void ShowStatusText(std::string_view text, int sound) override;
    void PlaySound(int sound) override;
    void LightReceiveLamp() override;
    void LightSendLamp() override;
    bool IsMacroRunning() override;
    bool IsMacroTerminal(const CKvlDoc* doc) override;
    void SetMacroConnected(bool connected) override;
    void SetMacroOnline(bool online) override;
    void AppendMacroReceiveData(const char* bytes, int count) override;
    // The running macro's receive-buffer lock: the port's settings change under it, so that the macro
    // never consumes across the change. Null while no macro runs.
    platform::CriticalSection* MacroReceiveLock() override;
    // The terminal's own settings command.
    void OpenSettingsSheet(CKvlDoc& doc) override;
    bool TapiIsBusy() override;

  private:
    platform::EventLoop& m_loop;
    CLineRouter m_router;
    LineHostWindow* m_pWindow = nullptr;
    ProgramMacroHost* m_pMacro = nullptr;
    ProgramTelephony* m_pTelephony = nullptr;
};
