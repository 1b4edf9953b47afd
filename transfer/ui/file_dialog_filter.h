// The file boxes' filters of the string table ("text|patterns|...||"), for the boxes on Linux: "*.*"
// stands for every file there, which on Linux is "*", for a name need not have a dot.
#pragma once

#include <vector>

#include "app/ui/file_dialog.h"

// The filter list of string `id`, every "*.*" pattern made "*".
std::vector<FileFilter> LoadFileFilters(unsigned id);
