// Commands by id, as the menus, the accelerators, the tool bars and the function keys send them, and
// the state each command's item is shown in. A command goes to the targets in the order the active
// window gives (view, document, frame, main window, application); the first that handles it ends the
// search. A command that no target handles is shown disabled.
#pragma once

#include <optional>
#include <string>

struct CommandUi {
    bool enabled = true;
    bool checked = false;
    // The item's text (code page 932, with its "&" mnemonic), when the update rule sets one.
    std::optional<std::string> text;
    // The item is in the first pop-up of the terminal view's context menu: texts set here lose their
    // mnemonics.
    bool inContextMenu = false;
};

class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    // Carries the command out; false when this target has no handler for it.
    virtual bool OnCommand(unsigned id) = 0;
    // Fills the state of the command's item; false when this target does not handle the command (the
    // state is then left for the next target).
    virtual bool OnUpdateCommand(unsigned id, CommandUi& ui) = 0;
};
