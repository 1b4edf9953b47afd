// The find dialog as the program's views open it: one find-only dialog, whose find next becomes the
// search every view and the tool bar's search box share.
#pragma once

#include <functional>
#include <string>

class CSearchComboBox;
class QtAppUi;
class QWidget;

// The standard tool bar's search box of the main window; nullptr without a main window or a box shown.
CSearchComboBox* SearchBoxOf(QtAppUi& ui);

// Ctrl+F while the search box shows: an open find dialog is only brought up; otherwise an open replace
// dialog gives way, and the box takes `selected` (when not empty) into its history and the focus. False
// without a box: the find dialog opens instead.
bool FocusSearchBox(QtAppUi& ui, const std::string& selected);

// What a view does with a find next: the text, downwards, case-sensitive.
using ViewFindNext = std::function<void(const std::string& find, bool down, bool matchCase)>;

// Opens (or activates) the find dialog for `view`, started from `seed` or else the last search. Each find
// next is remembered as the shared search and in the search box's history, then given to `findNext`
// while `view` still exists.
void OpenViewFindDialog(QtAppUi& ui, QWidget& view, std::string seed, ViewFindNext findNext);
