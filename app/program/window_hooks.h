// The hooks the terminal's windows call that belong to the program, filled in for as long as the
// object lives: files dropped on a terminal or on the main window (several open, one is asked about),
// the terminal's Ctrl keys that are the main window's commands, its context menu, the special-character
// chooser, the panes of a new terminal window, the bars of the active one, and the password of a
// protected terminal file.
#pragma once

#include "terminal/ui/terminal_dialogs.h"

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
    QtAppUi& m_ui;
    DialogTerminalFileHost m_fileHost;
};
