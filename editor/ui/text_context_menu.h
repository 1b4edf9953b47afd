// The text view's context menu (menu 21766): the edits, the short phrases and the text files' commands.
// Its items carry no mnemonics and go to the main window, which routes them to the active view and
// document. The commands of parts not built (uuencoded insertion, the short-phrase editor, sending the
// file, the customise sheet) are left out.
#pragma once

#include "gui/command_menu.h"

inline constexpr unsigned IDR_TEXT_CONTEXT_MENU = 21766;

MenuItem TextContextMenu();
