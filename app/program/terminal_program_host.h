// What terminal documents ask of the program, answered by its windows: message boxes and questions,
// the open documents and the other running instances, the save box, the recently used terminals and the
// application's prompt and title settings, the line host's routing, which must forget a terminal as it
// goes, and the folders of the terminal logs and the call history; the telephony devices and dial-up
// entries of the program's telephony, which must forget a terminal too.
#pragma once

#include "app/routing/telephony_hooks.h"
#include "terminal/term_log.h"
#include "terminal/terminal_host.h"

class CKvlApp;
class ProgramLineHost;
class QtAppUi;

class ProgramTerminalHost : public TelephonyTerminalHooks<TerminalHost>, public TermLogHost {
  public:
    // Installed for its lifetime; all four must outlive it. Without a telephony (null) the telephony
    // layer and dial-up networking are absent.
    ProgramTerminalHost(CKvlApp& app, QtAppUi& ui, ProgramLineHost& lines, ProgramTelephony* telephony);
    ~ProgramTerminalHost() override;
    ProgramTerminalHost(const ProgramTerminalHost&) = delete;
    ProgramTerminalHost& operator=(const ProgramTerminalHost&) = delete;

    MsgResult MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon) override;
    bool Confirm(std::string_view text, bool* dontAskAgain) override;
    void OutOfMemory() override;
    bool FindOpenDocument(std::string_view path) override;
    bool AskOtherInstances(std::string_view path) override;
    // The main window's terminal set, which a new terminal copies.
    const FunctionKeySet* TerminalFunctionKeys() override;
    void OnTerminalDestroyed(CKvlDoc* doc) override;

    MsgResult AskToSave(std::string_view text) override;
    bool PromptSaveFileName(std::string& name) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void AddToRecentTermList(std::string_view path) override;
    bool PromptSave() override;
    bool PromptExit() override;
    bool PromptDeleteScreen() override;
    void SetPromptDeleteScreen(bool on) override;
    bool UseFullPathTitle() override;
    void RefreshTotalTimePane() override;

    // TermLogHost: the log and terminal-files folders of the folder set in use.
    std::string LogFolder() override;
    std::string TerminalFolder() override;

  private:
    CKvlApp& m_app;
    QtAppUi& m_ui;
    ProgramLineHost& m_lines;
    ProgramTelephony* m_pTelephony;
};
