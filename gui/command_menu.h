// Menus as the program's menu resources describe them: items with a command id and a text, separators,
// pop-ups, and the places a list fills as its menu opens (recent terminals, user tools, the windows).
// Every item asks its state (enabled, checked, text) from the command route just before its menu shows,
// and sends its command through the same route.
#pragma once

#include <QString>
#include <vector>

#include "base/command_target.h"

class QAction;
class QMenu;
class QWidget;

struct MenuItem {
    enum class Kind { kCommand, kSeparator, kPopup, kList };
    Kind kind = Kind::kCommand;
    // A command's id; a list's first id.
    unsigned id = 0;
    // With its "&" mnemonic; after a tab, the name of the command's key.
    QString text;
    // Shown with a radio mark while checked.
    bool radio = false;
    // A pop-up's items.
    std::vector<MenuItem> items;
};
MenuItem CommandItem(unsigned id, QString text, bool radio = false);
MenuItem SeparatorItem();
MenuItem PopupItem(QString text, std::vector<MenuItem> items);
// A place filled with the list's entries each time the menu opens; while the list is empty the place
// shows `text` disabled (or nothing, when `text` is empty).
MenuItem ListItem(unsigned firstId, QString text);

// One entry of a list: its command, its text (with its mnemonic) and whether it is checked.
struct MenuListEntry {
    unsigned id = 0;
    QString text;
    bool checked = false;
};

// What the menus ask as they open and where their commands go.
class CommandMenuHost {
  public:
    virtual ~CommandMenuHost() = default;
    // The item's state; false when no target handles the command (the item is then disabled).
    virtual bool UpdateCommand(unsigned id, CommandUi& ui) = 0;
    virtual void RunCommand(unsigned id) = 0;
    // The entries of the list whose first id is `firstId`.
    virtual std::vector<MenuListEntry> MenuList(unsigned /*firstId*/) { return {}; }
};

// A pop-up and its sub-menus, owned by `parent`. A context menu's first pop-up tells the update rules
// so (CommandUi::inContextMenu), which then set their texts without mnemonics. The host must outlive
// the menu.
QMenu* CreateCommandMenu(const MenuItem& popup, CommandMenuHost& host, QWidget* parent,
                         bool contextMenu = false);
// The items of the menu (not of its sub-menus, which update as they open) from their update rules, and
// its lists filled again. A menu does this itself when it is about to show.
void UpdateCommandMenu(QMenu& menu);

// The command of an item; 0 for separators and pop-ups.
unsigned CommandIdOf(const QAction* action);
// The item of a command in the menu or its sub-menus; null when it has none.
QAction* FindCommandAction(const QMenu& menu, unsigned id);
