// What a hit of a search is in one line of code page 932 text, the same in the editor and the log view.
#pragma once

#include <cstdint>
#include <string_view>

// The hit in one line: down, the first at or after `from`; up, the last at or before `from`. Only
// character starts are candidates; the candidate at `skipAt` is passed over. -1 when there is none.
int32_t FindInLine(std::string_view line, std::string_view text, bool down, bool matchCase, int32_t from,
                   int32_t skipAt);
