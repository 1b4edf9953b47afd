// The hooks the terminal's windows call that belong to the program, filled in for as long as the
// object lives: files dropped on a terminal, its Ctrl keys that are the main window's commands, its
// context menu, the panes of a new terminal window, the bars of the active one, and what terminal
// documents read of the application (the clear-log question's setting, the recently used terminals,
// the save box). One file dropped on a terminal is the dropped-file dialog's hook and stays unset here.
#pragma once

#include <functional>
#include <string>

class CKvlApp;
class QtAppUi;

class ProgramWindowHooks {
  public:
    // Both must outlive the object.
    ProgramWindowHooks(CKvlApp& app, QtAppUi& ui);
    ~ProgramWindowHooks();
    ProgramWindowHooks(const ProgramWindowHooks&) = delete;
    ProgramWindowHooks& operator=(const ProgramWindowHooks&) = delete;

  private:
    std::function<bool(std::string&)> m_savedPromptSaveName;
};
