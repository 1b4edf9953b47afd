// The connect host of the program: the terminal's dialling windows over the main window, on the
// program's loop, with the lost-line notice bound to the application's own prompt setting (which it
// saves at exit), and the telephony calls and dial-up connections of the program's telephony.
#pragma once

#include "app/routing/telephony_hooks.h"
#include "terminal/ui/connect_dialogs.h"

class CKvlApp;
class ProgramLineHost;
class QtAppUi;

class ProgramConnectHost : public TelephonyConnectHooks<TerminalConnectHost> {
  public:
    // Installed for its lifetime; all five must outlive it.
    ProgramConnectHost(CKvlApp& app, QtAppUi& ui, platform::EventLoop& loop, ProgramLineHost& lines,
                       ProgramTelephony& telephony);
    ~ProgramConnectHost() override;
    ProgramConnectHost(const ProgramConnectHost&) = delete;
    ProgramConnectHost& operator=(const ProgramConnectHost&) = delete;

    bool PromptDisconnected() override;
    void SetPromptDisconnected(bool on) override;
    // The running macro's wait for its terminal's operation.
    int MacroPendingOp(const CKvlDoc& doc) override;
    void SetMacroDoneEvent() override;
    void SetMacroOpResult(int result) override;

  private:
    CKvlApp& m_app;
    ProgramLineHost& m_lines;
};
