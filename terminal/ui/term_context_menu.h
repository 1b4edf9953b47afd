// The terminal view's context menu (menu 21765): the terminal commands that suit a click on the
// screen. Its items carry no mnemonics; the update rules that set a text drop theirs too, being told
// by CommandUi::inContextMenu.
#pragma once

#include "gui/command_menu.h"

inline constexpr unsigned IDR_TERM_CONTEXT_MENU = 21765;

MenuItem TerminalContextMenu();
