// Text handed to a tool that reads files (the archive extraction of a selection): written to a new file
// of the temporary folder whose name nobody can guess beforehand.
#pragma once

#include <string>
#include <string_view>

// Creates "<temporary folder>/<prefix>XXXXXX" with mkstemp (mode 0600, never an existing file), writes
// the bytes and closes it. The temporary folder is $TMPDIR when it is an absolute path, else /tmp. The
// path, or empty when the file could not be made or written whole (a part written is removed again).
std::string WriteTempTextFile(std::string_view prefix, std::string_view bytes);
