/*
 * Builds Qt menus from a tree of MenuItem values and keeps them current through a CommandMenuHost.
 * CreateCommandMenu and Fill call each other down the tree, and what later steps need rides on the
 * menus and actions as dynamic properties. As a menu is about to show, UpdateCommandMenu first
 * refills its lists, then asks the host for the state of its commands. A triggered action hands
 * its id to the same host, so the host has to live as long as the menus.
 */
#include "gui/command_menu.h"

#include <QActionGroup>
#include <QMenu>

#include "gui/qt_text.h"

namespace {

// What an item keeps of its resource: its command, its own text, and for a list's entries the list.
const char kCommandId[] = "kvCommandId";
// Kept apart from the action's current text, so that ApplyState can go back to it and take the
// key's name from it.
const char kResourceText[] = "kvResourceText";
const char kListOf[] = "kvListOf";
const char kListPlace[] = "kvListPlace";
const char kContextMenu[] = "kvContextMenu";

// The host rides on each menu of its tree, so that a menu reaches it as it opens.
void SetHost(QMenu& menu, CommandMenuHost* host) {
    menu.setProperty("kvHost", QVariant::fromValue(reinterpret_cast<quintptr>(host)));
}

CommandMenuHost* GetHost(const QMenu& menu) {
    return reinterpret_cast<CommandMenuHost*>(menu.property("kvHost").value<quintptr>());
}

// The key's name after the tab of a text.
QString KeySuffix(const QString& text) {
    // The tab stays in the result, so ApplyState can append it as it is: "&Open\tCtrl+O" gives
    // "\tCtrl+O".
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : text.mid(tab);
}

// The radios pointer belongs to the calling Fill: the first radio item of a menu creates the group
// and later ones join it, so a menu has at most one group.
QAction* AddCommand(QMenu& menu, const MenuItem& item, QActionGroup*& radios, CommandMenuHost& host) {
    QAction* action = menu.addAction(item.text);
    action->setProperty(kCommandId, item.id);
    action->setProperty(kResourceText, item.text);
    if (item.radio) {
        if (!radios) {
            radios = new QActionGroup(&menu);
            // The update rules set the marks; the group only makes them look like radio marks.
            radios->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        action->setCheckable(true);
        radios->addAction(action);
    }
    // The id is copied into the lambda because the item may be gone when the action fires; with
    // the menu as context the connection ends with the menu.
    const unsigned id = item.id;
    QObject::connect(action, &QAction::triggered, &menu, [&host, id] { host.RunCommand(id); });
    return action;
}

void Fill(QMenu& menu, const std::vector<MenuItem>& items, CommandMenuHost& host) {
    QActionGroup* radios = nullptr;
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::kCommand:
                AddCommand(menu, item, radios, host);
                break;
            case MenuItem::Kind::kSeparator:
                menu.addSeparator();
                break;
            case MenuItem::Kind::kPopup:
                // The sub-menu adds itself to this menu inside the call, which keeps it at its
                // place among the items; contextMenu stays false for it.
                CreateCommandMenu(item, host, &menu);
                break;
            case MenuItem::Kind::kList: {
                // The place keeps the list's position and its text for an empty list.
                QAction* place = menu.addAction(item.text);
                place->setProperty(kListPlace, item.id);
                place->setProperty(kResourceText, item.text);
                place->setEnabled(false);
                place->setVisible(!item.text.isEmpty());
                break;
            }
        }
    }
}

void ApplyState(QAction& action, const CommandUi& ui, bool handled) {
    action.setEnabled(handled && ui.enabled);
    const bool radio = action.actionGroup() != nullptr;
    // A plain item is checkable only while checked: Qt toggles a checkable action when it is
    // triggered, so an unchecked one would tick itself. Radio items stay checkable to keep their
    // mark.
    action.setCheckable(radio || ui.checked);
    action.setChecked(ui.checked);
    const QString resource = action.property(kResourceText).toString();
    if (ui.text) {
        QString text = ToQString(*ui.text);
        // A rule's text without a tab gets the resource's key: "Close" over "&Open\tCtrl+O"
        // becomes "Close\tCtrl+O".
        if (text.indexOf(QLatin1Char('\t')) < 0) text += KeySuffix(resource);
        if (text != action.text()) action.setText(text);
    } else if (action.text() != resource) {
        // A rule that gives no text this time drops the one from an earlier opening.
        action.setText(resource);
    }
}

void RefillList(QMenu& menu, QAction& place, CommandMenuHost& host) {
    const unsigned first = place.property(kListPlace).toUInt();
    // actions() returns the list by value, so removing from the menu does not disturb the loop.
    // isValid comes first because a missing property would convert to 0 and match a list whose
    // first id is 0.
    for (QAction* old : menu.actions()) {
        if (old->property(kListOf).isValid() && old->property(kListOf).toUInt() == first) {
            menu.removeAction(old);
            delete old;
        }
    }
    const std::vector<MenuListEntry> entries = host.MenuList(first);
    place.setVisible(entries.empty() && !place.property(kResourceText).toString().isEmpty());
    for (const MenuListEntry& entry : entries) {
        auto* action = new QAction(entry.text, &menu);
        action->setProperty(kCommandId, entry.id);
        action->setProperty(kResourceText, entry.text);
        action->setProperty(kListOf, first);
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        const unsigned id = entry.id;
        QObject::connect(action, &QAction::triggered, &menu, [&host, id] { host.RunCommand(id); });
        // Each entry goes right before the place, so A, B, C come out in that order and the place
        // remains the anchor for the next refill.
        menu.insertAction(&place, action);
    }
}

}  // namespace

MenuItem CommandItem(unsigned id, QString text, bool radio) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.radio = radio;
    return item;
}

MenuItem SeparatorItem() {
    MenuItem item;
    item.kind = MenuItem::Kind::kSeparator;
    return item;
}

MenuItem PopupItem(QString text, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = MenuItem::Kind::kPopup;
    item.text = std::move(text);
    item.items = std::move(items);
    return item;
}

MenuItem ListItem(unsigned firstId, QString text) {
    MenuItem item;
    item.kind = MenuItem::Kind::kList;
    item.id = firstId;
    item.text = std::move(text);
    return item;
}

QMenu* CreateCommandMenu(const MenuItem& popup, CommandMenuHost& host, QWidget* parent, bool contextMenu) {
    auto* menu = new QMenu(popup.text, parent);
    // Under a menu the pop-up becomes an entry there; any other parent only owns it.
    if (auto* parentMenu = qobject_cast<QMenu*>(parent)) parentMenu->addMenu(menu);
    SetHost(*menu, &host);
    menu->setProperty(kContextMenu, contextMenu);
    Fill(*menu, popup.items, host);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { UpdateCommandMenu(*menu); });
    return menu;
}

void UpdateCommandMenu(QMenu& menu) {
    CommandMenuHost* host = GetHost(menu);
    if (!host) return;
    const bool contextMenu = menu.property(kContextMenu).toBool();
    // The list places first: refilling changes the menu's action list.
    for (QAction* action : menu.actions()) {
        if (action->property(kListPlace).isValid()) RefillList(menu, *action, *host);
    }
    // Read again, since the refills may have deleted and added actions after the first list was
    // taken.
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || action->menu() || action->property(kListPlace).isValid()) continue;
        const unsigned id = CommandIdOf(action);
        if (id == 0) continue;
        CommandUi ui;
        ui.inContextMenu = contextMenu;
        const bool handled = host->UpdateCommand(id, ui);
        if (action->property(kListOf).isValid()) {
            // A list's entries are the list's own: they keep their text and check and only follow the
            // route's enabling.
            action->setEnabled(handled && ui.enabled);
            continue;
        }
        ApplyState(*action, ui, handled);
    }
}

unsigned CommandIdOf(const QAction* action) {
    if (!action) return 0;
    const QVariant id = action->property(kCommandId);
    return id.isValid() ? id.toUInt() : 0;
}

// Searches depth first and returns the first match, going into a sub-menu instead of comparing its
// own action. Entries of a list are found only as its last refill left them.
QAction* FindCommandAction(const QMenu& menu, unsigned id) {
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindCommandAction(*sub, id)) return found;
            continue;
        }
        if (CommandIdOf(action) == id) return action;
    }
    return nullptr;
}
