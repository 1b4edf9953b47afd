// The file dialogs' filters as the string table writes them ("text|patterns|...||", patterns separated
// by ';', "*.*" for every file) in the form Qt's file dialogs take ("text (patterns)", one per line).
#pragma once

#include <QString>
#include <string_view>

// `filter` is code page 932. "*.*" becomes "*": on Linux a name need not have a dot.
QString ToQtFileFilter(std::string_view filter);
