// The way a command goes: the targets of the active window in order (view, document, frame, main
// window, application). The first target that handles a command's update or the command itself ends
// the search, so a view can take a command before its document does and the application is asked last.
#pragma once

#include <vector>

#include "base/command_target.h"

class CommandRoute {
  public:
    // Targets go to the end of the route; a null target or one already on it is left out, so that a
    // window that is two targets at once is asked only once.
    void Add(CommandTarget* target);
    const std::vector<CommandTarget*>& Targets() const { return m_targets; }

    // The item's state from the first target that handles the command; an item no target handles is
    // disabled. False when no target handled it.
    bool Update(unsigned id, CommandUi& ui) const;
    // The command, as a menu, an accelerator or a function key sends it: asked first whether it is
    // enabled, so that a key never runs a command its item shows disabled. False when it was not run.
    bool Execute(unsigned id) const;

  private:
    std::vector<CommandTarget*> m_targets;
};
