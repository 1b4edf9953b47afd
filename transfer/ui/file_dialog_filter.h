// The file boxes' filters of the string table ("text|patterns|...||"). The patterns stay as the table
// gives them; the box itself reads "*.*" as every file (a name on Linux need not have a dot).
#pragma once

#include <vector>

#include "gui/file_dialog.h"

// The filter list of string `id`.
std::vector<FileFilter> LoadFileFilters(unsigned id);
