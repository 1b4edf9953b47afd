// The application object as the last command target of the route: new and open, save all, the recently
// used terminals, the user tools, the file manager and the folders, the fonts, help, the about box,
// close all and exit. What needs no window is CKvlApp's (app/core/app_commands.h); the boxes these
// commands open are here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/command_target.h"
#include "base/log_font.h"
#include "gui/command_menu.h"

class CKvlApp;
class CMainFrame;

class CKvlAppCommands : public CommandTarget {
  public:
    // Both must outlive this object.
    CKvlAppCommands(CKvlApp& app, CMainFrame& main);

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;
    // The recently used terminals (33536) and the user tools (33024).
    std::vector<MenuListEntry> MenuList(unsigned firstId) const;

    // The boxes the commands open, replaceable so that a test answers them without a modal loop; each
    // starts as the program's own.
    // The open box of every document kind: true with the chosen code page 932 path.
    std::function<bool(std::string& path)> promptOpenFile;
    // The font dialog with its flags on a font, which it changes: true when the user chose one.
    std::function<bool(LogFont& font, unsigned flags)> chooseFont;
    // The kind of a new document when several templates make one: the index of the name chosen, or -1.
    std::function<int(const std::vector<std::string>& names)> chooseNewKind;
    std::function<void()> showAbout;
    // Shows the installed help page; false when there is none or it could not be shown.
    std::function<bool()> showHelp;
    // The width step dialog of the proportional font (33012), from the width in use: true with the
    // width chosen. Unset: the program's own dialog.
    std::function<bool(int& width)> chooseFontWidth;

  private:
    void OnFileNew();
    void OnFileOpen();
    void OnChangeFont(LogFont& font, unsigned flags, bool rebuildViews);
    void OnSelectFont(bool prop, bool fixedWidth);
    void OnPropFontWidth();
    void OnHelp();
    void UpdatePropFontItem(CommandUi& ui) const;

    CKvlApp& m_app;
    CMainFrame& m_main;
};
